// The direct envelope of "vesk-direct-v1" and the associated-data text AES-GCM authenticates.
//
// An envelope is one compact JSON object: "senderDeviceId", "encryptionScheme",
// "cryptoVersion", "header" (conversationId, clientMessageId, senderSignedPrekeyPublic,
// senderRatchetPublicKey, recipientDeviceId, sessionId, messageIndex, previousChainLength and,
// for the first message of a session, establishmentType, establishPublicKey and prekeyId),
// "nonce" and "ciphertext" (canonical Base64). The writer emits exactly that order without
// whitespace; the reader takes members in any order with whitespace around tokens, refuses
// unknown, repeated or missing members, and accepts only the establishment type
// "signed-prekey-v3" (the only one this device answers), and refuses a byte below 0x20 in the
// device ids, the ratchet key and the session id. Both keep the envelope within 65,534
// bytes and the header object within 8,192.
//
// The associated data is a text of named lines joined by line feeds: a fixed label, the ids, the
// trimmed device, key and session texts (none with a byte below 0x20 left inside, so that no value
// spans two lines), the two indices, the establishment group when present,
// the scheme and the version. "senderSignedPrekeyPublic" is not part of it.
#pragma once

#include "crypto/core.h"
#include "crypto/direct/direct_status.h"
#include "crypto/limits.h"
#include "crypto/wipe.h"

#include <cstddef>
#include <cstdint>

namespace vesk::crypto {

// Borrowed header values of an envelope to write. establishmentType null means none; then
// establishPublicKey is null, hasPrekeyId false and prekeyId 0.
struct DirectHeaderValues {
    const char* conversationId;
    const char* clientMessageId;
    const char* senderSignedPrekeyPublic;
    const char* senderRatchetPublicKey;
    const char* recipientDeviceId;
    const char* sessionId;
    std::uint32_t messageIndex;
    std::uint32_t previousChainLength;
    const char* establishmentType;
    const char* establishPublicKey;
    bool hasPrekeyId;
    std::uint32_t prekeyId;
};

struct DirectEnvelopeValues {
    DirectHeaderValues header;
    const char* senderDeviceId;
    const char* encryptionScheme;
    std::uint32_t cryptoVersion;
};

// The writer's output: the envelope text (heap, zero-terminated), the nonce's Base64 text and the
// version. Released with directEnvelopeWrittenFree.
struct DirectEnvelopeWritten {
    char* envelope;
    std::size_t envelopeLength;
    char nonceText[17];
    std::uint32_t cryptoVersion;
};

// The reader's result; every text is heap, zero-terminated, wiped when released with
// directEnvelopeFree. Absent optional members are null.
struct DirectEnvelopeHeader {
    char* conversationId;
    char* clientMessageId;
    char* senderSignedPrekeyPublic;
    char* senderRatchetPublicKey;
    char* recipientDeviceId;
    char* sessionId;
    std::uint32_t messageIndex;
    std::uint32_t previousChainLength;
    char* establishmentType;
    char* establishPublicKey;
    bool hasPrekeyId;
    std::uint32_t prekeyId;
};

struct DirectEnvelope {
    char* senderDeviceId;
    char* encryptionScheme;
    std::uint32_t cryptoVersion;
    DirectEnvelopeHeader header;
    std::uint8_t nonce[kDirectNonceLength];
    std::uint8_t* ciphertext;  // ciphertext followed by the tag, 16..49,152 bytes
    std::size_t ciphertextLength;
};

// The values of the associated data; the establishment group as in DirectHeaderValues.
struct DirectAadValues {
    const char* conversationId;
    const char* clientMessageId;
    const char* senderDeviceId;
    const char* senderRatchetPublicKey;
    const char* recipientDeviceId;
    const char* sessionId;
    std::uint32_t messageIndex;
    std::uint32_t previousChainLength;
    const char* establishmentType;
    const char* establishPublicKey;
    bool hasPrekeyId;
    std::uint32_t prekeyId;
    const char* encryptionScheme;
    std::uint32_t cryptoVersion;
};

// 1..256 bytes, none at or below 0x20 and none 0x7F: conversation and client message ids.
bool directIdTextValid(const char* text);

// The envelope's text length plus one, into *sizeOut.
DirectWriteStatus directEnvelopeSize(const DirectEnvelopeValues& values, std::size_t nonceLength,
                                     std::size_t ciphertextLength, std::size_t* sizeOut);
// On any status but kOk, *out is all zero.
DirectWriteStatus writeDirectEnvelope(const DirectEnvelopeValues& values, CryptoByteSpan nonce,
                                      CryptoByteSpan ciphertext, DirectEnvelopeWritten* out);
void directEnvelopeWrittenFree(DirectEnvelopeWritten* written);

// `text` is zero-terminated. On any status but kOk, *out is all zero and every partial member was
// wiped and freed.
DirectReadStatus parseDirectEnvelope(const char* text, DirectEnvelope* out);
void directEnvelopeFree(DirectEnvelope* envelope);

// A parsed envelope, freed with directEnvelopeFree when it goes.
struct HeldDirectEnvelope {
    DirectEnvelope value{};
    ~HeldDirectEnvelope() { directEnvelopeFree(&value); }
};

// The associated data of a received envelope, from its header and top-level values.
DirectAadValues directAadOfEnvelope(const DirectEnvelope& envelope);

// The text into `out` (zero-terminated, length without the zero in *lengthOut).
DirectReadStatus buildDirectAad(const DirectAadValues& values, WipedBuffer& out, std::size_t* lengthOut);

}  // namespace vesk::crypto
