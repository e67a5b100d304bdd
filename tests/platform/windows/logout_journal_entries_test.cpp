/*
 * Drives the C entry points of the logout journal as an outside caller would. An entry's return
 * value says whether the call was well formed, while the outcome lies in the `status` of a result
 * struct that the caller prepares; the prepare entry alone answers with a code of its own. Opening
 * goes through a scripted Host, which supplies the logout folder and agrees to or refuses its
 * protection, and yields a handle that holds the profile's lock until it is closed. LogoutFolder
 * seeds the stored state first, and the tests then update, replace or advance it through that
 * handle.
 */
#include <vesk/runtime.h>

#include "platform_test_support.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace vesk::windows_platform {
namespace {

using namespace testing;
using State = LogoutIntentState;

// Borrows the characters without copying them, so the text must outlive each call that reads the
// view. The length is explicit and no terminator is relied on.
VeskRuntimeText textView(std::string_view text) {
    return VeskRuntimeText{text.data(), text.size()};
}

// A scripted host: answers the logout folder by the two-call protocol and records the protect calls.
struct Host {
    explicit Host(std::string folder, std::string name = kProfile, int32_t answer = VESK_RUNTIME_HOST_SUCCESS)
        : profile(std::move(name)), directory(std::move(folder)), protectAnswer(answer) {}

    std::string profile;
    std::string directory;
    int32_t protectAnswer;
    // Modes in the order in which they were asked for, refused ones included.
    std::vector<std::uint32_t> protectModes;

    // The length is written before the capacity is checked. A first call without a buffer thus
    // learns the size, and a second call with at least that many bytes gets the text, without a
    // terminator.
    static int32_t directoryOf(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* out) {
        const std::string& text = static_cast<Host*>(userData)->directory;
        *out->length = text.size();
        if (out->data == nullptr || out->capacity < text.size()) {
            return VESK_RUNTIME_HOST_BUFFER_TOO_SMALL;
        }
        std::memcpy(out->data, text.data(), text.size());
        return VESK_RUNTIME_HOST_SUCCESS;
    }
    // Records the mode before answering, so a refusal leaves a trace as well.
    static int32_t protect(void* userData, const VeskRuntimeText*, uint32_t mode) {
        Host* host = static_cast<Host*>(userData);
        host->protectModes.push_back(mode);
        return host->protectAnswer;
    }
    // The table carries `this` and a view of `profile`, so the Host must neither move nor change
    // its profile while the table is in use.
    VeskRuntimeLogoutHostV1 table() {
        return VeskRuntimeLogoutHostV1{sizeof(VeskRuntimeLogoutHostV1), 1, 0, 0, textView(profile), this,
                                       &Host::directoryOf, &Host::protect};
    }
};

// The size and version must be filled in before the struct is handed over. Everything else is
// zero, so a status still at 0 shows that an entry left the result alone.
VeskRuntimeResumeLogoutResultV1 freshResult() {
    VeskRuntimeResumeLogoutResultV1 result{};
    result.size = sizeof result;
    result.version = 1;
    return result;
}

// A journal opened for the seeded profile of a logout folder.
struct OpenJournal {
    VeskLogoutJournal* journal = nullptr;
    VeskRuntimeResumeLogoutResultV1 result = freshResult();
    // Runs after a refused open too, when the handle is still null. A handle that belongs to
    // another OpenJournal has to be taken out beforehand, or it would be closed twice.
    ~OpenJournal() { vesk_logout_journal_close(&journal); }
};

// Checks only that the call was accepted; the caller looks at the status. A failed ASSERT leaves
// just this helper and not the test, and the table ends with the helper although the journal is
// used afterwards.
void open(Host& host, OpenJournal& opened) {
    const VeskRuntimeLogoutHostV1 table = host.table();
    ASSERT_EQ(vesk_logout_journal_open(&table, &opened.journal, &opened.result), 0u);
}

// The defaults match the seeded intent. Passing another logout id, or an empty one, gives a
// request that is well formed as a struct but refused by its content.
VeskLogoutJournalUpdateRequestV1 idsRequest(const char* logoutId = kLogoutId, const char* userId = kUserId) {
    return {sizeof(VeskLogoutJournalUpdateRequestV1), 1, 0, 0, textView(logoutId), textView(userId)};
}

// Malformed calls are told apart by return code: 1 for a null pointer, 2 for a wrong size, 3 for a
// wrong version and 4 for a reserved word that is not zero.
TEST(LogoutJournalEntries, ArgumentChecks) {
    LogoutFolder folder;
    Host host(folder.directory());
    VeskRuntimeLogoutHostV1 table = host.table();
    VeskLogoutJournal* journal = nullptr;
    VeskRuntimeResumeLogoutResultV1 result = freshResult();

    result.reserved2 = 1;
    EXPECT_EQ(vesk_logout_journal_open(&table, &journal, &result), 4u);
    EXPECT_EQ(result.status, 0u);  // untouched
    result.reserved2 = 0;
    // One field is spoiled at a time and the table is built anew afterwards, so each code can be
    // traced to a single cause.
    table.size = 55;
    EXPECT_EQ(vesk_logout_journal_open(&table, &journal, &result), 2u);
    table = host.table();
    table.version = 2;
    EXPECT_EQ(vesk_logout_journal_open(&table, &journal, &result), 3u);
    table = host.table();
    EXPECT_EQ(vesk_logout_journal_open(nullptr, &journal, &result), 1u);
    EXPECT_EQ(vesk_logout_journal_open(&table, nullptr, &result), 1u);
    EXPECT_EQ(vesk_runtime_handle_resume_logout_v1(&table, nullptr, &journal, &result), 1u);
    // The refusals above came before the host was asked to protect anything.
    EXPECT_TRUE(host.protectModes.empty());

    const VeskLogoutJournalUpdateRequestV1 ids = idsRequest();
    EXPECT_EQ(vesk_logout_journal_update(nullptr, &ids, &result), 1u);
    EXPECT_EQ(vesk_logout_journal_close(nullptr), 1u);
    VeskLogoutJournalUpdateIfRequestV1 answer{sizeof answer, 1, 0, 0, 200, 1, textView("{}")};
    OpenJournal opened;
    // The handle has to be a real one here; with a null journal the answer would be 1 and the
    // reserved word would go unchecked.
    folder.seed(State::admitted);
    open(host, opened);
    ASSERT_NE(opened.journal, nullptr);
    EXPECT_EQ(vesk_logout_journal_update_if(opened.journal, &answer, &result), 4u);  // reserved word of the request

    const VeskRuntimeText path = textView(folder.journalPath());
    // The prepare entry has its own numbering: 7 is a bad argument, be it an unknown mode, a null
    // path or an empty one, and 1 means success, where the other entries use 1 for a null pointer.
    EXPECT_EQ(vesk_logout_journal_prepare(&path, 2), 7u);
    EXPECT_EQ(vesk_logout_journal_prepare(nullptr, 0), 7u);
    const VeskRuntimeText empty{nullptr, 0};
    EXPECT_EQ(vesk_logout_journal_prepare(&empty, 0), 7u);
}

// Follows the lock through successive opens: released when there is no intent, held by `first`,
// and busy for a second caller even in the same process.
TEST(LogoutJournalEntries, Open) {
    LogoutFolder folder;
    Host host(folder.directory());
    {
        OpenJournal opened;
        open(host, opened);
        // Finding no intent is an ordinary outcome: the call itself returns 0, but no handle is
        // given out.
        EXPECT_EQ(opened.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_NO_INTENT));
        EXPECT_EQ(opened.journal, nullptr);
        // The host is asked twice, to prepare and then to apply; comparing whole vectors fixes the
        // order as well as the number of calls.
        EXPECT_EQ(host.protectModes, (std::vector<std::uint32_t>{VESK_RUNTIME_PROTECT_PREPARE, VESK_RUNTIME_PROTECT_APPLY}));
    }
    folder.seed(State::cleared);
    OpenJournal first;
    open(host, first);  // the lock of the open without an intent was released
    ASSERT_EQ(first.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_CLEARED));
    ASSERT_NE(first.journal, nullptr);
    // Read as exactly 36 characters, the length of a UUID in text form, without counting on a
    // terminator.
    EXPECT_EQ(std::string(first.result.logoutId, 36), kLogoutId);
    EXPECT_EQ(std::string(first.result.deviceId, 36), kDeviceId);
    EXPECT_EQ(first.result.receiptSecret[31], 0xAB);

    OpenJournal second;
    open(host, second);
    EXPECT_EQ(second.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_OWNER_BUSY));
    // An out pointer that is not null is refused and left as it was, so a handle that is still
    // held cannot be overwritten and lost.
    VeskLogoutJournal* const held = first.journal;
    OpenJournal again;
    again.journal = held;  // *out already set
    open(host, again);
    EXPECT_EQ(again.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_INVALID));
    EXPECT_EQ(again.journal, held);
    // `first` still owns this handle and will close it; without the reset, the destructor of
    // `again` would close it as well.
    again.journal = nullptr;
}

TEST(LogoutJournalEntries, OpenFailures) {
    LogoutFolder folder;
    folder.seed(State::cleared);
    struct Case {
        const char* name;
        std::string directory;
        std::string profile;
        int32_t protectAnswer;
        std::uint32_t status;
    };
    // The long directory is 1 + 3790 + 10 = 3801 bytes and does end in logout-v1, so its length is
    // what fails. Profile names split in two: a name of forbidden form is INVALID, while one of
    // 129 bytes is FAILED.
    const Case cases[] = {
        {"directory of 3801 bytes", "/" + std::string(3790, 'a') + "/logout-v1", kProfile, 1, VESK_LOGOUT_STATUS_FAILED},
        {"not logout-v1", folder.folder().root(), kProfile, 1, VESK_LOGOUT_STATUS_FAILED},
        {"protect refuses", folder.directory(), kProfile, VESK_RUNTIME_HOST_FAILURE, VESK_LOGOUT_STATUS_FAILED},
        {"profile of capitals", folder.directory(), "Alice", 1, VESK_LOGOUT_STATUS_INVALID},
        {"profile ..", folder.directory(), "..", 1, VESK_LOGOUT_STATUS_INVALID},
        {"profile of 129 bytes", folder.directory(), std::string(129, 'a'), 1, VESK_LOGOUT_STATUS_FAILED},
    };
    for (const Case& c : cases) {
        Host host(c.directory, c.profile, c.protectAnswer);
        OpenJournal opened;
        open(host, opened);
        EXPECT_EQ(opened.result.status, c.status) << c.name;
        EXPECT_EQ(opened.journal, nullptr) << c.name;
    }
    Host host(folder.directory());
    OpenJournal opened;
    open(host, opened);  // no failure above kept the lock
    EXPECT_EQ(opened.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_CLEARED));
}

// Resuming needs no seeded intent: it creates one for the user, or refuses when the stored intent
// belongs to somebody else.
TEST(LogoutJournalEntries, Resume) {
    LogoutFolder folder;
    Host host(folder.directory());
    const VeskRuntimeLogoutHostV1 table = host.table();
    {
        // One character short of a UUID. The text is refused through the status while the call
        // returns 0, unlike a null user, which makes the call itself return 1.
        const VeskRuntimeText shortUser = textView(std::string_view(kUserId, 35));
        OpenJournal opened;
        ASSERT_EQ(vesk_runtime_handle_resume_logout_v1(&table, &shortUser, &opened.journal, &opened.result), 0u);
        EXPECT_EQ(opened.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_INVALID));
    }
    const VeskRuntimeText user = textView(kUserId);
    {
        OpenJournal opened;
        ASSERT_EQ(vesk_runtime_handle_resume_logout_v1(&table, &user, &opened.journal, &opened.result), 0u);
        EXPECT_EQ(opened.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_CLEARING));
        ASSERT_NE(opened.journal, nullptr);
        // No device is known when the intent is made from a user alone, so the nil UUID stands in
        // its place and the state goes straight to clearing.
        EXPECT_EQ(std::string(opened.result.deviceId, 36), kNilUuidText);
        EXPECT_EQ(std::string(opened.result.userId, 36), kUserId);
    }
    // The block above has closed its handle, so this refusal comes from the differing user and not
    // from a busy lock.
    const VeskRuntimeText other = textView(kOtherUserId);
    OpenJournal refused;
    ASSERT_EQ(vesk_runtime_handle_resume_logout_v1(&table, &other, &refused.journal, &refused.result), 0u);
    EXPECT_EQ(refused.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_INVALID));
    EXPECT_EQ(refused.journal, nullptr);
    OpenJournal reopened;
    open(host, reopened);  // the refused resume released the lock
    EXPECT_EQ(reopened.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_CLEARING));
}

TEST(LogoutJournalEntries, UpdateIfRecordsTheAnswer) {
    LogoutFolder folder;
    folder.seed(State::admitted);
    Host host(folder.directory());
    OpenJournal opened;
    open(host, opened);
    ASSERT_EQ(opened.result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_ADMITTED));
    // A complete answer that matches the seeded intent, so that neither refusal below can be
    // blamed on the body.
    const std::string body = std::string("{\"logoutId\":\"") + kLogoutId + "\",\"userId\":\"" + kUserId +
                             "\",\"deviceId\":\"" + kDeviceId + "\",\"committedAt\":\"2026-03-01T10:00:00Z\"}";
    VeskLogoutJournalUpdateIfRequestV1 request{sizeof request, 1, 0, 0, 204, 0, textView(body)};
    VeskRuntimeResumeLogoutResultV1 result = freshResult();

    // The handle stays open while its database file is gone. A 204 is judged from the request
    // alone and gives INVALID; a 200 goes on to open the file and gives FAILED, which proves that
    // the difference lies in how far each call got.
    ASSERT_EQ(::unlink(folder.journalPath().c_str()), 0);  // 204 must not even open the database
    EXPECT_EQ(vesk_logout_journal_update_if(opened.journal, &request, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_INVALID));
    request.statusCode = 200;
    EXPECT_EQ(vesk_logout_journal_update_if(opened.journal, &request, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_FAILED));
}

struct Effects {
    std::vector<std::uint32_t> calls;
    // The effect that should fail. Effects are numbered from 1, so 0 makes none fail.
    std::uint32_t failing = 0;
    std::string deviceId;
    static int32_t effect(uint64_t userData, uint32_t effect, const VeskRuntimeText* profile,
                          const VeskRuntimeText*, const VeskRuntimeText* deviceId) {
        // The context travels as a 64-bit integer, so the address is turned back into a pointer by
        // way of uintptr_t.
        auto* self = reinterpret_cast<Effects*>(static_cast<std::uintptr_t>(userData));
        self->calls.push_back(effect);
        self->deviceId.assign(deviceId->data, deviceId->length);
        // Answers 1 for success and 0 for failure. A wrong profile counts as failure too, so a
        // mix-up would stop the advance.
        return std::string_view(profile->data, profile->length) == kProfile && effect != self->failing ? 1 : 0;
    }
};

TEST(LogoutJournalEntries, AdvanceRepeatsEffectsAfterAFailure) {
    LogoutFolder folder;
    folder.seed(State::committed);
    Host host(folder.directory());
    OpenJournal opened;
    open(host, opened);
    Effects effects;
    effects.failing = VESK_LOGOUT_EFFECT_THIRD;
    const VeskLogoutJournalAdvanceRequestV1 request{sizeof request, 1, 0, 0,
                                                    static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&effects)),
                                                    &Effects::effect};
    VeskRuntimeResumeLogoutResultV1 result = freshResult();
    ASSERT_EQ(vesk_logout_journal_advance(opened.journal, &request, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_FAILED));
    // The effects run in order and stop at the first failure, so the fourth is not called.
    EXPECT_EQ(effects.calls, (std::vector<std::uint32_t>{1, 2, 3}));
    EXPECT_EQ(effects.deviceId, kDeviceId);
    // The state was moved from committed to clearing and stored before the effects ran, so a
    // failure leaves a journal that can be advanced again.
    EXPECT_EQ(readLogoutIntent(folder.journal(), kProfile).state, State::clearing);

    // Assigning in place keeps the address that the request carries, so the same request still
    // reaches this object.
    effects = Effects{};
    ASSERT_EQ(vesk_logout_journal_advance(opened.journal, &request, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_CLEARED));
    // The second attempt starts again at 1 and not at the failed 3, so an effect must tolerate
    // being run more than once.
    EXPECT_EQ(effects.calls, (std::vector<std::uint32_t>{1, 2, 3, 4}));

    effects = Effects{};
    ASSERT_EQ(vesk_logout_journal_advance(opened.journal, &request, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_CLEARED));
    // Once cleared, a further advance succeeds without calling an effect.
    EXPECT_TRUE(effects.calls.empty());

    // The journal is already cleared and would need no effect, yet a null callback is refused.
    const VeskLogoutJournalAdvanceRequestV1 noEffect{sizeof noEffect, 1, 0, 0, 0, nullptr};
    ASSERT_EQ(vesk_logout_journal_advance(opened.journal, &noEffect, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_INVALID));
}

// The steps share one journal and build on each other: refused ones leave it cleared, a replace
// makes it replacement pending, an update then moves it to clearing, and from there a replace is
// refused. Reordering them changes the expected statuses.
TEST(LogoutJournalEntries, ReplaceAndUpdate) {
    LogoutFolder folder;
    folder.seed(State::cleared);
    Host host(folder.directory());
    OpenJournal opened;
    open(host, opened);
    VeskRuntimeResumeLogoutResultV1 result = freshResult();
    const VeskLogoutJournalUpdateRequestV1 ids = idsRequest();
    const VeskLogoutJournalUpdateRequestV1 otherIds = idsRequest(kOtherLogoutId);
    const VeskLogoutJournalUpdateRequestV1 emptyIds = idsRequest("");
    struct Step {
        // Update and replace have the same signature, so one pointer type serves both.
        decltype(&vesk_logout_journal_update) entry;
        const VeskLogoutJournalUpdateRequestV1* request;
        std::uint32_t status;
    };
    const Step steps[] = {
        {vesk_logout_journal_update, &ids, VESK_LOGOUT_STATUS_CLEARED},     // unchanged
        {vesk_logout_journal_replace, &otherIds, VESK_LOGOUT_STATUS_INVALID},
        {vesk_logout_journal_replace, &emptyIds, VESK_LOGOUT_STATUS_INVALID},
        {vesk_logout_journal_replace, &ids, VESK_LOGOUT_STATUS_REPLACEMENT_PENDING},
        {vesk_logout_journal_update, &ids, VESK_LOGOUT_STATUS_CLEARING},
        {vesk_logout_journal_replace, &ids, VESK_LOGOUT_STATUS_INVALID},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(step.entry(opened.journal, step.request, &result), 0u);
        EXPECT_EQ(result.status, step.status);
    }
}

TEST(LogoutJournalEntries, NextAndPrepare) {
    PlatformFolder folder;
    const std::string path = folder.path("logout.sqlite3");
    const VeskRuntimeText pathView = textView(path);
    // The order matters. The check fails with 6 while the file is missing, the create then answers
    // 1, a second create fails with 6 because the file exists, and the check now succeeds with 1.
    EXPECT_EQ(vesk_logout_journal_prepare(&pathView, VESK_LOGOUT_PREPARE_CHECK), 6u);
    EXPECT_EQ(vesk_logout_journal_prepare(&pathView, VESK_LOGOUT_PREPARE_CREATE), 1u);
    EXPECT_EQ(vesk_logout_journal_prepare(&pathView, VESK_LOGOUT_PREPARE_CREATE), 6u);
    EXPECT_EQ(vesk_logout_journal_prepare(&pathView, VESK_LOGOUT_PREPARE_CHECK), 1u);
    {
        auto journal = openLogoutDatabase(path, LogoutDatabaseMode::openExisting);
        ASSERT_TRUE(journal);
        // `zed` goes in before `amy`, so finding `amy` first below shows that the walk follows the
        // names and not the order of insertion.
        ASSERT_EQ(upsertLogoutIntent(*journal, "zed", kUserId).state, State::clearing);
        ASSERT_EQ(upsertLogoutIntentForDevice(*journal, "amy", kUserId, kDeviceId).state, State::admitted);
    }
    struct Case {
        std::string after;
        std::uint32_t status;
        std::string name;
        std::uint32_t state;
    };
    // The numbers are the states stored above: 1 for `amy`, admitted with a device, and 6 for
    // `zed`, clearing without one. An empty `after` starts the walk.
    const Case cases[] = {
        {"", VESK_LOGOUT_NEXT_FOUND, "amy", 1},
        {"amy", VESK_LOGOUT_NEXT_FOUND, "zed", 6},
        {"zed", VESK_LOGOUT_NEXT_END, "", 0},
        {"..", VESK_LOGOUT_NEXT_INVALID, "", 0},
    };
    for (const Case& c : cases) {
        // The request carries the path and the last name found, so no handle or cursor is kept
        // between calls.
        const VeskLogoutJournalNextRequestV1 request{sizeof request, 1, 0, 0, pathView, textView(c.after)};
        VeskLogoutJournalNextResultV1 result{};
        result.size = sizeof result;
        result.version = 1;
        ASSERT_EQ(vesk_logout_journal_next(&request, &result), 0u);
        EXPECT_EQ(result.status, c.status) << c.after;
        // A length of 0 makes the end of the walk and the refusal compare equal to an empty name.
        EXPECT_EQ(std::string(result.name, result.nameLength), c.name) << c.after;
        EXPECT_EQ(result.state, c.state) << c.after;
    }
}

}  // namespace
}  // namespace vesk::windows_platform
