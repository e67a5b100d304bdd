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

using Status = AccountSecurityStatus;
using Action = AccountTrustAction;
using PublicKey = std::array<std::uint8_t, kAccountPublicKeyBytes>;

constexpr std::uint8_t kUncompressedPoint = 0x04;
constexpr std::uint32_t kLastAction = static_cast<std::uint32_t>(Action::dismissNotice);

// The key a command is about: from a verified capability bundle, or as the command shows it.
struct Candidate {
    std::uint32_t generation = 0;
    PublicKey encryption{};
    PublicKey signing{};
};

AccountSecurityResult answer(Status status, std::string reason) {
    AccountSecurityResult result;
    result.status = status;
    result.reason = std::move(reason);
    return result;
}

AccountSecurityResult answer(Status status, std::string reason, AccountTrustSnapshot record) {
    AccountSecurityResult result = answer(status, std::move(reason));
    result.trust = std::move(record);
    return result;
}

bool publicKeysDiffer(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    return !std::ranges::equal(a, b);
}

bool keysDiffer(const AccountSecurityKey& key, const Candidate& w) {
    return publicKeysDiffer(key.encryptionKey.bytes(), w.encryption) ||
           publicKeysDiffer(key.signingKey.bytes(), w.signing);
}

bool isPublicPoint(const SensitiveBytes& key) {
    return key.size() == kAccountPublicKeyBytes && key.data()[0] == kUncompressedPoint;
}

bool hasKeyShape(const AccountSecurityKey& key) {
    return key.generation > 0 && isPublicPoint(key.encryptionKey) && isPublicPoint(key.signingKey);
}

// Generations that reach a stored key come from a parsed bundle and so fit 1..2147483647;
// a shown generation above that simply matches no key.
bool hasGeneration(const AccountSecurityKey& key, std::uint32_t generation) {
    return static_cast<std::uint32_t>(key.generation) == generation;
}

std::optional<std::size_t> keyIndex(const AccountTrustSnapshot& record, std::uint32_t generation) {
    for (std::size_t i = 0; i < record.keys.size(); ++i) {
        if (hasGeneration(record.keys[i], generation)) return i;
    }
    return std::nullopt;
}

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
    const auto at = std::ranges::find_if(
        record.keys, [&](const AccountSecurityKey& stored) { return stored.generation > key.generation; });
    record.keys.insert(at, std::move(key));
}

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

bool isExplicit(Action action) {
    return action == Action::accept || action == Action::confirm || action == Action::reaccept;
}

bool isServerBinding(Action action) { return action == Action::bindServer || action == Action::syncServer; }

crypto::CryptoByteSpan spanOf(std::string_view text) {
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
    if (crypto::capabilityBundleParse(spanOf(command.capabilityBundle), &bundle) != crypto::kCryptoOk) {
        return answer(Status::invalid, "invalid capability bundle");
    }
    if (std::string_view(bundle.subjectUserId) != command.subjectUserId ||
        std::string_view(bundle.subjectSecurityAccountId) != command.subjectSecurityAccountId) {
        return answer(Status::conflict, "capability subject mismatch");
    }
    {
        // A context of its own, gone before the store is read.
        const CryptoCoreHandle handle;
        if (!handle.valid()) return answer(Status::failed, "crypto context unavailable");
        const int verified = crypto::capabilityBundleVerify(handle.context(), &bundle);
        if (verified != crypto::kCryptoOk) {
            return answer(verified < crypto::kCryptoProviderFailed ? Status::rejected : Status::failed,
                          "capability proof rejected");
        }
    }
    // A parsed bundle's generation lies in 1..2147483647.
    out.generation = static_cast<std::uint32_t>(bundle.generation);
    std::ranges::copy(bundle.encryptionPublicKey, out.encryption.begin());
    std::ranges::copy(bundle.signingPublicKey, out.signing.begin());

    if (isServerBinding(command.action) && out.generation != command.generation) {
        return answer(Status::conflict, "server generation mismatch");
    }
    if (isExplicit(command.action) &&
        (out.generation != command.generation || out.encryption != command.encryptionPublicKey ||
         out.signing != command.signingPublicKey)) {
        return answer(Status::conflict, "explicit snapshot mismatch");
    }
    return std::nullopt;
}

// Step 4: the own account. Answers a refusal, or nothing with `out` filled in.
std::optional<AccountSecurityResult> readBootstrap(AccountSecurityTransaction& transaction, AccountBootstrap& out) {
    const Status loaded = transaction.loadBootstrap(out);
    if (loaded == Status::notFound) return answer(Status::refused, "bootstrap unavailable");
    if (loaded != Status::ok) return answer(loaded, "bootstrap unavailable");
    if (!isNonNilUuidText(out.userId) || !isCanonicalDecimalId(out.securityId) ||
        (out.mode != AccountBootstrapMode::registering && out.mode != AccountBootstrapMode::recovering)) {
        return answer(Status::unavailable, "bootstrap corrupt");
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
    if (action == Action::revokeAccount) {
        if (command.expectedRevision != 0) return answer(Status::conflict, "absent trust snapshot");
        record.revoked = true;
        return commit(transaction, std::move(record));
    }
    // observe carries no revision; it acts on whatever the store holds.
    if (action == Action::observe) {
        if (bootstrapMode != AccountBootstrapMode::registering) {
            return answer(Status::refused, "recovery requires explicit acceptance");
        }
    } else if (command.expectedRevision != 0 ||
               !(action == Action::accept || action == Action::confirm || isServerBinding(action))) {
        return answer(Status::conflict, "absent trust snapshot");
    }
    record.highWater = w.generation;
    record.keys.push_back(keyOf(w, action == Action::confirm ? AccountKeyState::confirmed : AccountKeyState::accepted));
    if (action == Action::bindServer) record.noticeBaseline = w.generation;
    return commit(transaction, std::move(record));
}

AccountSecurityResult decideDismissal(AccountSecurityTransaction& transaction, std::uint32_t notice,
                                      AccountTrustSnapshot record) {
    if (notice == 0 || notice != record.notice) return answer(Status::conflict, "stale notice");
    if (notice == record.dismissed) return answer(Status::ok, "notice already dismissed", std::move(record));
    const Status dismissed = transaction.dismissNotice(record.securityId, notice);
    if (dismissed != Status::ok) return answer(dismissed, "notice dismissal");
    record.dismissed = notice;
    return answer(Status::ok, "notice dismissal", std::move(record));
}

// bindServer and syncServer: the service's binding becomes an accepted key.
AccountSecurityResult decideServerBinding(AccountSecurityTransaction& transaction, Action action, const Candidate& w,
                                          std::optional<std::size_t> k, AccountTrustSnapshot record) {
    const bool bind = action == Action::bindServer;
    bool changed = false;
    if (bind) {
        if (w.generation < record.highWater) return answer(Status::conflict, "server binding rollback");
        if (w.generation != record.noticeBaseline) {
            // The person is told only when the generation replacing the last binding has other keys.
            const std::optional<std::size_t> baseline = keyIndex(record, record.noticeBaseline);
            if (baseline && keysDiffer(record.keys[*baseline], w)) record.notice = w.generation;
            record.noticeBaseline = w.generation;
            changed = true;
        }
    }
    if (!k) {
        if (record.keys.size() >= kTrustMaxActiveKeys) return answer(Status::exhausted, "accepted generation limit");
        insertKey(record, keyOf(w, AccountKeyState::accepted));
        record.highWater = std::max(record.highWater, w.generation);
    } else if (!changed && !record.revoked && record.keys[*k].state == AccountKeyState::accepted &&
               (!bind || !record.pendingKey)) {
        return answer(Status::ok, "server binding unchanged", std::move(record));
    } else {
        record.keys[*k].state = AccountKeyState::accepted;
    }
    record.revoked = false;
    if (record.pendingKey &&
        (bind || static_cast<std::uint32_t>(record.pendingKey->generation) <= record.highWater)) {
        record.pendingKey.reset();
    }
    return commit(transaction, std::move(record));
}

AccountSecurityResult decideObservation(AccountSecurityTransaction& transaction, const Candidate& w,
                                        std::optional<std::size_t> k, AccountTrustSnapshot record) {
    if (record.pendingKey && hasGeneration(*record.pendingKey, w.generation) && keysDiffer(*record.pendingKey, w)) {
        return answer(Status::conflict, "pending generation key conflict");
    }
    if (record.revoked) return answer(Status::refused, "account revoked");
    if (k) {
        const Status status = record.keys[*k].state == AccountKeyState::revoked ? Status::refused : Status::ok;
        return answer(status, "accepted snapshot observed", std::move(record));
    }
    if (w.generation <= record.highWater) return answer(Status::conflict, "unaccepted historical generation");
    if (record.pendingKey) {
        const bool same = hasGeneration(*record.pendingKey, w.generation) && !keysDiffer(*record.pendingKey, w);
        return answer(Status::refused, same ? "candidate awaits acceptance" : "pending slot occupied",
                      std::move(record));
    }
    record.pendingKey = keyOf(w, AccountKeyState::accepted);
    AccountSecurityResult result = commit(transaction, std::move(record));
    if (result.status == Status::ok) {
        result.status = Status::refused;
        result.reason = "candidate persisted pending acceptance";
    }
    return result;
}

AccountSecurityResult decideReacceptance(AccountSecurityTransaction& transaction, const Candidate& w,
                                         std::optional<std::size_t> k, AccountTrustSnapshot record) {
    if (record.revoked && record.keys.empty()) {
        record.revoked = false;
        record.highWater = w.generation;
        record.keys.push_back(keyOf(w, AccountKeyState::accepted));
        return commit(transaction, std::move(record));
    }
    if (k && (record.revoked || record.keys[*k].state == AccountKeyState::revoked)) {
        record.revoked = false;
        record.keys[*k].state = AccountKeyState::accepted;
        return commit(transaction, std::move(record));
    }
    return answer(Status::conflict, "no revoked accepted snapshot");
}

// accept and confirm: the person took the shown generation.
AccountSecurityResult decideAcceptance(AccountSecurityTransaction& transaction, Action action, const Candidate& w,
                                       std::optional<std::size_t> k, AccountTrustSnapshot record) {
    const AccountKeyState state = action == Action::confirm ? AccountKeyState::confirmed : AccountKeyState::accepted;
    if (record.revoked || (k && record.keys[*k].state == AccountKeyState::revoked)) {
        return answer(Status::refused, "explicit reaccept required");
    }
    if (k) {
        // Written even when nothing changed, so the revision still records the person's decision.
        if (action == Action::confirm) record.keys[*k].state = AccountKeyState::confirmed;
        return commit(transaction, std::move(record));
    }
    if (w.generation <= record.highWater) return answer(Status::conflict, "generation rollback");
    if (record.keys.size() >= kTrustMaxActiveKeys) return answer(Status::exhausted, "accepted generation limit");
    insertKey(record, keyOf(w, state));
    record.highWater = w.generation;
    record.pendingKey.reset();
    return commit(transaction, std::move(record));
}

// Step 8: a record exists.
AccountSecurityResult decideOnRecord(AccountSecurityTransaction& transaction, const AccountTrustCommand& command,
                                     const Candidate& w, AccountTrustSnapshot record) {
    if (!isConsistentTrustSnapshot(record)) return answer(Status::unavailable, "corrupt trust record");
    if (record.userId != command.subjectUserId || record.securityId != command.subjectSecurityAccountId) {
        return answer(Status::conflict, "account binding mismatch");
    }
    const Action action = command.action;
    // A consistent record's revision is positive, so the comparison is exact.
    if (action != Action::observe && static_cast<std::uint64_t>(record.revision) != command.expectedRevision) {
        return answer(Status::conflict, "stale trust revision");
    }
    const std::optional<std::size_t> k = keyIndex(record, w.generation);
    if (action != Action::revokeAccount && action != Action::dismissNotice && k && keysDiffer(record.keys[*k], w)) {
        return answer(Status::conflict, "accepted generation key conflict");
    }
    switch (action) {
        case Action::dismissNotice:
            return decideDismissal(transaction, command.generation, std::move(record));
        case Action::revokeAccount:
            record.revoked = true;
            for (AccountSecurityKey& key : record.keys) key.state = AccountKeyState::revoked;
            return commit(transaction, std::move(record));
        case Action::bindServer:
        case Action::syncServer:
            return decideServerBinding(transaction, action, w, k, std::move(record));
        case Action::observe:
            return decideObservation(transaction, w, k, std::move(record));
        case Action::revokeSigner:
            if (!k) return answer(Status::conflict, "signer is not accepted");
            record.keys[*k].state = AccountKeyState::revoked;
            return commit(transaction, std::move(record));
        case Action::reaccept:
            return decideReacceptance(transaction, w, k, std::move(record));
        case Action::accept:
        case Action::confirm:
            return decideAcceptance(transaction, action, w, k, std::move(record));
    }
    return answer(Status::invalid, "invalid trust action");
}

}  // namespace

AccountSecurityResult decideAccountTrust(AccountSecurityTransaction& transaction, const AccountTrustCommand& command) {
    if (!isNonNilUuidText(command.subjectUserId) || !isCanonicalDecimalId(command.subjectSecurityAccountId)) {
        return answer(Status::invalid, "invalid account identity");
    }
    if (static_cast<std::uint32_t>(command.action) > kLastAction) return answer(Status::invalid, "invalid trust action");

    Candidate w;
    if (std::optional<AccountSecurityResult> refused = readCandidate(command, w)) return std::move(*refused);

    AccountBootstrap own;
    if (std::optional<AccountSecurityResult> refused = readBootstrap(transaction, own)) return std::move(*refused);
    const bool sameUser = own.userId == command.subjectUserId;
    const bool sameSecurityId = own.securityId == command.subjectSecurityAccountId;
    if (sameUser != sameSecurityId) return answer(Status::conflict, "own account identity mismatch");
    if (sameUser) {
        // The own keys come from the own master, never from what the service shows.
        if (command.action == Action::observe) {
            return answer(Status::refused, "own capability requires local explicit authority");
        }
        if (isServerBinding(command.action)) return answer(Status::refused, "own capability requires local master");
    }

    AccountTrustSnapshot record;
    const Status loaded = transaction.loadTrust(command.subjectSecurityAccountId, record);
    if (loaded == Status::notFound) return decideWithoutRecord(transaction, command, w, own.mode);
    if (loaded != Status::ok) return answer(loaded, "trust read failed");
    return decideOnRecord(transaction, command, w, std::move(record));
}

void commitTrustTransition(AccountSecurityResult& result, AccountSecurityTransaction& transaction,
                           AccountTrustSnapshot record) {
    result.trust.reset();
    if (record.revision == std::numeric_limits<std::int64_t>::max()) {
        result.status = Status::exhausted;
        result.reason = "trust revision exhausted";
        return;
    }
    ++record.revision;
    const Status saved = transaction.saveTrust(record);
    if (saved != Status::ok) {
        result.status = saved;
        result.reason = "trust write failed";
        return;
    }
    result.status = Status::ok;
    result.reason = "trust transition committed by caller";
    result.trust = std::move(record);
}

bool isConsistentTrustSnapshot(const AccountTrustSnapshot& record) {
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
        if (!hasKeyShape(key) || key.state < AccountKeyState::accepted || key.state > AccountKeyState::revoked) {
            return false;
        }
        if (!generations.insert(key.generation).second) return false;
        largest = std::max(largest, key.generation);
    }
    if (static_cast<std::uint32_t>(largest) != record.highWater) return false;
    if (record.pendingKey) {
        const AccountSecurityKey& pending = *record.pendingKey;
        if (!hasKeyShape(pending) || static_cast<std::uint32_t>(pending.generation) <= record.highWater ||
            pending.state != AccountKeyState::accepted) {
            return false;
        }
    }
    return true;
}

}  // namespace vesk::runtime
