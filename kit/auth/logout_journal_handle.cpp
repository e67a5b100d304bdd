/*
 * Drives the runtime's logout journal through its C entries and turns their answers into optional
 * failures and a state kept in the handle. Opening or resuming fills a heap-allocated handle and
 * hands it out only when both the status and the transcript pass. Each later operation frames a
 * request, makes its call, wipes the receipt secret in the result and lets accept decide whether
 * the state moves. An engaged optional failure means that the operation failed. The effect
 * callback given to advance compares its texts with a context on the caller's stack before it runs
 * an effect.
 */
#include "kit/auth/logout_journal_handle.h"

#include "kit/http/value_checks.h"
#include "kit/numbers.h"
#include "kit/runtime/platform_binding.h"
#include "kit/runtime/runtime_call_frame.h"
#include "kit/runtime/runtime_text.h"
#include "kit/wipe_bytes.h"
#include "windows/host_callback_answer.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vesk::kit {
namespace {

using namespace runtime_call;
using windows_platform::HostCallbackAnswer;

constexpr std::uint32_t kJournalVersion = 1;
constexpr int kLowestHttpStatus = 100;
constexpr int kHttpStatusEnd = 600;
constexpr qsizetype kMaxLogoutAnswerBytes = 512;

// The numbers the header uses for these states are admitted 1, committed 5, clearing 6, cleared 7,
// replacement pending 8 and replaced 9. A status of 5 therefore passes an open but fails a resume.
constexpr std::uint32_t kOpenAccepted[] = {VESK_LOGOUT_STATUS_ADMITTED,  VESK_LOGOUT_STATUS_COMMITTED,
                                           VESK_LOGOUT_STATUS_CLEARING,  VESK_LOGOUT_STATUS_CLEARED,
                                           VESK_LOGOUT_STATUS_REPLACEMENT_PENDING, VESK_LOGOUT_STATUS_REPLACED};
constexpr std::uint32_t kResumeAccepted[] = {VESK_LOGOUT_STATUS_CLEARING, VESK_LOGOUT_STATUS_CLEARED,
                                             VESK_LOGOUT_STATUS_REPLACEMENT_PENDING};

template <std::size_t N>
bool isAmong(std::uint32_t status, const std::uint32_t (&accepted)[N]) {
    return std::find(std::begin(accepted), std::end(accepted), status) != std::end(accepted);
}

std::int32_t hostAnswer(HostCallbackAnswer answer) { return numberOf(answer); }

// A null text never matches. A text of length zero matches an empty expectation whatever its data
// pointer is, and comparing the lengths first keeps memcmp inside the expected bytes.
bool sameText(const VeskRuntimeText* text, const QByteArray& expected) {
    if (text == nullptr) return false;
    if (text->length != static_cast<std::uint64_t>(expected.size())) return false;
    if (text->length == 0) return true;
    return text->data != nullptr && std::memcmp(text->data, expected.constData(), expected.size()) == 0;
}

}  // namespace

LogoutJournalHandle::LogoutJournalHandle(PlatformBinding& binding, const LogoutJournalEntries& entries)
    : binding_(&binding), entries_(entries), host_(binding.fillLogoutHostCallbacks()) {}

// The journal pointer is still null when an entry produced no object, so there may be nothing to
// close. A failure of the close is dropped because a destructor cannot report it.
LogoutJournalHandle::~LogoutJournalHandle() {
    if (journal_ != nullptr) (void)entries_.close(&journal_);
    wipeBytes(receiptSecret_);
}

LogoutTranscript LogoutJournalHandle::transcript() const {
    LogoutTranscript copy;
    copy.logoutId = logoutId_;
    copy.userId = userId_;
    copy.deviceId = deviceId_;
    // Copying a QByteArray plainly would share its buffer; building it from pointer and size gives
    // the transcript bytes of its own, so wiping one holder leaves the other's secret intact.
    copy.receiptSecret = QByteArray(receiptSecret_.constData(), receiptSecret_.size());
    return copy;
}

// A listed status counts only when the call itself reports that it ran. The state is written on
// the success path alone, so after a failure the handle still describes the last accepted status.
std::optional<RuntimeFailure> LogoutJournalHandle::accept(std::uint32_t returned,
                                                          const VeskRuntimeResumeLogoutResultV1& result,
                                                          std::initializer_list<std::uint32_t> accepted) {
    if (returned != VESK_RUNTIME_RETURN_RAN ||
        std::find(accepted.begin(), accepted.end(), result.status) == accepted.end()) {
        return refused(result.status);
    }
    state_ = result.status;
    return std::nullopt;
}

// Status 599 with 512 body bytes reaches the journal; status 600 or 513 bytes is turned away
// before any call, leaving both the journal and the state as they were.
std::optional<RuntimeFailure> LogoutJournalHandle::recordResponse(int httpStatus, const QByteArray& body) {
    if (httpStatus < kLowestHttpStatus || httpStatus >= kHttpStatusEnd || body.size() > kMaxLogoutAnswerBytes) {
        return invalidInput();
    }
    auto request = framed<VeskLogoutJournalUpdateIfRequestV1>(kJournalVersion);
    request.statusCode = static_cast<std::uint32_t>(httpStatus);
    // The view points into the caller's body, which must stay unchanged until updateIf returns; an
    // empty body is passed as a null text of length zero.
    request.body = body.isEmpty() ? VeskRuntimeText{nullptr, 0} : runtimeTextView(body);
    auto result = framed<VeskRuntimeResumeLogoutResultV1>(kJournalVersion);
    const std::uint32_t returned = entries_.updateIf(journal_, &request, &result);
    // Wiping comes before the status is judged, so that a refused answer does not leave the secret
    // on the stack either.
    wipeField(result.receiptSecret);
    return accept(returned, result,
                  {VESK_LOGOUT_STATUS_COMMITTED, VESK_LOGOUT_STATUS_CLEARING, VESK_LOGOUT_STATUS_CLEARED});
}

std::optional<RuntimeFailure> LogoutJournalHandle::callWithIds(decltype(LogoutJournalEntries::update) entry,
                                                               std::initializer_list<std::uint32_t> accepted) {
    // The request holds only views, so these converted ids need names that keep their bytes alive
    // across the call.
    const QByteArray logoutId = logoutId_.toLatin1();
    const QByteArray userId = userId_.toLatin1();
    auto request = framed<VeskLogoutJournalUpdateRequestV1>(kJournalVersion);
    request.logoutId = runtimeTextView(logoutId);
    request.userId = runtimeTextView(userId);
    auto result = framed<VeskRuntimeResumeLogoutResultV1>(kJournalVersion);
    const std::uint32_t returned = entry(journal_, &request, &result);
    wipeField(result.receiptSecret);
    return accept(returned, result, accepted);
}

std::optional<RuntimeFailure> LogoutJournalHandle::update() {
    return callWithIds(entries_.update, {VESK_LOGOUT_STATUS_CLEARING, VESK_LOGOUT_STATUS_CLEARED});
}

std::optional<RuntimeFailure> LogoutJournalHandle::replace() {
    return callWithIds(entries_.replace, {VESK_LOGOUT_STATUS_REPLACEMENT_PENDING});
}

// The context and the effect are borrowed for this one call: the address in userData is dead once
// advance returns, so the callback may run only before that.
std::optional<RuntimeFailure> LogoutJournalHandle::advance(const LogoutEffectFunction& effect) {
    LogoutEffectContext context;
    context.effect = &effect;
    context.profile = binding_->profile();
    context.userId = userId_.toLatin1();
    // Reading a transcript turns the nil UUID into an empty device id. The nil text is restored
    // here because the callback compares bytes, and an empty text would not match 36 characters.
    context.deviceId = deviceId_.isEmpty() ? QByteArray(kNilUuid) : deviceId_.toLatin1();
    auto request = framed<VeskLogoutJournalAdvanceRequestV1>(kJournalVersion);
    request.userData = reinterpret_cast<std::uint64_t>(&context);
    request.effect = &dispatchLogoutEffect;
    auto result = framed<VeskRuntimeResumeLogoutResultV1>(kJournalVersion);
    const std::uint32_t returned = entries_.advance(journal_, &request, &result);
    wipeField(result.receiptSecret);
    return accept(returned, result, {VESK_LOGOUT_STATUS_CLEARED});
}

bool LogoutJournalHandle::finishLocalDestruction(const AuthenticationEnvironment& environment,
                                                 PlatformBinding& binding) {
    // An update that succeeds changes the state the next test reads: from 8 to 6 the destruction
    // still runs, from 8 to 7 the answer is already true.
    if (state_ == VESK_LOGOUT_STATUS_REPLACEMENT_PENDING && update()) return false;
    if (state_ != VESK_LOGOUT_STATUS_CLEARING) return true;
    const LogoutEffectFunction effects = destructionEffects(environment, binding, userId_, QString());
    return !advance(effects);
}

RuntimeResult<std::unique_ptr<LogoutJournalHandle>> openJournalHandle(PlatformBinding& binding, bool resume,
                                                                       const LogoutJournalEntries& entries) {
    using Result = RuntimeResult<std::unique_ptr<LogoutJournalHandle>>;
    // The journal receives the address of the host table inside the handle, so the handle is
    // placed on the heap first; moving the unique_ptr later does not move the table.
    std::unique_ptr<LogoutJournalHandle> handle(new LogoutJournalHandle(binding, entries));
    auto result = framed<VeskRuntimeResumeLogoutResultV1>(kJournalVersion);
    std::uint32_t returned = 0;
    if (resume) {
        const VeskRuntimeText profile = runtimeTextView(binding.profile());
        returned = entries.resume(&handle->host_, &profile, &handle->journal_, &result);
    } else {
        returned = entries.open(&handle->host_, &handle->journal_, &result);
    }
    handle->state_ = result.status;
    const bool accepted = resume ? isAmong(result.status, kResumeAccepted) : isAmong(result.status, kOpenAccepted);
    // On each failure from here on, the handle goes out of scope and its destructor closes
    // whatever journal object the entry left behind.
    if (returned != VESK_RUNTIME_RETURN_RAN || handle->journal_ == nullptr || !accepted) {
        wipeField(result.receiptSecret);
        return Result::failed(refused(result.status));
    }
    std::optional<LogoutTranscript> transcript = readLogoutTranscript(result);
    wipeField(result.receiptSecret);
    // A profile is named by its user id, so a readable transcript of a different user is refused
    // as malformed.
    if (!transcript || transcript->userId.toLatin1() != binding.profile()) {
        return Result::failed(malformedAnswer(result.status));
    }
    handle->logoutId_ = transcript->logoutId;
    handle->userId_ = transcript->userId;
    handle->deviceId_ = transcript->deviceId;
    handle->receiptSecret_ = QByteArray(transcript->receiptSecret.constData(), transcript->receiptSecret.size());
    return Result::success(std::move(handle));
}

LogoutJournalResult openLogoutJournal(PlatformBinding& binding, const LogoutJournalEntries& entries) {
    return openJournalHandle(binding, false, entries);
}

LogoutJournalResult resumeLogoutJournal(PlatformBinding& binding, const LogoutJournalEntries& entries) {
    return openJournalHandle(binding, true, entries);
}

LogoutJournalResult reopenLogoutJournal(std::unique_ptr<LogoutJournalHandle> handle) {
    if (!handle || handle->state() != VESK_LOGOUT_STATUS_ADMITTED) return LogoutJournalResult::failed(invalidInput());
    // The binding, table and ids are taken out before the reset because the accessors return
    // references into the handle. The old journal must be closed before the resume, since it holds
    // the profile's owner lock.
    PlatformBinding& binding = handle->binding();
    const LogoutJournalEntries entries = handle->entries();
    const QString userId = handle->userId();
    const QString deviceId = handle->deviceId();
    handle.reset();
    LogoutJournalResult resumed = resumeLogoutJournal(binding, entries);
    if (!resumed.value) return resumed;
    LogoutJournalHandle& fresh = **resumed.value;
    // The resume may find another intent under the same profile, hence the comparison with the old
    // ids. On a mismatch the fresh handle is closed as resumed leaves scope.
    if (fresh.state() != VESK_LOGOUT_STATUS_CLEARING || fresh.userId() != userId || fresh.deviceId() != deviceId) {
        return LogoutJournalResult::failed(refused(fresh.state()));
    }
    return resumed;
}

std::int32_t dispatchLogoutEffect(std::uint64_t context, std::uint32_t effect, const VeskRuntimeText* profile,
                                  const VeskRuntimeText* userId, const VeskRuntimeText* deviceId) {
    const auto* const effectContext = reinterpret_cast<const LogoutEffectContext*>(context);
    if (effectContext == nullptr || effect < numberOf(LogoutEffect::None) || effect > numberOf(LogoutEffect::SignIn) ||
        !sameText(profile, effectContext->profile) || !sameText(userId, effectContext->userId) ||
        !sameText(deviceId, effectContext->deviceId)) {
        return hostAnswer(HostCallbackAnswer::invalidArgument);
    }
    // The caller is C code, which an exception must not cross, so whatever the effect throws
    // becomes a failure answer.
    try {
        if (effectContext->effect == nullptr) return hostAnswer(HostCallbackAnswer::failure);
        return static_cast<std::int32_t>((*effectContext->effect)(static_cast<LogoutEffect>(effect)));
    } catch (...) {
        return hostAnswer(HostCallbackAnswer::failure);
    }
}

}  // namespace vesk::kit
