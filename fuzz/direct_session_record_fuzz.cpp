// The direct session record decoder over arbitrary bytes. Properties: a refused record leaves the
// view all zero; an accepted record validates, encodes to a record that decodes to the same
// encoding, and is that record byte for byte unless it spelled "no one-time prekey" with the
// id flag set; re-touching an accepted state keeps it valid.
#include "crypto/direct/session_state.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace vesk::crypto;

namespace {

bool allZero(const DirectSessionState& s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&s);
    return std::all_of(bytes, bytes + sizeof s, [](std::uint8_t b) { return b == 0; });
}

std::vector<std::uint8_t> encode(const DirectSessionState& s) {
    std::vector<std::uint8_t> out(encodedSessionStateSize(s));
    FUZZ_CHECK(!out.empty());
    FUZZ_CHECK(encodeSessionState(s, out.data(), out.size()));
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DirectSessionState state;
    std::memset(&state, 0xA5, sizeof state);
    if (!decodeSessionState(data, size, kDirectFullCapacities, &state)) {
        FUZZ_CHECK(allZero(state));
        return 0;
    }
    FUZZ_CHECK(validateSessionState(state));
    const std::vector<std::uint8_t> encoded = encode(state);
    const bool idFlagWithoutId = (data[21] & 2) != 0 && state.peer.oneTimePrekeyId == 0;
    if (!idFlagWithoutId) FUZZ_CHECK(encoded.size() == size && std::memcmp(encoded.data(), data, size) == 0);

    DirectSessionState again;
    FUZZ_CHECK(decodeSessionState(encoded.data(), encoded.size(), kDirectFullCapacities, &again));
    FUZZ_CHECK(encode(again) == encoded);

    DirectSessionState touched;
    FUZZ_CHECK(copySessionStateTouched(state, "touched", &touched));
    FUZZ_CHECK(std::strcmp(touched.touchedMark, "touched") == 0);
    return 0;
}
