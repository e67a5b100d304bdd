// AccountSecurityRuntime::discloseForReport: the per-copy content keys of an abuse report.
//
// One account transaction reads everything the decision needs (bootstrap, the message and its
// copies, the sender's trust) and writes nothing; the keys are derived after it, from this
// account's masters and the copies' stored artifacts. Every failure goes through failDisclosure,
// which drops (and so wipes) the keys collected so far: a report carries all copies or none.
#include "account_runtime/account_security_runtime.h"

#include "account_runtime/account_envelope_processing.h"
#include "account_runtime/derived_account_keys.h"
#include "core/enum_number.h"
#include "crypto/account/account_seal.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_bootstrap.h"
#include "ports/account_message_disclosure.h"
#include "ports/account_security_transaction.h"
#include "ports/account_trust_snapshot.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using SecurityStatus = AccountSecurityStatus;

// The first two kinds can fill the message slot of DisclosureCopies and the third only its edit
// slot; a copy of another kind is passed over.
constexpr std::string_view kKindText = "text";
constexpr std::string_view kKindAttachment = "attachment";
constexpr std::string_view kDisclosedKindEdit = "edit";

// What collectDisclosureCopies read. A status stays unavailable for a read never made.
struct DisclosureCopies {
    SecurityStatus bootstrapStatus = SecurityStatus::unavailable;
    AccountBootstrap bootstrap;
    SecurityStatus lookupStatus = SecurityStatus::unavailable;
    AccountMessageDisclosure lookup;
    std::optional<AccountInboundRecord> message;  // K: the message's own copy
    std::optional<AccountInboundRecord> edit;     // M: the copy of the shown edit
    SecurityStatus trustStatus = SecurityStatus::unavailable;
    AccountTrustSnapshot trust;
};

// A copy this account received from another account, applied and not rejected.
bool disclosable(const AccountInboundRecord& copy, const AccountBootstrap& own) {
    // Both owner ids must match the bootstrap and both sender ids must differ from it, so a copy
    // that shares just one id with this account as sender is already turned down.
    const AccountInboundEnvelopeV2& e = copy.envelope;
    // Two states count as applied, because an entry moves on to acknowledged once the service has
    // confirmed it and its content is no less received.
    const bool applied = copy.state == AccountInboxState::applied || copy.state == AccountInboxState::acknowledged;
    return applied && e.copyRole == numberOf(AccountCopyRole::recipient) &&
           e.copyOwnerUserId == own.userId && e.copyOwnerSecurityAccountId == own.securityId &&
           e.senderUserId != own.userId && e.senderSecurityAccountId != own.securityId;
}

// The transaction's work; true (commit) only when everything it read was found.
bool collectDisclosureCopies(AccountSecurityTransaction& tx, std::string_view messageId, DisclosureCopies& out) {
    // The bootstrap comes first because disclosable compares each copy with its ids. Every early
    // return leaves the later statuses at unavailable, and refusalOf tests them in this same
    // order, so the first read that failed names the reason.
    out.bootstrapStatus = tx.loadBootstrap(out.bootstrap);
    if (out.bootstrapStatus != SecurityStatus::ok) return false;
    out.lookupStatus = tx.loadMessageForDisclosure(messageId, out.lookup);
    if (out.lookupStatus != SecurityStatus::ok) return false;
    for (const AccountInboundRecord& copy : out.lookup.copies) {
        if (!disclosable(copy, out.bootstrap)) continue;
        const std::string& kind = copy.envelope.kind;
        // The first fitting copy is kept and later ones do not replace it.
        if (!out.message && (kind == kKindText || kind == kKindAttachment)) out.message = copy;
        // An edit copy counts only if its client message id is the mutation id the lookup names.
        // With edits A and B stored and B named, A's copy is skipped.
        if (kind == kDisclosedKindEdit && out.lookup.editMutationId &&
            copy.envelope.clientMessageId == *out.lookup.editMutationId) {
            out.edit = copy;
        }
    }
    // Without the message's own copy there is no sender whose trust could be loaded. Returning
    // false rolls back, which loses nothing as no write was made.
    if (!out.message) return false;
    out.trustStatus = tx.loadTrust(out.message->envelope.senderSecurityAccountId, out.trust);
    return out.trustStatus == SecurityStatus::ok;
}

AccountReportDisclosureResult failDisclosure(AccountReportDisclosureResult& result, SecurityStatus status,
                                             std::string_view reason) {
    // The result is the caller's own object: it is emptied and marked here, then moved out, so the
    // caller must return at once and not read it again.
    result.entries.clear();  // each content key wipes itself
    result.status = status;
    result.reason = std::string(reason);
    return std::move(result);
}

// The reason the collected copies may not be disclosed, checked in order; empty when they may.
std::optional<std::pair<SecurityStatus, std::string_view>> refusalOf(const DisclosureCopies& c) {
    using Refusal = std::pair<SecurityStatus, std::string_view>;
    // A missing bootstrap becomes refused, while another failure, such as unavailable, keeps its
    // own status under the same reason.
    if (c.bootstrapStatus != SecurityStatus::ok) {
        return Refusal{c.bootstrapStatus == SecurityStatus::notFound ? SecurityStatus::refused : c.bootstrapStatus,
                       "bootstrap_missing"};
    }
    if (c.lookupStatus != SecurityStatus::ok) return Refusal{c.lookupStatus, "message_not_found"};
    if (c.lookup.removed) return Refusal{SecurityStatus::notFound, "message_not_shown"};
    if (!c.message) return Refusal{SecurityStatus::notFound, "message_not_received"};
    // A message shown in edited form needs both copies; the original's key alone would not open
    // the text that is on screen.
    if (c.lookup.editMutationId && !c.edit) return Refusal{SecurityStatus::notFound, "shown_edit_copy_missing"};
    // Revision 1 without a mutation id passes as an unedited message. Revision 3 without one stops
    // here, since the shown text then comes from an edit that cannot be named.
    if (c.lookup.revision >= 2 && !c.lookup.editMutationId) {
        return Refusal{SecurityStatus::notFound, "shown_edit_unknown"};
    }
    const AccountInboundEnvelopeV2& k = c.message->envelope;
    // One trust snapshot, loaded for the message's sender, serves both copies, so the edit has to
    // come from the same user and the same chat.
    if (c.edit && (c.edit->envelope.senderUserId != k.senderUserId || c.edit->envelope.chatId != k.chatId)) {
        return Refusal{SecurityStatus::notFound, "edit_correlation_mismatch"};
    }
    // The record was looked up by security account id, so its user id is compared as well: a
    // record bound to a different user does not vouch for this sender.
    if (c.trustStatus != SecurityStatus::ok || c.trust.userId != k.senderUserId || c.trust.revoked) {
        return Refusal{SecurityStatus::refused, "sender_trust_missing"};
    }
    return std::nullopt;
}

// Appends the content key of one copy, or answers why it cannot be had.
std::optional<std::pair<SecurityStatus, std::string_view>> discloseCopy(SecureKeyStoragePort& secureKeys,
                                                                        crypto::CryptoCoreContext* context,
                                                                        const AccountTrustSnapshot& trust,
                                                                        const AccountInboundEnvelopeV2& copy,
                                                                        AccountReportDisclosureResult& result) {
    using Refusal = std::pair<SecurityStatus, std::string_view>;
    // The key is chosen by the generation the copy was signed with, not the sender's newest one,
    // so a message from before a key change still finds its key. Both sides are widened to 64 bits
    // to compare as the same type.
    const auto key = std::ranges::find_if(trust.keys, [&copy](const AccountSecurityKey& k) {
        return static_cast<std::int64_t>(k.generation) == static_cast<std::int64_t>(copy.senderSigningGeneration);
    });
    if (key == trust.keys.end() || key->state == AccountKeyState::revoked) {
        return Refusal{SecurityStatus::refused, "sender_trust_missing"};
    }
    // The account's own keys are derived for the copy's generation too, because a copy addressed
    // to generation 1 needs that generation's keys even when the account is now at 2.
    DerivedAccountKeys own;
    const SecurityStatus derived =
        deriveAccountKeysForGeneration(secureKeys, context, static_cast<std::int32_t>(copy.generation), own);
    if (derived == SecurityStatus::refused) return Refusal{SecurityStatus::refused, "encryption_master_missing"};
    if (derived != SecurityStatus::ok) return Refusal{derived, "encryption_master_failed"};

    AccountOpenArtifacts artifacts;
    crypto::AccountOpenRequest request{};
    if (!accountOpenRequestOf(copy, own, key->signingKey.bytes(), artifacts, request)) {
        return Refusal{SecurityStatus::unavailable, "durable_ciphertext_corrupt"};
    }
    crypto::AccountDisclosureKeyResult disclosed = crypto::accountMessageDisclosureKey(context, &request);
    if (disclosed.status != crypto::kCryptoOk) {
        // Codes below kCryptoProviderFailed count as a verdict on the copy and give rejected; that
        // code and higher ones give failed. The status is worked out before the wipe, so it does
        // not depend on what the wipe leaves behind.
        const SecurityStatus status =
            disclosed.status < crypto::kCryptoProviderFailed ? SecurityStatus::rejected : SecurityStatus::failed;
        crypto::accountMessageDisclosureKeyWipe(&disclosed);
        return Refusal{status, "copy_disclosure_rejected"};
    }
    AccountReportDisclosureEntry entry;
    entry.accountEnvelopeId = copy.accountEnvelopeId;
    // The key bytes are copied into the entry before the wipe below clears the crypto result;
    // swapping the two steps would hand out a wiped key.
    entry.contentKey = SensitiveBytes(std::vector<std::uint8_t>(
        disclosed.messageKey, disclosed.messageKey + kAccountReportContentKeyBytes));
    crypto::accountMessageDisclosureKeyWipe(&disclosed);
    result.entries.push_back(std::move(entry));
    return std::nullopt;
}

// discloseCopy reads the report's key length out of the crypto result. If the lengths drifted
// apart, it would read past the key or cut it short, so the build stops instead.
static_assert(kAccountReportContentKeyBytes == crypto::kAccountMessageKeyLength);

}  // namespace

AccountReportDisclosureResult AccountSecurityRuntime::discloseForReport(std::string_view messageId,
                                                                        RuntimeGeneration generation) {
    AccountReportDisclosureResult result;
    // At most two entries are appended, one for the message and one for its edit, so the vector
    // does not reallocate while it holds keys.
    result.entries.reserve(2);
    const RuntimeLeaseAnswer lease = lifecycle_.beginOperation(generation);
    if (!lease.granted()) return failDisclosure(result, SecurityStatus::staleGeneration, "stale_generation");

    DisclosureCopies copies;
    const SecurityStatus transaction = store_.accountTransaction(
        profile_, [&](AccountSecurityTransaction& tx) { return collectDisclosureCopies(tx, messageId, copies); });
    // A rollback is no storage failure here: it means collectDisclosureCopies returned false, and
    // the statuses it left in copies tell refusalOf why.
    if (transaction != SecurityStatus::ok && transaction != SecurityStatus::rolledBack) {
        return failDisclosure(result, transaction, "report_storage_failed");
    }
    if (const auto refusal = refusalOf(copies)) return failDisclosure(result, refusal->first, refusal->second);

    // The crypto context is created after the refusals, so a report that is turned down on stored
    // data alone never needs one.
    const CryptoCoreHandle crypto;
    if (!crypto.valid()) return failDisclosure(result, SecurityStatus::failed, "crypto_context_failed");
    // The message's entry comes before the edit's. If the edit's key cannot be had, failDisclosure
    // also drops the message key already appended.
    for (const std::optional<AccountInboundRecord>* copy : {&copies.message, &copies.edit}) {
        if (!copy->has_value()) continue;
        if (const auto refusal = discloseCopy(secureKeys_, crypto.context(), copies.trust, (*copy)->envelope, result)) {
            return failDisclosure(result, refusal->first, refusal->second);
        }
    }
    result.status = SecurityStatus::ok;
    result.reason.clear();
    return result;
}

}  // namespace vesk::runtime
