/*
 * Converts a sender header between its JSON text and the fixed-size SenderHeader record. Parsing
 * reads both members into stack buffers, decodes their base64 into the record and then checks the
 * key's first byte and the signature's DER form; writing makes the same two checks before any JSON
 * is produced. Both directions clear their output before they judge the input. The signature is
 * checked for form only, not against a message.
 */
#include "crypto/sender_header.h"

#include "crypto/account/account_json.h"
#include "crypto/json_text.h"
#include "crypto/base64.h"

#include <cstring>

namespace vesk::crypto {
namespace {

bool signatureStrict(const SenderHeader& header) {
    // The length is a plain field that a caller can set to anything, so it is bounded first;
    // otherwise the span could run past the array.
    return header.senderSignatureLength <= kAccountSignatureMax &&
           ecdsaDerSignatureValid(byteSpan(header.senderSignature, header.senderSignatureLength));
}

}  // namespace

CryptoCoreStatus senderHeaderParse(CryptoByteSpan text, SenderHeader* out) {
    if (out == nullptr) return kCryptoInvalidInput;
    std::memset(out, 0, sizeof *out);
    if (text.data == nullptr || text.length < 1 || text.length > kSenderHeaderTextMax) return kCryptoInvalidInput;
    // One byte more than the member capacity, for the terminating zero.
    char keyText[kAccountJsonBase64Max + 1];
    char signatureText[kAccountJsonBase64Max + 1];
    std::size_t keyTextLength = 0;
    std::size_t signatureTextLength = 0;
    const AccountJsonMember members[] = {
        {"ephemeralPublicKey", AccountJsonValueKind::kString, kAccountJsonBase64Max, keyText, &keyTextLength, nullptr},
        {"senderSignature", AccountJsonValueKind::kString, kAccountJsonBase64Max, signatureText, &signatureTextLength,
         nullptr},
    };
    std::size_t keyLength = 0;
    std::size_t signatureLength = 0;
    // The order matters: the text lengths mean something only once the object was read. The
    // decoder's capacity only stops a key that is too long, so the exact length is compared as
    // well; 0x04 marks an uncompressed point.
    const bool ok =
        accountJsonReadObject(text, members, sizeof members / sizeof members[0]) &&
        base64DecodeCanonical(keyText, keyTextLength, out->ephemeralPublicKey, sizeof out->ephemeralPublicKey,
                              &keyLength) &&
        keyLength == kP256PublicKeyLength && out->ephemeralPublicKey[0] == 0x04 &&
        base64DecodeCanonical(signatureText, signatureTextLength, out->senderSignature, sizeof out->senderSignature,
                              &signatureLength) &&
        ecdsaDerSignatureValid(byteSpan(out->senderSignature, signatureLength));
    // A good key followed by a bad signature has already been decoded into the record, hence the
    // second clearing.
    if (!ok) {
        std::memset(out, 0, sizeof *out);
        return kCryptoInvalidInput;
    }
    out->senderSignatureLength = signatureLength;
    return kCryptoOk;
}

CryptoCoreStatus senderHeaderWrite(const SenderHeader* header, char* textOut, std::size_t* lengthOut) {
    if (textOut == nullptr || lengthOut == nullptr) return kCryptoInvalidInput;
    // The function is not told the buffer's size: textOut must have room for
    // kSenderHeaderTextCapacity bytes even when the call fails.
    std::memset(textOut, 0, kSenderHeaderTextCapacity);
    *lengthOut = 0;
    if (header == nullptr || header->ephemeralPublicKey[0] != 0x04 || !signatureStrict(*header)) {
        return kCryptoInvalidInput;
    }
    JsonWriter writer(textOut, kSenderHeaderTextCapacity);
    writer.begin();
    writer.base64Member("ephemeralPublicKey", header->ephemeralPublicKey, kP256PublicKeyLength);
    writer.base64Member("senderSignature", header->senderSignature,
                        static_cast<std::size_t>(header->senderSignatureLength));
    return writer.finish(kSenderHeaderTextMax, lengthOut) ? kCryptoOk : kCryptoInvalidInput;
}

}  // namespace vesk::crypto
