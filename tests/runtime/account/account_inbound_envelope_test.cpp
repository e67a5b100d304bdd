// The received account copy: its validity rules, the inbox blob codec, and the two derivations
// the processing needs (the message context and the decoded ciphertext and nonce), the last
// proven against a real seal of the crypto core.
#include "runtime/store/account/inbox_test_support.h"

#include "account/account_inbound_envelope.h"
#include "core/enum_number.h"
#include "crypto/account/account_keys.h"
#include "crypto/account/account_seal.h"
#include "crypto/base64.h"
#include "crypto/core.h"
#include "crypto/sender_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime::testing::inbox {
namespace {

// Writes the most significant byte first: the number 2 becomes seven zero bytes and then 02. It
// does not use appendBigEndian64, so a mistake there cannot hide by being on both sides of a
// comparison.
void appendU64(Bytes& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// The blob as the format table lays it out, written independently of the encoder.
Bytes expectedBlob(const AccountInboundEnvelopeV2& e, std::uint64_t version = 2) {
    // The layout is the version, then sixteen texts, then four numbers. Nothing is validated,
    // which lets the refusal tests lay out a wrong version or an invalid copy that the encoder
    // would not write.
    Bytes out;
    appendU64(out, version);
    for (const std::string* text :
         {&e.accountEnvelopeId, &e.messageId, &e.clientMessageId, &e.chatId, &e.kind, &e.senderUserId,
          &e.senderSecurityAccountId, &e.senderDeviceId, &e.logicalRecipientUserId,
          &e.logicalRecipientSecurityAccountId, &e.copyOwnerUserId, &e.copyOwnerSecurityAccountId, &e.header,
          &e.ciphertext, &e.nonce, &e.createdAt}) {
        // Each text follows its own length in 8 bytes, without a terminator, so a 36-byte id takes
        // 44 bytes. The order of the list above is part of the format.
        appendU64(out, text->size());
        out.insert(out.end(), text->begin(), text->end());
    }
    // The refusal tests patch these numbers by position: copy role at 0, signing generation at 8,
    // generation at 16 and seq at 24, counted from numbersAt.
    appendU64(out, e.copyRole);
    appendU64(out, e.senderSigningGeneration);
    appendU64(out, e.generation);
    appendU64(out, static_cast<std::uint64_t>(e.seq));
    return out;
}

// Offset of the four numbers at the end of a blob.
std::size_t numbersAt(const Bytes& blob) {
    // Counted from the end because the texts before the numbers vary in length; the numbers are
    // always the last 32 bytes.
    return blob.size() - 4 * 8;
}

// Overwrites 8 bytes in place, most significant first, and leaves the blob's size alone. The
// caller must make sure that at + 8 does not pass the end.
void putU64(Bytes& blob, std::size_t at, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) blob[at + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
}

// Every row alters a fresh received copy, and the verdict is checked twice, through isValid and
// through the encoder, which must return an empty blob for exactly the refused rows. Generations
// end at 2147483647, that is 2^31-1, although larger values still fit the field. A header may be
// padded with spaces up to 512 bytes and still parse; one more byte is refused.
TEST(AccountInboundEnvelopeTest, ValidityRules) {
    const struct {
        const char* name;
        std::function<void(AccountInboundEnvelopeV2&)> change;
        bool valid;
    } cases[] = {
        {"the base copy", [](auto&) {}, true},
        {"the sender's own copy", [](auto& e) {
             // Role and owner have to agree, so the role changes together with both owner ids. The
             // row further down that sets only the role is refused.
             e.copyRole = numberOf(AccountCopyRole::sender);
             e.copyOwnerUserId = e.senderUserId;
             e.copyOwnerSecurityAccountId = e.senderSecurityAccountId;
         }, true},
        {"a kind the processing refuses is still carried", [](auto& e) { e.kind = "poll"; }, true},
        {"generations at 2147483647", [](auto& e) { e.generation = e.senderSigningGeneration = 2147483647u; }, true},
        {"largest seq", [](auto& e) { e.seq = INT64_MAX; }, true},
        {"created-at of 64 printable bytes", [](auto& e) { e.createdAt = std::string(64, '~'); }, true},
        {"created-at of a space", [](auto& e) { e.createdAt = " "; }, true},

        {"nil envelope id", [](auto& e) { e.accountEnvelopeId = "00000000-0000-0000-0000-000000000000"; }, false},
        {"upper-case envelope id", [](auto& e) { e.accountEnvelopeId = "E0000000-0000-4000-8000-000000000001"; }, false},
        {"envelope id without dashes",
         [](auto& e) { e.accountEnvelopeId = "e00000000000400080000000000000000001"; }, false},
        {"message id not an id", [](auto& e) { e.messageId = "message"; }, false},
        {"client message id nil", [](auto& e) { e.clientMessageId = "00000000-0000-0000-0000-000000000000"; }, false},
        {"chat id empty", [](auto& e) { e.chatId.clear(); }, false},
        {"sender device upper-case", [](auto& e) { e.senderDeviceId = "40000000-0000-4000-8000-00000000000A"; }, false},
        {"sender security id with a leading zero", [](auto& e) { e.senderSecurityAccountId = "01001"; }, false},
        {"recipient security id above 2^63-1",
         [](auto& e) { e.logicalRecipientSecurityAccountId = e.copyOwnerSecurityAccountId = "9223372036854775808"; },
         false},
        {"kind empty", [](auto& e) { e.kind.clear(); }, false},
        {"kind of 33 bytes", [](auto& e) { e.kind = std::string(33, 'k'); }, false},
        {"kind with a byte above 0x7f", [](auto& e) { e.kind = "te\x80xt"; }, false},
        // Numbers outside the copy roles, as a service might send them.
        {"copy role 0", [](auto& e) { e.copyRole = 0; }, false},
        {"copy role 3", [](auto& e) { e.copyRole = 3; }, false},
        {"copy role 1 owned by the recipient", [](auto& e) { e.copyRole = numberOf(AccountCopyRole::sender); }, false},
        {"copy role 2 owned by another security id", [](auto& e) { e.copyOwnerSecurityAccountId = "3003"; }, false},
        {"signing generation 0", [](auto& e) { e.senderSigningGeneration = 0; }, false},
        {"generation 2147483648", [](auto& e) { e.generation = 2147483648u; }, false},
        {"signing generation 4294967295", [](auto& e) { e.senderSigningGeneration = 4294967295u; }, false},
        {"recipient user is the sender", [](auto& e) {
             // The copy owner moves along with the recipient. Otherwise the copy would already
             // fail because its owner is not the recipient, and the rule under test would not be
             // reached.
             e.logicalRecipientUserId = e.copyOwnerUserId = e.senderUserId;
         }, false},
        {"recipient security id is the sender's", [](auto& e) {
             // The user ids still differ here, so equal security ids alone are enough for a
             // refusal.
             e.logicalRecipientSecurityAccountId = e.copyOwnerSecurityAccountId = e.senderSecurityAccountId;
         }, false},
        {"seq 0", [](auto& e) { e.seq = 0; }, false},
        {"seq negative", [](auto& e) { e.seq = -5; }, false},
        {"created-at empty", [](auto& e) { e.createdAt.clear(); }, false},
        {"created-at of 65 bytes", [](auto& e) { e.createdAt = std::string(65, '1'); }, false},
        {"created-at with a tab", [](auto& e) { e.createdAt = "2024-05-01\t10:00:00Z"; }, false},
        {"created-at with 0x7f", [](auto& e) { e.createdAt = "2024\x7f"; }, false},
        {"created-at with a byte above 0x7f", [](auto& e) { e.createdAt = "2024\xc3\xa9"; }, false},
        {"header empty", [](auto& e) { e.header.clear(); }, false},
        {"header not a sender header", [](auto& e) { e.header = "{\"ephemeralPublicKey\":\"AA==\"}"; }, false},
        {"header padded to 512 bytes", [](auto& e) { e.header.append(512 - e.header.size(), ' '); }, true},
        {"header of 513 bytes", [](auto& e) { e.header.append(513 - e.header.size(), ' '); }, false},
        {"ciphertext of 23 characters", [](auto& e) { e.ciphertext.pop_back(); }, false},
        {"ciphertext not canonical Base64", [](auto& e) { e.ciphertext[26] = 't'; }, false},
        {"ciphertext with a foreign character", [](auto& e) { e.ciphertext[3] = '*'; }, false},
        {"nonce of 15 characters", [](auto& e) { e.nonce.pop_back(); }, false},
        {"nonce decoding to 10 bytes", [](auto& e) { e.nonce = "AAAAAAAAAAAAAA=="; }, false},
    };
    for (const auto& c : cases) {
        // Rows must not see each other's changes, hence a new copy each time.
        AccountInboundEnvelopeV2 envelope = textCopy(1);
        c.change(envelope);
        EXPECT_EQ(envelope.isValid(), c.valid) << c.name;
        // The encoder takes exactly the valid copies.
        EXPECT_EQ(encodeAccountInboundEnvelope(envelope).empty(), !c.valid) << c.name;
    }
}

// The size limit depends on the kind: 5016 decoded bytes for a text and for kinds other than
// attachment, 16603 for an attachment, and at least 16 in either case. Base64 turns each started
// group of 3 bytes into 4 characters, so 16603 and 16604 bytes both take 22140 characters. Only
// the decoded size can tell the last permitted attachment from the first one refused.
TEST(AccountInboundEnvelopeTest, CiphertextAndNonceDecoding) {
    const struct {
        const char* name;
        const char* kind;
        std::string ciphertext;
        bool valid;
        // The expected decoded size; 0 for a refused row, whose output must be empty.
        std::size_t bytes;
    } cases[] = {
        {"24 characters ending in == hold 16 bytes", "text", base64OfSize(16), true, 16},
        {"15 bytes are too few", "text", base64OfSize(15), false, 0},
        {"the text limit of 5016 bytes in 6688 characters", "text", base64OfSize(5016), true, 5016},
        {"5017 bytes are above the text limit", "text", base64OfSize(5017), false, 0},
        {"any other kind has the text limit", "edit", base64OfSize(5017), false, 0},
        {"an attachment allows 16603 bytes in 22140 characters", "attachment", base64OfSize(16603), true, 16603},
        {"16604 bytes are above the attachment limit", "attachment", base64OfSize(16604), false, 0},
        {"22140 characters are too many for a text", "text", base64OfSize(16603), false, 0},
    };
    for (const auto& c : cases) {
        AccountInboundEnvelopeV2 envelope = textCopy(1);
        envelope.kind = c.kind;
        envelope.ciphertext = c.ciphertext;
        // Both outputs begin with one stray byte. It shows that success replaces the content and
        // does not append to it, and that a refusal clears it.
        Bytes ciphertext{1};
        Bytes nonce{1};
        EXPECT_EQ(decodeAccountCiphertext(envelope, ciphertext, nonce), c.valid) << c.name;
        // base64OfSize encodes a run of 0x5a bytes, so the content can be checked along with the
        // size.
        EXPECT_EQ(ciphertext, c.valid ? Bytes(c.bytes, 0x5a) : Bytes{}) << c.name;
        EXPECT_EQ(nonce.size(), c.valid ? 12u : 0u) << c.name;
        // Validity has to agree with the decoder, so that a copy accepted into the inbox can also
        // be decoded later.
        EXPECT_EQ(envelope.isValid(), c.valid) << c.name;
    }
    // Confirms the character counts named in the rows: 5016 / 3 = 1672 groups of 4 characters, and
    // 16603 bytes need 5535 groups.
    EXPECT_EQ(base64OfSize(5016).size(), 6688u);
    EXPECT_EQ(base64OfSize(16603).size(), 22140u);

    AccountInboundEnvelopeV2 envelope = textCopy(1);
    Bytes ciphertext;
    Bytes nonce;
    // The rows above look only at the nonce's length; here its bytes are compared with a direct
    // decoding of the same text.
    ASSERT_TRUE(decodeAccountCiphertext(envelope, ciphertext, nonce));
    Bytes expectedNonce;
    ASSERT_TRUE(crypto::base64DecodeToBytes(parties::kRecipientNonce, expectedNonce));
    EXPECT_EQ(nonce, expectedNonce);
}

// Goes from a copy to the blob and back, with the hand-written layout as the reference, and then
// repeats the trip with fields at their upper limits.
TEST(AccountInboundEnvelopeCodecTest, EncodesTheDocumentedLayoutDeterministically) {
    const AccountInboundEnvelopeV2 envelope = textCopy(7);
    const Bytes blob = encodeAccountInboundEnvelope(envelope);
    EXPECT_EQ(blob, expectedBlob(envelope));
    // Two equal copies built apart encode byte for byte alike; a change anywhere changes the blob.
    EXPECT_EQ(encodeAccountInboundEnvelope(textCopy(7)), blob);
    AccountInboundEnvelopeV2 later = textCopy(7);
    // One digit of the last text differs, which must be enough to make the blobs unequal.
    later.createdAt = "2024-05-01T10:00:01Z";
    EXPECT_NE(encodeAccountInboundEnvelope(later), blob);

    // Starts as a different copy, so a field that the decoder forgot to write would keep the value
    // of number 99 and show up below.
    AccountInboundEnvelopeV2 decoded = textCopy(99);
    ASSERT_TRUE(decodeAccountInboundEnvelope(blob, decoded));
    // Encoding again compares all stored fields at once; the checks that follow name a few of them
    // so that a failure is easier to read.
    EXPECT_EQ(encodeAccountInboundEnvelope(decoded), blob);
    EXPECT_EQ(decoded.accountEnvelopeId, envelope.accountEnvelopeId);
    EXPECT_EQ(decoded.createdAt, envelope.createdAt);
    EXPECT_EQ(decoded.seq, 7);
    EXPECT_EQ(decoded.generation, 5u);

    // The largest copies still fit the inbox bound.
    AccountInboundEnvelopeV2 largest = textCopy(1);
    // The kind comes first in importance: as a text, this copy could not hold 16603 bytes and
    // would be invalid.
    largest.kind = "attachment";
    largest.ciphertext = base64OfSize(16603);
    largest.header.append(512 - largest.header.size(), ' ');
    // Not a time at all, but validity asks only for up to 64 printable bytes.
    largest.createdAt = std::string(64, 'x');
    largest.seq = INT64_MAX;
    const Bytes large = encodeAccountInboundEnvelope(largest);
    // An empty blob would mean that the copy was refused, and it would pass the size check below
    // without proving anything.
    ASSERT_FALSE(large.empty());
    EXPECT_LE(large.size(), kAccountInboundBlobMax);
    ASSERT_TRUE(decodeAccountInboundEnvelope(large, decoded));
    EXPECT_EQ(decoded.seq, INT64_MAX);
    EXPECT_EQ(decoded.ciphertext, largest.ciphertext);
}

// Refusals come from two stages. The first is the form: wrong version, lengths past the end,
// leftover or missing bytes, numbers too large for their field. The second is validity, for blobs
// that read well but hold a copy that isValid refuses. Either way the output must come back reset.
TEST(AccountInboundEnvelopeCodecTest, RefusesMalformedBlobs) {
    const Bytes good = encodeAccountInboundEnvelope(textCopy(1));
    ASSERT_FALSE(good.empty());
    const std::size_t numbers = numbersAt(good);
    // Changes a copy and leaves `good` as it was, so the rows stay independent and each differs
    // from a decodable blob in one place.
    auto with = [&](const std::function<void(Bytes&)>& change) {
        Bytes blob = good;
        change(blob);
        return blob;
    };
    // Offset 8 is the length of the first text, right after the version. A length of 2^64-1 would
    // wrap around if it were added to the position, so it tests more than the row before it.
    // 4294967296 is 2^32, one above the largest 32-bit number; cut down to 32 bits it would
    // silently become 0. The seq with its top bit set would turn negative as a signed number.
    const struct {
        const char* name;
        Bytes blob;
    } cases[] = {
        {"empty", Bytes{}},
        {"one trailing byte", with([](Bytes& b) { b.push_back(0); })},
        {"one byte missing", with([](Bytes& b) { b.pop_back(); })},
        {"version 1", expectedBlob(textCopy(1), 1)},
        {"version 3", expectedBlob(textCopy(1), 3)},
        {"a text length past the end", with([](Bytes& b) { putU64(b, 8, b.size()); })},
        {"a text length of 2^64-1", with([](Bytes& b) { putU64(b, 8, UINT64_MAX); })},
        {"copy role 4294967296", with([&](Bytes& b) { putU64(b, numbers, 4294967296ull); })},
        {"signing generation 4294967296", with([&](Bytes& b) { putU64(b, numbers + 8, 4294967296ull); })},
        {"generation 4294967296", with([&](Bytes& b) { putU64(b, numbers + 16, 4294967296ull); })},
        {"copy role 4294967295 (in range, invalid)", with([&](Bytes& b) { putU64(b, numbers, 4294967295ull); })},
        {"seq with the top bit set", with([&](Bytes& b) { putU64(b, numbers + 24, 0x8000000000000001ull); })},
        {"seq 0 (in range, invalid)", with([&](Bytes& b) { putU64(b, numbers + 24, 0); })},
        {"a copy that fails validity", expectedBlob([] {
             // Laid out by expectedBlob, since the encoder returns an empty blob for an invalid
             // copy and the row would then only repeat the "empty" case.
             AccountInboundEnvelopeV2 e = textCopy(1);
             e.logicalRecipientUserId = e.copyOwnerUserId = e.senderUserId;
             return e;
         }())},
        {"32769 bytes", Bytes(32769, 0)},
    };
    for (const auto& c : cases) {
        // Filled beforehand, so that the reset can be seen; a default copy would look reset even
        // if the decoder never touched it.
        AccountInboundEnvelopeV2 out = textCopy(5);
        EXPECT_FALSE(decodeAccountInboundEnvelope(c.blob, out)) << c.name;
        EXPECT_TRUE(out.accountEnvelopeId.empty() && out.header.empty() && out.seq == 0 && out.copyRole == 0)
            << c.name << ": the output is reset";
    }
}

TEST(AccountInboundEnvelopeCodecTest, BigEndianHelpers) {
    Bytes blob;
    // Eight different bytes, so any wrong order shows in the comparison.
    appendBigEndian64(blob, 0x0102030405060708ull);
    EXPECT_EQ(blob, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    // A ninth byte makes the blob end in the middle of a second number.
    blob.push_back(9);

    std::size_t position = 0;
    std::uint64_t value = 0;
    ASSERT_TRUE(readBigEndian64(blob, position, value));
    EXPECT_EQ(value, 0x0102030405060708ull);
    // The position moves on by the bytes read, which lets calls follow one another through a blob.
    EXPECT_EQ(position, 8u);
    // One byte left: nothing is read and the position stays.
    value = 42;
    // A failed read must leave both outputs alone: the value stays 42 and the position 8, so the
    // caller does not take a partial number for a real one.
    EXPECT_FALSE(readBigEndian64(blob, position, value));
    EXPECT_EQ(position, 8u);
    EXPECT_EQ(value, 42u);
}

// Deleter for the owning pointer below. An ASSERT leaves the test function at once, and the
// context is still destroyed then.
struct ContextFree {
    void operator()(crypto::CryptoCoreContext* context) const { crypto::cryptoCoreDestroy(context); }
};

// A copy sealed by the crypto core, written into an envelope as the service would deliver it,
// opens with the context and the bytes derived from that envelope.
TEST(AccountInboundEnvelopeTest, DerivationsOpenARealSeal) {
    // The context must outlive the seal and open calls that use it; being declared first, it is
    // destroyed last.
    const std::unique_ptr<crypto::CryptoCoreContext, ContextFree> ctx(crypto::cryptoCoreCreate());
    ASSERT_NE(ctx, nullptr);
    // Fixed and different master bytes give repeatable key pairs that differ between sender and
    // recipient.
    const Bytes senderMaster(32, 0x21);
    const Bytes recipientMaster(32, 0x42);
    crypto::AccountKeyPairs sender = crypto::accountKeysDerive(ctx.get(), crypto::byteSpan(senderMaster.data(), 32));
    crypto::AccountKeyPairs recipient =
        crypto::accountKeysDerive(ctx.get(), crypto::byteSpan(recipientMaster.data(), 32));
    ASSERT_EQ(sender.status, crypto::kCryptoOk);
    ASSERT_EQ(recipient.status, crypto::kCryptoOk);

    AccountInboundEnvelopeV2 envelope = textCopy(3);
    crypto::AccountMessageContext context{};
    // Takes the message context from the envelope for sealing; the open further down derives its
    // own from the stored copy. The two must agree for the seal to open.
    accountMessageContextOf(envelope, context);
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(context.scheme.data), context.scheme.length),
              "vesk-account-v2");
    EXPECT_EQ(context.cryptoVersion, 2);
    // The same address, not just the same text: the context points into the envelope and owns no
    // copy. The envelope has to stay alive, with its ids unchanged, while the context is in use.
    EXPECT_EQ(context.messageId.data, reinterpret_cast<const std::uint8_t*>(envelope.messageId.data()));
    EXPECT_EQ(context.copyOwnerSecurityAccountId.length, envelope.copyOwnerSecurityAccountId.size());
    EXPECT_EQ(context.copyRole, crypto::kAccountCopyRecipient);
    // The two generations differ, 3 and 5, so exchanging them in the derivation would be noticed.
    EXPECT_EQ(context.senderSigningGeneration, 3);
    EXPECT_EQ(context.generation, 5);

    const std::string text = "hello from the sender";
    // Encrypts to the recipient's public key and signs with the sender's pair. The open below uses
    // the opposite halves.
    const crypto::AccountSealRequest seal{context, crypto::byteSpan(recipient.encryption.publicKey, 65),
                                          crypto::byteSpan(sender.signing.publicKey, 65),
                                          crypto::byteSpan(sender.signing.privateKey, 67),
                                          crypto::byteSpan(text.data(), text.size())};
    const auto sealed = std::make_unique<crypto::AccountSealResult>(crypto::accountMessageSeal(ctx.get(), &seal));
    ASSERT_EQ(sealed->status, crypto::kCryptoOk);

    crypto::SenderHeader header{};
    std::memcpy(header.ephemeralPublicKey, sealed->ephemeralPublicKey, sizeof header.ephemeralPublicKey);
    // The signature's length varies, so only its actual bytes are copied and the length is
    // recorded beside them.
    std::memcpy(header.senderSignature, sealed->signature, sealed->signatureLength);
    header.senderSignatureLength = sealed->signatureLength;
    char headerText[crypto::kSenderHeaderTextCapacity];
    std::size_t headerLength = 0;
    ASSERT_EQ(crypto::senderHeaderWrite(&header, headerText, &headerLength), crypto::kCryptoOk);
    // Uses the length returned by the writer, so the text does not depend on a terminator in the
    // buffer.
    envelope.header.assign(headerText, headerLength);
    // The envelope carries ciphertext and nonce as Base64 text, while the seal returns raw bytes.
    envelope.ciphertext = crypto::base64Encode(sealed->ciphertext, sealed->ciphertextLength);
    envelope.nonce = crypto::base64Encode(sealed->nonce, sizeof sealed->nonce);
    // Genuine seal output has to satisfy the same rules as the fixtures; an invalid envelope would
    // also encode to nothing in the next step.
    ASSERT_TRUE(envelope.isValid());

    // Through the inbox blob and back, then opened from what the envelope alone yields.
    AccountInboundEnvelopeV2 stored;
    // From here on the message comes from the stored copy, so a field lost or altered in the blob
    // would make the open fail.
    ASSERT_TRUE(decodeAccountInboundEnvelope(encodeAccountInboundEnvelope(envelope), stored));
    Bytes ciphertext;
    Bytes nonce;
    ASSERT_TRUE(decodeAccountCiphertext(stored, ciphertext, nonce));
    crypto::SenderHeader parsed{};
    // The ephemeral key and the signature travel inside the header text and have to be parsed out
    // before the message can be opened.
    ASSERT_EQ(crypto::senderHeaderParse(crypto::byteSpan(stored.header.data(), stored.header.size()), &parsed),
              crypto::kCryptoOk);
    crypto::AccountOpenRequest open{};
    // This context points into `stored`, which therefore has to outlive the open calls that use
    // it.
    accountMessageContextOf(stored, open.context);
    open.ownEncryptionPublicKey = crypto::byteSpan(recipient.encryption.publicKey, 65);
    open.ownEncryptionPrivateKey = crypto::byteSpan(recipient.encryption.privateKey, 67);
    open.senderSigningPublicKey = crypto::byteSpan(sender.signing.publicKey, 65);
    open.ephemeralPublicKey = crypto::byteSpan(parsed.ephemeralPublicKey, 65);
    // The nonce and ciphertext are views of the two vectors, which must not be resized while the
    // request is in use.
    open.nonce = crypto::byteSpan(nonce.data(), nonce.size());
    open.ciphertext = crypto::byteSpan(ciphertext.data(), ciphertext.size());
    open.signature = crypto::byteSpan(parsed.senderSignature, parsed.senderSignatureLength);
    auto opened = std::make_unique<crypto::AccountOpenResult>(crypto::accountMessageOpen(ctx.get(), &open));
    ASSERT_EQ(opened->status, crypto::kCryptoOk);
    // Compared with an explicit length, as the plaintext is bytes with a count. This has to happen
    // before the wipe below.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(opened->plaintext), opened->plaintextLength), text);
    // Clears the opened message before the result object is replaced by the next one.
    crypto::accountMessageOpenWipe(opened.get());

    // The envelope id is not bound: another id opens alike, another chat does not.
    AccountInboundEnvelopeV2 otherId = stored;
    otherId.accountEnvelopeId = "e1000000-0000-4000-8000-000000000003";
    // Only the context is exchanged; keys, nonce, ciphertext and signature stay, so the outcome
    // depends on the changed id alone.
    accountMessageContextOf(otherId, open.context);
    opened = std::make_unique<crypto::AccountOpenResult>(crypto::accountMessageOpen(ctx.get(), &open));
    EXPECT_EQ(opened->status, crypto::kCryptoOk);
    crypto::accountMessageOpenWipe(opened.get());

    AccountInboundEnvelopeV2 otherChat = stored;
    otherChat.chatId = "21000000-0000-4000-8000-000000000002";
    // The chat id is part of the context, and one differing digit must be enough for the open to
    // be refused.
    accountMessageContextOf(otherChat, open.context);
    opened = std::make_unique<crypto::AccountOpenResult>(crypto::accountMessageOpen(ctx.get(), &open));
    EXPECT_NE(opened->status, crypto::kCryptoOk);
    // The result is wiped after a refused open just as after a successful one.
    crypto::accountMessageOpenWipe(opened.get());

    // The key pairs are wiped last, because the request's spans point into them until the final
    // open is done.
    crypto::accountKeysWipe(&sender);
    crypto::accountKeysWipe(&recipient);
}

}  // namespace
}  // namespace vesk::runtime::testing::inbox
