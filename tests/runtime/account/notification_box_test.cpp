// The notification copy and box: their exact layouts, the size bounds of both, and the sealed
// envelope of a prepared record opened again with the recipient's key.
#include "outbound_test_records.h"

#include "account/account_outbound_rules.h"
#include "account/notification_box.h"
#include "core/enum_number.h"
#include "crypto/account/account_seal.h"
#include "crypto/base64.h"
#include "crypto/byte_order.h"
#include "crypto/keypair.h"
#include "crypto/labels.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vesk::runtime::testing {
namespace {

using outbound::createdRecord;
using outbound::editIntent;
using outbound::kClientId;
using outbound::kMessageId;
using outbound::kRecipientSecurityId;
using outbound::kRecipientUserId;
using outbound::prepare;
using outbound::rewriteSubmission;
using outbound::textIntent;
using Bytes = std::vector<std::uint8_t>;

// Gives 65 bytes with the chosen lead byte and 0x41 after it, so a test can vary the lead byte
// alone: 4 marks an uncompressed point, 2 and 3 mark compressed ones. The bytes need not lie on
// the curve, and writing and parsing a box accept them all the same.
Bytes pointBytes(std::uint8_t first) {
    Bytes key(65, 0x41);
    key[0] = first;
    return key;
}

const Bytes kNonce(12, 0x51);

// Writes a box of generation 7 in which the ciphertext length is what varies. The result is empty
// when the writer refuses the length, so a caller that patches bytes by offset must ask for 17 to
// 2416.
Bytes box(std::size_t ciphertextBytes) {
    return writeNotificationBox(7, pointBytes(4), kNonce, Bytes(ciphertextBytes, 0x61));
}

void appendU32(Bytes& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    crypto::byte_order::putU32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

void appendBoxField(Bytes& out, std::string_view text) {
    appendU32(out, static_cast<std::uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// The ciphertext carries a 16-byte AES-GCM tag, so 17 bytes is one byte of plaintext and 2416 is
// the largest notification copy, 2400, plus the tag. The fixed part is 16 magic + 1 version + 4
// generation + 65 key + 12 nonce + 4 length = 102 bytes, which gives 119 and 2518 in all.
TEST(NotificationBoxWrite, CiphertextBoundsAndLayout) {
    EXPECT_TRUE(box(16).empty());
    EXPECT_TRUE(box(2417).empty());
    ASSERT_EQ(box(17).size(), 119u);
    ASSERT_EQ(box(2416).size(), 2518u);

    Bytes expected(kNotificationBoxMagic.begin(), kNotificationBoxMagic.end());
    expected.push_back(1);
    appendU32(expected, 7);
    const Bytes key = pointBytes(4);
    expected.insert(expected.end(), key.begin(), key.end());
    expected.insert(expected.end(), kNonce.begin(), kNonce.end());
    appendU32(expected, 17);
    expected.insert(expected.end(), 17, 0x61);
    EXPECT_EQ(box(17), expected);
}

// Spoils one argument per call while the others keep accepted values, so a refusal belongs to that
// argument. Bytes(64, 4) begins with a valid lead byte and fails on length alone; pointBytes(3)
// has the right length and fails on the lead byte.
TEST(NotificationBoxWrite, RefusedInputs) {
    const Bytes ciphertext(17, 0x61);
    EXPECT_TRUE(writeNotificationBox(0, pointBytes(4), kNonce, ciphertext).empty());
    EXPECT_TRUE(writeNotificationBox(7, pointBytes(3), kNonce, ciphertext).empty());
    EXPECT_TRUE(writeNotificationBox(7, Bytes(64, 4), kNonce, ciphertext).empty());
    EXPECT_TRUE(writeNotificationBox(7, {}, kNonce, ciphertext).empty());
    EXPECT_TRUE(writeNotificationBox(7, pointBytes(4), Bytes(11, 0), ciphertext).empty());
    EXPECT_TRUE(writeNotificationBox(7, pointBytes(4), kNonce, {}).empty());
}

TEST(NotificationBoxParse, AcceptsBothBoundsAndHandsBackTheFields) {
    for (const std::size_t n : {std::size_t{17}, std::size_t{2416}}) {
        ParsedNotificationBox parsed;
        ASSERT_TRUE(parseNotificationBox(box(n), parsed)) << n;
        EXPECT_EQ(parsed.generation, 7u);
        EXPECT_EQ(Bytes(parsed.ephemeralKey, parsed.ephemeralKey + 65), pointBytes(4));
        EXPECT_EQ(Bytes(parsed.nonce, parsed.nonce + 12), kNonce);
        EXPECT_EQ(parsed.ciphertext, Bytes(n, 0x61));
    }
}

Bytes prefix(Bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

// Damages an otherwise accepted box at known offsets: magic 0 to 15, version 16, generation 17 to
// 20, key 21 to 85, nonce 86 to 97, length 98 to 101, ciphertext from 102.
TEST(NotificationBoxParse, RefusesDamagedBoxes) {
    const auto patched = [](std::size_t n, std::size_t at, std::uint8_t value) {
        Bytes b = box(n);
        b[at] = value;
        return b;
    };
    // Changes the length field and leaves the other bytes as they are, so field and real size
    // disagree: withLength(17, 18) claims 120 bytes in a box of 119.
    const auto withLength = [](std::size_t n, std::uint32_t length) {
        Bytes b = box(n);
        crypto::byte_order::putU32(b.data() + 98, length);
        return b;
    };
    Bytes longer = box(17);
    longer.push_back(0);
    Bytes shorter = box(17);
    shorter.pop_back();
    Bytes oversized = box(2416);
    oversized.push_back(0);
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"one byte over 102 + n", longer},
        {"one byte short of 102 + n", shorter},
        {"above 2518 bytes", oversized},
        {"damaged magic", patched(17, 15, '2')},
        {"version 2", patched(17, 16, 2)},
        {"generation 0", [] {
             Bytes b = box(17);
             crypto::byte_order::putU32(b.data() + 17, 0);
             return b;
         }()},
        {"compressed key (2)", patched(17, 21, 2)},
        {"compressed key (3)", patched(17, 21, 3)},
        {"length 16 over 16 bytes", [] {
             // The last byte goes and the field says 16, so the 118 bytes agree with each other
             // and the lower bound of 17 is what remains to refuse the box.
             Bytes b = box(17);
             b.pop_back();
             crypto::byte_order::putU32(b.data() + 98, 16);
             return b;
         }()},
        {"length field disagrees", withLength(17, 18)},
        {"length 2417", withLength(2416, 2417)},
        {"magic only", Bytes(kNotificationBoxMagic.begin(), kNotificationBoxMagic.end())},
        {"cut in the key", prefix(box(17), 50)},
        {"cut in the length", prefix(box(17), 100)},
        {"shorter than the magic", Bytes(kNotificationBoxMagic.begin(), kNotificationBoxMagic.begin() + 8)},
        {"empty", Bytes{}},
    };
    for (const auto& c : cases) {
        // A fresh result for each case lets the checks below show that a refusal leaves the output
        // unfilled, even when the damage sits behind fields that could already be read.
        ParsedNotificationBox parsed;
        EXPECT_FALSE(parseNotificationBox(c.bytes, parsed)) << c.name;
        EXPECT_TRUE(parsed.ciphertext.empty()) << c.name;
        EXPECT_EQ(parsed.generation, 0u) << c.name;
    }
}

// The prepared record's recipient copy before the service numbers and dates it.
AccountInboundEnvelopeV2 recipientCopyEnvelope() {
    // Starts from the shared text copy and replaces its ids with those of createdRecord. The
    // envelope id, sequence number and creation time are emptied because writeNotificationCopy
    // refuses a copy that has one of them.
    AccountInboundEnvelopeV2 e = parties::textCopy(0);
    e.messageId = kMessageId;
    e.clientMessageId = kClientId;
    e.accountEnvelopeId.clear();
    e.seq = 0;
    e.createdAt.clear();
    return e;
}

// Spells out the copy layout apart from the writer: magic, version 1, fourteen length-prefixed
// texts, then three 32-bit numbers. The order of the list is the order of the bytes, so moving a
// pointer here changes the expected format.
Bytes expectedCopy(const AccountInboundEnvelopeV2& e) {
    Bytes copy(kNotificationCopyMagic.begin(), kNotificationCopyMagic.end());
    copy.push_back(1);
    for (const std::string* text : {&e.chatId, &e.messageId, &e.clientMessageId, &e.kind, &e.senderUserId,
                                    &e.senderSecurityAccountId, &e.senderDeviceId, &e.logicalRecipientUserId,
                                    &e.logicalRecipientSecurityAccountId, &e.copyOwnerUserId,
                                    &e.copyOwnerSecurityAccountId, &e.header, &e.ciphertext, &e.nonce}) {
        appendBoxField(copy, *text);
    }
    appendU32(copy, static_cast<std::uint32_t>(e.copyRole));
    appendU32(copy, static_cast<std::uint32_t>(e.senderSigningGeneration));
    appendU32(copy, static_cast<std::uint32_t>(e.generation));
    return copy;
}

Bytes copyBytes(const SensitiveBytes& bytes) {
    return Bytes(bytes.bytes().begin(), bytes.bytes().end());
}

TEST(NotificationBoxCopy, FieldOrderAndServiceAssignedFields) {
    const AccountInboundEnvelopeV2 e = recipientCopyEnvelope();
    EXPECT_EQ(copyBytes(writeNotificationCopy(e)), expectedCopy(e));

    // Each variant sets one of the three service fields in its own copy of e, so a writer that
    // checked fewer than three would fail here.
    AccountInboundEnvelopeV2 numbered = e;
    numbered.accountEnvelopeId = "d0000000-0000-4000-8000-00000000000d";
    EXPECT_TRUE(writeNotificationCopy(numbered).empty());
    AccountInboundEnvelopeV2 dated = e;
    dated.createdAt = "2024-05-01T10:00:00Z";
    EXPECT_TRUE(writeNotificationCopy(dated).empty());
    AccountInboundEnvelopeV2 sequenced = e;
    sequenced.seq = 1;
    EXPECT_TRUE(writeNotificationCopy(sequenced).empty());
}

TEST(NotificationBoxCopy, SizeBound) {
    AccountInboundEnvelopeV2 e = recipientCopyEnvelope();
    // The padding is computed from the unpadded size, since one more ciphertext character adds
    // exactly one byte to the copy. The subtraction is unsigned, so the base copy has to stay at
    // or below 2400 bytes. With the 16-byte tag, a copy of 2400 fills the box limit of 2416.
    const std::size_t base = expectedCopy(e).size();
    e.ciphertext += std::string(2400 - base, 'A');
    EXPECT_EQ(writeNotificationCopy(e).size(), 2400u);
    e.ciphertext.push_back('A');
    EXPECT_TRUE(writeNotificationCopy(e).empty());
}

struct ContextDeleter {
    void operator()(crypto::CryptoCoreContext* ctx) const { crypto::cryptoCoreDestroy(ctx); }
};

class NotificationBoxSeal : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ctx_, nullptr);
        keys_ = crypto::keypairGenerate(ctx_.get());
        ASSERT_EQ(keys_.status, crypto::kCryptoOk);
    }
    // Runs even when SetUp stopped at a failed assertion, which is why keys_ is value-initialised.
    // The keys are released here, before ctx_ is destroyed with the fixture.
    void TearDown() override { crypto::keypairFree(&keys_); }

    // A prepared text record whose recipient encryption key is the generated one.
    AccountOutboundRecord preparedRecord(AccountOutboundIntent intent) const {
        AccountOutboundRecord record = createdRecord(std::move(intent));
        prepare(record);
        record.prepared->recipientKey.encryptionKey =
            SensitiveBytes(Bytes(keys_.publicKey, keys_.publicKey + sizeof keys_.publicKey));
        return record;
    }

    // Opens a box with the recipient's private key and the notification binding of the
    // recipient and generation.
    Bytes open(const ParsedNotificationBox& box) const {
        // The same binding enters the key derivation and, as associated data, the decryption, so a
        // wrong label, recipient, version or generation makes opening fail. The order and widths
        // here must match the sealing side.
        Bytes binding;
        appendBoxField(binding, crypto::labels::kAccountNotificationBinding);
        appendU32(binding, 1);
        appendBoxField(binding, kRecipientUserId);
        appendBoxField(binding, kRecipientSecurityId);
        appendU32(binding, box.generation);
        std::uint8_t key[crypto::kAccountMessageKeyLength];
        EXPECT_EQ(crypto::accountSealKeyDerive(ctx_.get(), crypto::byteSpan(keys_.privateKey, keys_.privateKeyLength),
                                               crypto::byteSpan(box.ephemeralKey, 65),
                                               crypto::byteSpan(binding.data(), binding.size()), key),
                  crypto::kCryptoOk);
        // The plaintext is the ciphertext less its 16-byte tag; a parsed box has at least 17 bytes
        // of it, so the size cannot wrap below zero.
        Bytes plaintext(box.ciphertext.size() - 16);
        const int opened = ctx_->providerOps->aesGcmDecrypt(
            ctx_->providerState, crypto::byteSpan(key, sizeof key), crypto::byteSpan(box.nonce, 12),
            crypto::byteSpan(binding.data(), binding.size()),
            crypto::byteSpan(box.ciphertext.data(), box.ciphertext.size()),
            crypto::outSpan(plaintext.data(), plaintext.size()));
        EXPECT_EQ(opened, crypto::kProviderOk);
        return plaintext;
    }

    std::unique_ptr<crypto::CryptoCoreContext, ContextDeleter> ctx_{crypto::cryptoCoreCreate()};
    crypto::KeypairResult keys_{};
};

TEST_F(NotificationBoxSeal, BoxCarriesTheSealedRecipientCopy) {
    AccountOutboundRecord record = preparedRecord(textIntent());
    const std::string envelope = sealNotificationEnvelope(ctx_.get(), record);
    ASSERT_FALSE(envelope.empty());

    Bytes boxBytes;
    ASSERT_TRUE(crypto::base64DecodeToBytes(envelope, boxBytes));
    ParsedNotificationBox parsed;
    ASSERT_TRUE(parseNotificationBox(boxBytes, parsed));
    EXPECT_EQ(parsed.generation, 5u);
    EXPECT_EQ(open(parsed), expectedCopy(recipientCopyEnvelope()));

    // The envelope is stored first and the JSON rewritten afterwards, because the submission JSON
    // is made from the record and would otherwise still describe it without the envelope.
    record.prepared->notificationEnvelope = envelope;
    rewriteSubmission(record);
    EXPECT_TRUE(isValidOutboundRecord(record));
}

// Tries an edit intent, a record without a prepared part and a missing context, then spoils one
// field per record. The starting point is the text record that the test above seals with success.
TEST_F(NotificationBoxSeal, NoEnvelopeWhenAnyStepRefuses) {
    EXPECT_TRUE(sealNotificationEnvelope(ctx_.get(), preparedRecord(editIntent())).empty());
    EXPECT_TRUE(sealNotificationEnvelope(ctx_.get(), createdRecord(textIntent())).empty());
    EXPECT_TRUE(sealNotificationEnvelope(nullptr, preparedRecord(textIntent())).empty());

    // A recipient copy too large for a notification copy.
    AccountOutboundRecord large = preparedRecord(textIntent());
    // 3000 bytes become 4000 Base64 characters, which alone exceed the 2400-byte bound of a copy.
    large.prepared->recipientCopy.ciphertext = crypto::base64Encode(Bytes(3000, 0x33));
    EXPECT_TRUE(sealNotificationEnvelope(ctx_.get(), large).empty());

    // A recipient key that is not on the curve.
    AccountOutboundRecord offCurve = preparedRecord(textIntent());
    offCurve.prepared->recipientKey.encryptionKey = SensitiveBytes(pointBytes(4));
    EXPECT_TRUE(sealNotificationEnvelope(ctx_.get(), offCurve).empty());

    // A recipient key of another generation than the recipient copy.
    AccountOutboundRecord otherGeneration = preparedRecord(textIntent());
    otherGeneration.prepared->recipientKey.generation = 6;
    EXPECT_TRUE(sealNotificationEnvelope(ctx_.get(), otherGeneration).empty());
}

}  // namespace
}  // namespace vesk::runtime::testing
