// Authentication against a scripted TLS server: a fresh sign-in store folder, the server's test CA
// trusted by the network client, and the endpoints pointed at the server.
#pragma once

#include "kit/auth/authentication.h"
#include "kit/http/api_endpoints.h"
#include "kit/support/scripted_https.h"
#include "kit/support/scripted_server.h"
#include "kit/support/sign_in_store_folder.h"

#include <QByteArray>

#include <memory>

namespace vesk::kit::testing {

// A sign-in answer's "user" object of kUserB.
QByteArray userB();

class ScriptedAuthentication {
public:
    explicit ScriptedAuthentication(ScriptedServer::Script script);

    const SignInStoreFolder& folder() const { return folder_; }
    ScriptedServer& server() { return https_.server(); }
    ApiEndpoints& endpoints() { return https_.endpoints(); }
    // The folder's environment over the scripted server.
    AuthenticationEnvironment environment() { return folder_.environment(&https_.endpoints(), https_.client()); }
    // An Authentication over this folder, loaded from its store.
    std::unique_ptr<Authentication> make();

    // Runs the flows to their end (a gtest failure and a default result past the deadline).
    SignInResult signIn(Authentication& authentication, const QString& login, const QString& password);
    CredentialResult registerAccount(Authentication& authentication, const QString& email, const QString& password,
                                     const QString& displayName = QStringLiteral("Bob"));

private:
    ScriptedHttps https_;
    SignInStoreFolder folder_;
};

}  // namespace vesk::kit::testing
