/*
 * Builds inbound copies and the stored state needed to process them with real crypto. SetUp
 * registers the recipient as this device's account; tests then save trust in the sender, seal a
 * copy, adopt it and process it. The helpers at the end read the results back from the inbox table
 * and the projections. Content, envelope fields and keys must agree with each other, so the
 * helpers take ids from the copy itself. `resignedWithBadTag` breaks that agreement on purpose, at
 * a single point.
 */
#include "security_runtime_support.h"

#include "account/account_inbound_envelope.h"
#include "account_runtime/account_key_ceremony.h"
#include "crypto/account/account_format.h"
#include "crypto/account/account_keys.h"
#include "crypto/account/account_seal.h"
#include "crypto/base64.h"
#include "crypto/labels.h"
#include "crypto/message_container.h"
#include "crypto/sender_header.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_bootstrap.h"
#include "runtime/account/outbound_test_records.h"

#include <algorithm>
#include <cstring>

namespace vesk::runtime::testing::security_runtime {

using Status = AccountSecurityStatus;
using parties::DerivedKeys;
using parties::keysOf;

std::vector<std::uint8_t> mutationContent(std::string_view chatId, std::string_view mutationId,
                                          std::string_view messageId, std::int32_t kind,
                                          std::int32_t expectedRevision, std::string_view body) {
    // The request holds plain C strings, and a string_view need not end in a zero byte, so the ids
    // are copied first. The copies must live until the encoder returns, because the request only
    // points to them; the body is passed with its length instead.
    const std::string chat(chatId);
    const std::string mutation(mutationId);
    const std::string message(messageId);
    const crypto::MutationContainerRequest request{chat.c_str(),
                                                   mutation.c_str(),
                                                   message.c_str(),
                                                   kind,
                                                   expectedRevision,
                                                   reinterpret_cast<const std::uint8_t*>(body.data()),
                                                   body.size()};
    return parties::takenContainer(crypto::mutationContainerEncode(&request));
}

std::vector<std::uint8_t> attachmentContent(std::string_view chatId, std::string_view clientMessageId,
                                            const char* replyTo) {
    // A named local, since the request keeps only a pointer to its bytes until the encoder has
    // run.
    const SensitiveBytes descriptor = outbound::attachmentDescriptor(12);
    const std::string chat(chatId);
    const std::string client(clientMessageId);
    const crypto::MessageContainerRequest request{chat.c_str(), client.c_str(), replyTo, descriptor.data(),
                                                  descriptor.size()};
    return parties::takenContainer(crypto::messageContainerEncodeV2(&request));
}

// Makes a copy whose signature verifies but whose ciphertext no longer opens: one bit is flipped
// and the result is signed again. Without the new signature the damage would already show at the
// signature check. `signer` must be the master that sent the copy and `owner` the one it was
// sealed for, as both public keys are signed. The argument is taken by value, so the caller's copy
// stays intact.
AccountInboundEnvelopeV2 resignedWithBadTag(AccountInboundEnvelopeV2 copy, const Master& signer,
                                            const Master& owner) {
    const DerivedKeys& signing = keysOf(signer);
    const DerivedKeys& encryption = keysOf(owner);
    std::vector<std::uint8_t> ciphertext;
    std::vector<std::uint8_t> nonce;
    EXPECT_TRUE(decodeAccountCiphertext(copy, ciphertext, nonce));
    // Flips the lowest bit of the first byte, for example 0x5a to 0x5b; length and nonce stay as
    // they were.
    ciphertext[0] ^= 0x01;
    // The header is parsed for its ephemeral public key, which has to be the same in the new
    // signature input and in the rewritten header.
    crypto::SenderHeader header{};
    EXPECT_EQ(crypto::senderHeaderParse({reinterpret_cast<const std::uint8_t*>(copy.header.data()), copy.header.size()},
                                        &header),
              crypto::kCryptoOk);
    crypto::AccountMessageContext context{};
    // The binding is computed from the envelope's fields, so a test that wants other fields under
    // this signature must set them before the call.
    accountMessageContextOf(copy, context);
    std::uint8_t binding[crypto::kAccountBindingMax];
    std::size_t bindingLength = 0;
    EXPECT_EQ(crypto::accountMessageBinding(&context, binding, &bindingLength), crypto::kCryptoOk);

    // The sender's signature input: label, binding, the three public keys, nonce, ciphertext.
    std::vector<std::uint8_t> input(crypto::kAccountSignatureInputOverhead + bindingLength + ciphertext.size());
    crypto::AccountTextWriter writer(input.data());
    writer.field(crypto::byteSpan(crypto::labels::kAccountSignature.data(), crypto::labels::kAccountSignature.size()));
    writer.field(crypto::byteSpan(binding, bindingLength));
    writer.bytes(crypto::byteSpan(signing.pairs().signing.publicKey, crypto::kP256PublicKeyLength));
    writer.bytes(crypto::byteSpan(encryption.pairs().encryption.publicKey, crypto::kP256PublicKeyLength));
    writer.bytes(crypto::byteSpan(header.ephemeralPublicKey, crypto::kP256PublicKeyLength));
    writer.bytes(crypto::byteSpan(nonce.data(), nonce.size()));
    writer.field(crypto::byteSpan(ciphertext.data(), ciphertext.size()));
    // The buffer was sized from the maximum overhead. Cutting it to what was written keeps unused
    // zero bytes out of the signed input.
    input.resize(writer.length());

    std::uint8_t signature[crypto::kAccountSignatureMax] = {};
    std::uint64_t signatureLength = 0;
    const CryptoCoreHandle handle;
    EXPECT_EQ(crypto::accountSign(handle.context(), signing.signingPrivateKey(), {input.data(), input.size()},
                                  signature, &signatureLength),
              crypto::kCryptoOk);
    // The signature travels in the sender header, so the header is rewritten along with the
    // ciphertext; replacing just one of them would leave a signature over other bytes.
    parties::writeSenderHeader(copy, header.ephemeralPublicKey, signature, signatureLength);
    copy.ciphertext = crypto::base64Encode(ciphertext);
    return copy;
}

void SecurityRuntimeTest::SetUp() {
    inbox::AccountRuntimeTest::SetUp();
    if (HasFatalFailure()) return;
    // The inbox copies are addressed to this recipient, so the device has to be registered as that
    // account before it can process them.
    registerProfile(inbox::kRecipientUserId, inbox::kRecipientSecurityId, kOwnGeneration, ownMaster_);
}

// Two kinds of generation meet here: `generation` numbers the account's master key, while the
// member `generation_` is the runtime generation the ceremony runs in. The ASSERTs only leave this
// function, so a caller with more steps must check for a fatal failure itself.
void SecurityRuntimeTest::registerProfile(const char* userId, const char* securityId, std::int32_t generation,
                                          const Master& master) {
    // The device registers with `master` as its first key generation (registration reuses a
    // master it finds stored), then holds the same master for the generation the copies use.
    ASSERT_EQ(secureKeys_.storeAccountMasterKey(1, master), AccountMasterStore::stored);
    AccountBootstrap bootstrap;
    bootstrap.userId = userId;
    bootstrap.securityId = securityId;
    bootstrap.mode = AccountBootstrapMode::registering;
    // Ten bytes, the same length as the recovery secret of the shared registration.
    const std::vector<std::uint8_t> recoverySecret = {'r', 'e', 'c', 'o', 'v', 'e', 'r', 'y', '-', '1'};
    const AccountKeyCeremonyResult registered =
        AccountKeyCeremony(*store_, secureKeys_, lifecycle_, std::string(kProfile))
            .prepareRegistration(bootstrap, recoverySecret, 2, generation_);
    ASSERT_EQ(registered.status, Status::ok) << registered.reason;
    ASSERT_EQ(secureKeys_.storeAccountMasterKey(generation, master), AccountMasterStore::stored);
}

// Saves a record with a single key. `keyState` judges that key and `revoked` the whole account, so
// a test can vary one without the other. Passing another `userId` still keeps the sender's
// security id, which gives a record under a different user.
void SecurityRuntimeTest::trustSender(AccountKeyState keyState, bool revoked, const char* userId) {
    AccountTrustSnapshot snapshot;
    snapshot.userId = userId;
    snapshot.securityId = inbox::kSenderSecurityId;
    snapshot.revision = 1;
    snapshot.revoked = revoked;
    snapshot.highWater = kSenderGeneration;
    snapshot.noticeBaseline = kSenderGeneration;
    snapshot.keys.push_back(outbound_runtime::keyOf(senderMaster_, kSenderGeneration, keyState));
    saveTrust(std::move(snapshot));
}

void SecurityRuntimeTest::saveTrust(AccountTrustSnapshot snapshot) {
    AccountSecurityStatus status = Status::unavailable;
    // The callback reports success only if the save did, so the one ASSERT covers both the save
    // and the transaction.
    ASSERT_EQ(store_->accountTransaction(kProfile,
                                         [&](AccountSecurityTransaction& tx) {
                                             status = tx.saveTrust(snapshot);
                                             return status == Status::ok;
                                         }),
              Status::ok);
}

AccountInboundEnvelopeV2 SecurityRuntimeTest::ownText(std::uint64_t number, std::string_view body) {
    const AccountInboundEnvelopeV2 copy = ownCopy(number);
    // The own master serves as both signer and owner, because the sending account keeps this copy
    // for itself. The chat and client message ids are read from the copy so that content and
    // envelope match.
    return sealed(copy, textContent(copy.chatId, copy.clientMessageId, body), ownMaster_, ownMaster_);
}

// Turns the standard text copy around: this account becomes sender and copy owner, and the peer is
// left as the logical recipient. Both key generations become the own one, since the same master
// signs and opens it. The result is not sealed yet; fields must be changed before sealing.
AccountInboundEnvelopeV2 SecurityRuntimeTest::ownCopy(std::uint64_t number) {
    AccountInboundEnvelopeV2 copy = inbox::textCopy(number);
    copy.senderUserId = inbox::kRecipientUserId;
    copy.senderSecurityAccountId = inbox::kRecipientSecurityId;
    copy.logicalRecipientUserId = inbox::kSenderUserId;
    copy.logicalRecipientSecurityAccountId = inbox::kSenderSecurityId;
    copy.copyOwnerUserId = inbox::kRecipientUserId;
    copy.copyOwnerSecurityAccountId = inbox::kRecipientSecurityId;
    copy.copyRole = crypto::kAccountCopySender;
    copy.senderSigningGeneration = kOwnGeneration;
    copy.generation = kOwnGeneration;
    return copy;
}

AccountSecurityResult SecurityRuntimeTest::adopt(const AccountInboundEnvelopeV2& copy, bool deliveryClosed,
                                                 std::uint64_t limit) {
    return runtime().adopt(copy, generation_, limit, deliveryClosed);
}

AccountSecurityResult SecurityRuntimeTest::adoptAndProcess(const AccountInboundEnvelopeV2& copy, bool deliveryClosed) {
    const AccountSecurityResult adopted = adopt(copy, deliveryClosed);
    // A failed adoption is reported but does not stop the helper, and the caller gets only the
    // result of `process`.
    EXPECT_EQ(adopted.status, Status::ok) << adopted.reason;
    return runtime().process(copy.accountEnvelopeId, generation_);
}

// Looks the entry up by envelope id alone. A missing entry is an allowed answer and comes back as
// state 0, so tests can also use this to show that nothing was stored.
AccountInboundRecord SecurityRuntimeTest::stored(const std::string& envelopeId) {
    AccountInboundRecord record;
    record.state = AccountInboxState{};  // 0: no entry
    AccountInboundEnvelopeV2 key;
    key.accountEnvelopeId = envelopeId;
    EXPECT_EQ(store_->accountTransaction(kProfile,
                                         [&](AccountSecurityTransaction& tx) {
                                             // Resets the state after a failed load, so that
                                             // whatever the load left in `record` cannot pass for
                                             // an entry.
                                             if (tx.loadInboxEntry(key, record) != Status::ok) record.state = {};
                                             return true;
                                         }),
              Status::ok);
    return record;
}

// Reads the row directly through SQL as "body/revision/state": body "hi", revision 1 and state 2
// give "hi/1/2". No row gives an empty string, which differs from a row with a NULL body, "/1/2".
// The coalesce is needed because joining NULL to text in SQL yields NULL for the whole expression.
std::string SecurityRuntimeTest::projection(const std::string& messageId) {
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db(),
                                 "SELECT coalesce(CAST(body AS TEXT),'')||'/'||revision||'/'||state FROM "
                                 "runtime_projections WHERE message_id=?1",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    sqlite3_bind_text(statement, 1, messageId.c_str(), -1, SQLITE_TRANSIENT);
    std::string row;
    // The text belongs to the statement, so it is copied into `row` before the statement is
    // finalized.
    if (sqlite3_step(statement) == SQLITE_ROW) row = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
    return row;
}

}  // namespace vesk::runtime::testing::security_runtime
