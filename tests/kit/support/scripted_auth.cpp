/*
 * Joins a scripted HTTPS server to a sign-in store folder and runs the authentication flows
 * against them as blocking calls. make() builds the Authentication from both members, and signIn
 * and registerAccount then drive its tasks on the event loop until they end or the deadline
 * passes.
 */
#include "kit/support/scripted_auth.h"

#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

constexpr int kScriptedAuthDeadlineMs = 10000;

}  // namespace

QByteArray userB() {
    return QByteArray("{\"id\":\"") + kUserB +
           "\",\"number\":\"4200002\",\"email\":\"bob@example.test\",\"displayName\":\"Bob\"}";
}

ScriptedAuthentication::ScriptedAuthentication(ScriptedServer::Script script) : https_(std::move(script)) {}

std::unique_ptr<Authentication> ScriptedAuthentication::make() {
    // Receives pointers to members of https_, so this fixture must outlive the returned object.
    auto authentication = std::make_unique<Authentication>(folder_.environment(&https_.endpoints(), https_.client()));
    EXPECT_TRUE(authentication->loadSignInRecord());
    return authentication;
}

SignInResult ScriptedAuthentication::signIn(Authentication& authentication, const QString& login,
                                            const QString& password) {
    Task<SignInResult> task = authentication.signIn(login, password);
    // The result may be read only after runTask reports the task finished.
    if (!runTask(task, kScriptedAuthDeadlineMs, "sign-in")) return {};
    return *task.result();
}

CredentialResult ScriptedAuthentication::registerAccount(Authentication& authentication, const QString& email,
                                                         const QString& password, const QString& displayName) {
    Task<CredentialResult> task = authentication.registerAccount(email, password, displayName);
    if (!runTask(task, kScriptedAuthDeadlineMs, "registration")) return {};
    return *task.result();
}

}  // namespace vesk::kit::testing
