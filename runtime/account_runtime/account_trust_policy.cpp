// Trust decisions over the records of other accounts.
//
// Every command is checked in a fixed order (identity, action, candidate key, own bootstrap,
// stored record) and the first refusal ends it without a write. Only commitTrustTransition and
// the store's notice dismissal write; a record leaves here either untouched or as its next
// revision, so a refused command never moves the revision.
#include "account_runtime/account_trust_policy.h"

#include "account/account_identifiers.h"
#include "account/account_trust.h"
#include "crypto/capability_bundle.h"
#include "crypto_engine/crypto_core_handle.h"
#include "ports/account_bootstrap.h"
#include "ports/account_security_transaction.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using SecurityStatus = AccountSecurityStatus;
using Action = AccountTrustAction;
using PublicKey = std::array<std::uint8_t, kAccountPublicKeyBytes>;

// Leading byte that marks a key as an uncompressed curve point. isPolicyPublicPoint compares it
// only after the length has matched.
constexpr std::uint8_t kPolicyUncompressedPoint = 0x04;
// Upper bound for the number a command may carry as its action. An enumerator added after
// dismissNotice is refused as invalid by decideAccountTrust until this constant names it.
constexpr std::uint32_t kLastAction = static_cast<std::uint32_t>(Action::dismissNotice);

// The key a command is about: from a verified capability bundle, or as the command shows it.
struct Candidate {
    // Taken from the bundle for actions that carry one, otherwise straight from the command
    // without a range check. For dismissNotice the same command field holds the number of a
    // notice, not of a key.
    std::uint32_t generation = 0;
    PublicKey encryption{};
    PublicKey signing{};
};

AccountSecurityResult trustAnswer(SecurityStatus status, std::string reason) {
    AccountSecurityResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

// Attaches the record, so the caller also sees the state on which the answer rests. Answers built
// by the shorter overload carry no record.
AccountSecurityResult trustAnswer(SecurityStatus status, std::string reason, AccountTrustSnapshot record) {
    AccountSecurityResult result = trustAnswer(status, std::move(reason));
    result.trust = std::move(record);
    return result;
}

// Spans of different lengths count as different, so a stored key of the wrong size cannot match a
// candidate.
bool publicKeysDiffer(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return !std::ranges::equal(a, b);
}

// A change in either half makes another key: the same encryption key with a new signing key
// differs. The state and the generation are not compared, so callers match the generation first.
bool keysDiffer(const AccountSecurityKey& key, const Candidate& w) {
    return publicKeysDiffer(key.encryptionKey.bytes(), w.encryption) ||
           publicKeysDiffer(key.signingKey.bytes(), w.signing);
}

// The size test has to stand first, because reading byte 0 of an empty buffer would be out of
// bounds. This looks at the form alone and does not check that the point lies on the curve.
bool isPolicyPublicPoint(const SensitiveBytes& key) {
    return key.size() == kAccountPublicKeyBytes && key.data()[0] == kPolicyUncompressedPoint;
}

// The generation is signed here, so zero and negative values both fail; after this test a cast to
// unsigned keeps the value. The state is left to the caller to check.
bool policyKeyHasShape(const AccountSecurityKey& key) {
    return key.generation > 0 && isPolicyPublicPoint(key.encryptionKey) && isPolicyPublicPoint(key.signingKey);
}

// Generations that reach a stored key come from a parsed bundle and so fit 1..2147483647;
// a shown generation above that simply matches no key.
bool hasGeneration(const AccountSecurityKey& key, std::uint32_t generation) {
    return static_cast<std::uint32_t>(key.generation) == generation;
}

// Generations are unique in a consistent record, so the first hit is the one hit. The index stays
// usable when the record is moved into a decide function, but insertKey may shift the keys behind
// it.
std::optional<std::size_t> keyIndex(const AccountTrustSnapshot& record, std::uint32_t generation) {
    for (std::size_t i = 0; i < record.keys.size(); ++i) {
        if (hasGeneration(record.keys[i], generation)) return i;
    }
    return std::nullopt;
}

// Reached only by actions that carry a bundle, so the generation is at most 2147483647 and the
// cast to a signed number keeps its value.
AccountSecurityKey keyOf(const Candidate& w, AccountKeyState state) {
    AccountSecurityKey key;
    key.generation = static_cast<std::int32_t>(w.generation);
    key.encryptionKey = SensitiveBytes(std::vector<std::uint8_t>(w.encryption.begin(), w.encryption.end()));
    key.signingKey = SensitiveBytes(std::vector<std::uint8_t>(w.signing.begin(), w.signing.end()));
    key.state = state;
    return key;
}

// Keeps the keys in ascending generation, the order in which the store reads them back.
void insertKey(AccountTrustSnapshot& record, AccountSecurityKey key) {
    // Finds the first key with a larger generation and inserts before it: 4 goes between 3 and 7
    // in the list 2, 3, 7, while 9 is appended. An equal generation would be stored twice, so
    // callers insert only after keyIndex has found nothing.
    const auto at = std::ranges::find_if(
        record.keys, [&](const AccountSecurityKey& stored) { return stored.generation > key.generation; });
    record.keys.insert(at, std::move(key));
}

// revokeAccount, revokeSigner and dismissNotice fall to the default. They add no key to a record,
// so readCandidate takes their fields from the command and asks for no proof.
bool carriesBundle(Action action) {
    switch (action) {
        case Action::observe:
        case Action::accept:
        case Action::confirm:
        case Action::reaccept:
        case Action::bindServer:
        case Action::syncServer:
            return true;
        default:
            return false;
    }
}

// The actions by which a person decides on a key that was shown; readCandidate holds the bundle
// against exactly those shown values.
bool isExplicit(Action action) {
    return action == Action::accept || action == Action::confirm || action == Action::reaccept;
}

bool isServerBinding(Action action) { return action == Action::bindServer || action == Action::syncServer; }

// The span points into the text and copies nothing, so the text has to outlive it.
crypto::CryptoByteSpan policySpanOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Step 3: the candidate key. Answers a refusal, or nothing with `out` filled in.
std::optional<AccountSecurityResult> readCandidate(const AccountTrustCommand& command, Candidate& out) {
    if (!carriesBundle(command.action)) {
        out.generation = command.generation;
        out.encryption = command.encryptionPublicKey;
        out.signing = command.signingPublicKey;
        return std::nullopt;
    }
    crypto::CapabilityBundle bundle{};
    // Nothing in the bundle may be read before the parse has succeeded; the subject and generation
    // checks below depend on it.
    if (crypto::capabilityBundleParse(policySpanOf(command.capabilityBundle), &bundle) != crypto::kCryptoOk) {
        return trustAnswer(SecurityStatus::invalid, "invalid capability bundle");
    }
    // Both identifiers have to match. Otherwise a properly signed bundle of another account could
    // be stored under this subject.
    if (std::string_view(bundle.subjectUserId) != command.subjectUserId ||
        std::string_view(bundle.subjectSecurityAccountId) != command.subjectSecurityAccountId) {
        return trustAnswer(SecurityStatus::conflict, "capability subject mismatch");
    }
    {
        // A context of its own, gone before the store is read.
        const CryptoCoreHandle handle;
        if (!handle.valid()) return trustAnswer(SecurityStatus::failed, "crypto context unavailable");
        const int verified = crypto::capabilityBundleVerify(handle.context(), &bundle);
        if (verified != crypto::kCryptoOk) {
            // The order of the crypto codes matters here: a code below kCryptoProviderFailed is a
            // verdict on the proof and answers rejected, while that code and those above it mean
            // the check itself could not be done and answer failed.
            return trustAnswer(
                verified < crypto::kCryptoProviderFailed ? SecurityStatus::rejected : SecurityStatus::failed,
                "capability proof rejected");
        }
    }
    // A parsed bundle's generation lies in 1..2147483647.
    out.generation = static_cast<std::uint32_t>(bundle.generation);
    // The copy takes the whole bundle field and has no bound of its own, so the field must not be
    // longer than kAccountPublicKeyBytes.
    std::ranges::copy(bundle.encryptionPublicKey, out.encryption.begin());
    std::ranges::copy(bundle.signingPublicKey, out.signing.begin());

    // The service names the generation beside the bundle, and the two must agree: generation 5 in
    // the command with a bundle of generation 6 is a conflict. The key fields of the command are
    // not looked at for these actions.
    if (isServerBinding(command.action) && out.generation != command.generation) {
        return trustAnswer(SecurityStatus::conflict, "server generation mismatch");
    }
    // The decision holds for what the person was shown, so generation and both keys must equal the
    // bundle's. A bundle that changed between display and decision ends here.
    if (isExplicit(command.action) &&
        (out.generation != command.generation || out.encryption != command.encryptionPublicKey ||
         out.signing != command.signingPublicKey)) {
        return trustAnswer(SecurityStatus::conflict, "explicit snapshot mismatch");
    }
    return std::nullopt;
}

// Step 4: the own account. Answers a refusal, or nothing with `out` filled in.
std::optional<AccountSecurityResult> readBootstrap(AccountSecurityTransaction& transaction, AccountBootstrap& out) {
    // A missing bootstrap becomes refused, while another store error keeps its own status. Both
    // carry the same reason, so callers tell them apart by status.
    const SecurityStatus loaded = transaction.loadBootstrap(out);
    if (loaded == SecurityStatus::notFound) return trustAnswer(SecurityStatus::refused, "bootstrap unavailable");
    if (loaded != SecurityStatus::ok) return trustAnswer(loaded, "bootstrap unavailable");
    // With the mode limited to these two values, decideWithoutRecord can treat anything other than
    // registering as recovering.
    if (!isNonNilUuidText(out.userId) || !isCanonicalDecimalId(out.securityId) ||
        (out.mode != AccountBootstrapMode::registering && out.mode != AccountBootstrapMode::recovering)) {
        return trustAnswer(SecurityStatus::unavailable, "bootstrap corrupt");
    }
    return std::nullopt;
}

AccountSecurityResult commit(AccountSecurityTransaction& transaction, AccountTrustSnapshot record) {
    AccountSecurityResult result;
    commitTrustTransition(result, transaction, std::move(record));
    return result;
}

// Step 7: no record of the subject yet.
AccountSecurityResult decideWithoutRecord(AccountSecurityTransaction& transaction, const AccountTrustCommand& command,
                                          const Candidate& w, AccountBootstrapMode bootstrapMode) {
    const Action action = command.action;
    AccountTrustSnapshot record;
    record.userId = command.subjectUserId;
    record.securityId = command.subjectSecurityAccountId;
    // Revoking an account without a record still writes one, with no keys and marked revoked, so a
    // later observe is refused. isConsistentTrustSnapshot allows an empty key list in this form
    // alone.
    if (action == Action::revokeAccount) {
        if (command.expectedRevision != 0) return trustAnswer(SecurityStatus::conflict, "absent trust snapshot");
        record.revoked = true;
        return commit(transaction, std::move(record));
    }
    // observe carries no revision; it acts on whatever the store holds.
    if (action == Action::observe) {
        // While registering, the first observed key of an unknown account is accepted at once.
        // While recovering, the same command is refused without a write and the key has to come by
        // another action.
        if (bootstrapMode != AccountBootstrapMode::registering) {
            return trustAnswer(SecurityStatus::refused, "recovery requires explicit acceptance");
        }
    } else if (command.expectedRevision != 0 ||
               !(action == Action::accept || action == Action::confirm || isServerBinding(action))) {
        return trustAnswer(SecurityStatus::conflict, "absent trust snapshot");
    }
    // The high water mark must equal the largest stored generation, and here that is the single
    // key added below.
    record.highWater = w.generation;
    record.keys.push_back(keyOf(w, action == Action::confirm ? AccountKeyState::confirmed : AccountKeyState::accepted));
    // A first bindServer at generation 3 sets the baseline to 3 and raises no notice, as no
    // earlier binding was replaced. syncServer leaves the baseline alone.
    if (action == Action::bindServer) record.noticeBaseline = w.generation;
    return commit(transaction, std::move(record));
}

AccountSecurityResult decideDismissal(AccountSecurityTransaction& transaction, std::uint32_t notice,
                                      AccountTrustSnapshot record) {
    // The command must name the current notice, so a dismissal meant for notice 4 cannot silence
    // notice 6. Zero is refused first, because it would otherwise match a record whose notice is
    // 0.
    if (notice == 0 || notice != record.notice) return trustAnswer(SecurityStatus::conflict, "stale notice");
    if (notice == record.dismissed) {
        return trustAnswer(SecurityStatus::ok, "notice already dismissed", std::move(record));
    }
    const SecurityStatus dismissed = transaction.dismissNotice(record.securityId, notice);
    if (dismissed != SecurityStatus::ok) return trustAnswer(dismissed, "notice dismissal");
    // The answer is the loaded record with this one field brought up to date; it is not read back
    // from the store and shows the revision it was loaded with.
    record.dismissed = notice;
    return trustAnswer(SecurityStatus::ok, "notice dismissal", std::move(record));
}

// bindServer and syncServer: the service's binding becomes an accepted key.
AccountSecurityResult decideServerBinding(AccountSecurityTransaction& transaction, Action action, const Candidate& w,
                                          std::optional<std::size_t> k, AccountTrustSnapshot record) {
    const bool bind = action == Action::bindServer;
    bool changed = false;
    if (bind) {
        // With a high water mark of 5, a bind to generation 4 is refused and a bind to 5 goes on.
        // syncServer skips this test and may add an older generation.
        if (w.generation < record.highWater) return trustAnswer(SecurityStatus::conflict, "server binding rollback");
        if (w.generation != record.noticeBaseline) {
            // The person is told only when the generation replacing the last binding has other keys.
            const std::optional<std::size_t> baseline = keyIndex(record, record.noticeBaseline);
            // With baseline 3 and a bind to 5, the notice becomes 5 if the keys differ and stays
            // as it was if they are equal. The old baseline has to be looked up before the next
            // line overwrites it. A baseline without a stored key raises no notice.
            if (baseline && keysDiffer(record.keys[*baseline], w)) record.notice = w.generation;
            record.noticeBaseline = w.generation;
            changed = true;
        }
    }
    if (!k) {
        // Changes made above to the notice and baseline are in the local copy, so this answer
        // drops them and the stored record stays as it was.
        if (record.keys.size() >= kTrustMaxActiveKeys) {
            return trustAnswer(SecurityStatus::exhausted, "accepted generation limit");
        }
        insertKey(record, keyOf(w, AccountKeyState::accepted));
        // syncServer may fill a gap: generation 3 added to keys 2 and 5 gives 2, 3, 5 and the mark
        // stays at 5, which a plain assignment would lower to 3.
        record.highWater = std::max(record.highWater, w.generation);
    } else if (!changed && !record.revoked && record.keys[*k].state == AccountKeyState::accepted &&
               (!bind || !record.pendingKey)) {
        return trustAnswer(SecurityStatus::ok, "server binding unchanged", std::move(record));
    } else {
        record.keys[*k].state = AccountKeyState::accepted;
    }
    record.revoked = false;
    // A pending key must lie above the high water mark. After a sync to generation 6, a pending 5
    // or 6 is dropped and a pending 8 stays; a bind clears the slot in either case.
    if (record.pendingKey &&
        (bind || static_cast<std::uint32_t>(record.pendingKey->generation) <= record.highWater)) {
        record.pendingKey.reset();
    }
    return commit(transaction, std::move(record));
}

AccountSecurityResult decideObservation(AccountSecurityTransaction& transaction, const Candidate& w,
                                        std::optional<std::size_t> k, AccountTrustSnapshot record) {
    // keyIndex does not search the pending slot, so the rule that one generation names one pair of
    // keys is checked here for it.
    if (record.pendingKey && hasGeneration(*record.pendingKey, w.generation) && keysDiffer(*record.pendingKey, w)) {
        return trustAnswer(SecurityStatus::conflict, "pending generation key conflict");
    }
    if (record.revoked) return trustAnswer(SecurityStatus::refused, "account revoked");
    if (k) {
        // A known key is answered without a write. A revoked one is refused, yet the record goes
        // along so the caller can see why.
        const SecurityStatus status =
            record.keys[*k].state == AccountKeyState::revoked ? SecurityStatus::refused : SecurityStatus::ok;
        return trustAnswer(status, "accepted snapshot observed", std::move(record));
    }
    // With keys 2 and 5, an observed 3 or 4 was never accepted and is too old to become pending; 6
    // goes on to the slot below.
    if (w.generation <= record.highWater) {
        return trustAnswer(SecurityStatus::conflict, "unaccepted historical generation");
    }
    // There is one slot and its first occupant stays: with 6 pending, an observed 7 is refused as
    // occupied and is not stored.
    if (record.pendingKey) {
        const bool same = hasGeneration(*record.pendingKey, w.generation) && !keysDiffer(*record.pendingKey, w);
        return trustAnswer(SecurityStatus::refused, same ? "candidate awaits acceptance" : "pending slot occupied",
                           std::move(record));
    }
    // The accepted state is simply the one that isConsistentTrustSnapshot demands of a pending
    // key. It gives no trust, since the key is not in the key list.
    record.pendingKey = keyOf(w, AccountKeyState::accepted);
    AccountSecurityResult result = commit(transaction, std::move(record));
    // Storing a candidate is not accepting it, so a successful write still answers refused. The
    // caller must commit on this refusal, or the pending key is lost.
    if (result.status == SecurityStatus::ok) {
        result.status = SecurityStatus::refused;
        result.reason = "candidate persisted pending acceptance";
    }
    return result;
}

AccountSecurityResult decideReacceptance(AccountSecurityTransaction& transaction, const Candidate& w,
                                         std::optional<std::size_t> k, AccountTrustSnapshot record) {
    // A revoked record without keys has a high water mark of 0 and no pending key, so whatever
    // generation the command shows can become its first.
    if (record.revoked && record.keys.empty()) {
        record.revoked = false;
        record.highWater = w.generation;
        record.keys.push_back(keyOf(w, AccountKeyState::accepted));
        return commit(transaction, std::move(record));
    }
    // Brings back the named key alone. After an account revocation of keys 2, 3 and 5, reaccepting
    // 5 lifts the account's mark while 2 and 3 stay revoked.
    if (k && (record.revoked || record.keys[*k].state == AccountKeyState::revoked)) {
        record.revoked = false;
        record.keys[*k].state = AccountKeyState::accepted;
        return commit(transaction, std::move(record));
    }
    return trustAnswer(SecurityStatus::conflict, "no revoked accepted snapshot");
}

// accept and confirm: the person took the shown generation.
AccountSecurityResult decideAcceptance(AccountSecurityTransaction& transaction, Action action, const Candidate& w,
                                       std::optional<std::size_t> k, AccountTrustSnapshot record) {
    const AccountKeyState state = action == Action::confirm ? AccountKeyState::confirmed : AccountKeyState::accepted;
    // Plain acceptance cannot undo a revocation, neither of the account nor of the key; that takes
    // reaccept.
    if (record.revoked || (k && record.keys[*k].state == AccountKeyState::revoked)) {
        return trustAnswer(SecurityStatus::refused, "explicit reaccept required");
    }
    if (k) {
        // Written even when nothing changed, so the revision still records the person's decision.
        if (action == Action::confirm) record.keys[*k].state = AccountKeyState::confirmed;
        return commit(transaction, std::move(record));
    }
    // The key is unknown at this point, so a generation at or below the mark would step back
    // behind one already accepted.
    if (w.generation <= record.highWater) return trustAnswer(SecurityStatus::conflict, "generation rollback");
    if (record.keys.size() >= kTrustMaxActiveKeys) {
        return trustAnswer(SecurityStatus::exhausted, "accepted generation limit");
    }
    insertKey(record, keyOf(w, state));
    record.highWater = w.generation;
    // Accepting a newer generation empties the slot even if it held a higher one: with 8 pending,
    // accepting 7 drops 8, and a later observe can store it again.
    record.pendingKey.reset();
    return commit(transaction, std::move(record));
}

// Step 8: a record exists.
AccountSecurityResult decideOnRecord(AccountSecurityTransaction& transaction, const AccountTrustCommand& command,
                                     const Candidate& w, AccountTrustSnapshot record) {
    // This comes before any use of the record, because the decisions below rely on unique
    // generations, a positive revision and a correct high water mark.
    if (!isConsistentTrustSnapshot(record)) return trustAnswer(SecurityStatus::unavailable, "corrupt trust record");
    // The record was loaded by security id alone, so the user id has not been compared with the
    // command until now.
    if (record.userId != command.subjectUserId || record.securityId != command.subjectSecurityAccountId) {
        return trustAnswer(SecurityStatus::conflict, "account binding mismatch");
    }
    const Action action = command.action;
    // A consistent record's revision is positive, so the comparison is exact.
    if (action != Action::observe && static_cast<std::uint64_t>(record.revision) != command.expectedRevision) {
        return trustAnswer(SecurityStatus::conflict, "stale trust revision");
    }
    const std::optional<std::size_t> k = keyIndex(record, w.generation);
    // revokeAccount needs no particular key and dismissNotice carries a notice number, so a chance
    // match in generation must not count as a conflict. revokeSigner is included and must show the
    // stored keys.
    if (action != Action::revokeAccount && action != Action::dismissNotice && k && keysDiffer(record.keys[*k], w)) {
        return trustAnswer(SecurityStatus::conflict, "accepted generation key conflict");
    }
    switch (action) {
        case Action::dismissNotice:
            return decideDismissal(transaction, command.generation, std::move(record));
        case Action::revokeAccount:
            record.revoked = true;
            // The keys stay in the list and the high water mark stays too, so older generations
            // remain recognisable after the revocation.
            for (AccountSecurityKey& key : record.keys) key.state = AccountKeyState::revoked;
            return commit(transaction, std::move(record));
        case Action::bindServer:
        case Action::syncServer:
            return decideServerBinding(transaction, action, w, k, std::move(record));
        case Action::observe:
            return decideObservation(transaction, w, k, std::move(record));
        case Action::revokeSigner:
            if (!k) return trustAnswer(SecurityStatus::conflict, "signer is not accepted");
            // The key is marked and not removed: the mark must still equal the largest stored
            // generation. It therefore keeps counting towards kTrustMaxActiveKeys.
            record.keys[*k].state = AccountKeyState::revoked;
            return commit(transaction, std::move(record));
        case Action::reaccept:
            return decideReacceptance(transaction, w, k, std::move(record));
        case Action::accept:
        case Action::confirm:
            return decideAcceptance(transaction, action, w, k, std::move(record));
    }
    return trustAnswer(SecurityStatus::invalid, "invalid trust action");
}

}  // namespace

AccountSecurityResult decideAccountTrust(AccountSecurityTransaction& transaction, const AccountTrustCommand& command) {
    if (!isNonNilUuidText(command.subjectUserId) || !isCanonicalDecimalId(command.subjectSecurityAccountId)) {
        return trustAnswer(SecurityStatus::invalid, "invalid account identity");
    }
    // A command can carry a number that has no enumerator, so this stands before the first use of
    // the action.
    if (static_cast<std::uint32_t>(command.action) > kLastAction) return trustAnswer(SecurityStatus::invalid, "invalid trust action");

    Candidate w;
    // The candidate is checked without the store, so a malformed or unproven bundle ends before
    // anything is loaded.
    if (std::optional<AccountSecurityResult> refused = readCandidate(command, w)) return std::move(*refused);

    AccountBootstrap own;
    if (std::optional<AccountSecurityResult> refused = readBootstrap(transaction, own)) return std::move(*refused);
    const bool sameUser = own.userId == command.subjectUserId;
    const bool sameSecurityId = own.securityId == command.subjectSecurityAccountId;
    // Either both identifiers are the own ones or neither is. One match alone means that the
    // command mixes two accounts.
    if (sameUser != sameSecurityId) return trustAnswer(SecurityStatus::conflict, "own account identity mismatch");
    if (sameUser) {
        // The own keys come from the own master, never from what the service shows.
        if (command.action == Action::observe) {
            return trustAnswer(SecurityStatus::refused, "own capability requires local explicit authority");
        }
        if (isServerBinding(command.action)) {
            return trustAnswer(SecurityStatus::refused, "own capability requires local master");
        }
    }

    AccountTrustSnapshot record;
    const SecurityStatus loaded = transaction.loadTrust(command.subjectSecurityAccountId, record);
    if (loaded == SecurityStatus::notFound) return decideWithoutRecord(transaction, command, w, own.mode);
    if (loaded != SecurityStatus::ok) return trustAnswer(loaded, "trust read failed");
    return decideOnRecord(transaction, command, w, std::move(record));
}

void commitTrustTransition(AccountSecurityResult& result, AccountSecurityTransaction& transaction,
                           AccountTrustSnapshot record) {
    // Cleared first, so a failed commit cannot leave an earlier snapshot in a result that the
    // caller reuses.
    result.trust.reset();
    // Tested before the increment, because overflowing a signed number is undefined behaviour.
    if (record.revision == std::numeric_limits<std::int64_t>::max()) {
        result.status = SecurityStatus::exhausted;
        result.reason = "trust revision exhausted";
        return;
    }
    ++record.revision;
    const SecurityStatus saved = transaction.saveTrust(record);
    if (saved != SecurityStatus::ok) {
        result.status = saved;
        result.reason = "trust write failed";
        return;
    }
    result.status = SecurityStatus::ok;
    result.reason = "trust transition committed by caller";
    result.trust = std::move(record);
}

bool isConsistentTrustSnapshot(const AccountTrustSnapshot& record) {
    // Keeps the chain dismissed, notice, baseline, high water mark in rising order, equal values
    // allowed: 3, 5, 6, 6 passes, while a notice of 7 over a baseline of 6 fails.
    if (record.noticeBaseline > record.highWater || record.notice > record.noticeBaseline ||
        record.dismissed > record.notice) {
        return false;
    }
    if (!isNonNilUuidText(record.userId) || !isCanonicalDecimalId(record.securityId) || record.revision <= 0 ||
        record.keys.size() > kTrustMaxActiveKeys) {
        return false;
    }
    if (record.keys.empty()) return record.revoked && record.highWater == 0 && !record.pendingKey;

    std::unordered_set<std::int32_t> generations;
    std::int32_t largest = 0;
    for (const AccountSecurityKey& key : record.keys) {
        // The state is tested as a range, so it depends on the order of the enumerators from
        // accepted to revoked.
        if (!policyKeyHasShape(key) || key.state < AccountKeyState::accepted || key.state > AccountKeyState::revoked) {
            return false;
        }
        // A second key with the same generation fails the insert. keyIndex would otherwise return
        // whichever comes first.
        if (!generations.insert(key.generation).second) return false;
        largest = std::max(largest, key.generation);
    }
    if (static_cast<std::uint32_t>(largest) != record.highWater) return false;
    if (record.pendingKey) {
        const AccountSecurityKey& pending = *record.pendingKey;
        // A pending generation at or below the mark would be one that acceptance refuses as a
        // rollback.
        if (!policyKeyHasShape(pending) || static_cast<std::uint32_t>(pending.generation) <= record.highWater ||
            pending.state != AccountKeyState::accepted) {
            return false;
        }
    }
    return true;
}

}  // namespace vesk::runtime
