// A real session for the people projection over a scripted TLS service: the sample signed-in
// profile (kUserA) in a temporary data folder, its real local runtime and catalogue caches, the
// device session marked bound, and a server that answers the chat list and the three contact
// lists each by its path (404 for anything else) and records every request. The session state is
// set as the network work would set it, and each change is delivered before setState returns.
#pragma once

#include "app/peers/peer_projection.h"
#include "kit/auth/authentication.h"
#include "kit/session/application_session.h"
#include "kit/support/scripted_https.h"
#include "kit/support/sign_in_store_folder.h"

#include <QByteArray>
#include <QList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace vesk::app::testing {

// One chat as the service lists it: peer `number` named `name`, unread 1, allowed.
QByteArray serviceChat(const QString& chatId, const QString& number, const QString& name,
                       const QString& lastMessageAt, bool online = false);
// One contact as the service lists it, allowed, with its chat.
QByteArray serviceContact(const QString& number, const QString& name, const QString& chatId);
// {"items":[...]}
QByteArray itemsBody(const QList<QByteArray>& items);
// A JSON response.
QByteArray jsonAnswer(int status, const QByteArray& body);

class PeerSessionTest : public ::testing::Test {
protected:
    PeerSessionTest();
    ~PeerSessionTest() override;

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

    AppTimings timings;
    QList<ChatsView> chatViews;
    QList<ContactsView> contactViews;
    int sessionChecks = 0;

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
