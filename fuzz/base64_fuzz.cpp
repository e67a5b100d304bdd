// Base64 readers over arbitrary text. Properties: every entry point agrees on the shape; a
// canonical text re-encodes to itself; the lenient readers decode what the canonical ones do, to
// the same bytes; the NUL-terminated forms agree with the text-string forms below the cap.
#include "crypto/base64.h"
#include "fuzz_check.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

using namespace vesk::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<std::uint8_t> lenient;
    const bool lenientOk = base64DecodeToBytes(text, lenient);
    const bool canonical = base64IsCanonical(text);
    FUZZ_CHECK(!canonical || lenientOk);
    FUZZ_CHECK(lenientOk || lenient.empty());
    if (lenientOk) {
        FUZZ_CHECK(lenient.size() == base64PaddedLength(text));
        const std::string again = base64Encode(lenient);
        // Only a canonical text comes back unchanged.
        FUZZ_CHECK((again == text) == canonical);
        std::vector<std::uint8_t> exact;
        FUZZ_CHECK(base64DecodeExact(text, lenient.size(), exact) == canonical);
        if (canonical) FUZZ_CHECK(exact == lenient);
    }

    std::uint8_t fixed[96];
    std::size_t fixedLength = 0;
    const bool fixedOk = base64DecodeCanonical(text.data(), text.size(), fixed, sizeof fixed, &fixedLength);
    FUZZ_CHECK(fixedOk == (canonical && lenient.size() <= sizeof fixed));
    if (fixedOk) FUZZ_CHECK(std::vector<std::uint8_t>(fixed, fixed + fixedLength) == lenient);

    // The NUL-terminated forms read up to the first NUL and have no cap.
    if (text.find('\0') == std::string::npos && text.size() <= kBase64MaxTextLength) {
        std::size_t length = 0;
        const bool lengthOk = base64DecodedLength(text.c_str(), &length);
        FUZZ_CHECK(lengthOk == lenientOk);
        if (lengthOk) {
            FUZZ_CHECK(length == lenient.size());
            std::vector<std::uint8_t> into(length);
            FUZZ_CHECK(base64DecodeInto(text.c_str(), into.data(), into.size()));
            FUZZ_CHECK(into == lenient);
        }
    }
    return 0;
}
