/*
 * Shares one service process among the tests of a test process and gives each test its own
 * endpoints and network client. SetUp starts or reuses the service, exports its settings to the
 * environment and builds the client from them. All requests then pass through call(), with
 * control() adding the test-control prefix and token, and the remaining helpers translate between
 * JSON bodies and plain values.
 */
#include "kit/support/live_fixture.h"

#include "kit/http/http_exchange.h"
#include "kit/support/event_loop.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QUuid>

#include <csignal>

namespace vesk::kit::testing {
namespace {

constexpr int kCallDeadlineMs = 30000;

// Null before the first live test and again after stopSharedService; startedOnce is the only place
// that creates it.
LiveService* sharedService = nullptr;

// Runs once, while the application object is being destroyed (a post routine): ends the service by
// its pid, then lets the object reap it and remove its state folder. Not at process exit: the
// QProcess must go while Qt is still alive, or its teardown races Qt's own.
void stopSharedService() {
    if (sharedService == nullptr) return;
    // The pid is 0 when no process is running, and kill() with 0 would signal the test's whole
    // process group, hence the check.
    if (const qint64 pid = sharedService->processId(); pid > 0) ::kill(static_cast<pid_t>(pid), SIGTERM);
    delete sharedService;
    sharedService = nullptr;
}

LiveService& startedOnce() {
    // The object stays even if its service did not start, so later tests in the process report the
    // same error and do not try again.
    if (sharedService == nullptr) {
        sharedService = new LiveService();
        qAddPostRoutine(stopSharedService);
    }
    return *sharedService;
}

// Folds three cases into nothing: no answer, another status, and a body that is not a JSON object.
// Malformed JSON falls into the last case, because fromJson then returns a null document.
std::optional<QJsonObject> objectOf(const std::optional<HttpAnswer>& answer, int status) {
    if (!answer || answer->status != status) return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(answer->body);
    if (!document.isObject()) return std::nullopt;
    return document.object();
}

}  // namespace

void LiveServiceTest::SetUp() {
    const LiveService& live = startedOnce();
    ASSERT_TRUE(live.started()) << "the loopback service is not running: " << live.error().toStdString();
    // Has to come before the next call, which reads its hosts from the environment that this sets.
    live.exportSeams();
    ApiEndpointsParse parsed = apiEndpointsFromEnvironment();
    ASSERT_TRUE(parsed.endpoints) << parsed.error.toStdString();
    endpoints_ = *parsed.endpoints;
    NetworkClientCreation created = createNetworkClient();
    ASSERT_TRUE(created.client) << created.error.toStdString();
    client_ = std::move(created.client);
}

const LiveService& LiveServiceTest::service() { return startedOnce(); }

QString LiveServiceTest::uniqueEmail() {
    return QStringLiteral("live-%1@example.test").arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
}

std::optional<HttpAnswer> LiveServiceTest::call(const QByteArray& method, const QString& path,
                                                const std::optional<QJsonObject>& body, const QString& bearer) {
    HttpRequest request;
    request.method = method;
    // resolved() follows the rules for relative URLs: "v1/auth/register" extends the base, while a
    // path with a leading slash would replace the base's own path.
    request.url = service().baseUrl().resolved(QUrl(path));
    request.bearer = bearer;
    if (body) request.jsonBody = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    Task<HttpOutcome> exchange = runHttpExchange(client_.get(), request);
    if (!runTask(exchange, kCallDeadlineMs, (method + " " + path.toUtf8()).toStdString())) return std::nullopt;
    const HttpOutcome& outcome = *exchange.result();
    // Only a missing answer is a failure here. The status is left to the caller, so a test can ask
    // for a refusal and examine it.
    EXPECT_TRUE(outcome.answer) << path.toStdString() << ": " << outcome.error.toStdString();
    return outcome.answer;
}

std::optional<HttpAnswer> LiveServiceTest::control(const QByteArray& method, const QString& path,
                                                   const std::optional<QJsonObject>& body) {
    return call(method, QStringLiteral("_test/") + path, body, service().controlToken());
}

std::optional<TestAccount> LiveServiceTest::registerFreshAccount(const QString& password, const QString& displayName) {
    // The initialisers follow the field order of TestAccount: user id, number and token stay empty
    // until the service's answer supplies them.
    TestAccount account{{}, {}, uniqueEmail(), password, displayName, {}};
    const std::optional<HttpAnswer> answer =
        call("POST", QStringLiteral("v1/auth/register"),
             QJsonObject{{QStringLiteral("displayName"), displayName},
                         {QStringLiteral("email"), account.email},
                         {QStringLiteral("password"), password}});
    const std::optional<QJsonObject> object = objectOf(answer, 201);
    // Prints the body the service sent, so a refused registration shows its reason in the test
    // log.
    EXPECT_TRUE(object) << "registration: " << (answer ? answer->body.toStdString() : std::string("no answer"));
    if (!object) return std::nullopt;
    const QJsonObject user = object->value(QLatin1String("user")).toObject();
    account.userId = user.value(QLatin1String("id")).toString();
    account.number = user.value(QLatin1String("number")).toString();
    account.token = object->value(QLatin1String("token")).toString();
    return account;
}

std::optional<QJsonObject> LiveServiceTest::lastMail(const QString& to) {
    QUrlQuery query;
    // The address goes in as a query item and the query is then fully encoded, so reserved
    // characters such as & cannot split it.
    query.addQueryItem(QStringLiteral("to"), to);
    return objectOf(control("GET", QStringLiteral("mail/last?") + query.toString(QUrl::FullyEncoded)), 200);
}

bool LiveServiceTest::injectFailure(const QString& route, int status, const QString& code, int count) {
    QJsonObject body{{QStringLiteral("route"), route}, {QStringLiteral("status"), status},
                     {QStringLiteral("count"), count}};
    // An empty code is left out of the body altogether and not sent as an empty string.
    if (!code.isEmpty()) body.insert(QStringLiteral("code"), code);
    const std::optional<HttpAnswer> answer = control("POST", QStringLiteral("failures"), body);
    // Integer division accepts the whole success class: 204 / 100 is 2, while 404 / 100 is 4.
    return answer && answer->status / 100 == 2;
}

bool LiveServiceTest::clearTrafficKnobs() {
    const std::optional<HttpAnswer> answer = control("DELETE", QStringLiteral("traffic-knobs"));
    return answer && answer->status / 100 == 2;
}

bool LiveServiceTest::offerUpdate(bool offered) {
    const std::optional<HttpAnswer> answer =
        control("POST", QStringLiteral("updates/offer"), QJsonObject{{QStringLiteral("offered"), offered}});
    // Stricter than the two calls above: only 200 counts, not any 2xx status.
    return answer && answer->status == 200;
}

}  // namespace vesk::kit::testing
