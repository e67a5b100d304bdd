// The notification box reader over arbitrary bytes, and the notification copy writer over the
// envelopes the inbox blob reader accepts from the same bytes. Properties: a box that parses is
// 119..2518 bytes, exactly 102 + n, with a generation other than 0, and writing its fields again
// gives the same bytes; a failed parse leaves the output reset. A copy, when written, begins with
// its magic and version and is at most 2400 bytes; it is refused for a numbered envelope.
#include "account/account_inbound_envelope.h"
#include "account/notification_box.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace vesk::runtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    ParsedNotificationBox box;
    box.generation = 77;
    box.ciphertext = {1, 2, 3};
    if (parseNotificationBox(bytes, box)) {
        FUZZ_CHECK(size >= 119 && size <= 2518 && size == 102 + box.ciphertext.size());
        FUZZ_CHECK(box.generation != 0);
        const std::vector<std::uint8_t> again =
            writeNotificationBox(box.generation, box.ephemeralKey, box.nonce, box.ciphertext);
        FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), bytes.begin()));
    } else {
        FUZZ_CHECK(box.generation == 0 && box.ciphertext.empty());
    }

    AccountInboundEnvelopeV2 envelope;
    if (decodeAccountInboundEnvelope(bytes, envelope)) {
        // A numbered copy (it has an envelope id, a creation time and a seq) has no notification copy.
        FUZZ_CHECK(writeNotificationCopy(envelope).empty());
        envelope.accountEnvelopeId.clear();
        envelope.createdAt.clear();
        envelope.seq = 0;
        const SensitiveBytes copy = writeNotificationCopy(envelope);
        if (!copy.empty()) {
            const std::span<const std::uint8_t> written = copy.bytes();
            FUZZ_CHECK(written.size() <= 2400 && written.size() > kNotificationCopyMagic.size());
            FUZZ_CHECK(std::equal(kNotificationCopyMagic.begin(), kNotificationCopyMagic.end(), written.begin()));
            FUZZ_CHECK(written[kNotificationCopyMagic.size()] == kNotificationFormatVersion);
        }
    }
    return 0;
}
