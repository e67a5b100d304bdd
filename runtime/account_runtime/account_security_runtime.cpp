/*
 * Runs each account operation as a lease, an input check where one is needed, and one store
 * transaction whose outcome is turned into a single answer. The work passed to runTransaction or
 * runStatusTransaction fills in its answer and tells the store whether to commit. Operations that
 * return a result commit ordinary refusals and roll back when storage was unavailable, whereas the
 * bare-status ones commit on ok alone. Values read inside a transaction reach the caller only
 * after it has ended well. The object keeps no results between calls; what lasts is in the store
 * and in the key cache lent to it.
 */
#include "account_runtime/account_security_runtime.h"

#include "account_runtime/account_envelope_processing.h"
#include "account_runtime/account_trust_policy.h"
#include "crypto/capability_bundle.h"
#include "ports/account_bootstrap.h"
#include "ports/account_security_transaction.h"
#include "ports/account_trust_snapshot.h"

#include <cstring>
#include <utility>

namespace vesk::runtime {
namespace {

using SecurityStatus = AccountSecurityStatus;

// Stands in for an absent user id, so the security account number is still checked by the same
// subject rules.
constexpr std::string_view kSubjectUserIdPlaceholder = "00000000-0000-4000-8000-000000000001";

// Sets status and reason alone; a record or trust snapshot already in the result stays there.
void answerSecurity(AccountSecurityResult& result, SecurityStatus status, std::string_view reason) {
    result.status = status;
    result.reason = std::string(reason);
}

// Starts from a new result, so an early refusal carries neither record nor trust snapshot.
AccountSecurityResult answered(SecurityStatus status, std::string_view reason) {
    AccountSecurityResult result;
    answerSecurity(result, status, reason);
    return result;
}

AccountSecurityResult staleSecurityGeneration() {
    return answered(SecurityStatus::staleGeneration, "stale_generation");
}

// The answer is written to the caller's variable, which keeps the lease with the operation until
// it returns; a local here would be gone before the transaction starts.
bool leased(RuntimeLifecyclePort& lifecycle, RuntimeGeneration generation, RuntimeLeaseAnswer& lease) {
    lease = lifecycle.beginOperation(generation);
    return lease.granted();
}

// The subject rules of a capability bundle: a non-nil lower-case UUID user id (or none) and a
// canonical security account number.
bool validTrustSubject(std::string_view userId, std::string_view securityId) {
    // The lengths are checked before the copies into the bundle's fixed fields below. An embedded
    // NUL is refused because a field read as a C string would end there: "12", NUL, "9" would pass
    // as "12".
    if ((!userId.empty() && userId.size() != kAccountUuidTextBytes) || securityId.empty() ||
        securityId.size() > kAccountSecurityIdMaxBytes || userId.find('\0') != std::string_view::npos ||
        securityId.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string_view subject = userId.empty() ? kSubjectUserIdPlaceholder : userId;
    // The bundle starts zeroed, so the copied texts need no terminator of their own; the 15 bytes
    // of the scheme are its characters alone.
    crypto::CapabilityBundle bundle{};
    std::memcpy(bundle.subjectUserId, subject.data(), subject.size());
    std::memcpy(bundle.subjectSecurityAccountId, securityId.data(), securityId.size());
    std::memcpy(bundle.scheme, "vesk-account-v2", 15);
    // These values are constants that do not depend on the caller, so the subject is what decides
    // whether the check passes. The bundle is not a real capability and is never stored.
    bundle.cryptoVersion = 2;
    bundle.generation = 1;
    bundle.encryptionPublicKey[0] = 4;
    bundle.signingPublicKey[0] = 4;
    std::uint8_t input[crypto::kCapabilitySigningInputMax] = {};
    std::size_t length = 0;
    // The signing input is built just for its return code and then dropped, which keeps the
    // subject rules in one place, shared with real bundles.
    return crypto::capabilitySigningInput(&bundle, input, &length) == crypto::kCryptoOk;
}

// The confirm operations identify an entry by its envelope id, so the other fields keep their
// defaults and this key must not be admitted or stored as an envelope.
AccountInboundEnvelopeV2 entryKey(std::string_view accountEnvelopeId) {
    AccountInboundEnvelopeV2 key;
    key.accountEnvelopeId = std::string(accountEnvelopeId);
    return key;
}

}  // namespace

AccountSecurityRuntime::AccountSecurityRuntime(AccountSecurityStorePort& store, SecureKeyStoragePort& secureKeys,
                                               RuntimeLifecyclePort& lifecycle, std::string profile,
                                               AccountKeyCache* keyCache)
    : store_(store), secureKeys_(secureKeys), lifecycle_(lifecycle), profile_(std::move(profile)), keyCache_(keyCache) {}

// The bool returned by the work decides between commit and rollback, and the result it fills is
// handed on only if the store's outcome agrees with it.
AccountSecurityResult AccountSecurityRuntime::runTransaction(std::string_view failureReason, const Work& work) {
    AccountSecurityResult result;
    const SecurityStatus transaction = store_.accountTransaction(
        profile_, [&work, &result](AccountSecurityTransaction& tx) { return work(tx, result); });
    if (transaction == SecurityStatus::ok) return result;
    // A rollback carries the work's own answer; one without a failure would report success for
    // something that was not written.
    if (transaction == SecurityStatus::rolledBack && result.status != SecurityStatus::ok) return result;
    // Built anew, so a record or snapshot the work had filled in is lost along with the
    // transaction. A rollback whose result still says ok becomes unavailable; another store status
    // is passed on unchanged.
    return answered(transaction == SecurityStatus::rolledBack ? SecurityStatus::unavailable : transaction,
                    failureReason);
}

AccountSecurityStatus AccountSecurityRuntime::runStatusTransaction(const StatusWork& work) {
    // Starts as unavailable, so a rollback in which the work never ran cannot look like success.
    SecurityStatus status = SecurityStatus::unavailable;
    const SecurityStatus transaction =
        store_.accountTransaction(profile_, [&work, &status](AccountSecurityTransaction& tx) {
            status = work(tx);
            return status == SecurityStatus::ok;
        });
    // After a rollback the work's status is the answer: if it returned invalid, the caller gets
    // invalid and not rolledBack. If the store itself failed, even a work status of ok is replaced
    // by the store's.
    if (transaction == SecurityStatus::ok || transaction == SecurityStatus::rolledBack) return status;
    return transaction;
}

AccountSecurityResult AccountSecurityRuntime::adopt(const AccountInboundEnvelopeV2& envelope,
                                                    RuntimeGeneration generation, std::uint64_t pendingLimit,
                                                    bool deliveryClosed) {
    RuntimeLeaseAnswer lease;
    if (!leased(lifecycle_, generation, lease)) return staleSecurityGeneration();
    // Checked after the lease and before the transaction, so a malformed envelope never opens one.
    if (!envelope.isValid()) return answered(SecurityStatus::invalid, "invalid_account_copy_v2");
    return runTransaction("adoption_failed_refetch_required", [&](AccountSecurityTransaction& tx,
                                                                  AccountSecurityResult& result) {
        AccountBootstrap own;
        const SecurityStatus bootstrap = tx.loadBootstrap(own);
        // notFound is let through on purpose of the step below; other failures stop here, as the
        // owner could not be compared and the copy might belong to another account.
        if (bootstrap != SecurityStatus::ok && bootstrap != SecurityStatus::notFound) {
            answerSecurity(result, SecurityStatus::unavailable, "bootstrap_storage_failed");
            return false;
        }
        // Without a bootstrap the copy is still kept; processing blocks it until one exists.
        if (bootstrap == SecurityStatus::ok &&
            (envelope.copyOwnerUserId != own.userId || envelope.copyOwnerSecurityAccountId != own.securityId)) {
            // Nothing has been written yet, so this refusal returns true and commits with its own
            // answer.
            answerSecurity(result, SecurityStatus::invalid, "copy_owner_mismatch");
            return true;
        }
        AccountInboundRecord record;
        const SecurityStatus admitted = tx.admitInboxWithLimit(envelope, record, pendingLimit);
        answerSecurity(result, admitted, "");
        // A refusal by the inbox, for instance over the pending limit, commits and keeps its
        // status; only unavailable rolls back.
        if (admitted != SecurityStatus::ok) return admitted != SecurityStatus::unavailable;
        // Closing follows admission because it acts on the stored entry, and settling is not tried
        // if marking failed. A failure of either step also undoes the admission, so no entry stays
        // behind without its closed mark.
        if (deliveryClosed && (tx.markEnvelopeClosed(envelope.accountEnvelopeId) != SecurityStatus::ok ||
                               settleClosedDelivery(tx, record) != SecurityStatus::ok)) {
            answerSecurity(result, SecurityStatus::unavailable, "delivery_closed_persist_failed");
            return false;
        }
        // Handed over last, so a refused or failed adoption carries no record.
        result.record = std::move(record);
        return true;
    });
}

AccountSecurityResult AccountSecurityRuntime::process(std::string_view accountEnvelopeId,
                                                      RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease;
    if (!leased(lifecycle_, generation, lease)) return staleSecurityGeneration();
    return runTransaction("account_transaction_failed",
                          [&](AccountSecurityTransaction& tx, AccountSecurityResult& result) {
                              // processInboxEntry fills the result and decides the commit itself.
                              // The generation goes along with the cache, which holds key pairs
                              // for the current generation; a null cache is allowed.
                              return processInboxEntry(tx, secureKeys_, accountEnvelopeId, result, generation,
                                                       keyCache_);
                          });
}

AccountSecurityResult AccountSecurityRuntime::confirmAck(std::string_view accountEnvelopeId,
                                                         std::string_view messageId, std::int64_t seq,
                                                         RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease;
    if (!leased(lifecycle_, generation, lease)) return staleSecurityGeneration();
    return runTransaction("ack_confirm_failed", [&](AccountSecurityTransaction& tx, AccountSecurityResult& result) {
        // The message id and seq are passed with the key so that a confirmation meant for a
        // different message does not move this entry.
        const SecurityStatus confirmed = tx.markInboxAckConfirmed(entryKey(accountEnvelopeId), messageId, seq);
        answerSecurity(result, confirmed, "");
        // A refused confirmation commits with its status and an empty reason; an unavailable one
        // rolls back and is answered as such.
        return confirmed != SecurityStatus::unavailable;
    });
}

AccountSecurityResult AccountSecurityRuntime::confirmReject(std::string_view accountEnvelopeId,
                                                            std::string_view messageId, std::int64_t seq,
                                                            RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease;
    if (!leased(lifecycle_, generation, lease)) return staleSecurityGeneration();
    return runTransaction("reject_confirm_failed", [&](AccountSecurityTransaction& tx, AccountSecurityResult& result) {
        // Follows the same commit rule as confirmAck but moves an entry along the rejection
        // states, so the two calls cannot stand in for each other.
        const SecurityStatus confirmed = tx.markInboxRejectConfirmed(entryKey(accountEnvelopeId), messageId, seq);
        answerSecurity(result, confirmed, "");
        return confirmed != SecurityStatus::unavailable;
    });
}

AccountSecurityStatus AccountSecurityRuntime::pending(bool settled, std::uint64_t limit, RuntimeGeneration generation,
                                                      std::vector<AccountInboundRecord>& out, std::int64_t afterSeq) {
    // Emptied before the lease is asked for, so a stale or invalid call does not leave an earlier
    // page in the caller's list.
    out.clear();
    RuntimeLeaseAnswer lease;
    if (!leased(lifecycle_, generation, lease)) return SecurityStatus::staleGeneration;
    // Limits 1 and 100 pass, 0 and 101 do not; afterSeq may be 0 but not negative.
    if (limit < 1 || limit > 100 || afterSeq < 0) return SecurityStatus::invalid;
    // The entries are gathered in a local list, so a read that fails halfway or a transaction that
    // does not commit shows the caller nothing partial.
    std::vector<AccountInboundRecord> listed;
    const SecurityStatus status = runStatusTransaction([&](AccountSecurityTransaction& tx) {
        return tx.pendingInboxEntries(settled, limit, listed, afterSeq);
    });
    if (status == SecurityStatus::ok) out = std::move(listed);
    return status;
}

AccountSecurityStatus AccountSecurityRuntime::historyFrontier(RuntimeGeneration generation, std::int64_t& out) {
    out = 0;
    RuntimeLeaseAnswer lease;
    if (!leased(lifecycle_, generation, lease)) return SecurityStatus::staleGeneration;
    // Read into a local first, because the transaction can still fail after the work has
    // succeeded, and out must then stay 0.
    std::int64_t stored = 0;
    const SecurityStatus status =
        runStatusTransaction([&stored](AccountSecurityTransaction& tx) { return tx.historyFrontier(stored); });
    if (status == SecurityStatus::ok) out = stored;
    return status;
}

AccountSecurityStatus AccountSecurityRuntime::advanceHistoryFrontier(std::int64_t frontier,
                                                                     RuntimeGeneration generation, std::int64_t& out) {
    out = 0;
    RuntimeLeaseAnswer lease;
    if (!leased(lifecycle_, generation, lease)) return SecurityStatus::staleGeneration;
    // A frontier of 0 is refused before storage is touched, although historyFrontier may well
    // answer 0.
    if (frontier <= 0) return SecurityStatus::invalid;
    std::int64_t stored = 0;
    const SecurityStatus status = runStatusTransaction(
        [frontier, &stored](AccountSecurityTransaction& tx) { return tx.advanceHistoryFrontier(frontier, stored); });
    // The answer can be larger than the argument: with 50 stored, advancing to 40 gives 50, so
    // callers should go on from out and not from what they passed.
    if (status == SecurityStatus::ok) out = stored;
    return status;
}

AccountSecurityResult AccountSecurityRuntime::readTrust(std::string_view subjectUserId,
                                                        std::string_view subjectSecurityAccountId,
                                                        RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease;
    if (!leased(lifecycle_, generation, lease)) return staleSecurityGeneration();
    // A malformed identity is refused here and so never reaches the store as a lookup that merely
    // finds nothing.
    if (!validTrustSubject(subjectUserId, subjectSecurityAccountId)) {
        return answered(SecurityStatus::invalid, "invalid_account_identity");
    }
    return runTransaction("trust_snapshot_failed", [&](AccountSecurityTransaction& tx, AccountSecurityResult& result) {
        AccountTrustSnapshot snapshot;
        const SecurityStatus loaded = tx.loadTrust(subjectSecurityAccountId, snapshot);
        answerSecurity(result, loaded, "");
        // A missing record is an ordinary answer and commits; unavailable rolls back.
        if (loaded != SecurityStatus::ok) return loaded != SecurityStatus::unavailable;
        // The lookup uses the security account id alone, so a given user id is compared
        // afterwards. If the record belongs to user B and the caller named A, the answer is
        // conflict and the snapshot is withheld.
        if (!subjectUserId.empty() && snapshot.userId != subjectUserId) {
            answerSecurity(result, SecurityStatus::conflict, "account_binding_mismatch");
            return true;
        }
        result.trust = std::move(snapshot);
        return true;
    });
}

AccountSecurityResult AccountSecurityRuntime::trust(const AccountTrustCommand& command,
                                                    RuntimeGeneration generation) {
    RuntimeLeaseAnswer lease;
    if (!leased(lifecycle_, generation, lease)) return staleSecurityGeneration();
    return runTransaction("trust_transaction_failed", [&](AccountSecurityTransaction& tx,
                                                          AccountSecurityResult& result) {
        // The decision replaces the whole result, and its reads and writes share this transaction,
        // so trust cannot be judged on one state and changed on another.
        result = decideAccountTrust(tx, command);
        // Every status but unavailable commits, including refusals, so whatever decideAccountTrust
        // wrote before refusing is kept.
        return result.status != SecurityStatus::unavailable;
    });
}

}  // namespace vesk::runtime
