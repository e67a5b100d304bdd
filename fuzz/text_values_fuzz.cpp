// The runtime's text value parsers over arbitrary text, and the same rules where the crypto core
// has them too. Properties: a time text that parses gives the 27-character canonical form, which
// parses to itself and keeps the input's date and time fields; the canonical decimal rule agrees
// with the crypto core's decimal id rule and the store's security id rule; the lower-case UUID
// rule agrees with the container's id rule, and with the nil UUID left out it agrees with the
// store's non-nil UUID rule and the recovery escrow's account id rule.
#include "account/account_identifiers.h"
#include "core/text_values.h"
#include "crypto/account/account_format.h"
#include "crypto/message_container.h"
#include "crypto/recovery_escrow.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

using namespace vesk::runtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const vesk::crypto::CryptoByteSpan span = vesk::crypto::byteSpan(data, size);

    if (const std::optional<std::string> time = parseUtcTimestamp(text)) {
        FUZZ_CHECK(time->size() == 27 && (*time)[19] == '.' && time->back() == 'Z');
        FUZZ_CHECK(time->compare(0, 19, text.substr(0, 19)) == 0);
        const std::optional<std::string> again = parseUtcTimestamp(*time);
        FUZZ_CHECK(again && *again == *time);
        // The fraction is the input's, cut or padded.
        if (text[19] == '.') {
            const std::string_view fraction = text.substr(20, std::min<std::size_t>(6, text.size() - 21));
            FUZZ_CHECK(time->compare(20, fraction.size(), fraction) == 0);
        }
    }

    const bool decimal = parseDecimalInt64(text);
    FUZZ_CHECK(decimal == vesk::crypto::decimalIdTextValid(span));
    FUZZ_CHECK(decimal == isCanonicalDecimalId(text));

    const bool uuid = isLowercaseUuidText(text);
    FUZZ_CHECK(uuid == vesk::crypto::containerIdValid(span));
    const bool nil = text == "00000000-0000-0000-0000-000000000000";
    FUZZ_CHECK((uuid && !nil) == isNonNilUuidText(text));
    FUZZ_CHECK((uuid && !nil) == vesk::crypto::accountIdTextValid(span));
    return 0;
}
