/*
 * Writes the service's JSON answers by hand and runs a signed-in session against a scripted HTTPS
 * server, recording what the projection emits. The constructor stores a profile, loads it and
 * opens the session; loaded() then builds a projection, starts it, reports a connection and turns
 * the event loop until both lists are Ready and at rest. Requests from the session come back
 * through answer(), which lets the test's hooks act before it falls back to the prepared list
 * answers. Those answers and the recorded views are shared with the test body, so a test changes
 * an answer before the request that should see it.
 */
#include "app/peers/peer_session_fixture.h"

#include "app/peers/peer_probe.h"
#include "kit/auth/stored_profile.h"
#include "kit/session/session_fixture.h"
#include "kit/support/event_loop.h"

namespace vesk::app::testing {

namespace {

// An upper bound for the event-loop waits below, not a pause: a wait ends as soon as its condition
// holds, so a generous value costs time only when a test fails.
constexpr int kPeerSessionDeadlineMs = 10000;

// The three avatar members of a person object, each with its leading comma; none without a picture.
QByteArray avatarMembers(const std::optional<kit::AvatarReference>& avatar) {
    if (!avatar) return {};
    // The revision is a JSON number and so stays unquoted, unlike the id and the time.
    return ",\"avatarId\":\"" + avatar->avatarId.toUtf8() + "\",\"avatarRevision\":" +
           QByteArray::number(static_cast<qlonglong>(avatar->avatarRevision)) + ",\"avatarUpdatedAt\":\"" +
           avatar->avatarUpdatedAt.toUtf8() + "\"";
}

// Gives the bare JSON literals; quoted, they would be strings and not booleans.
QByteArray flag(bool value) { return value ? "true" : "false"; }

}  // namespace

// Text goes in unescaped, so ids, names and times must not contain quotes or backslashes. The
// avatar members belong to the peer object and are therefore added before its closing brace.
QByteArray serviceChat(const QString& chatId, const QString& number, const QString& name,
                       const QString& lastMessageAt, bool online, const std::optional<kit::AvatarReference>& avatar) {
    return "{\"chatId\":\"" + chatId.toUtf8() + "\",\"peer\":{\"number\":\"" + number.toUtf8() +
           "\",\"displayName\":\"" + name.toUtf8() + "\",\"online\":" + flag(online) + avatarMembers(avatar) +
           "},\"unreadCount\":1,\"lastMessageAt\":\"" + lastMessageAt.toUtf8() +
           "\",\"messageSendDecision\":{\"code\":\"allowed\",\"relationRevision\":2,\"decisionVersion\":3}}";
}

// A contact is flat: number, name and avatar sit on the object itself, where a chat nests them
// under "peer". The alias is left empty.
QByteArray serviceContact(const QString& number, const QString& name, const QString& chatId, bool online,
                          const std::optional<kit::AvatarReference>& avatar) {
    return "{\"number\":\"" + number.toUtf8() + "\",\"displayName\":\"" + name.toUtf8() +
           "\",\"alias\":\"\",\"online\":" + flag(online) + ",\"chatId\":\"" + chatId.toUtf8() + "\"" +
           avatarMembers(avatar) +
           ",\"messageSendDecision\":{\"code\":\"allowed\",\"relationRevision\":2,\"decisionVersion\":3}}";
}

QByteArray serviceRequest(const QString& number, const QString& name, int relationRevision, bool online) {
    return "{\"number\":\"" + number.toUtf8() + "\",\"displayName\":\"" + name.toUtf8() + "\",\"online\":" +
           flag(online) + ",\"requestedAt\":\"2026-05-01T10:00:00Z\",\"relationRevision\":" +
           QByteArray::number(relationRevision) + "}";
}

// The comma goes before an item and is skipped for index 0, so no trailing comma can appear; an
// empty list gives {"items":[]}.
QByteArray itemsBody(const QList<QByteArray>& items) {
    QByteArray body = "{\"items\":[";
    for (qsizetype i = 0; i < items.size(); ++i) body += (i ? "," : "") + items[i];
    return body + "]}";
}

// Returns a whole HTTP response, status and headers included, which is what answer() must hand to
// the server; a bare body from itemsBody() has to be wrapped here first.
QByteArray jsonAnswer(int status, const QByteArray& body) {
    return kit::testing::httpResponse(status, body, {{"Content-Type", "application/json"}});
}

// An empty number means nobody was found, and then the name and the revision are ignored.
// Otherwise the revision goes into messageSendDecision, beside the user and not inside it.
QByteArray lookupBody(const QString& number, const QString& name, std::int64_t relationRevision) {
    if (number.isEmpty()) return "{\"exists\":false}";
    return "{\"exists\":true,\"user\":{\"number\":\"" + number.toUtf8() + "\",\"displayName\":\"" + name.toUtf8() +
           "\",\"online\":true},\"messageSendDecision\":{\"relationRevision\":" +
           QByteArray::number(static_cast<qlonglong>(relationRevision)) + "}}";
}

QByteArray errorBody(const QByteArray& code) {
    return "{\"error\":{\"code\":\"" + code + "\"}}";
}

// The answers and the hooks are declared before https_, so they exist before the server that calls
// answer() through the captured this.
PeerSessionTest::PeerSessionTest()
    : chatsAnswer(jsonAnswer(200, itemsBody({}))),
      contactsAnswer(jsonAnswer(200, itemsBody({}))),
      requestsAnswer(jsonAnswer(200, itemsBody({}))),
      blockedAnswer(jsonAnswer(200, itemsBody({}))),
      https_([this](const kit::testing::RecordedRequest& request) { return answer(request); }) {
    // Short waits let a failed refresh be retried within a test: 50 ms first, at most 400 ms.
    // makeProjection() passes these timings on, so a test that wants others sets them before
    // calling it.
    timings.peerRefreshFirstRetryMs = 50;
    timings.peerRefreshRetryCapMs = 400;
    environment_ = folder_.environment(&https_.endpoints(), https_.client());
    authentication_ = std::make_unique<kit::Authentication>(environment_);
    // The profile has to be in the folder before loadSignInRecord() looks for it.
    folder_.storeBytes(kit::encodeStoredProfile(kit::testing::sampleProfile()));
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(authentication_->loadSignInRecord());
    session_ = std::make_unique<kit::ApplicationSession>(environment_, *authentication_,
                                                         QString::fromLatin1(kit::testing::kUserA),
                                                         QStringLiteral("Halvo Windows"), kit::SessionOptions{});
    EXPECT_EQ(session_->openLocalRuntime(0), kit::OpenFailure::None);
    kit::testing::SessionProbe(*session_).bindDeviceSession();
    // setState() compares this count before and after a change to know that the signal has
    // arrived.
    QObject::connect(session_.get(), &kit::ApplicationSession::stateChanged, [this] { ++stateEmissions_; });
}

// The session goes first, while the server, the environment and the authentication it was built
// with still exist; left to member destruction, it would get no turn of the event loop afterwards.
PeerSessionTest::~PeerSessionTest() {
    session_.reset();
    kit::testing::runFor(20);  // the timers and replies let go go through the loop
}

// The recorders are connected before the projection is returned, so whatever start() emits is
// already captured. They hold this and the projection holds the session, so the projection must be
// destroyed before the fixture, as a local of the test body is.
std::unique_ptr<PeerProjection> PeerSessionTest::makeProjection() {
    auto projection = std::make_unique<PeerProjection>(
        *session_, kit::testing::sampleProfile().userNumber, [this] {
            ++sessionChecks;
            if (onSessionCheck) onSessionCheck();
        }, nullptr, timings);
    QObject::connect(projection.get(), &PeerProjection::chatsChanged,
                     [this](const ChatsView& view) { chatViews.append(view); });
    QObject::connect(projection.get(), &PeerProjection::contactsChanged,
                     [this](const ContactsView& view) { contactViews.append(view); });
    QObject::connect(projection.get(), &PeerProjection::lookupChanged,
                     [this](const LookupView& view) { lookupViews.append(view); });
    QObject::connect(projection.get(), &PeerProjection::notice,
                     [this](const PeerNotice& notice) { notices.append(notice); });
    QObject::connect(projection.get(), &PeerProjection::busyChanged, [this](bool busy) { busyChanges.append(busy); });
    return projection;
}

// Ready views alone are not enough: a refresh may still be running or wanted when they arrive, so
// settled() is awaited too and a test begins with no leftover work.
std::unique_ptr<PeerProjection> PeerSessionTest::loaded() {
    std::unique_ptr<PeerProjection> projection = makeProjection();
    projection->start();
    setState(kit::NetworkStateKind::Connected);
    EXPECT_TRUE(kit::testing::runUntil(
        [&] {
            return !chatViews.isEmpty() && chatViews.last().kind == Peer::ListKind::Ready && !contactViews.isEmpty() &&
                   contactViews.last().kind == Peer::ListKind::Ready;
        },
        kPeerSessionDeadlineMs, "both lists Ready"));
    EXPECT_TRUE(settled(*projection));
    return projection;
}

// Checking running() alone would miss a parked refresh, which has stopped running but is still
// wanted. Such a refresh keeps this waiting until the deadline.
bool PeerSessionTest::settled(PeerProjection& projection) {
    const PeerProjectionProbe probe(projection);
    return kit::testing::runUntil(
        [&] {
            return !probe.busy() && !probe.chatsRefresh().running() && !probe.contactsRefresh().running() &&
                   !probe.chatsRefresh().isWanted() && !probe.contactsRefresh().isWanted();
        },
        kPeerSessionDeadlineMs, "actions and refreshes at rest");
}

void PeerSessionTest::setState(kit::NetworkStateKind kind) {
    // Read before the state is applied, so the wait ends whether the signal comes during
    // applyNetworkState() or in a later turn of the loop.
    const int before = stateEmissions_;
    kit::NetworkState state;
    state.kind = kind;
    session_->applyNetworkState(state);
    kit::testing::runUntil([&] { return stateEmissions_ > before; }, kPeerSessionDeadlineMs, "state delivered");
}

// The target is compared whole, so "/v1/contacts" does not count a longer path that begins the
// same way.
int PeerSessionTest::requestsTo(const QByteArray& target) {
    int count = 0;
    for (const kit::testing::RecordedRequest& request : https_.server().requests()) {
        if (request.target == target) ++count;
    }
    return count;
}

QList<kit::testing::RecordedRequest> PeerSessionTest::requests() {
    return https_.server().requests();
}

// The count covers all requests since the fixture was built, including those loaded() caused, so a
// test waiting for one more passes requestsTo(target) + 1. At least that many satisfies it, since
// several may arrive between two checks.
bool PeerSessionTest::awaitRequests(const QByteArray& target, int count) {
    return kit::testing::runUntil([&] { return requestsTo(target) >= count; }, kPeerSessionDeadlineMs,
                                  target.toStdString() + " x" + std::to_string(count));
}

// onRequest runs before an answer is chosen, so a hook that replaces chatsAnswer affects the very
// request that triggered it. A scripted answer from respond then wins over the four lists;
// std::nullopt lets the request fall through to them.
QByteArray PeerSessionTest::answer(const kit::testing::RecordedRequest& request) {
    if (onRequest) onRequest(request.target);
    if (respond) {
        if (std::optional<QByteArray> scripted = respond(request)) return *scripted;
    }
    if (request.target == "/v1/chats") return chatsAnswer;
    if (request.target == "/v1/contacts") return contactsAnswer;
    if (request.target == "/v1/contact-requests") return requestsAnswer;
    if (request.target == "/v1/blocked-users") return blockedAnswer;
    // A path with no prepared list, such as a lookup or an action, ends here unless respond
    // handles it.
    return jsonAnswer(404, "{\"error\":{\"code\":\"NOT_FOUND\"}}");
}

}  // namespace vesk::app::testing
