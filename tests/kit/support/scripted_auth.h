// Authentication against a scripted TLS server: a fresh sign-in store folder, the server's test CA
// trusted by the network client, and the endpoints pointed at the server.
#pragma once

#include "kit/auth/authentication.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/support/scripted_server.h"
#include "kit/support/sign_in_store_folder.h"
#include "kit/support/tls_fixture.h"

#include <QByteArray>

#include <memory>

namespace vesk::kit::testing {

// A sign-in answer's "user" object of kUserB.
QByteArray userB();

class ScriptedAuthentication {
public:
    explicit ScriptedAuthentication(ScriptedServer::Script script);

    const SignInStoreFolder& folder() const { return folder_; }
    ScriptedServer& server() { return *server_; }
    ApiEndpoints& endpoints() { return endpoints_; }
    // An Authentication over this folder, loaded from its store.
    std::unique_ptr<Authentication> make();

    // Runs the flows to their end (a gtest failure and a default result past the deadline).
    SignInResult signIn(Authentication& authentication, const QString& login, const QString& password);
    CredentialResult registerAccount(Authentication& authentication, const QString& email, const QString& password,
                                     const QString& displayName = QStringLiteral("Bob"));

private:
    TlsFixture tls_;
    NetworkClient client_;
    SignInStoreFolder folder_;
    std::unique_ptr<ScriptedServer> server_;
    ApiEndpoints endpoints_;
};

}  // namespace vesk::kit::testing
