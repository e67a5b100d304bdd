// The session around its open runtime: what it answers without one, the relay of the runtime's
// events, the forwarding of the registration-key and attachment-cancel calls, the gate of the
// attachment work and the catalogue environment it hands out. Real runtime on a real profile.
#include "kit/session/session_fixture.h"

#include "kit/attachment/attachment_work.h"
#include "kit/support/event_loop.h"

#include "platform_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace vesk::kit::testing {
namespace {

constexpr int kSessionDeadlineMs = 5000;
constexpr char kTransferId[] = "0e0e0e0e-0000-4000-8000-00000000000e";
constexpr char kSessionChat[] = "0c0c0c0c-0000-4000-8000-00000000000c";

using ApplicationSessionTest = SessionFixture;

// makeSession leaves the runtime closed, where openSession opens one, so these checks see a
// session that has never held a runtime. The calls fall in two groups: those that return a result
// must carry the NoRuntime failure, and those that return nothing must pass without a trace in the
// recorder.
TEST_F(ApplicationSessionTest, WithoutARuntimeNothingReachesOneAndNothingIsAnnounced) {
    std::unique_ptr<ApplicationSession> session = makeSession();
    // Attached before the first call, so an announcement caused by any call below would be
    // recorded.
    const StateRecorder recorder(*session);
    EXPECT_EQ(session->sessionState(), NetworkState{});
    EXPECT_EQ(session->currentWorkId(), 0u);
    EXPECT_FALSE(session->isDeviceSessionBound());
    EXPECT_FALSE(session->networkPathAvailable());
    EXPECT_FALSE(session->isEnding());
    EXPECT_EQ(session->userId(), QLatin1String(kUserA));
    EXPECT_FALSE(session->localRuntime(false));

    // The whole failure is compared, not just its kind, and the value must be absent as well,
    // because callers tell success from failure by the value.
    const RuntimeFailure noRuntime = runtimeFailure(RuntimeFailureKind::NoRuntime);
    EXPECT_EQ(session->registrationKey().failure, noRuntime);
    EXPECT_FALSE(session->registrationKey().value);
    EXPECT_EQ(session->acknowledgeRegistrationKey().failure, noRuntime);
    EXPECT_EQ(session->cancelAttachment(QLatin1String(kTransferId)).failure, noRuntime);
    EXPECT_FALSE(session->cancelAttachment(QLatin1String(kTransferId)).value);

    // Without network work these reach nobody, and fail nothing.
    session->requestDelivery();
    session->personPresenceChanged();
    session->scheduleAttachmentWork(true);
    session->startReadReports();
    EXPECT_FALSE(session->attachmentWorkAllowed());

    // finished() is read straight after start(), before the event loop runs again. A wait that
    // suspended, even briefly, would fail here; with no runtime the answer has to come from the
    // call itself.
    Task<Delivery> wait = session->awaitDelivery(QLatin1String(kTransferId), true, 0);
    wait.start();
    ASSERT_TRUE(wait.finished()) << "answered without waiting";
    EXPECT_EQ(wait.result(), Delivery::Unsettled);

    // Announcements are delivered through the event loop, so an empty recorder proves nothing
    // until the loop has run for a while.
    runFor(50);
    EXPECT_TRUE(recorder.seen().isEmpty());
}

// The same events are recorded at two places: raised listens to the runtime's signal, relayed to
// the session's. Equal lists at the end show that the relay neither drops, reorders nor alters an
// event.
TEST_F(ApplicationSessionTest, RuntimeEventsAreRelayedUnchangedAfterTheRaisingCallReturned) {
    std::unique_ptr<ApplicationSession> session = openSession();
    const SessionProbe probe(*session);
    Runtime* runtime = probe.runtime();
    ASSERT_NE(runtime, nullptr);
    QList<RuntimeEvent> raised;
    QList<RuntimeEvent> relayed;
    QObject::connect(runtime, &Runtime::runtimeEvent, session.get(),
                     [&raised](const RuntimeEvent& event) { raised.append(event); });
    QObject::connect(session.get(), &ApplicationSession::runtimeEvent, session.get(),
                     [&relayed](const RuntimeEvent& event) { relayed.append(event); });

    // A prepared outgoing transfer, cancelled through the session: 1, then 2 for the second time.
    windows_platform::testing::PlatformFolder outside;
    // A real file is needed because the transfer is admitted by path, and its 4096 bytes match the
    // size passed to admitAccountAttachment.
    const std::string path = outside.path("picked.bin");
    windows_platform::testing::writeFile(path, std::string(4096, 'f'));
    const OutboundAttachmentRoute route{QLatin1String(kTransferId),
                                        QLatin1String(kSessionChat),
                                        QLatin1String(kUserA),
                                        QStringLiteral("4200001"),
                                        probe.deviceId(),
                                        QStringLiteral("4200002"),
                                        QStringLiteral("2026-01-02T03:04:05.000Z"),
                                        QString(),
                                        QByteArrayLiteral("{\"kind\":\"file\"}")};
    const RuntimeResult<AttachmentAdmission> admitted = runtime->admitAccountAttachment(
        route, QString::fromStdString(path), 4096, QString(), std::nullopt, probe.generation());
    ASSERT_TRUE(admitted.value) << numberOf(admitted.failure.kind) << "/" << admitted.failure.code;
    // The admission may raise events of its own. Running the loop first and then clearing both
    // lists leaves only what the cancel causes; clearing without the run could let a late
    // admission event into relayed.
    runFor(20);
    raised.clear();
    relayed.clear();

    const RuntimeResult<std::uint32_t> cancelled = session->cancelAttachment(QLatin1String(kTransferId));
    ASSERT_TRUE(cancelled.value) << numberOf(cancelled.failure.kind) << "/" << cancelled.failure.code;
    EXPECT_EQ(*cancelled.value, numberOf(AttachmentCancelStatus::Cancelled));
    // No event loop has run since the cancel, so an entry here would mean the relay ran inside
    // cancelAttachment, and a listener could then re-enter the session in the middle of that call.
    EXPECT_TRUE(relayed.isEmpty()) << "nothing inside the call";
    ASSERT_TRUE(runUntil([&] { return !relayed.isEmpty(); }, kSessionDeadlineMs, "the cancel event"));
    // The wait above ends at the first relayed event. The extra 20 ms let any further ones arrive,
    // so that two complete lists are compared.
    runFor(20);
    EXPECT_EQ(relayed, raised);
    const RuntimeEvent expected{RuntimeEventKind::AttachmentTransfer, probe.generation().value,
                                numberOf(AttachmentEventDetail::Cancelled), QLatin1String(kTransferId), QString()};
    EXPECT_TRUE(relayed.contains(expected));

    // A repeated cancel and an unknown id are answers of the runtime and not failures: both come
    // back as a value. The first id was cancelled above, the second was never admitted.
    EXPECT_EQ(session->cancelAttachment(QLatin1String(kTransferId)).value,
              numberOf(AttachmentCancelStatus::AlreadyCancelled));
    EXPECT_EQ(session->cancelAttachment(QStringLiteral("0e0e0e0e-0000-4000-8000-0000000000ff")).value,
              numberOf(AttachmentCancelStatus::UnknownTransfer));
}

TEST_F(ApplicationSessionTest, TheRegistrationKeyIsRevealedForTheOpenGeneration) {
    std::unique_ptr<ApplicationSession> session = openSession();
    const RuntimeResult<RegistrationKeyAnswer> revealed = session->registrationKey();
    ASSERT_TRUE(revealed.value) << numberOf(revealed.failure.kind) << "/" << revealed.failure.code;
    EXPECT_EQ(revealed.value->outcome, RegistrationKeyOutcome::Key);
    EXPECT_EQ(revealed.value->key.size(), 19);
    const RuntimeResult<RegistrationKeyAnswer> acknowledged = session->acknowledgeRegistrationKey();
    EXPECT_TRUE(acknowledged.value) << numberOf(acknowledged.failure.kind) << "/" << acknowledged.failure.code;

    // Closing takes the key away with the runtime: the session then gives the same NoRuntime
    // failure as one that was never opened.
    session->closeLocalRuntime();
    EXPECT_EQ(session->registrationKey().failure, runtimeFailure(RuntimeFailureKind::NoRuntime));
}

// The gate is tested one condition at a time: device binding, state kind, network availability and
// bearer token. Each step changes a single condition while the others hold, so a wrong answer
// points at the one just changed.
TEST_F(ApplicationSessionTest, TheAttachmentGateNeedsABoundConnectedSessionAndAnyOtherStateStopsTheWork) {
    std::unique_ptr<ApplicationSession> session = openSession();
    const SessionProbe probe(*session);
    AttachmentWork* work = probe.attachmentWork();
    ASSERT_NE(work, nullptr);

    // An open runtime, but the device session is not bound.
    for (const NetworkStateKind kind : {NetworkStateKind::RuntimeOpen, NetworkStateKind::Syncing, NetworkStateKind::Connected}) {
        session->applyNetworkState(stateOf(kind));
        EXPECT_FALSE(session->attachmentWorkAllowed()) << numberOf(kind);
    }
    // The loop above ended in Connected, so the missing binding is all that keeps this explicit
    // request from scheduling work.
    session->scheduleAttachmentWork(true);
    EXPECT_FALSE(work->isScheduled()) << "an unbound session runs no attachment work";

    probe.bindDeviceSession();
    // Walks the state kinds by number from 0 to Closed, so a new kind placed before Closed is
    // tested too and is expected to shut the gate. A kind numbered after Closed would be missed,
    // and the bound would have to move with it.
    for (std::int32_t number = 0; number <= numberOf(NetworkStateKind::Closed); ++number) {
        const auto kind = static_cast<NetworkStateKind>(number);
        session->applyNetworkState(stateOf(kind));
        const bool connected = kind == NetworkStateKind::Syncing || kind == NetworkStateKind::Connected;
        EXPECT_EQ(session->attachmentWorkAllowed(), connected) << number;
    }

    // Connected wakes the work; a network known to be down or another state stops it.
    session->applyNetworkState(stateOf(NetworkStateKind::Connected));
    EXPECT_TRUE(work->isScheduled());
    // No new state is applied here: the gate has to read the availability at the time of the call,
    // and it opens again as soon as the flag returns.
    probe.setNetworkAvailable(false);
    EXPECT_FALSE(session->attachmentWorkAllowed());
    probe.setNetworkAvailable(true);
    EXPECT_TRUE(session->attachmentWorkAllowed());
    // Both flags are read without running the loop, so leaving Connected must stop the work within
    // applyNetworkState itself.
    session->applyNetworkState(stateOf(NetworkStateKind::WaitingToRetry));
    EXPECT_FALSE(work->isScheduled());
    EXPECT_FALSE(work->isRunning());

    // Without a bearer token the gate is shut too.
    session->applyNetworkState(stateOf(NetworkStateKind::Syncing));
    EXPECT_TRUE(session->attachmentWorkAllowed());
    // State and binding stay as they were, so the lost token alone accounts for the shut gate.
    authentication().dropProfile();
    EXPECT_FALSE(session->attachmentWorkAllowed());
}

TEST_F(ApplicationSessionTest, AnAttachmentEventOtherThanProgressWakesTheIdleAttachmentWork) {
    std::unique_ptr<ApplicationSession> session = openSession();
    const SessionProbe probe(*session);
    AttachmentWork* work = probe.attachmentWork();
    ASSERT_NE(work, nullptr);
    int passes = 0;
    QObject::connect(work, &AttachmentWork::passEnded, session.get(), [&passes] { ++passes; });
    probe.bindDeviceSession();
    session->applyNetworkState(stateOf(NetworkStateKind::Connected));
    // Connected schedules a pass by itself. The test has to wait until that pass has ended and no
    // other is due; otherwise its end could be counted later as if the progress event had caused
    // it.
    ASSERT_TRUE(runUntil([&] { return passes > 0 && !work->isScheduled() && !work->isRunning(); }, kSessionDeadlineMs,
                         "the first pass to find nothing to do"));

    const auto eventWith = [&probe](AttachmentEventDetail detail) {
        return RuntimeEvent{RuntimeEventKind::AttachmentTransfer, probe.generation().value, numberOf(detail),
                            QLatin1String(kTransferId), QString()};
    };
    const int idlePasses = passes;
    // The signal is emitted by hand, so no transfer has to exist. The two events differ in their
    // detail only, which makes the detail the reason one wakes the work and the other does not.
    Q_EMIT probe.runtime()->runtimeEvent(eventWith(AttachmentEventDetail::Progress));
    runFor(50);
    EXPECT_EQ(passes, idlePasses) << "progress of a transfer wakes nothing";
    EXPECT_FALSE(work->isScheduled());

    Q_EMIT probe.runtime()->runtimeEvent(eventWith(AttachmentEventDetail::Cancelled));
    EXPECT_TRUE(runUntil([&] { return passes > idlePasses; }, kSessionDeadlineMs, "a pass after the cancel event"));
}

TEST_F(ApplicationSessionTest, PublishedStatesOfAnEarlierWorkAreDropped) {
    std::unique_ptr<ApplicationSession> session = openSession();
    const std::uint64_t workId = session->currentWorkId();
    // Lets the announcement of the opening itself pass before the recorder is attached, since the
    // final check expects Connecting and nothing else.
    runFor(20);
    const StateRecorder recorder(*session);
    // An id other than the current one marks the state as coming from work that was since
    // replaced. It must not touch the session's state, which stays at RuntimeOpen.
    session->publishNetworkState(stateOf(NetworkStateKind::Connecting), workId - 1);
    EXPECT_EQ(session->sessionState().kind, NetworkStateKind::RuntimeOpen);
    session->publishNetworkState(stateOf(NetworkStateKind::Connecting), workId);
    // The state changes within the call, while its announcement follows through the event loop;
    // hence the direct check here and the wait below.
    EXPECT_EQ(session->sessionState().kind, NetworkStateKind::Connecting);
    ASSERT_TRUE(runUntil([&] { return !recorder.seen().isEmpty(); }, kSessionDeadlineMs, "one announcement"));
    runFor(20);
    // The exact list rules out both an announcement of the dropped state and a second one for the
    // accepted state.
    EXPECT_EQ(recorder.seen(), QList<NetworkStateKind>{NetworkStateKind::Connecting});
}

TEST_F(ApplicationSessionTest, TheCatalogueEnvironmentFollowsTheOpenRuntime) {
    std::unique_ptr<ApplicationSession> session = makeSession();
    const SessionProbe probe(*session);
    // Taken once, before any runtime is open, and used to the end of the test. It must therefore
    // ask the session on each call; an environment that kept a copy would still answer with no
    // cache after the open.
    const CatalogEnvironment environment = probe.catalogEnvironment();
    EXPECT_EQ(environment.cache(), nullptr);
    EXPECT_FALSE(environment.localRuntime(false));

    ASSERT_EQ(session->openLocalRuntime(0), OpenFailure::None);
    const std::optional<LocalRuntime> first = environment.localRuntime(false);
    ASSERT_TRUE(first);
    EXPECT_TRUE(environment.isCurrent(*first));
    EXPECT_EQ(environment.cache(), probe.catalogCache());
    EXPECT_NE(environment.cache(), nullptr);
    // The argument asks for a bound device session. An open runtime satisfies false, but true
    // yields nothing until bindDeviceSession.
    EXPECT_FALSE(environment.localRuntime(true));
    probe.bindDeviceSession();
    EXPECT_TRUE(environment.localRuntime(true));

    session->closeLocalRuntime();
    // A value taken earlier outlives the close, so work that held one across a wait has to ask
    // isCurrent before relying on it.
    EXPECT_FALSE(environment.isCurrent(*first));
    EXPECT_EQ(environment.cache(), nullptr);

    // A later open overtakes the value taken from the earlier one.
    ASSERT_EQ(session->openLocalRuntime(0), OpenFailure::None);
    const std::optional<LocalRuntime> second = environment.localRuntime(false);
    ASSERT_TRUE(second);
    EXPECT_TRUE(environment.isCurrent(*second));
    EXPECT_FALSE(environment.isCurrent(*first));
    // The new facade may take the freed one's address, and its generations count from 1 again:
    // a value from the first open that names the second facade is still not current.
    LocalRuntime reused = *first;
    reused.runtime = second->runtime;
    // Confirms the set-up: with runtime and generation both equal to the second open's, neither
    // can explain the refusal below, so isCurrent has to compare something more than these two.
    ASSERT_EQ(reused.generation, second->generation);
    EXPECT_FALSE(environment.isCurrent(reused));

    // The refusal of the session's token reaches the authentication, which ends the sign-in.
    environment.reportUnauthorized();
    EXPECT_FALSE(authentication().currentProfile());
}

}  // namespace
}  // namespace vesk::kit::testing
