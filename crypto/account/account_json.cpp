/*
 * Reads one flat JSON object in a single pass, matching each name against the caller's table and
 * storing the value at once through that entry's pointers. One bit per table entry records which
 * members have come, and serves both the duplicate check and the final completeness check. Values
 * are stored before the object is known to be whole, so after false the outputs may be partly
 * filled.
 */
#include "crypto/account/account_json.h"

#include "crypto/json_text.h"

#include <cstring>

namespace vesk::crypto {

bool accountJsonReadObject(CryptoByteSpan text, const AccountJsonMember* members, std::size_t count) {
    if (text.data == nullptr || text.length == 0 || members == nullptr || count == 0 ||
        count > kAccountJsonMembersMax) {
        return false;
    }
    JsonCursor cursor(text);
    cursor.skipWhitespace();
    if (!cursor.take('{')) return false;
    std::uint32_t seen = 0;
    // Whitespace is allowed around ':' and ',' only, not inside the braces' edges.
    for (;;) {
        char name[kAccountJsonNameMax + 1];
        std::size_t nameLength = 0;
        if (!cursor.readString(JsonStringRule::kPrintableAscii, name, kAccountJsonNameMax, &nameLength)) return false;
        const std::string_view key(name, nameLength);
        std::size_t index = count;
        for (std::size_t i = 0; i < count; ++i) {
            if (members[i].name == key) {
                index = i;
                break;
            }
        }
        if (index == count || (seen & (1u << index)) != 0) return false;
        seen |= 1u << index;
        const AccountJsonMember& member = members[index];
        cursor.skipWhitespace();
        if (!cursor.take(':')) return false;
        cursor.skipWhitespace();
        if (member.kind == AccountJsonValueKind::kString) {
            if (!cursor.readString(JsonStringRule::kPrintableAscii, member.text, member.capacity, member.textLength)) return false;
        } else if (!cursor.readNumber(JsonZero::kRefused, member.number)) {
            return false;
        }
        // The brace must follow the value directly. After a comma the loop demands another name,
        // so a trailing comma is refused.
        if (cursor.take('}')) break;
        cursor.skipWhitespace();
        if (!cursor.take(',')) return false;
        cursor.skipWhitespace();
    }
    cursor.skipWhitespace();
    // Three members give 0b111. A count of 32 is handled apart because shifting a 32-bit value by
    // 32 is undefined.
    const std::uint32_t all = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1u;
    return cursor.atEnd() && seen == all;
}

}  // namespace vesk::crypto
