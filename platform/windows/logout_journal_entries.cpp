// The logout journal's C entries (declared in the runtime's C header). They take no runtime handle:
// open and resume find the logout folder through the host, take the profile's owner lock and hand
// out a VeskLogoutJournal that holds it until close; every entry on a journal opens the database
// anew (open-existing) and closes it before returning, so the journal keeps no intent state of its
// own. Argument checks come first, in argument order, and leave the result untouched; after them
// the result is cleared but for size and version, and everything is a status. No exception leaves
// an entry: it becomes status 0 (code 6 for prepare). When locating fails after the owner lock was
// taken, the lock is released before the entry returns.
#include <vesk/runtime.h>

#include "windows/logout_journal.h"
#include "windows/logout_limits.h"
#include "windows/profile_owner_lock.h"

#include "core/enum_number.h"
#include "handle/c_views.h"
#include "handle/host_value.h"
#include "handle/struct_frame.h"
#include "posix/paths.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// databasePath and profile are fixed at hand-out, so each later entry works on the same row
// without asking the host again. The caller owns the object and gives it back through
// vesk_logout_journal_close, where destroying `owner` ends the claim.
struct VeskLogoutJournal {
    std::unique_ptr<vesk::windows_platform::ProfileOwnerLock> owner;
    std::string databasePath;
    std::string profile;
};

namespace vesk::windows_platform {

namespace {

using runtime::EntryReturn;
using runtime::FramedStruct;
using runtime::numberOf;
using State = LogoutIntentState;

constexpr std::uint32_t kVersion = 1;

// Shares the result's status field with the intent states: a status is either one of these or a
// state number written through logoutStateToAbiStatus. Success is therefore reported as a state
// and has no value here.
enum class ResultStatus : std::uint32_t {
    failed = VESK_LOGOUT_STATUS_FAILED,
    invalid = VESK_LOGOUT_STATUS_INVALID,
    noIntent = VESK_LOGOUT_STATUS_NO_INTENT,
    ownerBusy = VESK_LOGOUT_STATUS_OWNER_BUSY,
};

// Kept apart from ResultStatus because a found row reports its intent state in a field of its own,
// so `status` only tells how the lookup went.
enum class NextStatus : std::uint32_t {
    failed = VESK_LOGOUT_NEXT_FAILED,
    found = VESK_LOGOUT_NEXT_FOUND,
    invalid = VESK_LOGOUT_NEXT_INVALID,
    end = VESK_LOGOUT_NEXT_END,
};

// Returned directly by vesk_logout_journal_prepare, which has no result struct. The other entries
// return an EntryReturn and put the outcome into the result.
enum class PrepareAnswer : std::uint32_t {
    done = VESK_LOGOUT_PREPARE_DONE,
    failed = VESK_LOGOUT_PREPARE_FAILED,
    invalid = VESK_LOGOUT_PREPARE_INVALID,
};

// Exactly 1 counts as done. Zero, negative numbers and other positive numbers stop the advance.
enum class EffectAnswer : std::int32_t { done = 1 };
// The order is part of the logout: index 0 runs before clearing is recorded, indexes 1 to 3 after
// it. vesk_logout_journal_advance addresses the effects by these indexes, so moving an entry
// changes what has happened when a state is written.
constexpr std::uint32_t kEffects[] = {VESK_LOGOUT_EFFECT_FIRST, VESK_LOGOUT_EFFECT_SECOND, VESK_LOGOUT_EFFECT_THIRD,
                                      VESK_LOGOUT_EFFECT_FOURTH};

// The C status of an intent's state: the states map to themselves, anything else to 0.
std::uint32_t logoutStateToAbiStatus(State state) {
    return isLogoutState(state) ? numberOf(state) : numberOf(ResultStatus::failed);
}

// Header check plus the struct's own reserved words.
template <FramedStruct Struct>
EntryReturn checkFramed(const Struct* framed, bool innerZero = true) {
    // A header error wins over a nonzero reserved word, so a caller with the wrong size or version
    // hears about that first.
    const EntryReturn checked = runtime::checkStructHeader(framed, kVersion);
    if (checked != EntryReturn::ran) {
        return checked;
    }
    return innerZero ? EntryReturn::ran : EntryReturn::reservedNotZero;
}

// Same order as checkFramed, but reserved2 is read here and not by the caller: it may be touched
// only once the header check has accepted the pointer and the size.
template <FramedStruct Struct>
EntryReturn checkResult(const Struct* result) {
    const EntryReturn checked = runtime::checkStructHeader(result, kVersion);
    if (checked != EntryReturn::ran) {
        return checked;
    }
    return result->reserved2 == 0 ? EntryReturn::ran : EntryReturn::reservedNotZero;
}

// The checks of the entries on a journal: the journal, the request (with its own reserved words
// zero when `innerZero`), the result.
template <FramedStruct Request>
EntryReturn checkJournalEntry(const VeskLogoutJournal* journal, const Request* request,
                              const VeskRuntimeResumeLogoutResultV1* result, bool innerZero = true) {
    // Checked first to keep the argument order: a null journal together with a bad request answers
    // nullPointer, whatever is wrong with the request.
    if (journal == nullptr) {
        return EntryReturn::nullPointer;
    }
    const EntryReturn checked = checkFramed(request, innerZero);
    return checked == EntryReturn::ran ? checkResult(result) : checked;
}

void setStatus(VeskRuntimeResumeLogoutResultV1& result, ResultStatus status) {
    result.status = numberOf(status);
}

// Runs an entry's body with the result header written; an exception leaves `failure`.
template <FramedStruct Result, typename Body>
std::uint32_t runBody(Result& result, std::uint32_t failure, Body&& body) noexcept {
    // Clearing the result sets the status to 0, which is failed, so a body may return without
    // writing one. The return value `ran` says only that the arguments were accepted; callers have
    // to read the status for the outcome.
    runtime::writeResultHeader(result, kVersion);
    try {
        body();
    } catch (...) {
        // Replaces a provisional status the body may have set. Without it, an exception thrown
        // while the status stood at invalid would be reported as a bad argument.
        result.status = failure;
    }
    return numberOf(EntryReturn::ran);
}

// Host profile names: 1 to 1024 bytes of a-z 0-9 - . _, not "." or "..".
std::optional<std::string_view> hostProfileName(const VeskRuntimeText& view) {
    // The view still points at the host's bytes; resolveLogoutLocation copies them into the
    // Location. "." and ".." consist of allowed characters, so they need their own test: as path
    // components they would name the folder itself or its parent.
    const std::optional<std::string_view> name = runtime::readTextView(view, 1, kMaximumHostProfileBytes);
    if (!name || *name == "." || *name == "..") {
        return std::nullopt;
    }
    // Capitals are refused, so "work-1" passes and "Work-1" does not. This also keeps two names
    // that differ only in letter case, which the journal treats as a failure, from arising through
    // these entries.
    const bool allowed = std::all_of(name->begin(), name->end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
    return allowed ? name : std::nullopt;
}

// Holds the owner lock between the claim and the hand-out. As long as handOut has not moved
// claim.owner away, any early return of an entry destroys the Location and with it the lock.
struct Location {
    ProfileOwnerClaim claim;
    std::string directory;
    std::string profile;
};

// Finds the logout folder through the host and claims the profile's owner lock; writes the
// status as it goes and answers nothing when it stopped before a claim.
std::optional<Location> resolveLogoutLocation(const VeskRuntimeLogoutHostV1& host,
                                              VeskRuntimeResumeLogoutResultV1& result) {
    // The status is set ahead of each group of steps, so a plain return reports the right cause:
    // invalid for missing callbacks or a bad name, failed for the host calls and the lock. It
    // still reads failed when a Location is returned, and the caller must replace it.
    setStatus(result, ResultStatus::invalid);
    if (host.logoutDirectory == nullptr || host.protect == nullptr) {
        return std::nullopt;
    }
    const std::optional<std::string_view> profile = hostProfileName(host.profile);
    if (!profile) {
        return std::nullopt;
    }
    setStatus(result, ResultStatus::failed);
    runtime::HostTextValue directory =
        runtime::readHostText(host.logoutDirectory, host.userData, host.profile, kMaximumLogoutDirectoryBytes);
    // The folder's last component must be kLogoutFolderName, so a host that answers some other
    // folder is turned away before anything is locked. Prepare is asked before the claim and apply
    // after it; LogoutLayout::claimProfileOwner, for instance, accepts a missing lock file at
    // prepare.
    if (directory.status != runtime::HostValueStatus::read || posix::lastComponent(directory.text) != kLogoutFolderName ||
        host.protect(host.userData, &host.profile, VESK_RUNTIME_PROTECT_PREPARE) != VESK_RUNTIME_HOST_SUCCESS) {
        return std::nullopt;
    }
    // The braces matter: initializers in a braced list are evaluated from left to right, so
    // lockProfileOwner reads directory.text before the next initializer moves it away. Turned into
    // a call with parentheses, that order would no longer be guaranteed.
    Location location{lockProfileOwner(directory.text, *profile, 0), std::move(directory.text), std::string(*profile)};
    // A claim without an owner, such as a busy one, skips apply and is still returned, because the
    // caller needs its status to tell ownerBusy from failed.
    if (location.claim.owner &&
        host.protect(host.userData, &host.profile, VESK_RUNTIME_PROTECT_APPLY) != VESK_RUNTIME_HOST_SUCCESS) {
        return std::nullopt;  // the claim goes away with its lock
    }
    return location;
}

void copyId(char (&field)[VESK_LOGOUT_ID_LENGTH], const std::string& id) {
    // Copies at most the field's size and adds no terminator. The result was cleared beforehand,
    // so a shorter id is followed by zero bytes and an empty one leaves the field all zero.
    std::memcpy(field, id.data(), std::min(id.size(), sizeof field));
}

// Hands out the journal of a claimed profile and fills the result with its intent.
void handOut(Location& location, const LogoutIntent& intent, VeskLogoutJournal** out,
             VeskRuntimeResumeLogoutResultV1& result) {
    // The steps that can throw come before the result is filled, and `*out` is written last. If
    // one throws, the unique_ptr or the Location still owns the lock and gives it up, and the
    // caller's pointer stays null.
    auto journal = std::make_unique<VeskLogoutJournal>();
    journal->owner = std::move(location.claim.owner);
    journal->databasePath = posix::joinPath(location.directory, kJournalFileName);
    journal->profile = std::move(location.profile);
    copyId(result.logoutId, intent.logoutId);
    copyId(result.userId, intent.userId);
    copyId(result.deviceId, intent.deviceId);
    // Within these entries only the hand-out delivers the ids and the receipt secret. Update,
    // replace, update_if and advance answer a status alone, so the caller has to keep these values
    // from here.
    std::memcpy(result.receiptSecret, intent.receiptSecret.data(), sizeof result.receiptSecret);
    result.status = logoutStateToAbiStatus(intent.state);
    *out = journal.release();
}

// Opens an existing file only, so a journal that has disappeared is reported as a failure and not
// quietly replaced by an empty one.
std::unique_ptr<LogoutJournalDatabase> openJournalDatabase(const VeskLogoutJournal& journal) {
    return openLogoutDatabase(journal.databasePath, LogoutDatabaseMode::openExisting);
}

// The three answers every changing entry maps alike: refused and invalid become status 2.
bool isRefusal(State state) {
    // State 4, a journal failure, is deliberately not covered: it leaves the status at failed, so
    // a broken journal is not reported as a wrong request.
    return state == State::refused || state == State::invalidArgument;
}

// update and replace: `operation` on the journal's profile, `accepted` the states that become the
// status.
template <typename Operation>
std::uint32_t runIdEntry(VeskLogoutJournal* journal, const VeskLogoutJournalUpdateRequestV1* request,
                         VeskRuntimeResumeLogoutResultV1* result, std::initializer_list<State> accepted,
                         Operation operation) noexcept {
    const EntryReturn checked = checkJournalEntry(journal, request, result);
    if (checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    return runBody(*result, numberOf(ResultStatus::failed), [&] {
        setStatus(*result, ResultStatus::invalid);
        // The length window is loose, from 1 byte up to kUuidTextLength. The operation checks its
        // arguments itself, and its invalidArgument ends as invalid too, so both ways look the
        // same to the caller.
        const auto logoutId = runtime::readTextView(request->logoutId, 1, kUuidTextLength);
        const auto userId = runtime::readTextView(request->userId, 1, kUuidTextLength);
        if (!logoutId || !userId) {
            return;
        }
        setStatus(*result, ResultStatus::failed);
        const std::unique_ptr<LogoutJournalDatabase> database = openJournalDatabase(*journal);
        if (!database) {
            return;
        }
        const LogoutIntent intent = operation(*database, journal->profile, *logoutId, *userId);
        // A state outside `accepted` leaves the status at failed. Example: replace accepts
        // replacementPending alone, so if its operation answered cleared, the caller would read
        // failed and not a state it did not ask for.
        if (std::find(accepted.begin(), accepted.end(), intent.state) != accepted.end()) {
            result->status = logoutStateToAbiStatus(intent.state);
        } else if (isRefusal(intent.state)) {
            setStatus(*result, ResultStatus::invalid);
        }
    });
}

int32_t callEffect(const VeskLogoutJournalAdvanceRequestV1& request, std::uint32_t effect, const VeskLogoutJournal& journal,
                   const LogoutIntent& intent) {
    // The three views live in this stack frame and point into the journal and the intent, so the
    // callback must copy whatever it wants to keep after returning.
    const VeskRuntimeText profile = runtime::textViewOf(journal.profile);
    const VeskRuntimeText userId = runtime::textViewOf(intent.userId);
    const VeskRuntimeText deviceId = runtime::textViewOf(intent.deviceId);
    return request.effect(request.userData, effect, &profile, &userId, &deviceId);
}

// Calls the effects [first, last] in order; false at the first that does not answer done.
bool invokeLogoutEffectCallback(const VeskLogoutJournalAdvanceRequestV1& request, std::size_t first, std::size_t last,
                                const VeskLogoutJournal& journal, const LogoutIntent& intent) {
    // Both bounds are inclusive and index kEffects, so `last` may be 3 at most. Effects after the
    // first one that fails are not called.
    for (std::size_t i = first; i <= last; ++i) {
        if (callEffect(request, kEffects[i], journal, intent) != static_cast<int32_t>(EffectAnswer::done)) {
            return false;
        }
    }
    return true;
}

}  // namespace

}  // namespace vesk::windows_platform

using namespace vesk::windows_platform;

// Takes the intent from the owner claim and changes no state itself. A lock with no intent answers
// noIntent; a pending logout or a replaced intent is handed out; any other claim keeps the status
// failed. Where nothing is handed out, the lock ends with the Location.
extern "C" uint32_t vesk_logout_journal_open(const VeskRuntimeLogoutHostV1* host, VeskLogoutJournal** out,
                                             VeskRuntimeResumeLogoutResultV1* result) {
    EntryReturn checked = checkFramed(host);
    if (checked == EntryReturn::ran && out == nullptr) {
        checked = EntryReturn::nullPointer;
    }
    if (checked == EntryReturn::ran) {
        checked = checkResult(result);
    }
    if (checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    return runBody(*result, numberOf(ResultStatus::failed), [&] {
        // The caller must pass a null handle. Overwriting a live one would lose the only pointer
        // to a journal that still holds its owner lock. Since this is tested inside the body, it
        // shows up as a status and not as the return value.
        if (*out != nullptr) {
            setStatus(*result, ResultStatus::invalid);
            return;
        }
        std::optional<Location> location = resolveLogoutLocation(*host, *result);
        if (!location) {
            return;
        }
        const ProfileOwnerClaim& claim = location->claim;
        if (claim.status == ProfileOwnerStatus::busy) {
            setStatus(*result, ResultStatus::ownerBusy);
        } else if (claim.status == ProfileOwnerStatus::locked && claim.intent.state == State::none) {
            setStatus(*result, ResultStatus::noIntent);
        } else if (claim.status == ProfileOwnerStatus::logoutPending ||
                   (claim.status == ProfileOwnerStatus::locked && claim.intent.state == State::replaced)) {
            // Copied because `claim` refers into `location`, which handOut takes by reference and
            // moves members out of.
            const LogoutIntent intent = claim.intent;
            handOut(*location, intent, out, *result);
        }
    });
}

// Starts the logout of a user or picks up one already under way. Unlike open it writes to the
// journal, through upsertLogoutIntent, and it may do so only while holding the owner lock.
extern "C" uint32_t vesk_runtime_handle_resume_logout_v1(const VeskRuntimeLogoutHostV1* host,
                                                         const VeskRuntimeText* userId, VeskLogoutJournal** out,
                                                         VeskRuntimeResumeLogoutResultV1* result) {
    EntryReturn checked = checkFramed(host);
    if (checked == EntryReturn::ran && (userId == nullptr || out == nullptr)) {
        checked = EntryReturn::nullPointer;
    }
    if (checked == EntryReturn::ran) {
        checked = checkResult(result);
    }
    if (checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    return runBody(*result, numberOf(ResultStatus::failed), [&] {
        setStatus(*result, ResultStatus::invalid);
        // Minimum and maximum are the same, so the user id must have exactly kUuidTextLength
        // bytes. A wrong id or a handle already in use ends here, before the host is asked and a
        // lock is taken.
        const std::optional<std::string_view> user = vesk::runtime::readTextView(*userId, kUuidTextLength, kUuidTextLength);
        if (*out != nullptr || !user) {
            return;
        }
        std::optional<Location> location = resolveLogoutLocation(*host, *result);
        if (!location) {
            return;
        }
        if (location->claim.status == ProfileOwnerStatus::busy) {
            setStatus(*result, ResultStatus::ownerBusy);
            return;
        }
        setStatus(*result, ResultStatus::failed);
        if (!location->claim.owner) {
            return;
        }
        // Opened only after the owner lock is held. Being declared after `location`, the
        // connection is also closed before an unclaimed Location gives the lock up.
        const std::unique_ptr<LogoutJournalDatabase> database =
            openLogoutDatabase(vesk::posix::joinPath(location->directory, kJournalFileName),
                               LogoutDatabaseMode::openExisting);
        if (!database) {
            return;
        }
        const LogoutIntent intent = upsertLogoutIntent(*database, location->profile, *user);
        // Clearing is either newly recorded or was there before. The operation moves rows to
        // clearing only, so cleared and replacementPending mean an earlier logout was found and
        // left as it was; the caller continues from that state.
        if (intent.state == State::clearing || intent.state == State::cleared ||
            intent.state == State::replacementPending) {
            handOut(*location, intent, out, *result);
        } else if (intent.state == State::refused) {
            // A refusal is read again to learn whose intent is stored. If it belongs to this user,
            // its state is reported, yet no journal is handed out and `*out` stays null. Another
            // user's intent answers invalid, and so does a row that cannot be read.
            const LogoutIntent stored = readLogoutIntent(*database, location->profile);
            const bool ours = isLogoutState(stored.state) && stored.userId == *user;
            result->status = ours ? logoutStateToAbiStatus(stored.state) : numberOf(ResultStatus::invalid);
        } else if (intent.state == State::invalidArgument) {
            setStatus(*result, ResultStatus::invalid);
        }
    });
}

// Takes a replacementPending row back to clearing, after which advance has to run again. The
// operation has no move to cleared, so that answer can only mean a row it left unchanged.
extern "C" uint32_t vesk_logout_journal_update(VeskLogoutJournal* journal, const VeskLogoutJournalUpdateRequestV1* request,
                                               VeskRuntimeResumeLogoutResultV1* result) {
    return runIdEntry(journal, request, result, {State::clearing, State::cleared}, updateLogoutIntent);
}

// Follows an advance that ended in cleared: the row goes from cleared to replacementPending, and
// that is the one state reported as success.
extern "C" uint32_t vesk_logout_journal_replace(VeskLogoutJournal* journal, const VeskLogoutJournalUpdateRequestV1* request,
                                                VeskRuntimeResumeLogoutResultV1* result) {
    return runIdEntry(journal, request, result, {State::replacementPending}, replaceLogoutIntent);
}

extern "C" uint32_t vesk_logout_journal_update_if(VeskLogoutJournal* journal,
                                                  const VeskLogoutJournalUpdateIfRequestV1* request,
                                                  VeskRuntimeResumeLogoutResultV1* result) {
    // reserved2 may be read only when the request is not null and its stated size covers the
    // struct. In the other cases this passes true, so that the header check names the real error.
    const bool innerZero = request == nullptr || request->size < sizeof *request || request->reserved2 == 0;
    const EntryReturn checked = checkJournalEntry(journal, request, result, innerZero);
    if (checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    return runBody(*result, numberOf(ResultStatus::failed), [&] {
        const std::optional<std::string_view> body = vesk::runtime::readTextView(request->body, 1, kMaximumLogoutAnswerBytes);
        // A status code other than kLogoutAnswerStatusCode, or an empty or oversized body, is
        // turned away without opening the database, so the row stays as it was.
        if (request->statusCode != kLogoutAnswerStatusCode || !body) {
            setStatus(*result, ResultStatus::invalid);
            return;
        }
        const std::unique_ptr<LogoutJournalDatabase> database = openJournalDatabase(*journal);
        // No status has been set yet in this body; the 0 from the cleared result stands and means
        // failed.
        if (!database) {
            return;
        }
        const LogoutIntent intent = recordLogoutResponse(*database, journal->profile, request->statusCode, *body);
        // Clearing and cleared count as success because the operation itself only moves admitted
        // to committed. Either one means the row had already gone further, as when the same answer
        // is delivered twice.
        if (intent.state == State::committed || intent.state == State::clearing || intent.state == State::cleared) {
            result->status = logoutStateToAbiStatus(intent.state);
        } else if (isRefusal(intent.state)) {
            setStatus(*result, ResultStatus::invalid);
        }
    });
}

// Runs the four effects around two durable writes: effect 0, record clearing, effects 1 to 3,
// record cleared. A run that breaks off leaves the row at committed or clearing, and the next call
// starts again with effect 0, so each effect must bear being repeated.
extern "C" uint32_t vesk_logout_journal_advance(VeskLogoutJournal* journal,
                                                const VeskLogoutJournalAdvanceRequestV1* request,
                                                VeskRuntimeResumeLogoutResultV1* result) {
    const EntryReturn checked = checkJournalEntry(journal, request, result);
    if (checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    return runBody(*result, numberOf(ResultStatus::failed), [&] {
        // A missing callback is reported as status invalid and not as nullPointer, because it is
        // tested in the body and not among the argument checks.
        if (request->effect == nullptr) {
            setStatus(*result, ResultStatus::invalid);
            return;
        }
        const std::unique_ptr<LogoutJournalDatabase> database = openJournalDatabase(*journal);
        if (!database) {
            return;
        }
        const LogoutIntent intent = readLogoutIntent(*database, journal->profile);
        // A finished logout answers cleared at once without calling an effect, so repeating the
        // entry after success does nothing more.
        if (intent.state == State::cleared) {
            result->status = logoutStateToAbiStatus(State::cleared);
            return;
        }
        // An admitted row has no recorded answer yet and must first pass through update_if. It
        // ends here with failed, as do a missing row, replacementPending and replaced.
        if (intent.state != State::committed && intent.state != State::clearing) {
            return;
        }
        // The short-circuit keeps the order: if effect 0 fails, nothing is written, and if
        // clearing cannot be recorded, effects 1 to 3 are not called. The intent read at the start
        // serves them all, since a rewrite keeps the user and device ids.
        if (!invokeLogoutEffectCallback(*request, 0, 0, *journal, intent) ||
            advanceLogoutIntent(*database, journal->profile, LogoutAdvanceStep::toClearing).state != State::clearing ||
            !invokeLogoutEffectCallback(*request, 1, 3, *journal, intent)) {
            return;
        }
        // Reached only after all four effects answered 1. If this write fails, the status stays
        // failed although the effects are done, and the next call repeats them.
        if (advanceLogoutIntent(*database, journal->profile, LogoutAdvanceStep::toCleared).state == State::cleared) {
            result->status = logoutStateToAbiStatus(State::cleared);
        }
    });
}

// Closing leaves the stored intent alone, so a later open can find it again. A null `*journal` is
// accepted, and because the pointer is set to null, a second close through it does nothing.
extern "C" uint32_t vesk_logout_journal_close(VeskLogoutJournal** journal) {
    if (journal == nullptr) {
        return numberOf(EntryReturn::nullPointer);
    }
    delete *journal;  // releases the owner lock; never throws
    *journal = nullptr;
    return numberOf(EntryReturn::ran);
}

// Walks the journal one row per call: start with an empty `after`, then pass the name just
// received until the answer is end. It takes neither a host nor an owner lock, only the database
// path.
extern "C" uint32_t vesk_logout_journal_next(const VeskLogoutJournalNextRequestV1* request,
                                             VeskLogoutJournalNextResultV1* result) {
    EntryReturn checked = checkFramed(request);
    if (checked == EntryReturn::ran) {
        checked = checkResult(result);
    }
    if (checked != EntryReturn::ran) {
        return numberOf(checked);
    }
    return runBody(*result, numberOf(NextStatus::failed), [&] {
        result->status = numberOf(NextStatus::invalid);
        const std::optional<std::string_view> path =
            vesk::runtime::readTextView(request->databasePath, 1, kMaximumJournalPathBytes);
        // An empty `after` means the start of the table. It is handled apart because readTextView
        // is asked for at least 1 byte here; with length 0 the data pointer is not looked at.
        const std::optional<std::string_view> after =
            request->after.length == 0
                ? std::optional<std::string_view>(std::string_view{})
                : vesk::runtime::readTextView(request->after, 1, kMaximumJournalProfileNameBytes);
        if (!path || !after) {
            return;
        }
        result->status = numberOf(NextStatus::failed);
        const std::unique_ptr<LogoutJournalDatabase> database =
            openLogoutDatabase(*path, LogoutDatabaseMode::openExisting);
        if (!database) {
            return;
        }
        const NextLogoutIntent next = nextLogoutIntent(*database, *after);
        if (next.state == State::none) {
            result->status = numberOf(NextStatus::end);
        } else if (next.state == State::invalidArgument) {
            result->status = numberOf(NextStatus::invalid);
        } else if (isLogoutState(next.state) && !next.profile.empty() && next.profile.size() <= sizeof result->name) {
            // A name too long for the field is not cut short; the status then stays failed. No
            // terminator is written, so nameLength alone marks the end, and a name as long as the
            // field fills it completely.
            result->status = numberOf(NextStatus::found);
            result->state = numberOf(next.state);
            result->nameLength = static_cast<std::uint32_t>(next.profile.size());
            std::memcpy(result->name, next.profile.data(), next.profile.size());
        }
    });
}

extern "C" uint32_t vesk_logout_journal_prepare(const VeskRuntimeText* databasePath, uint32_t mode) {
    if (databasePath == nullptr || databasePath->data == nullptr || databasePath->length == 0 ||
        databasePath->length > kMaximumJournalPathBytes ||
        (mode != VESK_LOGOUT_PREPARE_CHECK && mode != VESK_LOGOUT_PREPARE_CREATE)) {
        return numberOf(PrepareAnswer::invalid);
    }
    try {
        const std::string_view path(databasePath->data, static_cast<std::size_t>(databasePath->length));
        // Create demands that the file does not exist yet, so running it twice on one path answers
        // failed the second time. Check demands that it exists.
        const LogoutDatabaseMode opening =
            mode == VESK_LOGOUT_PREPARE_CREATE ? LogoutDatabaseMode::create : LogoutDatabaseMode::openExisting;
        // The connection is a temporary that is closed before the caller has the answer, so the
        // file can be opened again straight away.
        return numberOf(openLogoutDatabase(path, opening) ? PrepareAnswer::done : PrepareAnswer::failed);
    } catch (...) {
        return numberOf(PrepareAnswer::failed);
    }
}
