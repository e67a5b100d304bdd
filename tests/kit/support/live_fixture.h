// LiveServiceTest: the GoogleTest fixture of every live kit test.
//
// - One loopback service per test process, started lazily by the first live test's SetUp (never
//   in a global environment: ctest runs each test in its own process, and most never need it).
//   Its process is ended by its pid when the test process exits.
// - A service that cannot start (no /usr/bin/python3, a module it cannot import, no harness line)
//   fails every live test with that reason; no test is skipped.
// - SetUp sets HALVO_API_HOSTS and HALVO_EXTRA_CA_CERTIFICATES (and the update seams) from the
//   harness line, then builds the endpoints and the network client through the same seam
//   functions `main` uses (apiEndpointsFromEnvironment, createNetworkClient).
// - Tests make their own accounts (registerFreshAccount, fresh e-mails from uniqueEmail) and
//   reach the service's state only through its test-control API (control, lastMail,
//   injectFailure, clearTrafficKnobs); the service is shared, so nothing a test does may rely on
//   another test's accounts.
#pragma once

#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"
#include "kit/support/live_service.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <memory>
#include <optional>

namespace vesk::kit::testing {

// An account registered straight through the service's REST interface.
struct TestAccount {
    QString userId;
    QString number;
    QString email;
    QString password;
    QString displayName;
    QString token;  // the registration token of the registering session
};

class LiveServiceTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The process's service; started (SetUp asserted it).
    static const LiveService& service();

    ApiEndpoints& endpoints() { return endpoints_; }
    NetworkClient* client() { return client_.get(); }

    // An e-mail address no other test, run or process uses.
    static QString uniqueEmail();

    // Registers a new account with a fresh e-mail; a gtest failure (and nothing) when the service
    // does not answer 201 with a usable body.
    std::optional<TestAccount> registerFreshAccount(const QString& password = QStringLiteral("correct horse 1"),
                                                    const QString& displayName = QStringLiteral("Live Tester"));

    // One exchange with the service on a path below its base URL (bearer optional); nothing (and a
    // gtest failure) when no answer came.
    std::optional<HttpAnswer> call(const QByteArray& method, const QString& path,
                                   const std::optional<QJsonObject>& body = std::nullopt, const QString& bearer = {});
    // The same on the test-control API ("_test/" + path) with the control token.
    std::optional<HttpAnswer> control(const QByteArray& method, const QString& path,
                                      const std::optional<QJsonObject>& body = std::nullopt);
    // The last code mailed to `to`: {"to","kind","challengeId","code","language"}, or nothing.
    std::optional<QJsonObject> lastMail(const QString& to);
    // The next `count` requests of `route` ("POST /v1/auth/login") get `status` with `code`.
    bool injectFailure(const QString& route, int status, const QString& code = {}, int count = 1);
    bool clearTrafficKnobs();
    // Turns the update feed's offer of a newer build (its test installer) on or off; a test that
    // turns it on turns it off again before it ends.
    bool offerUpdate(bool offered);

private:
    ApiEndpoints endpoints_;
    std::unique_ptr<NetworkClient> client_;
};

}  // namespace vesk::kit::testing
