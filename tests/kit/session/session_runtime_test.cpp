// Opening and closing the session's local runtime on a real profile: the answers and states of
// every refusal, the preparation's failures (through C entries that change the real runtime's
// answers where it cannot give them), the queued state announcements and the order of the close.
#include "kit/session/session_fixture.h"

#include "kit/attachment/attachment_work.h"
#include "kit/http/value_checks.h"
#include "kit/support/event_loop.h"

#include "platform_test_support.h"
#include "runtime/support/fillable_disk.h"
#include "schema/sqlite_statement.h"
#include "windows/logout_journal.h"
#include "windows/logout_layout.h"
#include "windows/logout_record.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace vesk::kit::testing {
namespace {

// Upper limit in milliseconds for waiting on queued announcements. A wait that reaches it fails
// the test. The fixed runFor(50) pauses below do the opposite: they give an unwanted extra
// announcement time to show up.
constexpr int kSessionRuntimeDeadlineMs = 5000;

// ---- C entries that count calls or change the real runtime's answer ----

int openCalls = 0;
// Counts the call and passes it on to the real open. A count still at 0 after a refusal shows that
// the session refused before it reached this entry.
std::uint32_t countedOpen(const VeskRuntimeHostV2* host, VeskRuntimeHandle** handle, VeskRuntimeOpenResultV2* result) {
    ++openCalls;
    return vesk_runtime_handle_open_v3(host, handle, result);
}

// The open refused with status 3, nothing opened.
std::uint32_t refusedOpen(const VeskRuntimeHostV2*, VeskRuntimeHandle**, VeskRuntimeOpenResultV2* result) {
    // The return value only says that the call ran, so the session has to read the status to
    // notice the refusal. That status is the 3 in the expected "create 3".
    result->status = VESK_RUNTIME_OPEN_PATH_INVALID;
    return VESK_RUNTIME_RETURN_RAN;
}

// The device enrolment record with its status replaced (0 keeps it) and, when asked, no device id.
std::uint32_t forcedEnrollmentStatus = 0;
// Independent of the forced status: both can be set for the same call, as the case with status 2
// and no device id does.
bool dropDeviceId = false;
// The real load runs first, so whatever is not replaced here is the runtime's own answer. The
// entry is a plain function pointer and cannot carry state, which is why its settings are
// variables outside it.
std::uint32_t changedEnrollment(VeskRuntimeHandle* handle, const VeskRuntimeLoadDeviceEnrollmentRequestV2* request,
                                VeskRuntimeLoadDeviceEnrollmentResultV2* result) {
    const std::uint32_t returned = vesk_runtime_handle_load_device_enrollment_v2(handle, request, result);
    if (forcedEnrollmentStatus != 0) {
        // A forced status comes with generation and revision 0. The accepted forced cases (2, 6, 7
        // and 8) therefore also show that an open goes through with these zeros.
        result->status = forcedEnrollmentStatus;
        result->generation = 0;
        result->revision = 0;
    }
    // Only the length is cleared; the bytes of the id stay in the result. The session must go by
    // the length to see that the id is missing.
    if (dropDeviceId) result->deviceIdLength = 0;
    return returned;
}

// The account enrolment preparation, counted, its outcome replaced when one is set (0 keeps it).
int prepareCalls = 0;
std::uint32_t forcedPrepareOutcome = 0;
// The real preparation is carried out even when its outcome is replaced, so the profile on disk
// moves on while the session is told something else. Later opens of the same profile meet that
// real state.
std::uint32_t changedPreparation(VeskRuntimeHandle* handle, const VeskRuntimeAccountCeremonyRequestV2* request,
                                 VeskRuntimeAccountCeremonyResultV2* result) {
    ++prepareCalls;
    const std::uint32_t returned = vesk_runtime_handle_account_enrollment_prepare_v2(handle, request, result);
    if (forcedPrepareOutcome != 0) result->outcome = forcedPrepareOutcome;
    return returned;
}

// At the runtime handle's close: whether the attachment work and the cache were already gone.
const SessionProbe* closingProbe = nullptr;
bool closedAfterItsUsers = false;
// Looks at the session before handing over to the real close, because the question is what was
// still there at that moment. Without a probe the answer is false, and it also stays false if the
// session does not call this entry, so a true result proves both the call and its order.
std::uint32_t observedClose(VeskRuntimeHandle** handle) {
    closedAfterItsUsers = closingProbe && !closingProbe->attachmentWork() && !closingProbe->catalogCache() &&
                          closingProbe->generation() == RuntimeGeneration{} && closingProbe->deviceId().isEmpty();
    return vesk_runtime_handle_close(handle);
}

// Runs each test on the fixture's data folder and resets the state of the replaced C entries. The
// two helpers check the opposite ends of a failed or closed open: that the session kept nothing,
// and that the profile can be opened by someone else.
class SessionRuntimeTest : public SessionFixture {
protected:
    // The variables outlive a single test, so each test has to start from zero. Clearing
    // closingProbe matters most: a test left early by a failed assertion would leave it pointing
    // at a probe that no longer exists.
    void SetUp() override {
        openCalls = 0;
        forcedEnrollmentStatus = 0;
        dropDeviceId = false;
        prepareCalls = 0;
        forcedPrepareOutcome = 0;
        closingProbe = nullptr;
        closedAfterItsUsers = false;
    }

    // Nothing of an open runtime is left in the session.
    static void expectNothingOpen(ApplicationSession& session) {
        // The probe reads what the session holds inside, and localRuntime(false) is what a caller
        // would get. Both are checked because the session could refuse callers while still holding
        // on to the runtime.
        const SessionProbe probe(session);
        EXPECT_EQ(probe.runtime(), nullptr);
        EXPECT_EQ(probe.attachmentWork(), nullptr);
        EXPECT_EQ(probe.catalogCache(), nullptr);
        EXPECT_EQ(probe.generation(), RuntimeGeneration{});
        EXPECT_TRUE(probe.deviceId().isEmpty());
        EXPECT_FALSE(session.localRuntime(false));
    }

    // The profile can be opened again, so nothing holds it.
    void expectProfileFree() {
        // A profile that is still held would answer Busy, as the test with two sessions shows. The
        // session made here is destroyed on return and so gives the profile back. The user must be
        // signed in when this is called.
        std::unique_ptr<ApplicationSession> other = makeSession();
        EXPECT_EQ(other->openLocalRuntime(0), OpenFailure::None) << other->sessionState().failure.toStdString();
    }
};

// Follows one successful open from the call's return to its announcements. State, device id,
// generation, attachment work and cache must be in place at the return, before the event loop has
// run; the listeners hear of it afterwards.
TEST_F(SessionRuntimeTest, AnOpenPreparesTheProfileAndAnnouncesOnlyWhenTheCallHasReturned) {
    std::unique_ptr<ApplicationSession> session = makeSession();
    const StateRecorder recorder(*session);
    ASSERT_EQ(session->openLocalRuntime(250), OpenFailure::None) << session->sessionState().failure.toStdString();
    EXPECT_TRUE(recorder.seen().isEmpty());
    // An open, successful or failed, leaves the work id at 1. Closing an open runtime moves it on
    // to 2, as the close test checks.
    EXPECT_EQ(session->currentWorkId(), 1u);

    const SessionProbe probe(*session);
    const NetworkState& state = session->sessionState();
    EXPECT_EQ(state.kind, NetworkStateKind::RuntimeOpen);
    EXPECT_TRUE(isUuidText(state.detail)) << state.detail.toStdString();
    // While the runtime is open, the state's detail is the device id, and the probe and
    // localRuntime must name the same one. Other tests here rely on this when they read the id
    // from the state.
    EXPECT_EQ(state.detail, probe.deviceId());
    EXPECT_NE(probe.generation(), RuntimeGeneration{});
    EXPECT_NE(probe.attachmentWork(), nullptr);
    ASSERT_NE(probe.catalogCache(), nullptr);
    EXPECT_EQ(probe.catalogCache()->folder(), layout().profilePath(kUserA));
    EXPECT_EQ(probe.catalogCache()->profileScope(), QLatin1String(kUserA));

    const std::optional<LocalRuntime> local = session->localRuntime(false);
    ASSERT_TRUE(local);
    EXPECT_EQ(local->runtime, probe.runtime());
    EXPECT_EQ(local->generation, probe.generation());
    EXPECT_EQ(local->deviceId, state.detail);
    EXPECT_FALSE(session->localRuntime(true)) << "the device session is not bound yet";

    // OpeningRuntime and RuntimeOpen were both queued; each listener finds the final state.
    ASSERT_TRUE(runUntil([&] { return recorder.seen().size() == 2; }, kSessionRuntimeDeadlineMs, "two announcements"));
    EXPECT_EQ(recorder.seen(), (QList<NetworkStateKind>{NetworkStateKind::RuntimeOpen, NetworkStateKind::RuntimeOpen}));

    // A second open is refused and changes nothing.
    EXPECT_EQ(session->openLocalRuntime(250), OpenFailure::Refused);
    EXPECT_EQ(session->currentWorkId(), 1u);
    // Announcements are queued, so the count means nothing until the event loop has run. After
    // this pause a refused open that had announced something would show as a third entry.
    runFor(50);
    EXPECT_EQ(recorder.seen().size(), 2);
    EXPECT_EQ(session->sessionState(), state);
}

// Each refusal has its own answer, state and failure text. In "create 0" the C open was not
// called, so the 0 is no status from it; in "create 3" the number is the status that refusedOpen
// gave.
TEST_F(SessionRuntimeTest, RefusalsBeforeTheRuntimeOpensLeaveNothingOpen) {
    // One refusal: how the session is set up, then what the open must answer and leave behind. The
    // openCalls field tells something only for the cases with the counted entry, since refusedOpen
    // does not count itself.
    struct Case {
        const char* name;
        const char* userId;
        std::uint32_t timeoutMs;
        bool signedOut;
        RuntimeEntries entries;
        OpenFailure answer;
        NetworkStateKind kind;
        const char* failure;
        int openCalls;
    };
    RuntimeEntries counted;
    counted.openV3 = &countedOpen;
    RuntimeEntries refused;
    refused.openV3 = &refusedOpen;
    const Case cases[] = {
        {"no signed-in profile", kUserA, 0, true, counted, OpenFailure::SignedOut, NetworkStateKind::Unauthorized, "", 0},
        {"another user's profile", kUserB, 0, false, counted, OpenFailure::OwnerMismatch, NetworkStateKind::Failed,
         "profile owner mismatch", 0},
        {"a wait above the bound", kUserA, 60001, false, counted, OpenFailure::Failed, NetworkStateKind::Failed,
         "create 0", 0},
        {"an open refused with a status", kUserA, 0, false, refused, OpenFailure::Failed, NetworkStateKind::Failed,
         "create 3", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openCalls = 0;
        // The profile is dropped before the session is made and signed in again at the end of the
        // round. Without that, the following cases would all end as SignedOut instead of reaching
        // their own refusal.
        if (c.signedOut) authentication().dropProfile();
        std::unique_ptr<ApplicationSession> session = makeSession(c.userId, c.entries);
        EXPECT_EQ(session->openLocalRuntime(c.timeoutMs), c.answer);
        EXPECT_EQ(session->sessionState().kind, c.kind);
        EXPECT_EQ(session->sessionState().failure, QLatin1String(c.failure));
        EXPECT_EQ(openCalls, c.openCalls);
        EXPECT_EQ(session->currentWorkId(), 1u);
        expectNothingOpen(*session);
        if (c.signedOut) signIn();
    }
    expectProfileFree();
}

// Opens the session's runtime and answers how the open ended, with every log line it wrote.
OpenFailure openCapturingLines(ApplicationSession& session, QStringList& lines) {
    // Qt takes the message handler as a plain function pointer, so the lambda cannot capture
    // anything. A static local can be used without a capture and carries the caller's list into
    // it.
    static QStringList* captured = nullptr;
    captured = &lines;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
        if (captured) captured->append(m);
    });
    const OpenFailure answer = session.openLocalRuntime(0);
    // The earlier handler goes back before the pointer is cleared. The list belongs to the caller,
    // so nothing may write to it once this function has returned.
    qInstallMessageHandler(previous);
    captured = nullptr;
    return answer;
}

// A store the runtime refuses: a file that is no database, and a store gone or emptied beside the
// profile's device identity (SQLite reads one byte as an empty file). The session fails as local
// data that did not open ("create 5"; never a new store, which the service would later meet as an
// enrolment conflict), the runtime's reason goes to the log, and the files stay as they were, at
// a second try too. The store put back opens as the same device.
TEST_F(SessionRuntimeTest, ARefusedStoreIsALocalDataFailureWithTheRuntimesReasonInTheLog) {
    std::unique_ptr<ApplicationSession> first = openSession();
    const QString deviceId = first->sessionState().detail;
    // The test is about to replace the database file on disk, so the session has to let go of it
    // first.
    first->closeLocalRuntime();
    first.reset();
    const std::string database = layout().runtimeDatabasePath(kUserA);
    // With the write-ahead log gone, the database file alone is the whole store. If a log were
    // left, the copy taken below would lack its changes, and the log would lie beside a file it
    // does not belong to.
    ASSERT_FALSE(existsOnDisk(database + "-wal")) << "the close checkpointed the log";
    // A file that cannot be opened gives no value, which differs from an empty string. This lets
    // the case without a file be compared like the others.
    const auto contentOf = [](const std::string& path) -> std::optional<std::string> {
        std::ifstream in(path, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    };
    // Removes the old file first and writes a new one only if there is content. With no content
    // the database is simply gone.
    const auto leave = [&database](const std::optional<std::string>& content) {
        std::remove(database.c_str());
        if (content) std::ofstream(database, std::ios::binary | std::ios::trunc) << *content;
    };
    const std::optional<std::string> store = contentOf(database);
    ASSERT_TRUE(store);

    // What is left in place of the store, and the reason the runtime must give for refusing it.
    struct Case {
        const char* name;
        std::optional<std::string> content;  // none: no file
        const char* reason;
    };
    const Case cases[] = {
        {"a file that is no database", std::string(4096, 'x'), "file is not a database"},
        {"the store gone", std::nullopt, "runtime_database_missing_beside_profile_keys"},
        {"one byte left of the store", std::string("x"), "runtime_database_empty_beside_profile_keys"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leave(c.content);
        // The second round catches an open that answers with a failure but repairs or creates the
        // store on the way: the next try would then succeed, or fail for another reason.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QStringList lines;
            std::unique_ptr<ApplicationSession> session = makeSession();
            const OpenFailure answer = openCapturingLines(*session, lines);

            EXPECT_EQ(answer, OpenFailure::Failed) << attempt;
            EXPECT_EQ(session->sessionState().kind, NetworkStateKind::Failed);
            EXPECT_EQ(session->sessionState().failure,
                      QStringLiteral("create %1").arg(VESK_RUNTIME_OPEN_DATABASE_FAILED));
            // The list is searched for a whole line, not a part of one. For the one-byte store it
            // must be "local runtime not opened kind=2 code=5 detail=0
            // reason=runtime_database_empty_beside_profile_keys".
            EXPECT_TRUE(lines.contains(QStringLiteral("local runtime not opened kind=2 code=%1 detail=0 reason=%2")
                                           .arg(VESK_RUNTIME_OPEN_DATABASE_FAILED)
                                           .arg(QLatin1String(c.reason))))
                << lines.join(QLatin1Char('\n')).toStdString();
            expectNothingOpen(*session);
            // For the missing store both sides have no value, so this also shows that the refused
            // open did not create a new file.
            EXPECT_EQ(contentOf(database), c.content) << "the refused store is left as it was";
            // SQLite keeps its rollback journal, write-ahead log and shared memory under these
            // suffixes. One left behind would lie beside the real store once that is put back.
            for (const char* side : {"-journal", "-wal", "-shm"}) EXPECT_FALSE(existsOnDisk(database + side)) << side;
        }
    }

    // The original bytes return while the profile's keys have stayed where they were. Getting the
    // first device id again shows that the refused opens damaged neither.
    leave(store);
    std::unique_ptr<ApplicationSession> restored = openSession();
    EXPECT_EQ(restored->sessionState().detail, deviceId);
}

// A profile opened before, on a disk that is full now: the first read of the database must grow
// its log's shared memory, which SQLite answers as "disk I/O error" with the system's ENOSPC; the
// log names the disk as full. Once there is room the profile opens again.
TEST_F(SessionRuntimeTest, AnOpenOnAFullDiskLogsTheDiskAsFull) {
    // Locals are destroyed in reverse order, so the disk outlives both sessions even when an
    // assertion ends the test early.
    runtime::testing::FillableDisk disk;  // before the first connection, after the last
    std::unique_ptr<ApplicationSession> first = openSession();
    first->closeLocalRuntime();
    first.reset();
    const std::string database = layout().runtimeDatabasePath(kUserA);
    ASSERT_FALSE(std::filesystem::exists(database + "-shm")) << "the close leaves no shared memory";
    // Filled only after the first open has made the profile. A disk that was full from the start
    // would stop the making of the files, which is a different failure.
    disk.fill(layout().profilePath(kUserA));

    QStringList lines;
    std::unique_ptr<ApplicationSession> session = makeSession();
    const OpenFailure answer = openCapturingLines(*session, lines);

    EXPECT_EQ(answer, OpenFailure::Failed);
    // Shows that a write really was turned down. Without this the open could have failed for
    // another reason and the test would still look right so far.
    EXPECT_GT(disk.refusedWrites(), 0);
    EXPECT_EQ(session->sessionState().failure, QStringLiteral("create %1").arg(VESK_RUNTIME_OPEN_DATABASE_FAILED));
    EXPECT_TRUE(lines.contains(
        QStringLiteral("local runtime not opened kind=2 code=%1 detail=0 reason=database or disk is full")
            .arg(VESK_RUNTIME_OPEN_DATABASE_FAILED)))
        << lines.join(QLatin1Char('\n')).toStdString();
    expectNothingOpen(*session);
    session.reset();

    // Nothing in the profile is repaired in between. Room on the disk alone must be enough for the
    // next open.
    disk.empty();
    expectProfileFree();
}

// Busy differs from the other failures in that the session's state stays at its default instead of
// turning to Failed. The same session object can try again, and succeeds once the first has
// closed.
TEST_F(SessionRuntimeTest, AProfileOpenInAnotherSessionIsBusyUntilThatSessionCloses) {
    std::unique_ptr<ApplicationSession> first = openSession();
    std::unique_ptr<ApplicationSession> second = makeSession();
    EXPECT_EQ(second->openLocalRuntime(0), OpenFailure::Busy);
    EXPECT_EQ(second->sessionState(), NetworkState{});
    expectNothingOpen(*second);

    first->closeLocalRuntime();
    EXPECT_EQ(second->openLocalRuntime(0), OpenFailure::None);
}

// The enrolment is read after the runtime has opened, so a failure here has to take down something
// that already exists. Each failing case therefore checks that the session is empty and that the
// profile is free.
TEST_F(SessionRuntimeTest, AnUnusableDeviceEnrolmentIsABootstrapFailureAndTheRuntimeIsClosed) {
    RuntimeEntries entries;
    entries.loadDeviceEnrollmentV2 = &changedEnrollment;
    struct Case {
        std::uint32_t status;  // 0: the runtime's own
        bool noDeviceId;
        OpenFailure answer;
    };
    // Status 2 appears twice to separate the two causes. Both times generation and revision are 0;
    // with the device id the open succeeds, and with its length set to 0 it ends as "bootstrap".
    // The missing id alone makes the difference.
    const Case cases[] = {
        {3, false, OpenFailure::Failed},  {4, false, OpenFailure::Failed}, {5, false, OpenFailure::Failed},
        {9, false, OpenFailure::Failed},  {10, false, OpenFailure::Failed}, {2, true, OpenFailure::Failed},
        {0, false, OpenFailure::None},    {2, false, OpenFailure::None},    {6, false, OpenFailure::None},
        {7, false, OpenFailure::None},    {8, false, OpenFailure::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "status " << c.status << (c.noDeviceId ? " without a device id" : ""));
        forcedEnrollmentStatus = c.status;
        dropDeviceId = c.noDeviceId;
        std::unique_ptr<ApplicationSession> session = makeSession(kUserA, entries);
        EXPECT_EQ(session->openLocalRuntime(0), c.answer);
        if (c.answer == OpenFailure::None) {
            EXPECT_EQ(session->sessionState().kind, NetworkStateKind::RuntimeOpen);
            // Leaving the round destroys the session, which releases the profile for the next
            // case.
            continue;
        }
        EXPECT_EQ(session->sessionState().kind, NetworkStateKind::Failed);
        EXPECT_EQ(session->sessionState().failure, QLatin1String("bootstrap"));
        expectNothingOpen(*session);
        // Cleared first, so that the reopening below is judged by the runtime's own enrolment
        // answer.
        forcedEnrollmentStatus = 0;
        dropDeviceId = false;
        // The failed session still exists here, so it must have released the profile as part of
        // the failure and not through its destructor.
        expectProfileFree();
    }
}

// Outcomes 7 and 8 are refusals the open accepts and goes on from; 3 and 9 stop it as "bootstrap".
// The cases share one profile, and the real preparation runs in each of them before its outcome is
// replaced.
TEST_F(SessionRuntimeTest, OnlyTheRefusalsOfAPreparedAccountLetTheOpenGoOn) {
    RuntimeEntries entries;
    entries.accountEnrollmentPrepareV2 = &changedPreparation;
    struct Case {
        std::uint32_t outcome;
        OpenFailure answer;
    };
    const Case cases[] = {{7, OpenFailure::None}, {8, OpenFailure::None}, {3, OpenFailure::Failed},
                          {9, OpenFailure::Failed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "outcome " << c.outcome);
        forcedPrepareOutcome = c.outcome;
        std::unique_ptr<ApplicationSession> session = makeSession(kUserA, entries);
        EXPECT_EQ(session->openLocalRuntime(0), c.answer);
        EXPECT_EQ(session->sessionState().failure, QLatin1String(c.answer == OpenFailure::None ? "" : "bootstrap"));
        if (c.answer != OpenFailure::None) expectNothingOpen(*session);
    }

    // The real runtime's answer when the account was prepared by an earlier open.
    forcedPrepareOutcome = 0;
    // The loop above has already prepared this account, so both opens that follow get the
    // runtime's unchanged answer for a prepared account. The equal device id shows that reopening
    // keeps the identity and does not enrol a new device.
    std::unique_ptr<ApplicationSession> session = makeSession(kUserA, entries);
    ASSERT_EQ(session->openLocalRuntime(0), OpenFailure::None);
    const QString deviceId = session->sessionState().detail;
    session->closeLocalRuntime();
    ASSERT_EQ(session->openLocalRuntime(0), OpenFailure::None) << session->sessionState().failure.toStdString();
    EXPECT_EQ(session->sessionState().detail, deviceId);
}

// Brings the profile to the state after a device replacement in two steps, an enrolled device and
// a journal entry that names it, and then reopens. The count of preparation calls tells whether
// the open skipped that step.
TEST_F(SessionRuntimeTest, AReplacedDeviceSkipsTheAccountPreparation) {
    RuntimeEntries entries;
    entries.accountEnrollmentPrepareV2 = &changedPreparation;
    std::unique_ptr<ApplicationSession> session = makeSession(kUserA, entries);
    ASSERT_EQ(session->openLocalRuntime(0), OpenFailure::None);
    // Kept as a copy, because the close further down replaces the session's state.
    const std::string deviceId = session->sessionState().detail.toStdString();
    EXPECT_EQ(prepareCalls, 1);
    // This device's enrolment completes, as a device replacement completes it.
    {
        const SessionProbe probe(*session);
        // The record is loaded under the generation of the current open and handed back to the
        // completion with its own device id, so the answer matches the device that asked.
        const RuntimeResult<DeviceEnrollmentRecord> record = probe.runtime()->loadDeviceEnrollment(probe.generation());
        ASSERT_TRUE(record.value);
        ASSERT_EQ(probe.runtime()
                      ->completeDeviceEnrollment(*record.value, EnrollmentAnswerClass::Accepted,
                                                 DeviceEnrollmentErrorCode::None, record.value->deviceId)
                      .value,
                  EnrollmentCompletionStage::Enrolled);
    }
    session->closeLocalRuntime();

    // The journal of the data folder now holds the replaced device's intent, naming this device as
    // its replacement.
    {
        // Lives only in this block, so the connection is closed before the layout reads the
        // journal. The insert is declared after it and is therefore destroyed before its
        // connection.
        const std::unique_ptr<windows_platform::LogoutJournalDatabase> journal =
            windows_platform::openLogoutDatabase(layout().journalPath(), windows_platform::LogoutDatabaseMode::openExisting);
        ASSERT_TRUE(journal);
        windows_platform::LogoutIntent intent =
            windows_platform::testing::seededIntent(windows_platform::LogoutIntentState::replaced);
        // The user must be the same in the record and in the row's profile column, and the
        // replacement must be the device enrolled above; otherwise the entry would not describe
        // this profile.
        intent.userId = kUserA;
        intent.replacementDeviceId = deviceId;
        runtime::sqlite::Statement insert(journal->connection(),
                                          "INSERT INTO logout_intents(profile,record) VALUES(?,?)");
        insert.bindText(1, kUserA);
        insert.bindBytes(2, windows_platform::encodeLogoutRecord(intent, intent.state, intent.replacementDeviceId));
        ASSERT_EQ(insert.step(), SQLITE_DONE);
    }
    // Reads the entry back the way other code finds it. If the hand-made row were not recognised,
    // the test stops here instead of blaming the open.
    const windows_platform::PendingIntent pending = layout().pendingIntentFor(kUserA);
    ASSERT_EQ(pending.status, windows_platform::PendingIntentStatus::found);
    ASSERT_EQ(pending.state, windows_platform::LogoutIntentState::replaced);

    EXPECT_EQ(session->openLocalRuntime(0), OpenFailure::None) << session->sessionState().failure.toStdString();
    // The first open made the one call. A reopening that prepared the account again would bring
    // the count to 2.
    EXPECT_EQ(prepareCalls, 1);
    EXPECT_EQ(session->sessionState().detail.toStdString(), deviceId);
}

// The parts that use the runtime have to be gone before its handle closes, and observedClose takes
// that snapshot from inside the close. The state and the work id change during the call, the two
// announcements follow later.
TEST_F(SessionRuntimeTest, ACloseTakesTheRuntimeDownInOrderAndAnnouncesClosedTwice) {
    RuntimeEntries entries;
    entries.close = &observedClose;
    std::unique_ptr<ApplicationSession> session = openSession(entries);
    const SessionProbe probe(*session);
    closingProbe = &probe;
    const std::optional<LocalRuntime> local = session->localRuntime(false);
    ASSERT_TRUE(local);
    // Lets the announcements queued by the open go out before the recorder starts listening.
    // Otherwise they could be counted as announcements of the close.
    runFor(20);
    const StateRecorder recorder(*session);

    session->closeLocalRuntime();
    EXPECT_TRUE(closedAfterItsUsers) << "the attachment work, the cache, the generation and the device id go first";
    EXPECT_TRUE(recorder.seen().isEmpty());
    // Closing an open runtime raises the work id from 1 to 2. The second close below finds nothing
    // open and must leave it at 2.
    EXPECT_EQ(session->currentWorkId(), 2u);
    EXPECT_EQ(session->sessionState().kind, NetworkStateKind::Closed);
    expectNothingOpen(*session);
    ASSERT_TRUE(runUntil([&] { return recorder.seen().size() == 2; }, kSessionRuntimeDeadlineMs, "two announcements"));
    EXPECT_EQ(recorder.seen(), (QList<NetworkStateKind>{NetworkStateKind::Closed, NetworkStateKind::Closed}));

    // A second close does nothing.
    session->closeLocalRuntime();
    EXPECT_EQ(session->currentWorkId(), 2u);
    runFor(50);
    EXPECT_EQ(recorder.seen().size(), 2);
    // The probe is a local of this test, so the pointer must not outlive it.
    closingProbe = nullptr;
}

// Even with nothing open, the first close turns the state to Closed and announces it twice, but
// the work id stays at 1 because no runtime was closed. The second close must add nothing: two
// entries in total, not four.
TEST_F(SessionRuntimeTest, ASessionThatNeverOpenedStillClosesOnce) {
    std::unique_ptr<ApplicationSession> session = makeSession();
    const StateRecorder recorder(*session);
    session->closeLocalRuntime();
    session->closeLocalRuntime();
    EXPECT_EQ(session->currentWorkId(), 1u);
    ASSERT_TRUE(runUntil([&] { return recorder.seen().size() == 2; }, kSessionRuntimeDeadlineMs, "two announcements"));
    // The wait above ends as soon as two announcements are there, so this pause is what would let
    // a third one appear.
    runFor(50);
    EXPECT_EQ(recorder.seen(), (QList<NetworkStateKind>{NetworkStateKind::Closed, NetworkStateKind::Closed}));
    // A closed session may open again.
    EXPECT_EQ(session->openLocalRuntime(0), OpenFailure::None);
}

// Here the destructor has to do the work of the close. Nothing may reach the listener afterwards,
// not even announcements still queued when the session goes, and the profile must be free for
// another session.
TEST_F(SessionRuntimeTest, DestroyingAnOpenSessionReleasesTheProfile) {
    std::unique_ptr<ApplicationSession> session = openSession();
    const StateRecorder recorder(*session);
    session.reset();
    runFor(50);
    EXPECT_TRUE(recorder.seen().isEmpty());
    expectProfileFree();
}

}  // namespace
}  // namespace vesk::kit::testing
