// The connection of the WebSocket: preflight (with journaled events that cannot be delivered or
// released, and envelopes the recovery set aside), the upgrade request as sent, the states, the loss
// classification with its log lines and transport hint, leases, and the Stop steps.
#include "kit/websocket/websocket_fixture.h"

#include "kit/http/network_client.h"
#include "kit/http/request_identity.h"

#include <vesk/runtime.h>

#include <QRegularExpression>
#include <QWebSocket>

#include <optional>
#include <utility>

namespace vesk::kit::testing {
namespace {

using FailureKind = WebSocketFailureKind;

// Closed is the one state here whose second member carries data, the number of the failure kind.
// Comparing a whole state against this therefore checks both that the socket closed and why.
WebSocketState closedWith(FailureKind kind) {
    return WebSocketState{WebSocketStateKind::Closed, static_cast<std::uint32_t>(numberOf(kind))};
}

// States other than Closed carry the constant kWebSocketStateValue. Equality covers that member
// too, so a Ready state still holding an old failure number would not match.
WebSocketState plain(WebSocketStateKind kind) { return WebSocketState{kind, kWebSocketStateValue}; }

// A refused upgrade as a service writes it: "401 Unauthorized" with "WWW-Authenticate: Bearer",
// or "403 Forbidden".
QByteArray refusal(int status) {
    // Any status but 401 falls through to the 403 text, so a new status needs its own branch. The
    // zero length and "Connection: close" tell the client that no body follows.
    if (status == 401) {
        return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    }
    return "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
}

// Runs on the fixture's default runtime entries. Tests that need a runtime call to misbehave
// belong to WebSocketShimmedEntries below.
class WebSocketConnection : public WebSocketFixture {};

TEST_F(WebSocketConnection, SignedOutProviderStopsAtThePreflight) {
    // The answer has to be in place before connect, because the preflight asks for the
    // authorization during the attempt.
    authorization.answer = BearerAuthorization{BearerState::SignedOut, QString()};
    std::unique_ptr<WebSocket> socket = makeSocket();
    const std::optional<WebSocketFailure> failure = connect(*socket);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, FailureKind::AuthenticationRequired);
    EXPECT_TRUE(logged("ws preflight failed step=authorization failure=AuthenticationRequired")) << logLines.join('\n').toStdString();
    // This line belongs to the upgrade step, so its absence shows that the attempt ended before
    // the server was contacted.
    EXPECT_FALSE(loggedStartingWith("ws connect host="));
    EXPECT_EQ(socket->state(), closedWith(FailureKind::AuthenticationRequired));
    // The whole sequence is compared: Preparing goes straight to Closed, and an Opening report in
    // between would fail the test.
    const QList<WebSocketState> expected{plain(WebSocketStateKind::Idle), plain(WebSocketStateKind::Preparing),
                                         closedWith(FailureKind::AuthenticationRequired)};
    EXPECT_EQ(states, expected);
    // Lets the event loop run on before the server is checked, so an upgrade sent late would still
    // be caught.
    runFor(50);
    EXPECT_TRUE(server.upgrades().isEmpty());
}

TEST_F(WebSocketConnection, UnusableTokensAndAClosingProviderFailTheAuthorizationStep) {
    struct Case {
        BearerAuthorization answer;
        FailureKind kind;
    };
    // The first three answers claim to be Available but hold a token that cannot be used: one with
    // a space, one of 8193 characters (one over the limit) and an empty one. A closing provider
    // gets a different kind, which also differs from the AuthenticationRequired of a signed-out
    // one.
    const QList<Case> cases{
        {{BearerState::Available, QStringLiteral("with space")}, FailureKind::InvalidAuthorization},
        {{BearerState::Available, QString(8193, QLatin1Char('t'))}, FailureKind::InvalidAuthorization},
        {{BearerState::Available, QString()}, FailureKind::InvalidAuthorization},
        {{BearerState::Closing, QString()}, FailureKind::AuthenticationUnavailable},
    };
    for (const Case& item : cases) {
        authorization.answer = item.answer;
        std::unique_ptr<WebSocket> socket = makeSocket();
        const std::optional<WebSocketFailure> failure = connect(*socket);
        ASSERT_TRUE(failure);
        // A failing case is identified by its token length: 10, 8193 or 0. The empty token and the
        // closing provider both print 0 and are told apart by the expected kind.
        EXPECT_EQ(failure->kind, item.kind) << item.answer.token.size();
        EXPECT_EQ(socket->state(), closedWith(item.kind));
    }
    runFor(50);
    // Covers all four cases at once, and has to come before the successful connect below, which
    // does reach the server.
    EXPECT_TRUE(server.upgrades().isEmpty());
    // The longest token still passes.
    authorization.answer = BearerAuthorization{BearerState::Available, QString(8192, QLatin1Char('t'))};
    // The failing cases needed no scripted server. This attempt gets past the preflight and would
    // not become Ready without the handshake answers.
    completeHandshakes();
    std::unique_ptr<WebSocket> socket = makeSocket();
    EXPECT_FALSE(connect(*socket));
}

TEST_F(WebSocketConnection, TheUpgradeCarriesItsHeadersInOrder) {
    completeHandshakes();
    // The order fixes the indexes used below: upgrade 0 is the attempt with present set, upgrade 1
    // the one without it.
    for (const bool present : {true, false}) {
        std::unique_ptr<WebSocket> socket = makeSocket();
        ASSERT_FALSE(connect(*socket, present));
        EXPECT_EQ(socket->state(), plain(WebSocketStateKind::Ready));
    }
    ASSERT_EQ(server.upgrades().size(), 2);
    for (int i = 0; i < 2; ++i) {
        const RecordedRequest& upgrade = server.upgrades()[i];
        EXPECT_EQ(upgrade.method, "GET");
        EXPECT_EQ(upgrade.target, "/v1/ws");
        EXPECT_EQ(upgrade.header("Sec-WebSocket-Protocol"), "vesk.v1");
        EXPECT_EQ(upgrade.header("Sec-WebSocket-Version"), "13");
        // A missing Origin and an empty one are both accepted; the check fails when the header has
        // a value.
        EXPECT_FALSE(upgrade.hasHeader("Origin") && !upgrade.header("Origin").isEmpty());
        const QByteArray requestId = upgrade.header("X-Request-Id");
        // The id is exactly 16 lowercase hex digits. The same id must appear in the connect log
        // line, so a log entry can be matched to the request the server received.
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{16}$")).match(QString::fromLatin1(requestId)).hasMatch())
            << requestId.constData();
        EXPECT_TRUE(logged(QStringLiteral("ws connect host=127.0.0.1 id=%1").arg(QString::fromLatin1(requestId))));
        // Our headers, in their order, among the socket's own.
        QList<QByteArray> ours;
        // Keeps the received order and skips what the socket library adds itself, so the
        // comparison below fails on a missing, repeated or reordered header of ours without
        // depending on the library's own headers.
        for (const auto& header : upgrade.headers) {
            if (header.first == "User-Agent" || header.first == "Accept-Language" || header.first == "Authorization" ||
                header.first == "X-Request-Id" || header.first == "Cache-Control" || header.first == "X-Vesk-Activity") {
                ours.append(header.first + ": " + header.second);
            }
        }
        QList<QByteArray> expected{QByteArray("User-Agent: ") + kServiceUserAgent,
                                   QByteArray("Accept-Language: ") + kAnyLanguage,
                                   "Authorization: Bearer device-token-1", "X-Request-Id: " + requestId,
                                   "Cache-Control: no-store"};
        // The activity header is sent for the attempt with present=false and comes last. For the
        // other attempt, its presence would make the lists differ.
        if (i == 1) expected.append("X-Vesk-Activity: background");
        EXPECT_EQ(ours, expected);
    }
    // The id belongs to an attempt, so two connects must not share one.
    EXPECT_NE(server.upgrades()[0].header("X-Request-Id"), server.upgrades()[1].header("X-Request-Id"));
    EXPECT_TRUE(loggedStartingWith("ws ready elapsed_ms="));
}

TEST_F(WebSocketConnection, AnHttpsEndpointIsOpenedWithWss) {
    // The locals are destroyed in reverse order, so the socket goes first, while the network
    // client, the server and the TLS fixture still exist.
    TlsFixture tls;
    ScriptedWebSocketServer secure(tls.serverConfiguration());
    // This server is separate from the fixture's and needs its own script, or the handshake would
    // never complete.
    secure.onText([](WebSocketPeer& peer, const QString& text) {
        for (const QByteArray& frame : completingHandshake(text)) peer.sendText(frame);
    });
    NetworkClient network(KitTimings{}, tls.trust());
    // Built by hand instead of with makeSocket because it needs the TLS configuration that trusts
    // the test server, looked up for this very endpoint.
    WebSocket socket(profile.runtime(), profile.generation(), profile.userId(), profile.deviceId(), authorization, 2,
                     shortTimings(), nullptr, network.tlsConfigurationFor(secure.endpoint()));
    // The endpoint is handed over with its https scheme unchanged; turning it into a WebSocket
    // address is left to the socket.
    EXPECT_EQ(secure.endpoint().scheme(), QStringLiteral("https"));
    EXPECT_FALSE(connect(socket, true, secure.endpoint()));
    EXPECT_EQ(socket.state(), plain(WebSocketStateKind::Ready));
    EXPECT_EQ(secure.received().size(), 1);
}

TEST_F(WebSocketConnection, ConnectingWhileAnAttemptRunsIsStale) {
    // Preparing: asked from the state report of the preflight.
    {
        std::unique_ptr<WebSocket> socket = makeSocket();
        std::optional<WebSocketFailure> nested;
        std::uint64_t idDuring = 0;
        // The second connect is made from inside the state report, while the first attempt is
        // still on the stack in its preflight. Once nested holds a value, further Preparing
        // reports are ignored, so the handler does not start yet another attempt.
        socket->setStateHandler([&](const WebSocketState& state) {
            if (state.kind != WebSocketStateKind::Preparing || nested) return;
            idDuring = socket->connectionId();
            Task<void> again = socket->connectSocket(server.endpoint(), true);
            runTask(again, kSocketDeadlineMs, "nested connect");
            try {
                if (again.exception()) std::rethrow_exception(again.exception());
                // Filled in even when the nested call succeeds, so the handler's guard still
                // works. The ASSERT on nested therefore shows just that the handler ran; the kind
                // check after it shows the refusal.
                nested = WebSocketFailure{};
            } catch (const WebSocketFailure& failure) {
                nested = failure;
            }
            // A refused call must leave the running attempt alone: same state, same connection id.
            EXPECT_EQ(socket->state(), plain(WebSocketStateKind::Preparing));
            EXPECT_EQ(socket->connectionId(), idDuring);
        });
        // A server that never answers the upgrade holds the attempt in Opening, which gives the
        // next check a stable state to work in.
        server.setUpgradePolicy([](const RecordedRequest&) { return UpgradeAnswer::silent(); });
        Task<void> attempt = socket->connectSocket(server.endpoint(), true);
        attempt.start();
        // Checked directly after start() without running the event loop, so the attempt must reach
        // its Preparing report synchronously.
        ASSERT_TRUE(nested);
        EXPECT_EQ(nested->kind, FailureKind::StaleLifecycle);
        runUntil([&] { return socket->state().kind == WebSocketStateKind::Opening; }, kSocketDeadlineMs, "opening");
        // Opening.
        Task<void> whileOpening = socket->connectSocket(server.endpoint(), true);
        // The refused task finishes on its own with an exception, although the first attempt is
        // still waiting for the server.
        ASSERT_TRUE(runTask(whileOpening, kSocketDeadlineMs, "connect while opening"));
        ASSERT_TRUE(whileOpening.exception());
        EXPECT_EQ(socket->state(), plain(WebSocketStateKind::Opening));
        EXPECT_EQ(socket->connectionId(), idDuring);
    }
    // Ready.
    server.setUpgradePolicy(nullptr);
    // The silent policy had to be cleared first; with it in place this connect could not become
    // Ready.
    completeHandshakes();
    std::unique_ptr<WebSocket> socket = makeSocket();
    ASSERT_FALSE(connect(*socket));
    const std::uint64_t id = socket->connectionId();
    const std::optional<WebSocketFailure> again = connect(*socket);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->kind, FailureKind::StaleLifecycle);
    EXPECT_EQ(socket->state(), plain(WebSocketStateKind::Ready));
    // An unchanged id shows that the refused connect did not begin a new connection, so leases on
    // the current one stay valid.
    EXPECT_EQ(socket->connectionId(), id);
}

TEST_F(WebSocketConnection, CriticalEventsAreDeliveredAtThePreflightBeforeTheUpgrade) {
    // Put straight into the runtime's journal, as an event that was stored but not yet delivered.
    // The cursor "5" is given twice, in the frame and as an argument, and the two agree.
    const QByteArray frame =
        R"({"payload":{"chatId":"c4a70000-0000-4000-8000-000000000001","unreadCount":2},"resumeCursor":"5","type":"chat.unread"})";
    const RuntimeResult<std::uint32_t> admitted = profile.runtime().admitLiveEvent(
        QStringLiteral("chat.unread"), frame, profile.userId(), profile.deviceId(), QStringLiteral("5"),
        profile.generation());
    ASSERT_TRUE(admitted.value);
    // Delivery at the preflight depends on the event having been stored. Any other admission
    // result would make the rest of the test meaningless, so it stops here.
    ASSERT_EQ(*admitted.value, static_cast<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));

    completeHandshakes();
    std::unique_ptr<WebSocket> socket = makeSocket();
    // Starts at -1 so that a handler that never ran cannot be mistaken for a delivery with 0
    // upgrades.
    int upgradesAtDelivery = -1;
    // Replaces the handler set up by the fixture, so it has to append to events itself for the
    // checks below.
    socket->setEventHandler([&](const WebSocketEvent& event) {
        events.append(event);
        upgradesAtDelivery = static_cast<int>(server.upgrades().size());
    });
    ASSERT_FALSE(connect(*socket));
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].type, QStringLiteral("chat.unread"));
    EXPECT_EQ(events[0].payload, frame);
    EXPECT_EQ(upgradesAtDelivery, 0);
    const RuntimeResult<std::optional<CriticalApplicationEvent>> left =
        profile.runtime().loadCriticalApplicationEvents(profile.userId(), profile.deviceId(), profile.generation());
    // Two layers: the outer value says that the load succeeded, the inner optional is empty when
    // no event is left. Testing the inner one alone could hide a failed load.
    ASSERT_TRUE(left.value);
    EXPECT_FALSE(*left.value) << "released after delivery";
    // The stored event's cursor is the position offered.
    ASSERT_EQ(server.received().size(), 1);
    // The cursor comes from the journaled event: "5" at admission is "5" in the first text the
    // server receives.
    EXPECT_TRUE(server.received()[0].contains(QLatin1String("\"resumeCursor\":\"5\"")));
}

TEST_F(WebSocketConnection, ACriticalEventWithoutAHandlerFailsThePreflight) {
    const QByteArray frame =
        R"({"payload":{"at":"2026-01-01T00:00:00Z","chatId":"c","messageId":"m"},"resumeCursor":"6","type":"message.read"})";
    ASSERT_TRUE(profile.runtime()
                    .admitLiveEvent(QStringLiteral("message.read"), frame, profile.userId(), profile.deviceId(),
                                    QStringLiteral("6"), profile.generation())
                    .value);
    std::unique_ptr<WebSocket> socket = makeSocket();
    // With no handler the journaled event cannot be delivered, and the attempt has to fail rather
    // than go on past it. The log line names critical_journal as the step.
    socket->setEventHandler(nullptr);
    const std::optional<WebSocketFailure> failure = connect(*socket);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind, FailureKind::ApplicationEventUnavailable);
    EXPECT_TRUE(logged("ws preflight failed step=critical_journal failure=ApplicationEventUnavailable"));
}

// One journaled event never blocks the preflight: an event that fails its re-check is set aside
// and released, and the event behind it is still delivered.
TEST_F(WebSocketConnection, AJournaledEventThatFailsItsRecheckIsSetAsideAndReleased) {
    // Lacks the unreadCount that the other chat.unread frames here carry. The runtime still stores
    // it, so the defect first shows in the re-check at the preflight.
    const QByteArray broken = R"({"payload":{"chatId":"c"},"resumeCursor":"5","type":"chat.unread"})";
    const QByteArray sound =
        R"({"payload":{"at":"2026-01-01T00:00:00Z","chatId":"c","messageId":"m"},"resumeCursor":"6","type":"message.read"})";
    const RuntimeResult<std::uint32_t> first = profile.runtime().admitLiveEvent(
        QStringLiteral("chat.unread"), broken, profile.userId(), profile.deviceId(), QStringLiteral("5"),
        profile.generation());
    const RuntimeResult<std::uint32_t> second = profile.runtime().admitLiveEvent(
        QStringLiteral("message.read"), sound, profile.userId(), profile.deviceId(), QStringLiteral("6"),
        profile.generation());
    // Comparing with a filled optional fails both on an unsuccessful call, which has no value, and
    // on any other admission code.
    ASSERT_EQ(first.value, std::optional<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));
    ASSERT_EQ(second.value, std::optional<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));

    completeHandshakes();
    std::unique_ptr<WebSocket> socket = makeSocket();
    ASSERT_FALSE(connect(*socket));
    EXPECT_EQ(socket->state(), plain(WebSocketStateKind::Ready));
    // Two events were journaled and one arrives, so the broken one at cursor 5 never reached the
    // handler and did not hold back the sound one at cursor 6.
    ASSERT_EQ(events.size(), 1);
    EXPECT_EQ(events[0].payload, sound);
    // The line keeps three results apart: the re-check, the code of the release and the code of
    // the quarantine. Here the check failed and the release worked; in
    // ARefusedReleaseLeavesTheEventForTheNextPreflight it is the other way round.
    EXPECT_TRUE(logged(QStringLiteral("critical event set aside type=chat.unread check=failed release=%1 quarantine=%2")
                           .arg(VESK_RUNTIME_RELEASE_EVENT_RELEASED)
                           .arg(VESK_RUNTIME_QUARANTINE_CURSOR_NOT_AFTER)))
        << logLines.join('\n').toStdString();
    const RuntimeResult<std::optional<CriticalApplicationEvent>> left =
        profile.runtime().loadCriticalApplicationEvents(profile.userId(), profile.deviceId(), profile.generation());
    ASSERT_TRUE(left.value);
    // Empty means that both events are gone, the broken one as well as the delivered one, so the
    // next preflight has nothing to repeat.
    EXPECT_FALSE(*left.value);
}

// Shims of two runtime entries, each off until its test turns it on: the release answered as for
// an event of another generation (the runtime keeps the event), and the recovery reporting the
// counts of skipped and failed envelopes a stuck pipeline would give.
bool releaseMisaddressed = false;
// Skipped count first, failed count second; while empty, the runtime's own counts pass through.
// These switches are globals because the shims are plain function pointers and cannot capture a
// test's state.
std::optional<std::pair<std::uint32_t, std::uint32_t>> recoveryCounts;

std::uint32_t misaddressedRelease(VeskRuntimeHandle* handle, const VeskRuntimeReleaseApplicationEventRequestV1* request,
                                  VeskRuntimeReleaseApplicationEventResultV1* result) {
    // The request is const, so the generation is changed in a copy. The real runtime still handles
    // the call and refuses it itself, which makes the code in the result a genuine one.
    VeskRuntimeReleaseApplicationEventRequestV1 changed = *request;
    if (releaseMisaddressed) changed.eventGeneration += 1;
    return vesk_runtime_handle_release_application_event_v1(handle, &changed, result);
}

std::uint32_t countedRecovery(VeskRuntimeHandle* handle, const VeskRuntimeRecoverInboundRequestV2* request,
                              VeskRuntimeRecoverInboundResultV2* result) {
    // The real recovery runs first and the counts are overwritten only when it returned 0, so a
    // real error reaches the caller unchanged.
    const std::uint32_t code = vesk_runtime_handle_recover_inbound_v2(handle, request, result);
    if (code == 0 && recoveryCounts) {
        result->skippedEnvelopes = recoveryCounts->first;
        result->failedEnvelopes = recoveryCounts->second;
    }
    return code;
}

RuntimeEntries shimmedEntries() {
    // Entries not assigned here keep the defaults of RuntimeEntries, so the rest of the runtime
    // behaves as usual.
    RuntimeEntries entries;
    entries.releaseApplicationEventV1 = &misaddressedRelease;
    entries.recoverInboundV2 = &countedRecovery;
    return entries;
}

class WebSocketShimmedEntries : public WebSocketFixture {
protected:
    WebSocketShimmedEntries() : WebSocketFixture(shimmedEntries()) {}
    // Resets the switches even when an ASSERT ended the test early, so they cannot leak into the
    // next test. This body runs before the base fixture is torn down, so the teardown already sees
    // shims that change nothing.
    ~WebSocketShimmedEntries() override {
        releaseMisaddressed = false;
        recoveryCounts.reset();
    }
};

// Envelopes the runtime's recovery skipped or failed leave the preflight going and are logged.
TEST_F(WebSocketShimmedEntries, EnvelopesTheRecoverySetAsideAreLoggedAndTheUpgradeGoesOn) {
    completeHandshakes();
    {
        std::unique_ptr<WebSocket> socket = makeSocket();
        // A first connect with the shim off is the baseline: an ordinary recovery must not write
        // the log line.
        ASSERT_FALSE(connect(*socket));
    }
    EXPECT_FALSE(loggedStartingWith("ws inbound recovery"));
    // Two skipped and one failed must come out as "skipped=2 failed=1"; using different numbers
    // also catches swapped fields.
    recoveryCounts = std::make_pair(2U, 1U);
    std::unique_ptr<WebSocket> socket = makeSocket();
    ASSERT_FALSE(connect(*socket));
    EXPECT_EQ(socket->state(), plain(WebSocketStateKind::Ready));
    EXPECT_TRUE(logged("ws inbound recovery skipped=2 failed=1")) << logLines.join('\n').toStdString();
}

// A refused release neither fails the attempt nor spins the drain: the event stays journaled and
// comes again at the next preflight, which releases it.
TEST_F(WebSocketShimmedEntries, ARefusedReleaseLeavesTheEventForTheNextPreflight) {
    const QByteArray frame =
        R"({"payload":{"chatId":"c4a70000-0000-4000-8000-000000000001","unreadCount":2},"resumeCursor":"5","type":"chat.unread"})";
    ASSERT_EQ(profile.runtime()
                  .admitLiveEvent(QStringLiteral("chat.unread"), frame, profile.userId(), profile.deviceId(),
                                  QStringLiteral("5"), profile.generation())
                  .value,
              std::optional<std::uint32_t>(VESK_RUNTIME_ADMIT_STORED));
    completeHandshakes();
    // Turned on after the admission and before the connect, so that the release during this
    // preflight is the one refused.
    releaseMisaddressed = true;
    {
        std::unique_ptr<WebSocket> socket = makeSocket();
        ASSERT_FALSE(connect(*socket));
        EXPECT_EQ(socket->state(), plain(WebSocketStateKind::Ready));
    }
    // Exactly one delivery: after the refused release the drain moves on instead of loading and
    // delivering the same event again.
    ASSERT_EQ(events.size(), 1);
    // The event itself passed its check, and the release code is the reason it was set aside.
    EXPECT_TRUE(logged(QStringLiteral("critical event set aside type=chat.unread check=passed release=%1 quarantine=%2")
                           .arg(VESK_RUNTIME_RELEASE_EVENT_OTHER_GENERATION)
                           .arg(VESK_RUNTIME_QUARANTINE_CURSOR_NOT_AFTER)))
        << logLines.join('\n').toStdString();

    releaseMisaddressed = false;
    std::unique_ptr<WebSocket> socket = makeSocket();
    ASSERT_FALSE(connect(*socket));
    // The same frame has now been delivered twice, once in each preflight. An event handler must
    // therefore cope with repeats, since an event counts as done when it is released, not when it
    // is delivered.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[1].payload, frame);
    const RuntimeResult<std::optional<CriticalApplicationEvent>> left =
        profile.runtime().loadCriticalApplicationEvents(profile.userId(), profile.deviceId(), profile.generation());
    ASSERT_TRUE(left.value);
    EXPECT_FALSE(*left.value);
}

// A refusal's error text as the socket library writes it; pinned so that a library update that
// changes it fails here.
TEST_F(WebSocketConnection, TheLibraryNamesARefusedStatusInItsErrorText) {
    server.setUpgradePolicy(
        [](const RecordedRequest&) { return UpgradeAnswer::refuse(refusal(401)); });
    // Uses the library's socket directly, without our WebSocket, so a failure here points to the
    // library's wording and not to our classification.
    QWebSocket plainSocket;
    QString text;
    QObject::connect(&plainSocket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error),
                     [&](QAbstractSocket::SocketError) { text = plainSocket.errorString(); });
    QUrl url = server.endpoint();
    url.setScheme(QStringLiteral("ws"));
    plainSocket.open(url);
    ASSERT_TRUE(runUntil([&] { return !text.isEmpty(); }, kSocketDeadlineMs, "refusal"));
    EXPECT_EQ(text.toStdString(), "QWebSocketPrivate::processHandshake: Unhandled http status code: 401 (Unauthorized).");
    // Ties the parser to the text the library really produced. The lines below use made-up texts:
    // a WWW-Authenticate mention alone counts as 401, the words before the number match in any
    // case, and a text with neither gives no status.
    EXPECT_EQ(httpStatusFromError(text), 401);
    EXPECT_EQ(httpStatusFromError(QStringLiteral("x www-authenticate: Bearer")), 401);
    EXPECT_EQ(httpStatusFromError(QStringLiteral("Status Code 403 (Forbidden)")), 403);
    EXPECT_EQ(httpStatusFromError(QStringLiteral("Connection refused")), std::nullopt);
}

struct LossCase {
    const char* name;
    UpgradeAnswer upgrade;
    QList<QByteArray> answer;  // frames answering "session.resume"
    WebSocketTimings timings;
    FailureKind kind;
    const char* line;
    // What the first takeTransportHint call must return; empty when no hint is expected.
    std::optional<std::uint32_t> hint;
};

TEST_F(WebSocketConnection, LossesWhileOpeningAreClassified) {
    // Each of the two sets shortens one deadline, so that a known timer ends the attempt: the
    // first frame at 300 for "silent", the whole connect at 500 for "no ready".
    WebSocketTimings stall = shortTimings();
    stall.firstFrameDeadline = 300;
    WebSocketTimings noReady = shortTimings();
    noReady.connectDeadline = 500;
    // The last two rows both time out but differ in how far they got. "silent" never has its
    // upgrade answered and gives stalled=1 with hint 0; "no ready" is upgraded and has its resume
    // answered, but no ready frame follows, which gives stalled=0 with hint 1. The refusals leave
    // no hint, and 401 is the one row that asks for authentication.
    const QList<LossCase> cases{
        {"401", UpgradeAnswer::refuse(refusal(401)), {}, shortTimings(),
         FailureKind::AuthenticationRequired, "ws connect refused status=401", std::nullopt},
        {"403", UpgradeAnswer::refuse(refusal(403)), {}, shortTimings(), FailureKind::TransportUnavailable,
         "ws connect failed stalled=0 byServer=1", std::nullopt},
        {"silent", UpgradeAnswer::silent(), {}, stall, FailureKind::TransportUnavailable,
         "ws connect failed stalled=1 byServer=0", 0u},
        {"no ready", UpgradeAnswer::accept(), {R"({"type":"session.resume.complete","payload":{"resumed":false}})"},
         noReady, FailureKind::TransportUnavailable, "ws connect failed stalled=0 byServer=0", 1u},
    };
    for (const LossCase& item : cases) {
        SCOPED_TRACE(item.name);
        // Without this, a line logged by an earlier row could satisfy the check of a later one.
        logLines.clear();
        // The policy is copied into the lambda because the server belongs to the fixture and
        // outlives the list of cases.
        server.setUpgradePolicy([upgrade = item.upgrade](const RecordedRequest&) { return upgrade; });
        answerResumeWith(item.answer);
        std::unique_ptr<WebSocket> socket = makeSocket(item.timings);
        const std::optional<WebSocketFailure> failure = connect(*socket);
        ASSERT_TRUE(failure);
        // Compares the detail as well as the kind: these losses must leave the detail empty.
        EXPECT_EQ(*failure, (WebSocketFailure{item.kind, QString()}));
        EXPECT_TRUE(logged(QString::fromLatin1(item.line))) << logLines.join('\n').toStdString();
        EXPECT_EQ(socket->state(), closedWith(item.kind));
        // Taking the hint also clears it, so the second call returns nothing even for the rows
        // that had 0 or 1.
        EXPECT_EQ(socket->takeTransportHint(), item.hint);
        EXPECT_EQ(socket->takeTransportHint(), std::nullopt) << "taken once";
    }
}

TEST_F(WebSocketConnection, AnUnansweredPingDropsAReadyConnection) {
    completeHandshakes();
    server.answerPings = false;
    WebSocketTimings timings = shortTimings();
    // A short period makes the missing answer show well within the test's deadline.
    timings.keepAlivePeriod = 150;
    std::unique_ptr<WebSocket> socket = makeSocket(timings);
    ASSERT_FALSE(connect(*socket));
    ASSERT_TRUE(runUntil([&] { return socket->state().kind == WebSocketStateKind::Closed; }, kSocketDeadlineMs,
                         "dropped"));
    // At least one ping reached the server, which ties the drop to the missing answer rather than
    // to a ping that was never sent.
    EXPECT_GE(server.pingsReceived(), 1);
    EXPECT_TRUE(logged("ws dropped byServer=0"));
    EXPECT_EQ(socket->state(), closedWith(FailureKind::TransportUnavailable));
    EXPECT_EQ(socket->takeTransportHint(), 1u);
}

TEST_F(WebSocketConnection, AnsweredPingsKeepTheConnection) {
    completeHandshakes();
    WebSocketTimings timings = shortTimings();
    timings.keepAlivePeriod = 300;
    std::unique_ptr<WebSocket> socket = makeSocket(timings);
    ASSERT_FALSE(connect(*socket));
    // Waiting for the second ping matters: it shows that the connection outlived the first one,
    // where an unanswered ping would have led to a drop.
    ASSERT_TRUE(runUntil([&] { return server.pingsReceived() >= 2; }, kSocketDeadlineMs, "pings"));
    EXPECT_EQ(socket->state(), plain(WebSocketStateKind::Ready));
}

TEST_F(WebSocketConnection, ACleanCloseByTheServerLeavesNoHint) {
    completeHandshakes();
    std::unique_ptr<WebSocket> socket = makeSocket();
    ASSERT_FALSE(connect(*socket));
    // The state ends the same as after an unanswered ping, Closed with TransportUnavailable. What
    // tells the two apart is byServer=1 in the log and the missing transport hint.
    server.latestPeer()->sendClose();
    ASSERT_TRUE(runUntil([&] { return socket->state().kind == WebSocketStateKind::Closed; }, kSocketDeadlineMs,
                         "closed"));
    EXPECT_TRUE(logged("ws dropped byServer=1"));
    EXPECT_EQ(socket->state(), closedWith(FailureKind::TransportUnavailable));
    EXPECT_EQ(socket->takeTransportHint(), std::nullopt);
}

TEST_F(WebSocketConnection, BinaryAndOversizeMessagesAreProtocolViolations) {
    completeHandshakes();
    // The binary message holds valid JSON, so its frame type is what gets it rejected. The text is
    // 524289 bytes, one more than 512 * 1024.
    const QList<std::function<void(WebSocketPeer&)>> senders{
        [](WebSocketPeer& peer) { peer.sendBinary("{}"); },
        [](WebSocketPeer& peer) { peer.sendText(QByteArray(524289, ' ')); },
    };
    for (const auto& send : senders) {
        logLines.clear();
        std::unique_ptr<WebSocket> socket = makeSocket();
        ASSERT_FALSE(connect(*socket));
        // The peer is looked up after connect, so it is the one belonging to this round's socket.
        send(*server.latestPeer());
        ASSERT_TRUE(runUntil([&] { return socket->state().kind == WebSocketStateKind::Closed; }, kSocketDeadlineMs,
                             "closed"));
        EXPECT_TRUE(logged("ws dropped failure=ProtocolViolation")) << logLines.join('\n').toStdString();
        EXPECT_EQ(socket->state(), closedWith(FailureKind::ProtocolViolation));
    }
}

TEST_F(WebSocketConnection, LeasesFollowTheirConnection) {
    completeHandshakes();
    std::unique_ptr<WebSocket> socket = makeSocket();
    ASSERT_FALSE(connect(*socket));
    const ConnectionLease lease = socket->acquireLease();
    EXPECT_NO_THROW(socket->checkLease(lease));
    EXPECT_EQ(socket->leaseBearerToken(lease), QStringLiteral("device-token-1"));
    // Has the right connection id but no owner, so the id alone must not be enough to pass.
    const ConnectionLease foreign{nullptr, lease.connectionId};
    EXPECT_THROW(socket->checkLease(foreign), WebSocketFailure);

    // A binary message closes the connection with ProtocolViolation, a kind easily told apart from
    // the StaleLifecycle expected after the reconnect.
    server.latestPeer()->sendBinary("x");
    ASSERT_TRUE(runUntil([&] { return socket->state().kind == WebSocketStateKind::Closed; }, kSocketDeadlineMs,
                         "closed"));
    // Turns a raised failure into its kind, so the calls below can be compared in one line each.
    const auto kindOf = [](const std::function<void()>& call) {
        try {
            call();
        } catch (const WebSocketFailure& failure) {
            return failure.kind;
        }
        return FailureKind::ResumeCursorReset;  // nothing raised
    };
    // While the socket is closed and no newer connection exists, all four calls report why the
    // connection ended, not merely that the lease is old.
    EXPECT_EQ(kindOf([&] { socket->acquireLease(); }), FailureKind::ProtocolViolation);
    EXPECT_EQ(kindOf([&] { socket->checkLease(lease); }), FailureKind::ProtocolViolation);
    EXPECT_EQ(kindOf([&] { socket->leaseBearerToken(lease); }), FailureKind::ProtocolViolation);
    EXPECT_EQ(kindOf([&] { socket->expectConnection(lease.connectionId); }), FailureKind::ProtocolViolation);

    // Reconnecting the same socket changes the answer for the old lease: its id no longer matches,
    // so the earlier ProtocolViolation gives way to StaleLifecycle.
    ASSERT_FALSE(connect(*socket));
    EXPECT_EQ(kindOf([&] { socket->checkLease(lease); }), FailureKind::StaleLifecycle);
    EXPECT_EQ(kindOf([&] { socket->expectConnection(lease.connectionId); }), FailureKind::StaleLifecycle);
    // Returns the failure instead of throwing it, but must agree with the checks above.
    EXPECT_EQ(socket->failureFor(lease.connectionId).kind, FailureKind::StaleLifecycle);
    EXPECT_NO_THROW(socket->checkLease(socket->acquireLease()));
}

TEST_F(WebSocketConnection, DestroyingAConnectedWebSocketStops) {
    completeHandshakes();
    std::unique_ptr<WebSocket> socket = makeSocket();
    ASSERT_FALSE(connect(*socket));
    // Drops the reports from connecting, so the single one expected below comes from the
    // destruction.
    states.clear();
    // The Stopped report arrives during destruction, so whatever the state handler refers to must
    // outlive the socket.
    socket.reset();
    EXPECT_TRUE(logged("ws stop"));
    ASSERT_EQ(states.size(), 1);
    EXPECT_EQ(states[0], plain(WebSocketStateKind::Stopped));
    // Gives callbacks still queued for the destroyed socket a chance to run, so that a late one
    // would show up inside this test.
    runFor(50);

    // Without a connection nothing is written.
    logLines.clear();
    std::unique_ptr<WebSocket> idle = makeSocket();
    idle.reset();
    EXPECT_FALSE(logged("ws stop"));
}

TEST_F(WebSocketConnection, AnAbandonedAttemptClosesWithoutAReport) {
    server.setUpgradePolicy([](const RecordedRequest&) { return UpgradeAnswer::silent(); });
    std::unique_ptr<WebSocket> socket = makeSocket();
    {
        Task<void> attempt = socket->connectSocket(server.endpoint(), true);
        // Starts the attempt and leaves it waiting on a server that never answers. The task is
        // destroyed at the end of this block, while the socket lives on.
        attempt.start();
        ASSERT_TRUE(runUntil([&] { return socket->state().kind == WebSocketStateKind::Opening; }, kSocketDeadlineMs,
                             "opening"));
        states.clear();
    }
    // The state has changed although no handler was told, so code that drops an attempt has to
    // read state() itself.
    EXPECT_EQ(socket->state(), closedWith(FailureKind::StaleLifecycle));
    EXPECT_TRUE(states.isEmpty());
    runFor(50);
}

TEST(WebSocketFailureText, NamesTheKindAndItsDetail) {
    // A detail follows the kind in parentheses; with an empty detail the parentheses are left out
    // as well.
    EXPECT_EQ(failureText(WebSocketFailure{WebSocketFailureKind::ServerRejected, QStringLiteral("ACCOUNT_FEATURE_DISABLED")}),
              QStringLiteral("ServerRejected(ACCOUNT_FEATURE_DISABLED)"));
    EXPECT_EQ(failureText(WebSocketFailure{WebSocketFailureKind::ResumeCursorReset, QString()}),
              QStringLiteral("ResumeCursorReset"));
}

}  // namespace
}  // namespace vesk::kit::testing
