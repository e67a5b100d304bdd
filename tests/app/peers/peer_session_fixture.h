// A real session for the people projection over a scripted TLS service: the sample signed-in
// profile (kUserA) in a temporary data folder, its real local runtime and catalogue caches, the
// device session marked bound, and a server that answers the chat list and the three contact
// lists each by its path (404 for anything else) and records every request. The session state is
// set as the network work would set it, and each change is delivered before setState returns.
#pragma once

#include "app/peers/peer_projection.h"
#include "kit/auth/authentication.h"
#include "kit/json/avatar_reference.h"
#include "kit/session/application_session.h"
#include "kit/support/scripted_https.h"
#include "kit/support/sign_in_store_folder.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vesk::app::testing {

// The people of the scripted service, besides the signed-in sample profile: B and C have chats.
namespace parties {
inline const QString kChatB = QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000b1");
inline const QString kChatC = QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000c1");
inline const QString kNumberB = QStringLiteral("4200002");
inline const QString kNumberC = QStringLiteral("4200003");
inline const QString kNumberD = QStringLiteral("4200004");
inline const QString kNumberE = QStringLiteral("4200005");
inline const QString kNumberF = QStringLiteral("4200006");
}  // namespace parties

// One chat as the service lists it: peer `number` named `name`, unread 1, allowed.
QByteArray serviceChat(const QString& chatId, const QString& number, const QString& name,
                       const QString& lastMessageAt, bool online = false,
                       const std::optional<kit::AvatarReference>& avatar = std::nullopt);
// One contact as the service lists it, allowed, with its chat.
QByteArray serviceContact(const QString& number, const QString& name, const QString& chatId, bool online = true,
                          const std::optional<kit::AvatarReference>& avatar = std::nullopt);
// One incoming contact request as the service lists it.
QByteArray serviceRequest(const QString& number, const QString& name, int relationRevision, bool online = false);
// {"items":[...]}
QByteArray itemsBody(const QList<QByteArray>& items);
// A JSON response.
QByteArray jsonAnswer(int status, const QByteArray& body);
// The lookup's answer: a user named `name` with `relationRevision`, or nobody when `number` is empty.
QByteArray lookupBody(const QString& number, const QString& name = QStringLiteral("Found"),
                      std::int64_t relationRevision = 7);
// {"error":{"code":code}}
QByteArray errorBody(const QByteArray& code);
// The least elapsed time a wait of `interval` ms may read on a coarse timer.
inline qint64 lowestCoarseReading(int interval) {
    return interval * 95 / 100 - 2;
}

class PeerSessionTest : public ::testing::Test {
protected:
    PeerSessionTest();
    ~PeerSessionTest() override;

    // A started projection whose first connection filled both lists, with both lifecycles at rest.
    std::unique_ptr<PeerProjection> loaded();
    // Runs the event loop until no action runs and both lifecycles are at rest.
    bool settled(PeerProjection& projection);

    // Builds the projection with the fixture's timings and records its views and session checks;
    // start is left to the test.
    std::unique_ptr<PeerProjection> makeProjection();
    // Sets the session's state and returns once stateChanged has been delivered.
    void setState(kit::NetworkStateKind kind);
    kit::ApplicationSession& session() { return *session_; }
    int requestsTo(const QByteArray& target);
    // Runs the event loop until `count` requests reached `target` (a failure past the deadline).
    bool awaitRequests(const QByteArray& target, int count);
    // The data folder the profile lives in.
    const std::string& dataRoot() const { return folder_.layout().root(); }

    // The answer to each list; all four start as 200 with an empty list.
    QByteArray chatsAnswer;
    QByteArray contactsAnswer;
    QByteArray requestsAnswer;
    QByteArray blockedAnswer;
    // Called with each request's target before it is answered.
    std::function<void(const QByteArray& target)> onRequest;
    // Consulted before the four lists: an answer for a request, or none for the default one.
    std::function<std::optional<QByteArray>(const kit::testing::RecordedRequest& request)> respond;
    // The requests received so far, in order.
    QList<kit::testing::RecordedRequest> requests();

    AppTimings timings;
    QList<ChatsView> chatViews;
    QList<ContactsView> contactViews;
    QList<LookupView> lookupViews;
    QList<PeerNotice> notices;
    QList<bool> busyChanges;
    int sessionChecks = 0;
    // Called on each session check, after the count.
    std::function<void()> onSessionCheck;

private:
    QByteArray answer(const kit::testing::RecordedRequest& request);

    kit::testing::SignInStoreFolder folder_;
    kit::testing::ScriptedHttps https_;
    kit::AuthenticationEnvironment environment_;
    std::unique_ptr<kit::Authentication> authentication_;
    std::unique_ptr<kit::ApplicationSession> session_;
    int stateEmissions_ = 0;
};

}  // namespace vesk::app::testing
