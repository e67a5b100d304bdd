// The canonical text forms, as tables of accepted and refused inputs.
#include "core/text_values.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime {
namespace {

using namespace std::string_literals;

// Pins down the text helpers with tables that pair each input with its exact outcome, where false
// or nullopt stands for a refusal. Inputs holding a NUL carry the s suffix, because a plain
// literal turned into a string would end at that NUL. The fixed-width timestamps and the
// NUL-separated join belong together: they let a plain byte comparison of keys put time before
// identity.
struct TimeCase {
    std::string input;
    std::optional<std::string> canonical;
};

TEST(TextValueFormsTime, CanonicalFormOrRefusal) {
    // The fraction is filled up or cut to six digits: .5 becomes .500000 and .1234567 becomes
    // .123456. Without a fraction the shortest accepted text has 20 bytes. Separators, the capital
    // T and the closing Z must match exactly.
    const TimeCase cases[] = {
        {"1970-01-01T00:00:00Z", "1970-01-01T00:00:00.000000Z"},
        {"2024-02-30T25:61:61Z", "2024-02-30T25:61:61.000000Z"},  // shape only, no calendar
        {"2024-05-01T10:00:00.5Z", "2024-05-01T10:00:00.500000Z"},
        {"2024-05-01T10:00:00.123456Z", "2024-05-01T10:00:00.123456Z"},
        {"2024-05-01T10:00:00.1234567Z", "2024-05-01T10:00:00.123456Z"},  // cut, not rounded
        {"2024-05-01T10:00:00.9999999999999Z", "2024-05-01T10:00:00.999999Z"},
        {"2024-05-01T10:00:00.000000Z", "2024-05-01T10:00:00.000000Z"},
        {"9999-99-99T99:99:99Z", "9999-99-99T99:99:99.000000Z"},
        {"", std::nullopt},
        {"2024-05-01T10:00:00", std::nullopt},   // no zone
        {"2024-05-01T10:00:0Z", std::nullopt},   // 19 bytes in all
        {"2024-05-01T10:00:00.Z", std::nullopt}, // point without digits
        {"2024-05-01T10:00:00z", std::nullopt},
        {"2024-05-01T10:00:00Z ", std::nullopt},
        {"2024-05-01T10:00:00.5Z ", std::nullopt},
        {"2024-05-01T10:00:00ZZ", std::nullopt},
        {"2024-05-01T10:00:00+00:00", std::nullopt},
        {"2024-05-01T10:00:00.5", std::nullopt},
        {"2024-05-01T10:00:00.5aZ", std::nullopt},
        {"2024-05-01 10:00:00Z", std::nullopt},
        {"2024/05/01T10:00:00Z", std::nullopt},
        {"2024-05-01t10:00:00Z", std::nullopt},
        {"2024-5-01T10:00:00.0Z", std::nullopt},
        {"+024-05-01T10:00:00Z", std::nullopt},
        {"2024-05-01T10:00:00,5Z", std::nullopt},
        {"2024-05-01T10:00:00\0Z"s, std::nullopt},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(parseUtcTimestamp(c.input), c.canonical) << '"' << c.input << '"';
    }
}

TEST(TextValueFormsTime, CanonicalTextIsAFixedPoint) {
    // Two digits of fraction go in and six come out, so the size is 19 bytes of date and time, the
    // point, six digits and the Z, 27 in all.
    const auto once = parseUtcTimestamp("2024-05-01T10:00:00.25Z");
    ASSERT_TRUE(once.has_value());
    EXPECT_EQ(once->size(), 27u);
    // Parsing a canonical text again must not change it, so a value may pass through the parser
    // more than once.
    EXPECT_EQ(parseUtcTimestamp(*once), once);
}

TEST(TextValueFormsDecimal, CanonicalPositiveInt64) {
    // Accepts 1 up to 9223372036854775807, with one spelling for each number. Length alone cannot
    // decide at 19 digits: 1000000000000000000 passes, while 9223372036854775808 is one too large.
    const std::pair<std::string, bool> cases[] = {
        {"1", true},
        {"9", true},
        {"10", true},
        {"922337203685477580", true},  // 18 digits
        {"999999999999999999", true},
        {"9223372036854775807", true},
        {"1000000000000000000", true},
        {"9223372036854775808", false},
        {"9999999999999999999", false},
        {"10000000000000000000", false},  // 20 digits
        {"0", false},
        {"01", false},
        {"00", false},
        {"", false},
        {"+5", false},
        {"-5", false},
        {" 5", false},
        {"5 ", false},
        {"1a", false},
        {"1\0"s, false},
        {"١", false},  // a non-ASCII digit
    };
    for (const auto& [input, accepted] : cases) {
        EXPECT_EQ(parseDecimalInt64(input), accepted) << '"' << input << '"';
    }
}

TEST(TextValueFormsUuid, LowercaseShapeOnly) {
    // Exactly 36 bytes with hyphens at offsets 8, 13, 18 and 23, and lowercase hex digits
    // elsewhere. The all-zero text passes, so version and variant digits are not checked.
    const std::pair<std::string, bool> cases[] = {
        {"00000000-0000-0000-0000-000000000000", true},
        {"0123abcd-4567-89ef-abcd-ef0123456789", true},
        {"0000000A-0000-0000-0000-000000000000", false},
        {"0123abcd-4567-89ef-abcd-ef012345678g", false},
        {"0123abcd_4567-89ef-abcd-ef0123456789", false},
        {"0123abcd-4567-89ef-abcd-ef012345678", false},     // 35
        {"0123abcd-4567-89ef-abcd-ef01234567890", false},   // 37
        {"0123abcd-4567-89ef-abcdef-0123456789", false},    // hyphen moved
        {"0123abcd045670890ef0abcd0ef0123456789", false},
        {"{123abcd-4567-89ef-abcd-ef0123456789", false},
        {"", false},
    };
    for (const auto& [input, accepted] : cases) {
        EXPECT_EQ(isLowercaseUuidText(input), accepted) << '"' << input << '"';
    }
}

TEST(TextValueFormsSessionKey, SameKeyFromEitherSide) {
    struct Case {
        std::string a;
        std::string b;
        std::string key;
    };
    // The smaller id in byte order goes first, which makes the key independent of who builds it. B
    // is 0x42 and precedes a at 0x61. The byte 0xc3 counts as 195 and follows z at 122; compared
    // as signed it would be negative and come first.
    const Case cases[] = {
        {"a", "b", "direct:v1:a:b"},
        {"b", "a", "direct:v1:a:b"},
        {"ab", "a", "direct:v1:a:ab"},
        {"a", "ab", "direct:v1:a:ab"},
        {"same", "same", "direct:v1:same:same"},
        {"B", "a", "direct:v1:B:a"},                 // byte order, not case-folded
        {"\xc3\xa9", "z", "direct:v1:z:\xc3\xa9"},   // bytes compare unsigned
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeDirectSessionKey(c.a, c.b), c.key) << c.a << " / " << c.b;
    }
}

TEST(TextValueFormsOptionalView, AbsentPresentOrInvalid) {
    // One byte longer than the maximum of 1024 used below, so the same buffer serves both sides of
    // the limit.
    const std::string text(1025, 'x');
    const std::string withNul = "ab\0c"s;
    struct Case {
        const char* data;
        std::uint64_t length;
        std::uint64_t maximum;
        bool accepted;
        // Nullopt stands for an absent text as well as a refused one; only accepted tells the two
        // apart.
        std::optional<std::string> value;
    };
    // Null with length 0 means absent, but a pointer with length 0 is refused, so an empty text is
    // not mistaken for a missing one. Only bytes within the length count: the NUL at offset 2
    // spoils length 4 but not length 2.
    const Case cases[] = {
        {nullptr, 0, 1024, true, std::nullopt},
        {text.data(), 0, 1024, false, std::nullopt},
        {nullptr, 3, 1024, false, std::nullopt},
        {text.data(), 1024, 1024, true, std::string(1024, 'x')},
        {text.data(), 1025, 1024, false, std::nullopt},
        {text.data(), 1, 1024, true, "x"},
        {withNul.data(), 4, 1024, false, std::nullopt},
        {withNul.data(), 2, 1024, true, "ab"},
        {text.data(), 1, 0, false, std::nullopt},
    };
    for (const Case& c : cases) {
        // Starts with a value so that a call which leaves the output untouched is caught, on
        // refusal too.
        std::optional<std::string> out = "left over";
        EXPECT_EQ(readOptionalTextView(c.data, c.length, c.maximum, out), c.accepted)
            << (c.data != nullptr) << ' ' << c.length << ' ' << c.maximum;
        EXPECT_EQ(out, c.value);
    }
}

TEST(TextValueFormsJoin, NulSeparatedOrderKey) {
    struct Case {
        std::string first;
        std::string second;
        std::string third;
        std::optional<std::string> joined;
    };
    // The NUL stands only after the first part; the second and third run together, so a, b, c
    // gives the four bytes a, NUL, b, c. An empty part or one holding a NUL is refused, which
    // keeps the first NUL a sure end of the time.
    const Case cases[] = {
        {"2024-05-01T10:00:00.000000Z", "message:", "id-1", "2024-05-01T10:00:00.000000Z\0message:id-1"s},
        {"a", "b", "c", "a\0bc"s},
        {"", "b", "c", std::nullopt},
        {"a", "", "c", std::nullopt},
        {"a", "b", "", std::nullopt},
        {"a\0"s, "b", "c", std::nullopt},
        {"a", "\0b"s, "c", std::nullopt},
        {"a", "b", "c\0"s, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(joinNulSeparated(c.first, c.second, c.third), c.joined) << c.first << '|' << c.second;
    }
}

TEST(TextValueFormsJoin, KeysOrderByTimeBeforeIdentity) {
    // A longer time text that shares a prefix must not sort inside the items of a shorter one.
    const auto early = joinNulSeparated("2024-05-01T10:00:00.000000Z", "message:", "zzz");
    // One microsecond later but with the smaller id, so the order holds only if the time decides
    // first.
    const auto late = joinNulSeparated("2024-05-01T10:00:00.000001Z", "message:", "aaa");
    const auto sameTimeA = joinNulSeparated("t", "message:", "a");
    const auto sameTimeB = joinNulSeparated("t", "message:", "b");
    // Differs from the shorter keys at offset 1, where they have NUL and this one has the
    // character 0 with value 48. It therefore sorts after all items of time t, even though its id
    // is a.
    const auto longerTime = joinNulSeparated("t0", "message:", "a");
    // Checked before the comparisons because they dereference each result.
    ASSERT_TRUE(early && late && sameTimeA && sameTimeB && longerTime);
    EXPECT_LT(*early, *late);
    EXPECT_LT(*sameTimeA, *sameTimeB);
    EXPECT_LT(*sameTimeB, *longerTime);
}

TEST(TextValueFormsPayload, LimitByKind) {
    // Only the exact text attachment gets the larger limit. A capital letter, a trailing space, a
    // trailing NUL or an empty kind falls back to 5016, the smaller of the two.
    const std::pair<std::string, std::uint32_t> cases[] = {
        {"attachment", 16603u}, {"text", 5016u},        {"edit", 5016u},
        {"revoke", 5016u},      {"Attachment", 5016u},  {"attachment ", 5016u},
        {"", 5016u},            {"attachment\0"s, 5016u},
    };
    for (const auto& [kind, limit] : cases) {
        EXPECT_EQ(accountPayloadLimit(kind), limit) << '"' << kind << '"';
    }
}

}  // namespace
}  // namespace vesk::runtime
