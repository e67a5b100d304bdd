/*
 * Turns the C trust requests into runtime subjects and commands, calls the account facade inside
 * the shared account frame, and copies the answer into a fixed-size C result. Both entries take
 * the same path: parse the request, stop without a facade call if parsing yields nothing,
 * otherwise give the facade's answer to the writer. The writer checks the whole snapshot before it
 * copies the first field, so a refused snapshot is never half written. No state is kept here
 * between calls.
 */
#include "handle/account_trust_entries.h"

#include "ports/account_limits.h"

#include <algorithm>

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kTrustVersion = 2;
constexpr std::uint32_t kFirstKind = VESK_RUNTIME_TRUST_OBSERVE;
constexpr std::uint32_t kLastKind = VESK_RUNTIME_TRUST_DISMISS_NOTICE;

// A kind becomes an action by subtracting kFirstKind, so kinds 1 to 9 map to actions 0 to 8. Only
// the two ends are compared here: reordering the middle of either list still compiles but changes
// what a kind means.
static_assert(kLastKind - kFirstKind == numberOf(AccountTrustAction::dismissNotice));
static_assert(VESK_RUNTIME_ACCOUNT_TRUST_KEYS_MAX == kTrustMaxActiveKeys);
static_assert(VESK_RUNTIME_ACCOUNT_PUBLIC_KEY_LENGTH == kAccountPublicKeyBytes);

using TrustRequest = VeskRuntimeAccountTrustRequestV2;
using TrustResult = VeskRuntimeAccountTrustResultV2;

constexpr auto kTrustFrame = commonAccountFrame<TrustRequest, TrustResult, kTrustVersion, kTrustVersion>();

// The C key arrays have no length field, so both keys must have exactly the fixed size. A key that
// passes also has a nonzero generation and state, which sets it apart from a zeroed slot.
bool keyFits(const AccountSecurityKey& key) {
    return key.generation > 0 && numberOf(key.state) > 0 && key.encryptionKey.size() == kAccountPublicKeyBytes &&
           key.signingKey.size() == kAccountPublicKeyBytes;
}

// Call it only with a key keyFits accepted; the casts and the fixed copies do no checking of their
// own.
void writeTrustKey(const AccountSecurityKey& key, VeskRuntimeAccountTrustKeyV2& out) {
    out.generation = static_cast<std::uint32_t>(key.generation);
    out.state = static_cast<std::uint32_t>(numberOf(key.state));
    copyFixedBytes(key.encryptionKey.bytes(), out.encryptionKey);
    copyFixedBytes(key.signingKey.bytes(), out.signingKey);
}

}  // namespace

std::optional<AccountTrustSubject> trustSubjectOf(const TrustRequest& request) {
    AccountTrustSubject subject;
    if (!copyBoundedView(request.userId, VESK_RUNTIME_ACCOUNT_ID_MAX, subject.userId) ||
        !copyBoundedView(request.securityAccountId, VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX, subject.securityAccountId)) {
        return std::nullopt;
    }
    return subject;
}

std::optional<AccountTrustCommand> trustCommandOf(const TrustRequest& request) {
    // The range check must come before the subtraction below: kind 0 minus 1 would wrap to
    // 4294967295 as an unsigned number.
    if (request.kind < kFirstKind || request.kind > kLastKind) return std::nullopt;
    std::optional<AccountTrustSubject> subject = trustSubjectOf(request);
    AccountTrustCommand command;
    if (!subject || !copyBoundedView(request.capabilityBundle, VESK_RUNTIME_ACCOUNT_BUNDLE_MAX, command.capabilityBundle)) {
        return std::nullopt;
    }
    command.action = static_cast<AccountTrustAction>(request.kind - kFirstKind);
    command.subjectUserId = std::move(subject->userId);
    command.subjectSecurityAccountId = std::move(subject->securityAccountId);
    command.generation = request.keyGeneration;
    command.expectedRevision = request.expectedRevision;
    std::copy(std::begin(request.encryptionKey), std::end(request.encryptionKey), command.encryptionPublicKey.begin());
    std::copy(std::begin(request.signingKey), std::end(request.signingKey), command.signingPublicKey.begin());
    return command;
}

AccountWork writeTrustResult(const AccountSecurityResult& answer, TrustResult& result) {
    // The status is set before the snapshot is looked at, because an answer without a snapshot is
    // complete with its status alone.
    result.status = toAbiAccountStatus(answer.status);
    if (!answer.trust) return AccountWork::written;
    const AccountTrustSnapshot& snapshot = *answer.trust;
    // The user id must fill its field exactly, while the security id may be shorter. 64 keys pass
    // and 65 refuse the whole answer; the pending key is not counted among them. A negative
    // revision is refused because the result holds it unsigned.
    const bool fits = snapshot.userId.size() == VESK_RUNTIME_ACCOUNT_ID_MAX &&
                      snapshot.securityId.size() <= VESK_RUNTIME_ACCOUNT_SECURITY_ID_MAX && snapshot.revision >= 0 &&
                      snapshot.keys.size() <= VESK_RUNTIME_ACCOUNT_TRUST_KEYS_MAX &&
                      std::ranges::all_of(snapshot.keys, keyFits) &&
                      (!snapshot.pendingKey || keyFits(*snapshot.pendingKey));
    if (!fits) return AccountWork::doesNotFit;
    copyFixedText(snapshot.userId, result.userId);
    copyFixedText(snapshot.securityId, result.securityAccountId);
    result.revision = static_cast<std::uint64_t>(snapshot.revision);
    result.highWater = snapshot.highWater;
    result.revoked = snapshot.revoked ? 1 : 0;
    result.notice = snapshot.notice;
    result.dismissed = snapshot.dismissed;
    for (std::size_t index = 0; index < snapshot.keys.size(); ++index) {
        writeTrustKey(snapshot.keys[index], result.keys[index]);
    }
    result.keyCount = static_cast<std::uint32_t>(snapshot.keys.size());
    if (snapshot.pendingKey) {
        writeTrustKey(*snapshot.pendingKey, result.pendingKey);
        result.hasPendingKey = 1;
    }
    // Set only after the full copy, so a reader can tell a snapshot from an answer that carries
    // just a status.
    result.hasSnapshot = 1;
    return AccountWork::written;
}

}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_account_trust_read_v2(VeskRuntimeHandle* handle,
                                                                   const TrustRequest* request, TrustResult* result) {
    return runAccountEntry(handle, request, result, kTrustFrame,
                           [](MobileAccountRuntimeFacade& facade, const TrustRequest& in, TrustResult& out) {
                               const std::optional<AccountTrustSubject> subject = trustSubjectOf(in);
                               // No status is written for an unreadable request, so the result
                               // keeps what the frame put there.
                               if (!subject) return AccountWork::written;
                               return writeTrustResult(
                                   facade.readTrust(subject->userId, subject->securityAccountId, in.generation), out);
                           });
}

extern "C" std::uint32_t vesk_runtime_handle_account_trust_command_v2(VeskRuntimeHandle* handle,
                                                                      const TrustRequest* request,
                                                                      TrustResult* result) {
    return runAccountEntry(handle, request, result, kTrustFrame,
                           [](MobileAccountRuntimeFacade& facade, const TrustRequest& in, TrustResult& out) {
                               const std::optional<AccountTrustCommand> command = trustCommandOf(in);
                               if (!command) return AccountWork::written;
                               // Two generations travel separately: in.generation goes to the
                               // facade as an argument, while the request's keyGeneration is
                               // already inside the command.
                               return writeTrustResult(facade.trust(*command, in.generation), out);
                           });
}
