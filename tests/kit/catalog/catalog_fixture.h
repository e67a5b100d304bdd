// The catalogue clients against a scripted TLS server: a signed-in authentication (the sample
// profile of kUserA, token "session-token-a") in a fresh sign-in store, a network client that
// trusts the server's test CA, and a chat and a contact client over them. Each request is
// answered with the response last set (empty: the connection stays silent); every request is
// recorded. Also a capture of the network log's lines.
#pragma once

#include "kit/auth/authentication.h"
#include "kit/catalog/chat_client.h"
#include "kit/catalog/contact_client.h"
#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/support/account_calls.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_server.h"
#include "kit/support/sign_in_store_folder.h"
#include "kit/support/tls_fixture.h"

#include <QByteArray>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::kit::testing {

inline constexpr int kCatalogDeadlineMs = 10000;

// {"items":[<items joined by ",">]}
QByteArray list(const QList<QByteArray>& items);
// `text` with `from` (which must occur: a gtest failure otherwise) replaced by `to`.
QByteArray replaced(QByteArray text, const QByteArray& from, const QByteArray& to);

class CatalogFixture : public ::testing::Test {
protected:
    CatalogFixture();
    ~CatalogFixture() override;

    // Every following request is answered `status` with `body` (JSON content type).
    void answer(int status, const QByteArray& body);
    // Every following request is left unanswered.
    void stall() {
        respond_ = nullptr;
        response_.clear();
    }
    // Every following request is answered with what `respond` gives for it (empty: left
    // unanswered); for answers that depend on the request, or a step taken when it arrives.
    void answerWith(std::function<QByteArray(const RecordedRequest&)> respond) { respond_ = std::move(respond); }

    // Stores the sample profile again and rebuilds the authentication (after a 401 dropped it).
    void signIn();
    // Leaves the authentication without a profile.
    void signOut();
    bool signedIn() const { return authentication_->currentProfile().has_value(); }

    // Runs the task to its end; a gtest failure and a default value past the deadline.
    template <typename T>
    T run(Task<T> task) {
        if (!runTask(task, kCatalogDeadlineMs, "catalogue call") || !task.result()) return T{};
        return *task.result();
    }

    const QList<RecordedRequest>& requests() const { return server_->requests(); }
    // The network log lines written since the fixture was made.
    const QStringList& logLines() const { return logLines_; }

    ChatClient chats;
    ContactClient contacts;

private:
    TlsFixture tls_;
    NetworkClient network_;
    SignInStoreFolder folder_;
    QByteArray response_;
    std::function<QByteArray(const RecordedRequest&)> respond_;
    std::unique_ptr<ScriptedServer> server_;
    ApiEndpoints endpoints_;
    std::unique_ptr<Authentication> authentication_;
    QStringList logLines_;
    QtMessageHandler previousHandler_ = nullptr;
};

}  // namespace vesk::kit::testing
