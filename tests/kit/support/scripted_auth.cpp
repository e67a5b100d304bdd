#include "kit/support/scripted_auth.h"

#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

constexpr int kDeadlineMs = 10000;

QList<QSslCertificate> trusted(const TlsFixture& tls) {
    return readExtraCertificateFile("test CA", tls.caFile()).certificates;
}

}  // namespace

QByteArray userB() {
    return QByteArray("{\"id\":\"") + kUserB +
           "\",\"number\":\"4200002\",\"email\":\"bob@example.test\",\"displayName\":\"Bob\"}";
}

ScriptedAuthentication::ScriptedAuthentication(ScriptedServer::Script script)
    : client_(KitTimings{}, trusted(tls_)),
      server_(std::make_unique<ScriptedServer>(std::move(script), tls_.serverConfiguration())) {
    endpoints_.urls = {server_->baseUrl()};
}

std::unique_ptr<Authentication> ScriptedAuthentication::make() {
    auto authentication = std::make_unique<Authentication>(folder_.environment(&endpoints_, &client_));
    EXPECT_TRUE(authentication->loadSignInRecord());
    return authentication;
}

SignInResult ScriptedAuthentication::signIn(Authentication& authentication, const QString& login,
                                            const QString& password) {
    Task<SignInResult> task = authentication.signIn(login, password);
    if (!runTask(task, kDeadlineMs, "sign-in")) return {};
    return *task.result();
}

CredentialResult ScriptedAuthentication::registerAccount(Authentication& authentication, const QString& email,
                                                         const QString& password, const QString& displayName) {
    Task<CredentialResult> task = authentication.registerAccount(email, password, displayName);
    if (!runTask(task, kDeadlineMs, "registration")) return {};
    return *task.result();
}

}  // namespace vesk::kit::testing
