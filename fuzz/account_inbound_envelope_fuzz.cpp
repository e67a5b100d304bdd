// The inbox blob of a received account copy over arbitrary bytes. Properties: a blob that decodes
// is at most 32768 bytes, its envelope is valid and encodes back to the same bytes (the codec is
// deterministic and every field has one encoding); the derivations of a decoded envelope work:
// its ciphertext and nonce decode (the validity rule includes it) to 16.. bytes within the kind's
// payload limit and 12 bytes, and its message context views the envelope's own texts. A blob that
// fails leaves the output envelope reset.
#include "account/account_inbound_envelope.h"
#include "core/text_values.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

using namespace vesk::runtime;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> blob(data, size);
    AccountInboundEnvelopeV2 envelope;
    envelope.kind = "left over";
    envelope.seq = 9;
    if (!decodeAccountInboundEnvelope(blob, envelope)) {
        FUZZ_CHECK(envelope.kind.empty() && envelope.seq == 0 && envelope.ciphertext.empty());
        return 0;
    }
    FUZZ_CHECK(size <= 32768);
    FUZZ_CHECK(envelope.isValid());
    FUZZ_CHECK(envelope.seq > 0);
    const std::vector<std::uint8_t> again = encodeAccountInboundEnvelope(envelope);
    FUZZ_CHECK(again.size() == size && std::equal(again.begin(), again.end(), blob.begin()));

    std::vector<std::uint8_t> ciphertext{1};
    std::vector<std::uint8_t> nonce{1};
    FUZZ_CHECK(decodeAccountCiphertext(envelope, ciphertext, nonce));
    FUZZ_CHECK(ciphertext.size() >= 16 && ciphertext.size() <= accountPayloadLimit(envelope.kind));
    FUZZ_CHECK(nonce.size() == 12);

    vesk::crypto::AccountMessageContext context{};
    accountMessageContextOf(envelope, context);
    FUZZ_CHECK(context.messageId.data == reinterpret_cast<const std::uint8_t*>(envelope.messageId.data()));
    FUZZ_CHECK(context.messageId.length == envelope.messageId.size());
    FUZZ_CHECK(context.kind.length == envelope.kind.size());
    return 0;
}
