/*
 * Moves an outgoing text, edit, revoke or attachment through its outbox record until it is
 * accepted or given up. create stores the intent; prepare checks bundles and trust, seals one copy
 * for the sender and one for the recipient and stores the submission text; dispatch checks trust
 * again and hands out a numbered attempt; complete or fail takes that attempt back with its
 * outcome. Each step holds a lease on the caller's generation and works in one store transaction.
 * Changes to an existing record go through saveOutboundRecord, which raises its revision by one.
 */
#include "account_runtime/account_outbound_runtime.h"

#include "account/account_outbound_rules.h"
#include "account/account_submission_json.h"
#include "account/notification_box.h"
#include "account_runtime/derived_account_keys.h"
#include "crypto/account/account_keys.h"
#include "crypto/account/account_seal.h"
#include "crypto/base64.h"
#include "crypto/capability_bundle.h"
#include "crypto/message_container.h"
#include "crypto/sender_header.h"
#include "crypto_engine/core_result.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_bootstrap.h"
#include "ports/account_security_transaction.h"
#include "ports/account_trust_snapshot.h"
#include "ports/runtime_read_model_records.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <utility>

namespace vesk::runtime {
namespace {

using SecurityStatus = AccountSecurityStatus;

// Revisions, attempts and generations are unsigned in the runtime but stored as signed 64-bit
// numbers. Comparing the unsigned form with this limit also catches negative stored values: -1
// reads as 2^64-1, far above it.
constexpr std::uint64_t kCounterMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
constexpr std::size_t kTextContainerMax = crypto::kAccountTextPlaintextMax;
constexpr std::size_t kAttachmentContainerMax = crypto::kAccountAttachmentPlaintextMax;

void answerOutbound(AccountOutboundResult& result, SecurityStatus status, std::string reason) {
    result.status = status;
    result.reason = std::move(reason);
}

crypto::CryptoByteSpan outboundSpanOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

crypto::CryptoByteSpan outboundSpanOf(std::span<const std::uint8_t> bytes) { return {bytes.data(), bytes.size()}; }

bool samePublicKeyBytes(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return std::ranges::equal(a, b);
}

// Copies the bytes out of a bundle that lives only for one call into storage that the record can
// keep.
SensitiveBytes sensitiveCopyOf(const std::uint8_t* data, std::size_t length) {
    return SensitiveBytes(std::vector<std::uint8_t>(data, data + length));
}

// Both halves must match: an equal encryption key with a different signing key is another key.
bool sameKeys(const AccountSecurityKey& key, std::span<const std::uint8_t> encryption,
              std::span<const std::uint8_t> signing) {
    return samePublicKeyBytes(key.encryptionKey.bytes(), encryption) &&
           samePublicKeyBytes(key.signingKey.bytes(), signing);
}

// These two states are the only ones that let a key be used, for the recipient and for the own
// account alike.
bool acceptedState(AccountKeyState state) {
    return state == AccountKeyState::accepted || state == AccountKeyState::confirmed;
}

// Parses, checks the subject and verifies one capability bundle: 2 unparsable, 4 another subject,
// 5 a signature the core refuses, 6 a verification the core could not run.
SecurityStatus checkBundle(crypto::CryptoCoreContext* context, std::string_view text, std::string_view userId,
                           std::string_view securityId, crypto::CapabilityBundle& out) {
    // The order decides the answer: text that does not parse is invalid, a bundle for someone else
    // is refused before any signature work, and only a bundle for the expected subject is
    // verified.
    if (crypto::capabilityBundleParse(outboundSpanOf(text), &out) != crypto::kCryptoOk) return SecurityStatus::invalid;
    if (std::string_view(out.subjectUserId) != userId || std::string_view(out.subjectSecurityAccountId) != securityId) {
        return SecurityStatus::refused;
    }
    const int verified = crypto::capabilityBundleVerify(context, &out);
    if (verified == crypto::kCryptoOk) return SecurityStatus::ok;
    // Relies on the order of the core's codes: those below kCryptoProviderFailed are a verdict on
    // the bundle, that code and those above it mean the check itself failed. The difference
    // matters because rejected counts toward giving the record up and failed does not.
    return verified < crypto::kCryptoProviderFailed ? SecurityStatus::rejected : SecurityStatus::failed;
}

// A view into the bundle, not a copy, so the bundle must outlive every use of the span; the same
// holds for the signing key below.
std::span<const std::uint8_t> bundleEncryptionKeyOf(const crypto::CapabilityBundle& bundle) {
    return {bundle.encryptionPublicKey, crypto::kP256PublicKeyLength};
}

std::span<const std::uint8_t> bundleSigningKeyOf(const crypto::CapabilityBundle& bundle) {
    return {bundle.signingPublicKey, crypto::kP256PublicKeyLength};
}

// Encoded content container, wiped and freed when it goes out of scope.
using Container = CoreResult<crypto::ContainerBytes, crypto::containerBytesFree>;

// Encodes the content by kind: edits and revokes as a mutation container, attachments as V2 around
// the descriptor, the rest as V1 around the body. The requests only point into `record`, which
// must stay unchanged during the call; the encoded bytes belong to `out`, which also frees them
// when the answer is not ok.
SecurityStatus encodeContent(const AccountOutboundRecord& record, Container& out) {
    const AccountOutboundIntent& intent = record.intent;
    // No reply is passed as null, not as an empty string.
    const char* reply = intent.replyToMessageId.empty() ? nullptr : intent.replyToMessageId.c_str();
    std::size_t limit = kTextContainerMax;
    // Mutations are encoded first because they name a target message and an expected revision
    // instead of a reply. An empty body, as a revoke has nothing to say, is passed as null with
    // length 0.
    if (isOutboundMutationKind(intent.kind)) {
        crypto::MutationContainerRequest request{intent.chatId.c_str(),
                                                 record.clientId.c_str(),
                                                 intent.targetMessageId.c_str(),
                                                 intent.kind == crypto::kAccountKindEdit ? 2 : 1,
                                                 intent.expectedRevision,
                                                 intent.body.empty() ? nullptr : intent.body.data(),
                                                 intent.body.size()};
        out.value = crypto::mutationContainerEncode(&request);
    } else if (intent.kind == crypto::kAccountKindAttachment) {
        crypto::MessageContainerRequest request{intent.chatId.c_str(), record.clientId.c_str(), reply,
                                                intent.attachmentDescriptor.data(),
                                                intent.attachmentDescriptor.size()};
        out.value = crypto::messageContainerEncodeV2(&request);
        limit = kAttachmentContainerMax;
    } else {
        crypto::MessageContainerRequest request{intent.chatId.c_str(), record.clientId.c_str(), reply,
                                                intent.body.data(), intent.body.size()};
        out.value = crypto::messageContainerEncodeV1(&request);
    }
    if (out.value.status == crypto::kContainerOk) {
        // The limit applies to the encoded container, not to the body, so the framing counts as
        // well. A container exactly at the limit passes; one byte more makes the content invalid.
        return out.value.length <= limit ? SecurityStatus::ok : SecurityStatus::invalid;
    }
    // A request the encoder turns down will be turned down again, so it is invalid and counts
    // toward the limit; other encoder errors are failures and do not.
    return out.value.status == crypto::kContainerInvalidRequest || out.value.status == crypto::kContainerRefused
               ? SecurityStatus::invalid
               : SecurityStatus::failed;
}

// Seal result fields shared by the text and the attachment sealing.
template <typename SealResult>
SecurityStatus artifactOf(const SealResult& sealed, std::uint32_t generation, AccountArtifact& out) {
    // Turns a seal result into the stored form: ephemeral key and signature go into the header
    // text, ciphertext and nonce become Base64. `out` is written only after the header succeeded,
    // so a failure leaves it untouched.
    if (sealed.status != crypto::kCryptoOk) return SecurityStatus::failed;
    crypto::SenderHeader header{};
    std::memcpy(header.ephemeralPublicKey, sealed.ephemeralPublicKey, sizeof header.ephemeralPublicKey);
    // Must come before the copy below, which would otherwise write past the header's fixed
    // signature buffer. A shorter signature is fine, since its length is stored with it.
    if (sealed.signatureLength > sizeof header.senderSignature) return SecurityStatus::failed;
    std::memcpy(header.senderSignature, sealed.signature, sealed.signatureLength);
    header.senderSignatureLength = sealed.signatureLength;
    char text[crypto::kSenderHeaderTextCapacity] = {};
    std::size_t length = 0;
    if (crypto::senderHeaderWrite(&header, text, &length) != crypto::kCryptoOk) return SecurityStatus::failed;
    out.generation = generation;
    out.header.assign(text, length);
    out.ciphertext = crypto::base64Encode(sealed.ciphertext, sealed.ciphertextLength);
    out.nonce = crypto::base64Encode(sealed.nonce, crypto::kAccountNonceLength);
    return SecurityStatus::ok;
}

// Generation and key must come from the same bundle: the generation is bound into the sealed
// context and tells the reader which private key opens the copy. The key is a view, so the bundle
// must outlive the target.
struct SealTarget {
    std::int32_t generation;
    std::span<const std::uint8_t> encryptionKey;
};

// One copy of the container sealed to `target`, signed with the sender's signing key pair.
SecurityStatus sealAccountCopy(crypto::CryptoCoreContext* context, const AccountOutboundRecord& working,
                               std::int32_t role, const SealTarget& target, std::int32_t signingGeneration,
                               const crypto::AccountKeyPair& signing, const Container& container,
                               AccountArtifact& out) {
    const AccountOutboundIntent& intent = working.intent;
    // The role decides whose ids stand as the copy's owner in the context. In the sender's copy
    // they are the sender's, so the sender's own devices can open it; in the other copy they are
    // the recipient's.
    const bool senderCopy = role == crypto::kAccountCopySender;
    // An edit or revoke is bound to the message it changes, not to the id made for its own outbox
    // record.
    const std::string& messageId = isOutboundMutationKind(intent.kind) ? intent.targetMessageId : working.messageId;
    crypto::AccountSealRequest request{};
    // The context ties the copy to chat, message, client id, kind, both accounts, role and both
    // generations. A reader has to rebuild the same values to open it, so their order and content
    // cannot change on one side alone.
    request.context = {outboundSpanOf("vesk-account-v2"),
                       2,
                       outboundSpanOf(intent.chatId),
                       outboundSpanOf(messageId),
                       outboundSpanOf(working.clientId),
                       outboundSpanOf(intent.kind),
                       outboundSpanOf(intent.senderUserId),
                       outboundSpanOf(intent.senderSecurityAccountId),
                       outboundSpanOf(intent.senderDeviceId),
                       outboundSpanOf(intent.recipientUserId),
                       outboundSpanOf(intent.recipientSecurityAccountId),
                       outboundSpanOf(senderCopy ? intent.senderUserId : intent.recipientUserId),
                       outboundSpanOf(senderCopy ? intent.senderSecurityAccountId : intent.recipientSecurityAccountId),
                       role,
                       signingGeneration,
                       target.generation};
    request.recipientEncryptionPublicKey = outboundSpanOf(target.encryptionKey);
    request.senderSigningPublicKey = {signing.publicKey, crypto::kP256PublicKeyLength};
    request.senderSigningPrivateKey = {signing.privateKey, crypto::kAccountPrivateKeyLength};
    request.plaintext = {container.value.bytes, container.value.length};
    // The artifact carries the generation of the key it was encrypted to, which can differ from
    // the generation that signed it.
    const auto generation = static_cast<std::uint32_t>(target.generation);
    // Attachments have a seal function and result type of their own; artifactOf is a template so
    // that both results take the same path into the record.
    if (intent.kind == crypto::kAccountKindAttachment) {
        auto sealed = std::make_unique<crypto::AccountAttachmentSealResult>(
            crypto::accountAttachmentMessageSeal(context, &request));
        return artifactOf(*sealed, generation, out);
    }
    auto sealed = std::make_unique<crypto::AccountSealResult>(crypto::accountMessageSeal(context, &request));
    return artifactOf(*sealed, generation, out);
}

// Stores a failed preparation: counted codes (2, 4, 5) move toward the limit, where the record is
// given up. A failed save replaces the failure and rolls everything back.
bool recordPreparationFailure(AccountSecurityTransaction& transaction, AccountOutboundRecord& record,
                              AccountOutboundResult& result, SecurityStatus code, std::string_view reason,
                              RuntimeGeneration generation) {
    // Only answers about the content, the trust or the bundles count. A failed store, key storage
    // or crypto core is no verdict on the message, so it can be retried without using up tries.
    if (code == SecurityStatus::invalid || code == SecurityStatus::refused || code == SecurityStatus::rejected) {
        record.failureCount = std::min<std::int64_t>(record.failureCount + 1, kOutboundFailureLimit);
    }
    // Below the limit the record stays open for another prepare. With a count two below the limit,
    // one counted failure stores limit minus one and preparationFailed; the next reaches the limit
    // and ends in failed.
    if (static_cast<std::uint64_t>(record.failureCount) < kOutboundFailureLimit) {
        record.state = AccountOutboxState::preparationFailed;
        record.failureCode = std::string(reason);
        answerOutbound(result, code, std::string(reason));
        return saveOutboundRecord(transaction, record, result, generation);
    }
    // Giving up replaces the specific reason by one general code, in the record and in the answer;
    // the last cause is not kept.
    record.state = AccountOutboxState::failed;
    record.failureCode = "not_deliverable";
    record.failureCount = kOutboundFailureLimit;
    answerOutbound(result, SecurityStatus::refused, "not_deliverable");
    if (!saveOutboundRecord(transaction, record, result, generation)) return false;
    // Set after the save, because a failed save resets the whole result. An edit or revoke that is
    // given up reports no change, since it is not a message of its own in the chat.
    result.projectionChanged = !isOutboundMutationKind(record.intent.kind);
    return true;
}

// Ties an answer to the exact sending it belongs to. After attempt 1 was sent again as attempt 2,
// a late answer to attempt 1 no longer matches. The presence of `prepared` is tested first because
// the last comparison reads it; attempt 0 means nothing was dispatched yet.
bool attemptMatches(const AccountOutboundRecord& record, const AccountOutboundAttempt& attempt,
                    RuntimeGeneration generation) {
    return record.prepared.has_value() && record.attempt != 0 &&
           static_cast<std::uint64_t>(record.attempt) == attempt.attemptSequence &&
           record.outboxId == attempt.outboxId &&
           static_cast<std::uint64_t>(record.attemptGeneration) == generation && attempt.generation == generation &&
           attempt.submission == record.prepared->submissionJson;
}

// The recipient's trust and the sender's standing before an attempt.
SecurityStatus dispatchTrust(AccountSecurityTransaction& transaction, const AccountOutboundRecord& record) {
    // The caller must have checked that `prepared` is present. Trust may have changed since the
    // copies were sealed, so it is compared with the keys stored in the record, not with fresh
    // bundles.
    const AccountOutboundPrepared& prepared = *record.prepared;
    AccountTrustSnapshot snapshot;
    const SecurityStatus loaded = transaction.loadTrust(record.intent.recipientSecurityAccountId, snapshot);
    // Without a trust snapshot for the recipient nothing may be sent, so a missing one is a
    // refusal and not a read error.
    if (loaded == SecurityStatus::notFound) return SecurityStatus::refused;
    if (loaded != SecurityStatus::ok) return loaded;
    // The user id is compared only when preparation stored one. A snapshot without keys is refused
    // like a revoked one.
    if ((!prepared.logicalRecipientUserId.empty() && snapshot.userId != prepared.logicalRecipientUserId) ||
        snapshot.revoked || snapshot.keys.empty()) {
        return SecurityStatus::refused;
    }
    // The key the copy was sealed to must still be there under the same generation, still be
    // accepted and have the same bytes; a replaced key with the same generation number does not
    // pass.
    const bool keyAccepted = std::ranges::any_of(snapshot.keys, [&prepared](const AccountSecurityKey& key) {
        return key.generation == prepared.recipientKey.generation && acceptedState(key.state) &&
               sameKeys(key, prepared.recipientKey.encryptionKey.bytes(), prepared.recipientKey.signingKey.bytes());
    });
    if (!keyAccepted) return SecurityStatus::refused;
    return checkOwnAccount(transaction, record, prepared.senderSigningGeneration, &prepared.senderKey);
}

}  // namespace

// Checks that the record's sender is this profile's account and may still send. Callers that have
// not chosen a key pass generation 0 and null, as create does; prepare and dispatch pass the
// signing generation with its key, which is then compared byte for byte with the stored one.
AccountSecurityStatus checkOwnAccount(AccountSecurityTransaction& transaction, const AccountOutboundRecord& record,
                                      std::int32_t signingGeneration, const AccountSecurityKey* ownKey) {
    AccountBootstrap bootstrap;
    const SecurityStatus loaded = transaction.loadBootstrap(bootstrap);
    // A profile without bootstrap data has no account to send from, so this is a refusal; other
    // load errors keep their status.
    if (loaded == SecurityStatus::notFound) return SecurityStatus::refused;
    if (loaded != SecurityStatus::ok) return loaded;
    if (bootstrap.userId != record.intent.senderUserId ||
        bootstrap.securityId != record.intent.senderSecurityAccountId) {
        return SecurityStatus::refused;
    }
    AccountTrustSnapshot snapshot;
    const SecurityStatus trust = transaction.loadTrust(bootstrap.securityId, snapshot);
    // The own account may have no trust snapshot yet. That does not block sending, since the
    // sender ids were already matched with the bootstrap data.
    if (trust == SecurityStatus::notFound) return SecurityStatus::ok;
    if (trust != SecurityStatus::ok) return trust;
    if (snapshot.userId != bootstrap.userId || snapshot.revoked) return SecurityStatus::refused;
    // Only keys of the signing generation are judged; a withdrawn key of another generation has no
    // effect, and when the generation is not listed the loop changes nothing.
    for (const AccountSecurityKey& key : snapshot.keys) {
        if (key.generation != signingGeneration) continue;
        if (!acceptedState(key.state)) return SecurityStatus::refused;
        if (ownKey != nullptr && !sameKeys(key, ownKey->encryptionKey.bytes(), ownKey->signingKey.bytes())) {
            return SecurityStatus::refused;
        }
    }
    return SecurityStatus::ok;
}

// Writes the record under the next revision. The caller sets status and reason in `result` first:
// success adds only the record, failure replaces the whole result and returns false so that the
// transaction rolls back.
bool saveOutboundRecord(AccountSecurityTransaction& transaction, AccountOutboundRecord& record,
                        AccountOutboundResult& result, RuntimeGeneration generation) {
    const auto fail = [&result](SecurityStatus status, std::string reason) {
        result = AccountOutboundResult{};
        answerOutbound(result, status, std::move(reason));
        return false;
    };
    // At the maximum the revision could not be raised without overflowing, so the save is refused
    // before anything changes.
    if (static_cast<std::uint64_t>(record.revision) >= kCounterMax) {
        return fail(SecurityStatus::exhausted, "outbound_revision_exhausted");
    }
    // A record read at revision 4 is written as 5, with 4 passed as the expected stored revision.
    // The number is raised in `record` even when the write fails, so a record whose save failed
    // must not be used further.
    const std::int64_t expected = record.revision;
    record.revision = expected + 1;
    const SecurityStatus saved = transaction.updateOutbox(record, expected, static_cast<std::int64_t>(generation));
    if (saved != SecurityStatus::ok) return fail(saved, "outbound_save_failed");
    result.record = record;
    return true;
}

AccountOutboundRuntime::AccountOutboundRuntime(AccountSecurityStorePort& store, SecureKeyStoragePort& secureKeys,
                                               RuntimeLifecyclePort& lifecycle, OutboxIdGeneratorPort& ids,
                                               std::string profile, AccountKeyCache* keyCache)
    : store_(store),
      secureKeys_(secureKeys),
      lifecycle_(lifecycle),
      ids_(ids),
      profile_(std::move(profile)),
      keyCache_(keyCache) {}

// The cache is optional. With one, keys are looked up by runtime generation and key generation;
// without one, they are derived from the secure key storage at each call.
AccountSecurityStatus AccountOutboundRuntime::ownKeys(crypto::CryptoCoreContext* context,
                                                      RuntimeGeneration generation, std::int32_t keyGeneration,
                                                      DerivedAccountKeys& out) {
    if (keyCache_ != nullptr) return keyCache_->keysFor(secureKeys_, context, generation, keyGeneration, out);
    return deriveAccountKeysForGeneration(secureKeys_, context, keyGeneration, out);
}

// Gives `work` a result to fill and decides what the caller sees. Work returns true to commit,
// also for a refusal that wrote nothing or stored its own failure, and false to undo its writes.
AccountOutboundResult AccountOutboundRuntime::runOutboundTransaction(const Work& work) {
    AccountOutboundResult result;
    const SecurityStatus transaction = store_.accountTransaction(
        profile_, [&work, &result](AccountSecurityTransaction& tx) { return work(tx, result); });
    if (transaction == SecurityStatus::ok) return result;
    if (transaction == SecurityStatus::rolledBack) {
        // The work stopped itself and named the reason, so that answer is kept.
        if (result.status != SecurityStatus::ok) return result;
        // The work answered ok but nothing was stored. Its result would show a record that does
        // not exist, so a new one without a record replaces it.
        AccountOutboundResult aborted;
        answerOutbound(aborted, SecurityStatus::unavailable, "outbound_transaction_aborted");
        return aborted;
    }
    AccountOutboundResult failed;
    answerOutbound(failed, transaction, "outbound_transaction_failed");
    return failed;
}

namespace {

AccountOutboundResult staleOutboundGeneration() {
    AccountOutboundResult result;
    answerOutbound(result, SecurityStatus::staleGeneration, "stale_generation");
    return result;
}

AccountOutboundResult refusedInput(SecurityStatus status, std::string reason) {
    AccountOutboundResult result;
    answerOutbound(result, status, std::move(reason));
    return result;
}

// Once the revoke `revoke` is accepted, the service answers every edit of its message with
// "MESSAGE_REVOKED": each edit of it still waiting (states 1 to 3, sent or not) is given up here
// (failed for good), so nothing is left to send and no answer is left to wait for. Its failure
// code says the person withdrew it, so a reader never takes it for a refusal. Its message being
// revoked now, the save takes the edit's words (updateOutbox). False, with `result`
// carrying the failure, when the listing or a save failed: the caller rolls back.
bool giveUpWaitingEdits(AccountSecurityTransaction& tx, const AccountOutboundRecord& revoke,
                        AccountOutboundResult& result, RuntimeGeneration generation) {
    // The edits are collected before any is changed: giving one up takes it off the pending list,
    // and changing that list while paging through it would make the cursor unreliable.
    std::vector<AccountOutboundRecord> waiting;
    std::string cursor;
    for (;;) {
        std::vector<AccountOutboundRecord> page;
        const SecurityStatus listed = tx.pendingOutbox(account_store::kOutboxPageMax, cursor, page);
        if (listed != SecurityStatus::ok) {
            answerOutbound(result, listed, "mutation_apply_failed");
            return false;
        }
        // The last id of a page is where the next one starts. An empty page leaves the cursor
        // alone and ends the loop below, being shorter than a full page.
        if (!page.empty()) cursor = page.back().outboxId;
        for (AccountOutboundRecord& record : page) {
            if (record.intent.kind == kOutboundKindEdit && mutatesSameMessage(record.intent, revoke.intent)) {
                waiting.push_back(std::move(record));
            }
        }
        // A short page is the last one. If the count is an exact multiple of the page size, one
        // more, empty page is read before the loop ends.
        if (page.size() < account_store::kOutboxPageMax) break;
    }
    for (AccountOutboundRecord& edit : waiting) {
        edit.state = AccountOutboxState::failed;
        edit.failureCode = kOutboundWithdrawnReason;
        // Each save gets its own result, so the caller's is touched only when one fails; otherwise
        // an edit's record would stand in the answer for the revoke.
        AccountOutboundResult saved;
        if (!saveOutboundRecord(tx, edit, saved, generation)) {
            result = std::move(saved);
            return false;
        }
    }
    return true;
}

}  // namespace

// Stores a new text, edit or revoke with its ids and its projection. The submission id makes it
// repeatable: the same submission returns the record stored the first time, the same id with other
// content is a conflict.
AccountOutboundResult AccountOutboundRuntime::create(const AccountOutboundIntent& intent,
                                                     RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return staleOutboundGeneration();
    // Attachments are turned away here; their records come from queueAttachment, which needs a
    // finished upload.
    if (!(intent.kind == kOutboundKindText || isOutboundMutationKind(intent.kind)) || !isValidOutboundIntent(intent)) {
        return refusedInput(SecurityStatus::invalid, "invalid_outbound_intent");
    }
    return runOutboundTransaction([&](AccountSecurityTransaction& tx, AccountOutboundResult& result) {
        AccountOutboundRecord stored;
        const SecurityStatus found = tx.findOutboxBySubmission(intent.submissionId, stored);
        if (found == SecurityStatus::ok) {
            // A repeat is answered before the target and account checks, so a retry after a lost
            // answer still finds its record even if the target has changed since.
            if (!sameOutboundSubmission(stored.intent, intent)) {
                answerOutbound(result, SecurityStatus::conflict, "submission_conflict");
                return true;
            }
            answerOutbound(result, SecurityStatus::ok, "");
            result.record = std::move(stored);
            return true;
        }
        if (found != SecurityStatus::notFound) {
            answerOutbound(result, found, "outbound_read_failed");
            return true;
        }
        if (isOutboundMutationKind(intent.kind)) {
            ProjectionKind kind{};
            ProjectionState state{};
            bool outgoing = false;
            const SecurityStatus target =
                tx.loadProjectionKind(intent.targetMessageId, intent.chatId, kind, state, outgoing);
            const bool allowed = target == SecurityStatus::ok && state == ProjectionState::shown &&
                                 (intent.kind == kOutboundKindEdit ? kind == ProjectionKind::text : outgoing);
            if (!allowed) {
                // A missing or unsuitable target is a conflict with the current state of the chat;
                // only a real read error keeps its own status.
                const SecurityStatus status = target == SecurityStatus::ok || target == SecurityStatus::notFound
                                                  ? SecurityStatus::conflict
                                                  : target;
                answerOutbound(result, status, "mutation_target_not_committed");
                return true;
            }
        }
        AccountOutboundRecord record;
        record.intent = intent;
        const SecurityStatus own = checkOwnAccount(tx, record, 0, nullptr);
        if (own != SecurityStatus::ok) {
            answerOutbound(result, own, "own_account_unavailable");
            return true;
        }
        // All ids are made before the first write, so a failing generator leaves nothing to undo.
        // The client id also identifies the mutation when an edit or revoke is applied.
        std::optional<std::string> outboxId = ids_.nextId();
        std::optional<std::string> messageId = ids_.nextId();
        std::optional<std::string> clientId = ids_.nextClientId();
        if (!outboxId || !messageId || !clientId) {
            answerOutbound(result, SecurityStatus::failed, "outbound_id_generation_failed");
            return true;
        }
        record.outboxId = std::move(*outboxId);
        record.messageId = std::move(*messageId);
        record.clientId = std::move(*clientId);
        const SecurityStatus inserted = tx.insertOutbox(record);
        if (inserted != SecurityStatus::ok) {
            answerOutbound(result, inserted, "outbound_create_failed");
            return false;
        }
        // Record and projection are stored together: if the projection fails, returning false also
        // removes the inserted record, so no message is queued that the chat does not show.
        const SecurityStatus shown = tx.saveOutboundProjection(record, static_cast<std::int64_t>(generation));
        if (shown != SecurityStatus::ok) {
            answerOutbound(result, shown, "outbound_projection_failed");
            return false;
        }
        answerOutbound(result, SecurityStatus::ok, "");
        result.record = std::move(record);
        return true;
    });
}

// Seals the record for sending. Sending itself is dispatch's task, so a prepared record can wait
// and be sent several times with the same submission text.
AccountOutboundResult AccountOutboundRuntime::prepare(std::string_view outboxId,
                                                      const AccountOutboundCapabilities& capabilities,
                                                      RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return staleOutboundGeneration();
    return runOutboundTransaction([&](AccountSecurityTransaction& tx, AccountOutboundResult& result) {
        return prepareWork(tx, result, outboxId, capabilities, generation);
    });
}

bool AccountOutboundRuntime::prepareWork(AccountSecurityTransaction& tx, AccountOutboundResult& result,
                                         std::string_view outboxId, const AccountOutboundCapabilities& capabilities,
                                         RuntimeGeneration generation) {
    AccountOutboundRecord record;
    const SecurityStatus found = tx.findOutboxById(outboxId, record);
    if (found != SecurityStatus::ok) {
        answerOutbound(result, found, "outbound_read_failed");
        return true;
    }
    // Preparation happens once. Sealing again would give other ciphertext for the same message, so
    // a prepared record is returned as it is, and one given up stays given up.
    if (record.prepared.has_value() || record.state == AccountOutboxState::failed) {
        answerOutbound(result,
                       record.state == AccountOutboxState::failed ? SecurityStatus::refused : SecurityStatus::ok,
                       record.failureCode);
        // The record is moved only after its failure code was copied into the answer above.
        result.record = std::move(record);
        return true;
    }
    // The capabilities were gathered for one revision of the record. Each stored failure raises
    // it, so after a failure at revision 3, saved as 4, a second call with the same capabilities
    // is a conflict and does not count again.
    if (capabilities.revision != static_cast<std::uint64_t>(record.revision)) {
        answerOutbound(result, SecurityStatus::conflict, "outbound_revision_mismatch");
        return true;
    }
    // From here on every refusal is stored in the record, unlike the answers above, which leave it
    // unchanged.
    const auto failure = [&](SecurityStatus code, std::string_view reason) {
        return recordPreparationFailure(tx, record, result, code, reason, generation);
    };
    // A missing bundle is a counted failure, so repeated calls without the bundles lead to the
    // record being given up.
    if (!capabilities.ownSigningBundleAvailable || !capabilities.ownEncryptionBundleAvailable ||
        !capabilities.peerBundleAvailable) {
        return failure(SecurityStatus::refused, "capability_unavailable");
    }
    const CryptoCoreHandle crypto;
    if (!crypto.valid()) return failure(SecurityStatus::failed, "crypto_context_failed");
    crypto::CryptoCoreContext* const context = crypto.context();
    const AccountOutboundIntent& intent = record.intent;

    // Signing and encryption have separate own bundles because they may belong to different
    // generations: the first signs both copies, the second receives the sender's copy.
    crypto::CapabilityBundle ownSigning{};
    SecurityStatus status = checkBundle(context, capabilities.ownSigningBundle, intent.senderUserId,
                                        intent.senderSecurityAccountId, ownSigning);
    if (status != SecurityStatus::ok) return failure(status, "own_signing_bundle_rejected");
    crypto::CapabilityBundle ownEncryption{};
    status = checkBundle(context, capabilities.ownEncryptionBundle, intent.senderUserId,
                         intent.senderSecurityAccountId, ownEncryption);
    if (status != SecurityStatus::ok) return failure(status, "own_encryption_bundle_rejected");

    AccountTrustSnapshot snapshot;
    status = tx.loadTrust(intent.recipientSecurityAccountId, snapshot);
    if (status == SecurityStatus::notFound) return failure(SecurityStatus::refused, "peer_trust_unavailable");
    if (status != SecurityStatus::ok) return failure(status, "peer_trust_unavailable");
    // The intent may leave the recipient's user id open; the id from the trust snapshot is then
    // used. If the intent names one, it has to agree with the snapshot.
    if ((!intent.recipientUserId.empty() && snapshot.userId != intent.recipientUserId) || snapshot.revoked) {
        return failure(SecurityStatus::refused, "peer_trust_unavailable");
    }
    crypto::CapabilityBundle peer{};
    // The peer's bundle is checked against the user id from trust, not the intent's, which may be
    // empty.
    status = checkBundle(context, capabilities.peerBundle, snapshot.userId, intent.recipientSecurityAccountId, peer);
    if (status != SecurityStatus::ok) return failure(status, "peer_bundle_rejected");

    AccountSecurityKey senderKey;
    senderKey.generation = ownSigning.generation;
    senderKey.encryptionKey = sensitiveCopyOf(ownSigning.encryptionPublicKey, crypto::kP256PublicKeyLength);
    senderKey.signingKey = sensitiveCopyOf(ownSigning.signingPublicKey, crypto::kP256PublicKeyLength);
    senderKey.state = AccountKeyState::accepted;
    // Compares the signing bundle's keys with the stored own keys of that generation, so a bundle
    // that verifies but carries other keys than the account holds accepted is stopped here.
    status = checkOwnAccount(tx, record, ownSigning.generation, &senderKey);
    if (status != SecurityStatus::ok) return failure(status, "own_account_blocked");

    // The capabilities were chosen while looking at one trust revision; if trust has moved on, the
    // choice must be made again. The sign is tested first because a negative revision would turn
    // into a huge number in the cast.
    if (snapshot.revision < 0 || static_cast<std::uint64_t>(snapshot.revision) != capabilities.expectedTrustRevision) {
        return failure(SecurityStatus::refused, "peer_trust_revision_changed");
    }
    // A valid signature on the peer's bundle is not enough: its generation and both keys must also
    // stand in local trust as accepted. The iterator points into `snapshot`, which therefore has
    // to live until the key is copied below.
    const auto recipientKey = std::ranges::find_if(snapshot.keys, [&peer](const AccountSecurityKey& key) {
        return key.generation == peer.generation && acceptedState(key.state) &&
               sameKeys(key, bundleEncryptionKeyOf(peer), bundleSigningKeyOf(peer));
    });
    if (recipientKey == snapshot.keys.end()) return failure(SecurityStatus::refused, "peer_capability_not_accepted");

    DerivedAccountKeys signingKeys;
    status = ownKeys(context, generation, ownSigning.generation, signingKeys);
    if (status != SecurityStatus::ok) return failure(status, "own_signing_master_unavailable");
    DerivedAccountKeys encryptionKeys;
    status = ownKeys(context, generation, ownEncryption.generation, encryptionKeys);
    if (status != SecurityStatus::ok) return failure(status, "own_encryption_master_unavailable");
    const auto publicOf = [](const crypto::AccountKeyPair& pair) {
        return std::span<const std::uint8_t>(pair.publicKey, crypto::kP256PublicKeyLength);
    };
    // The private keys derived on this device must belong to the public keys in both bundles.
    // Otherwise the recipient could not check the signature, or the sender could not open the own
    // copy.
    if (!samePublicKeyBytes(publicOf(signingKeys.pairs.encryption), bundleEncryptionKeyOf(ownSigning)) ||
        !samePublicKeyBytes(publicOf(signingKeys.pairs.signing), bundleSigningKeyOf(ownSigning)) ||
        !samePublicKeyBytes(publicOf(encryptionKeys.pairs.encryption), bundleEncryptionKeyOf(ownEncryption)) ||
        !samePublicKeyBytes(publicOf(encryptionKeys.pairs.signing), bundleSigningKeyOf(ownEncryption))) {
        return failure(SecurityStatus::refused, "own_master_bundle_mismatch");
    }

    // Encoded once and sealed twice, so both copies carry the same content and client id.
    Container container;
    status = encodeContent(record, container);
    if (status == SecurityStatus::invalid) return failure(status, "content_rejected");
    if (status != SecurityStatus::ok) return failure(status, "content_encoding_failed");

    // Stores what the copies were made with: the recipient key, the own key and the trust
    // revision. dispatch compares the keys with the trust of that moment.
    AccountOutboundPrepared prepared;
    prepared.logicalRecipientUserId = snapshot.userId;
    prepared.senderSigningGeneration = ownSigning.generation;
    prepared.recipientKey = *recipientKey;
    prepared.senderKey = std::move(senderKey);
    prepared.peerTrustRevision = snapshot.revision;

    // The sealing needs the resolved recipient user id in its context. It is filled in on a copy,
    // so the stored intent stays as it was submitted; the resolved id is kept in `prepared`.
    AccountOutboundRecord working = record;
    working.intent.recipientUserId = snapshot.userId;
    status = sealAccountCopy(context, working, crypto::kAccountCopySender,
                             {ownEncryption.generation, bundleEncryptionKeyOf(ownEncryption)}, ownSigning.generation,
                             signingKeys.pairs.signing, container, prepared.senderCopy);
    if (status != SecurityStatus::ok) return failure(status, "sender_copy_seal_failed");
    // Same signing key as for the sender's copy, but encrypted to the peer's key under the peer's
    // generation.
    status =
        sealAccountCopy(context, working, crypto::kAccountCopyRecipient, {peer.generation, bundleEncryptionKeyOf(peer)},
                        ownSigning.generation, signingKeys.pairs.signing, container, prepared.recipientCopy);
    if (status != SecurityStatus::ok) return failure(status, "recipient_copy_seal_failed");

    // `prepared` is put in place first because the next two calls read the record. The submission
    // text comes last, so that the record it is written from is complete.
    record.prepared = std::move(prepared);
    record.prepared->notificationEnvelope = sealNotificationEnvelope(context, record);
    record.prepared->submissionJson = writeOutboundSubmissionJson(record);
    record.state = AccountOutboxState::prepared;
    // Success clears the failures of earlier tries. The same counter is then used again by fail
    // for rejections that could not be interpreted.
    record.failureCode.clear();
    record.failureCount = 0;
    answerOutbound(result, SecurityStatus::ok, "");
    return saveOutboundRecord(tx, record, result, generation);
}

// Hands out one numbered attempt for a prepared record. The state stays prepared, so a record
// whose answer was lost can be dispatched again with the same text under a higher number.
AccountOutboundResult AccountOutboundRuntime::dispatch(std::string_view outboxId, RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return staleOutboundGeneration();
    return runOutboundTransaction([&](AccountSecurityTransaction& tx, AccountOutboundResult& result) {
        AccountOutboundRecord record;
        const SecurityStatus found = tx.findOutboxById(outboxId, record);
        if (found != SecurityStatus::ok) {
            answerOutbound(result, found, "outbound_read_failed");
            return true;
        }
        // Records that are not prepared yet, accepted or given up all end here; the record is
        // returned so the caller can see which it is.
        if (record.state != AccountOutboxState::prepared || !record.prepared.has_value()) {
            answerOutbound(result, SecurityStatus::refused, "outbound_not_dispatchable");
            result.record = std::move(record);
            return true;
        }
        // Blocked trust is noted but neither counted nor final: the record stays prepared and the
        // next dispatch checks again.
        const SecurityStatus trust = dispatchTrust(tx, record);
        if (trust != SecurityStatus::ok) {
            record.failureCode = "dispatch_trust_blocked";
            answerOutbound(result, trust, "dispatch_trust_blocked");
            return saveOutboundRecord(tx, record, result, generation);
        }
        // Both values go into signed 64-bit fields, and the attempt is raised by one, so either
        // limit stops the dispatch before the record changes.
        if (static_cast<std::uint64_t>(record.attempt) >= kCounterMax || generation > kCounterMax) {
            answerOutbound(result, SecurityStatus::exhausted, "attempt_exhausted");
            return true;
        }
        record.attempt += 1;
        record.attemptGeneration = static_cast<std::int64_t>(generation);
        record.failureCode.clear();
        answerOutbound(result, SecurityStatus::ok, "");
        // The attempt is stored before it is handed out. If the program stops after sending, the
        // number is already used and the next dispatch takes a new one.
        if (!saveOutboundRecord(tx, record, result, generation)) return false;
        result.attempt = AccountOutboundAttempt{record.outboxId, static_cast<std::uint64_t>(record.attempt),
                                                generation, record.prepared->submissionJson};
        return true;
    });
}

// Takes the service's acceptance for an attempt. For an edit or revoke this is also the moment the
// change is applied to the local message, in the same transaction as the record.
AccountOutboundResult AccountOutboundRuntime::complete(const AccountOutboundAttempt& attempt,
                                                       const AccountOutboundAcceptance& acceptance,
                                                       RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return staleOutboundGeneration();
    return runOutboundTransaction([&](AccountSecurityTransaction& tx, AccountOutboundResult& result) {
        AccountOutboundRecord record;
        const SecurityStatus found = tx.findOutboxById(attempt.outboxId, record);
        if (found != SecurityStatus::ok) {
            answerOutbound(result, found, "outbound_read_failed");
            return true;
        }
        // An answer to a superseded attempt, another generation or another submission text changes
        // nothing.
        if (!attemptMatches(record, attempt, generation)) {
            answerOutbound(result, SecurityStatus::conflict, "outbound_attempt_mismatch");
            return true;
        }
        // The same acceptance may arrive twice; the second is answered ok without writing or
        // applying a mutation again. A different one for the same record is a conflict, and the
        // first stays.
        if (record.acceptance.has_value()) {
            if (!sameOutboundAcceptance(*record.acceptance, acceptance)) {
                answerOutbound(result, SecurityStatus::conflict, "acceptance_conflict");
                return true;
            }
            answerOutbound(result, SecurityStatus::ok, "");
            result.record = std::move(record);
            return true;
        }
        record.acceptance = acceptance;
        record.state = AccountOutboxState::accepted;
        record.failureCode.clear();
        // The whole record is tested with the acceptance in it, so acceptance data that does not
        // fit the record is turned away before any write.
        if (!isValidOutboundRecord(record)) {
            answerOutbound(result, SecurityStatus::invalid, "invalid_acceptance");
            return false;
        }
        if (isOutboundMutationKind(record.intent.kind)) {
            MessageMutationCommand command;
            // The client id went out with the submission, so the mutation is known locally by the
            // same id as in the sealed container.
            command.mutationId = record.clientId;
            command.conversationId = record.intent.chatId;
            command.messageId = record.intent.targetMessageId;
            command.kind = record.intent.kind == kOutboundKindEdit ? static_cast<std::int32_t>(MessageMutationKind::edit)
                                                                   : static_cast<std::int32_t>(MessageMutationKind::revoke);
            command.authorDirection = 0;
            command.expectedRevision = static_cast<std::uint32_t>(record.intent.expectedRevision);
            command.replacementPlaintext = record.intent.body;
            // The time comes from the acceptance and not from the local clock, so the change
            // carries the same time as the service's record of it.
            command.mutatedAt = acceptance.createdAt;
            command.generation = static_cast<std::int64_t>(generation);
            const SecurityStatus applied = tx.findMessageMutation(command);
            // Returning false undoes everything: an accepted edit or revoke is never stored
            // without its effect on the message.
            if (applied != SecurityStatus::ok) {
                answerOutbound(result, applied, "mutation_apply_failed");
                return false;
            }
            // Runs after the revoke was applied, because giving up an edit relies on its message
            // already being revoked. A failure here also undoes the revoke's effect and its
            // acceptance.
            if (record.intent.kind == kOutboundKindRevoke && !giveUpWaitingEdits(tx, record, result, generation)) {
                return false;
            }
        }
        answerOutbound(result, SecurityStatus::ok, "");
        if (!saveOutboundRecord(tx, record, result, generation)) return false;
        // Unlike in fail, this is set for each kind: an accepted edit or revoke changes its target
        // message in the chat.
        result.projectionChanged = true;
        return true;
    });
}

// Takes the outcome of an attempt that was not accepted. Some outcomes leave the record prepared,
// so that it can be dispatched again; the others give it up for good.
AccountOutboundResult AccountOutboundRuntime::fail(const AccountOutboundAttempt& attempt, std::uint32_t failure,
                                                   RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return staleOutboundGeneration();
    // Must precede the cast in the switch: messageRevoked is taken as the highest value, and a
    // number above it would match no case.
    if (failure > static_cast<std::uint32_t>(AccountOutboundFailure::messageRevoked)) {
        return refusedInput(SecurityStatus::invalid, "invalid_send_failure");
    }
    return runOutboundTransaction([&](AccountSecurityTransaction& tx, AccountOutboundResult& result) {
        AccountOutboundRecord record;
        const SecurityStatus found = tx.findOutboxById(attempt.outboxId, record);
        if (found != SecurityStatus::ok) {
            answerOutbound(result, found, "outbound_read_failed");
            return true;
        }
        if (!attemptMatches(record, attempt, generation)) {
            answerOutbound(result, SecurityStatus::conflict, "outbound_attempt_mismatch");
            return true;
        }
        // A final record is not changed by a late failure; a message already accepted stays
        // accepted, and the answer is ok because there is nothing left to do.
        if (record.state == AccountOutboxState::failed || record.state == AccountOutboxState::accepted) {
            answerOutbound(result, SecurityStatus::ok, "");
            result.record = std::move(record);
            return true;
        }
        // Refused is the answer for every outcome that gives the record up; the cases that leave
        // it open set ok instead.
        SecurityStatus status = SecurityStatus::refused;
        const auto giveUp = [&record](std::string_view code) {
            record.state = AccountOutboxState::failed;
            record.failureCode = std::string(code);
        };
        switch (static_cast<AccountOutboundFailure>(failure)) {
        // The message may have arrived. Nothing is counted and the state is kept, so the next
        // dispatch repeats the same submission text.
        case AccountOutboundFailure::acceptanceUnknown:
            record.failureCode = "acceptance_unknown";
            status = SecurityStatus::ok;
            break;
        case AccountOutboundFailure::rejectionUninterpreted:
            // Counted up to the limit like a failed preparation. With a stored count of limit
            // minus one, this rejection reaches the limit and the record is given up; below that
            // it stays prepared.
            record.failureCount = std::min<std::int64_t>(record.failureCount + 1, kOutboundFailureLimit);
            if (static_cast<std::uint64_t>(record.failureCount) < kOutboundFailureLimit) {
                record.failureCode = "rejection_uninterpreted";
                status = SecurityStatus::ok;
            } else {
                giveUp("not_deliverable");
            }
            break;
        case AccountOutboundFailure::generationWithdrawn:
            giveUp("generation_withdrawn");
            break;
        case AccountOutboundFailure::idempotencyConflict:
            giveUp("idempotency_conflict");
            break;
        case AccountOutboundFailure::invalidInput:
            giveUp(kOutboundInvalidInputReason);
            break;
        case AccountOutboundFailure::relationNotAllowed:
            giveUp("relation_not_allowed");
            break;
        case AccountOutboundFailure::messageRevoked: {
            // The revoke may still wait for its own answer (sent, its acknowledgement not read
            // yet): the edit is withdrawn now; the revoke's acceptance takes its words later.
            bool revokeKnown = false;
            if (record.intent.kind == kOutboundKindEdit) {
                // Only an edit needs this lookup: its failure code depends on whether this device
                // knows of a revoke of the same message.
                const SecurityStatus known =
                    tx.knowsRevokeOf(record.intent.chatId, record.intent.targetMessageId, revokeKnown);
                // The read failed before the record was changed, so it is left as it was and the
                // failure can be reported again.
                if (known != SecurityStatus::ok) {
                    answerOutbound(result, known, "outbound_read_failed");
                    return true;
                }
            }
            giveUp(revokedMessageFailureCode(record.intent.kind, revokeKnown));
            break;
        }
        }
        // The reason is the code just stored in the record, so the caller and a later reader of
        // the record see the same one.
        answerOutbound(result, status, record.failureCode);
        if (!saveOutboundRecord(tx, record, result, generation)) return false;
        // Only a message given up for good changes how the chat shows it; a failed edit or revoke
        // leaves its target as it was.
        result.projectionChanged = record.state == AccountOutboxState::failed && !isOutboundMutationKind(record.intent.kind);
        return true;
    });
}

// Returns the record as stored. It uses the store directly and not runOutboundTransaction because
// it writes nothing: a rollback loses nothing here and must not be reported as an aborted change.
AccountOutboundResult AccountOutboundRuntime::read(std::string_view outboxId, RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return staleOutboundGeneration();
    AccountOutboundResult result;
    const SecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        AccountOutboundRecord record;
        const SecurityStatus found = tx.findOutboxById(outboxId, record);
        answerOutbound(result, found, found == SecurityStatus::ok ? "" : "outbound_read_failed");
        if (found == SecurityStatus::ok) result.record = std::move(record);
        return true;
    });
    if (transaction == SecurityStatus::ok || transaction == SecurityStatus::rolledBack) return result;
    return refusedInput(transaction, "outbound_transaction_failed");
}

// Lists a page of waiting records after `afterOutboxId`; the last id of one page is the start of
// the next. `out` is empty unless the listing succeeded.
AccountSecurityStatus AccountOutboundRuntime::pending(std::uint64_t limit, std::string_view afterOutboxId,
                                                      RuntimeGeneration generation,
                                                      std::vector<AccountOutboundRecord>& out) {
    out.clear();
    RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return SecurityStatus::staleGeneration;
    // Takes 1 to 100 records per call; 0 and 101 are both invalid, and the store is not asked.
    if (limit < 1 || limit > 100) return SecurityStatus::invalid;
    std::vector<AccountOutboundRecord> listed;
    // Remains the answer if the store never runs the callback, so an empty list is not mistaken
    // for a successful one.
    SecurityStatus listing = SecurityStatus::unavailable;
    const SecurityStatus transaction = store_.accountTransaction(profile_, [&](AccountSecurityTransaction& tx) {
        listing = tx.pendingOutbox(limit, afterOutboxId, listed);
        return true;
    });
    if (transaction != SecurityStatus::ok && transaction != SecurityStatus::rolledBack) return transaction;
    if (listing == SecurityStatus::ok) out = std::move(listed);
    return listing;
}

}  // namespace vesk::runtime
