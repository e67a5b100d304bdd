// LogoutJournalHandle: the client's owning handle of one profile's logout journal object, and the
// open, resume and reopen that hand one out.
//
// Contract:
// - A handle exists only after an open or resume whose status was accepted and whose transcript
//   reads (lower-case UUIDs, a logout id other than nil) and names the binding's profile; it then
//   holds that transcript and the intent's state (1, 5, 6, 7, 8 or 9 after opening; 6, 7 or 8
//   after resuming). Anything else is failure kind 8 with the status (5 for a transcript that does
//   not read or belongs to another profile), and the journal object is closed at once.
// - Every operation checks its arguments first, makes at most one journal call, and accepts only
//   the statuses it lists: an accepted status becomes the state; a non-zero return or another
//   status is failure kind 8 with that status as code, and the state stays.
// - Destroying the handle closes the journal object (releasing the profile's owner lock) and
//   overwrites the receipt secret. Moved as a unique_ptr, never copied; the host table the
//   journal was opened with lives inside the handle.
// - The binding (not owned) outlives the handle. Session thread only; the logout operation lock
//   is the callers' to take.
#pragma once

#include "kit/auth/authentication_environment.h"
#include "kit/auth/destruction_effects.h"
#include "kit/auth/logout_journal_entries.h"
#include "kit/auth/logout_transcript.h"
#include "kit/runtime/runtime_result.h"

#include <vesk/runtime.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>

namespace vesk::kit {

class PlatformBinding;

class LogoutJournalHandle {
public:
    ~LogoutJournalHandle();
    LogoutJournalHandle(const LogoutJournalHandle&) = delete;
    LogoutJournalHandle& operator=(const LogoutJournalHandle&) = delete;

    PlatformBinding& binding() const noexcept { return *binding_; }
    const LogoutJournalEntries& entries() const noexcept { return entries_; }
    std::uint32_t state() const noexcept { return state_; }
    // The intent's transcript (a copy; its secret is wiped when the copy goes).
    LogoutTranscript transcript() const;
    const QString& logoutId() const noexcept { return logoutId_; }
    const QString& userId() const noexcept { return userId_; }
    const QString& deviceId() const noexcept { return deviceId_; }

    // Hands the service's answer to the journal: status 100..599 and at most 512 body bytes, else
    // failure kind 0 without a call; accepted statuses 5, 6 and 7.
    std::optional<RuntimeFailure> recordResponse(int httpStatus, const QByteArray& body);
    // Replacement pending to clearing: accepted statuses 6 and 7.
    std::optional<RuntimeFailure> update();
    // Cleared to replacement pending: accepted status 8.
    std::optional<RuntimeFailure> replace();
    // Runs the local destruction through `effect` (see dispatchLogoutEffect): accepted status 7.
    std::optional<RuntimeFailure> advance(const LogoutEffectFunction& effect);
    // State 8: update first (false when it fails); then state 6: advance with the destruction
    // effects of the binding for the user id and any device; any other state: true.
    bool finishLocalDestruction(const AuthenticationEnvironment& environment, PlatformBinding& binding);

private:
    friend RuntimeResult<std::unique_ptr<LogoutJournalHandle>> openJournalHandle(PlatformBinding&, bool,
                                                                                  const LogoutJournalEntries&);
    LogoutJournalHandle(PlatformBinding& binding, const LogoutJournalEntries& entries);

    // One update or replace call with the handle's logout and user ids.
    std::optional<RuntimeFailure> callWithIds(decltype(LogoutJournalEntries::update) entry,
                                              std::initializer_list<std::uint32_t> accepted);
    std::optional<RuntimeFailure> accept(std::uint32_t returned, const VeskRuntimeResumeLogoutResultV1& result,
                                         std::initializer_list<std::uint32_t> accepted);

    PlatformBinding* binding_;
    LogoutJournalEntries entries_;
    VeskRuntimeLogoutHostV1 host_{};
    VeskLogoutJournal* journal_ = nullptr;
    QString logoutId_;
    QString userId_;
    QString deviceId_;
    QByteArray receiptSecret_;
    std::uint32_t state_ = 0;
};

using LogoutJournalResult = RuntimeResult<std::unique_ptr<LogoutJournalHandle>>;

// Opens the journal of the binding's profile (vesk_logout_journal_open); accepted states 1, 5, 6,
// 7, 8 and 9.
LogoutJournalResult openLogoutJournal(PlatformBinding& binding, const LogoutJournalEntries& entries = {});
// Starts or resumes the profile's logout (vesk_runtime_handle_resume_logout_v1); accepted states
// 6, 7 and 8.
LogoutJournalResult resumeLogoutJournal(PlatformBinding& binding, const LogoutJournalEntries& entries = {});
// After the service refused the transcript: `handle` must be present and in state 1 (else it is
// closed and the answer is failure kind 0); it is closed and the journal resumed on the same
// binding. The new handle is kept only in state 6 with the same user and device ids; otherwise it
// is closed and the answer is failure kind 8 with its state.
LogoutJournalResult reopenLogoutJournal(std::unique_ptr<LogoutJournalHandle> handle);

// The journal's effect callback. `context` is the address of a LogoutEffectContext. Answers 7 for
// a null context, an effect outside 1..4, or a text that is null or differs from the context's in
// length or bytes; otherwise the effect function's answer, 6 when it throws (or is empty).
struct LogoutEffectContext {
    const LogoutEffectFunction* effect = nullptr;
    QByteArray profile;
    QByteArray userId;
    QByteArray deviceId;  // the nil UUID text when no device was bound
};
std::int32_t dispatchLogoutEffect(std::uint64_t context, std::uint32_t effect, const VeskRuntimeText* profile,
                                  const VeskRuntimeText* userId, const VeskRuntimeText* deviceId);

}  // namespace vesk::kit
