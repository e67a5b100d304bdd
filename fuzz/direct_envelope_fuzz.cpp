// The direct envelope reader over arbitrary text. Properties: a refused envelope leaves the
// result all zero; an accepted one keeps the member rules, is written back by the core's writer,
// and that text reads to the same values; an accepted text without whitespace, escapes or
// reordering is the writer's text byte for byte; the context parse agrees with the reader.
#include "crypto/direct/direct_operations.h"
#include "crypto/direct/envelope.h"
#include "fuzz_check.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace vesk::crypto;

namespace {

bool allZero(const DirectEnvelope& e) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&e);
    return std::all_of(bytes, bytes + sizeof e, [](std::uint8_t b) { return b == 0; });
}

bool same(const char* a, const char* b) {
    return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
}

bool sameEnvelope(const DirectEnvelope& a, const DirectEnvelope& b) {
    const DirectEnvelopeHeader& x = a.header;
    const DirectEnvelopeHeader& y = b.header;
    return same(a.senderDeviceId, b.senderDeviceId) && same(a.encryptionScheme, b.encryptionScheme) &&
           a.cryptoVersion == b.cryptoVersion && same(x.conversationId, y.conversationId) &&
           same(x.clientMessageId, y.clientMessageId) && same(x.senderSignedPrekeyPublic, y.senderSignedPrekeyPublic) &&
           same(x.senderRatchetPublicKey, y.senderRatchetPublicKey) && same(x.recipientDeviceId, y.recipientDeviceId) &&
           same(x.sessionId, y.sessionId) && x.messageIndex == y.messageIndex &&
           x.previousChainLength == y.previousChainLength && same(x.establishmentType, y.establishmentType) &&
           same(x.establishPublicKey, y.establishPublicKey) && x.hasPrekeyId == y.hasPrekeyId &&
           x.prekeyId == y.prekeyId && std::memcmp(a.nonce, b.nonce, sizeof a.nonce) == 0 &&
           a.ciphertextLength == b.ciphertextLength &&
           std::memcmp(a.ciphertext, b.ciphertext, a.ciphertextLength) == 0;
}

// No whitespace or escapes (so no key text can hide inside a value), members in the writer's order.
bool compactInWriterOrder(const std::string& input) {
    const std::string text = input.c_str();
    if (text.find_first_of(" \t\r\n\\") != std::string::npos) return false;
    static const char* const kOrder[] = {
        "senderDeviceId", "encryptionScheme", "cryptoVersion", "header", "conversationId", "clientMessageId",
        "senderSignedPrekeyPublic", "senderRatchetPublicKey", "recipientDeviceId", "sessionId", "messageIndex",
        "previousChainLength", "establishmentType", "establishPublicKey", "prekeyId", "nonce", "ciphertext"};
    std::size_t last = 0;
    for (const char* key : kOrder) {
        const std::size_t at = text.find(std::string("\"") + key + "\":");
        if (at == std::string::npos) continue;
        if (at < last) return false;
        last = at;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);  // the reader stops at a zero
    DirectEnvelope envelope;
    std::memset(&envelope, 0xA5, sizeof envelope);
    const DirectReadStatus status = parseDirectEnvelope(text.c_str(), &envelope);
    DirectMessageContext context = directMessageContextParse(text.c_str());
    FUZZ_CHECK((context.failed == 0) == (status == DirectReadStatus::kOk));
    directMessageContextFree(&context);
    if (status != DirectReadStatus::kOk) {
        FUZZ_CHECK(allZero(envelope));
        return 0;
    }
    const DirectEnvelopeHeader& h = envelope.header;
    FUZZ_CHECK(directIdTextValid(h.conversationId) && directIdTextValid(h.clientMessageId));
    FUZZ_CHECK(envelope.ciphertextLength >= kDirectCiphertextMin && envelope.ciphertextLength <= kDirectCiphertextMax);
    FUZZ_CHECK(h.establishmentType == nullptr || (h.messageIndex == 0 && h.prekeyId != 0));

    const DirectEnvelopeValues values{
        DirectHeaderValues{h.conversationId, h.clientMessageId, h.senderSignedPrekeyPublic, h.senderRatchetPublicKey,
                           h.recipientDeviceId, h.sessionId, h.messageIndex, h.previousChainLength,
                           h.establishmentType, h.establishPublicKey, h.hasPrekeyId, h.prekeyId},
        envelope.senderDeviceId, envelope.encryptionScheme, envelope.cryptoVersion};
    DirectEnvelopeWritten written{};
    const DirectWriteStatus wrote = writeDirectEnvelope(
        values, CryptoByteSpan{envelope.nonce, kDirectNonceLength},
        CryptoByteSpan{envelope.ciphertext, envelope.ciphertextLength}, &written);
    // Escapes can make the written header or envelope longer than the text that was read.
    FUZZ_CHECK(wrote == DirectWriteStatus::kOk || wrote == DirectWriteStatus::kTooLarge);
    if (wrote == DirectWriteStatus::kOk) {
        DirectEnvelope again{};
        FUZZ_CHECK(parseDirectEnvelope(written.envelope, &again) == DirectReadStatus::kOk);
        FUZZ_CHECK(sameEnvelope(envelope, again));
        directEnvelopeFree(&again);
        if (compactInWriterOrder(text)) FUZZ_CHECK(std::string(written.envelope) == text.c_str());
    }
    directEnvelopeWrittenFree(&written);

    WipedBuffer aad;
    std::size_t aadLength = 0;
    if (buildDirectAad(directAadOfEnvelope(envelope), aad, &aadLength) == DirectReadStatus::kOk) {
        FUZZ_CHECK(aadLength <= kDirectAadMax);
    }
    directEnvelopeFree(&envelope);
    return 0;
}
