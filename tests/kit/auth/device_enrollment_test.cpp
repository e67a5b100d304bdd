// enrollDevice over the real runtime on a temporary profile, against a scripted TLS server that
// gives each answer exactly, with a provider that records what it was asked. Each case starts
// from a fresh profile whose enrolment is pending (or, where a case says so, already accepted).
#include "kit/auth/device_enrollment.h"
#include "kit/json/json_document.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/account_calls.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"

#include <QJsonObject>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <optional>

namespace vesk::kit::testing {
namespace {

// Passed to runTask in both tests. A run that is not done in time fails its ASSERT_TRUE, and the
// test stops before it reads a result.
constexpr int kEnrollmentDeadlineMs = 20000;
const QString kRegistrationToken = QStringLiteral("registration-token-1");

// Preset answers go in through the public fields before the run, and the counters and binds are
// read after it. Calls are noted whatever the answer is, so a case can also prove that a question
// was not asked.
class RecordingProvider final : public EnrollmentAuthorizationProvider {
public:
    // With an empty list the index in bearerAuthorization becomes -1, and QList::value then gives
    // a default BearerAuthorization instead of reading out of bounds.
    QList<BearerAuthorization> bearers;  // answered in turn; the last one repeats
    RefusedAuthorization refusal = RefusedAuthorization::RegistrationIncomplete;
    bool bindAnswer = true;
    int bearerCalls = 0;
    int refusalCalls = 0;
    QList<QPair<QString, QString>> binds;

    BearerAuthorization bearerAuthorization() override {
        // The index is taken before the count goes up and is capped at the last entry: with two
        // bearers, three calls read entries 0, 1 and 1. The template argument is needed because
        // int and qsizetype do not deduce to one type.
        const qsizetype index = std::min<qsizetype>(bearerCalls++, bearers.size() - 1);
        return bearers.value(index);
    }
    RefusedAuthorization authorizationState() override {
        ++refusalCalls;
        return refusal;
    }
    bool bindDevice(const QString& deviceId, const QString& token) override {
        // Noted before answering, so a refused bind still counts: the row with bindAnswer false
        // expects one bind.
        binds.append({deviceId, token});
        return bindAnswer;
    }
};

BearerAuthorization available(const QString& token = kRegistrationToken) { return {BearerState::Available, token}; }

// What the service answers: a status with an error code, or the device id the request named.
struct Reply {
    // Not explicit and with defaults, so table rows can write {201} or {409, "DEVICE_CONFLICT"}. A
    // default Reply is a 201 that echoes the id, which is also what QList::value hands out once a
    // row's replies run out.
    Reply(int status = 201, QByteArray code = {}, QByteArray retryAfter = {})
        : status(status), code(std::move(code)), retryAfter(std::move(retryAfter)) {}

    int status;
    QByteArray code;        // an error body with this code when set, else {"deviceId": the request's}
    QByteArray retryAfter;  // the Retry-After header when set
};

// A set code wins over the echoed id. Without a code the id body goes out under whatever status
// the row names, so the bare 503 row also carries a matching deviceId and must still be judged by
// its status.
QByteArray respond(const Reply& reply, const RecordedRequest& request) {
    QList<QPair<QByteArray, QByteArray>> headers = {{"Content-Type", "application/json"}};
    if (!reply.retryAfter.isEmpty()) headers.append(QPair<QByteArray, QByteArray>("Retry-After", reply.retryAfter));
    if (!reply.code.isEmpty()) return httpResponse(reply.status, errorBody(reply.code.constData()), headers);
    // A body that does not parse, or has no string deviceId, ends as an empty string here, so the
    // reply names an empty id and the handler itself does not fail.
    const QString deviceId = parseJsonObject(request.body).value_or(QJsonObject()).value(QStringLiteral("deviceId")).toString();
    return httpResponse(reply.status, "{\"deviceId\":\"" + deviceId.toLatin1() + "\"}", headers);
}

// The rows fill this by position, so a new or moved field shifts what each value means. The flags
// before result have defaults, but a row must spell them out to reach result.
struct FlowCase {
    const char* name;
    QList<BearerAuthorization> bearers;
    QList<Reply> replies;  // in turn
    bool retryAllowed = true;
    RefusedAuthorization refusal = RefusedAuthorization::RegistrationIncomplete;
    bool bindAnswer = true;
    // Makes the flow start from a record that is already Completed, where a failing answer must
    // not undo the acceptance: the 503 row still expects Completed afterwards.
    bool acceptedFirst = false;  // the runtime recorded the acceptance before the run
    bool unreachable = false;    // the service's port is closed
    // Expected.
    EnrollmentResult result;
    int requests = 0;
    int refusalCalls = 0;
    int binds = 0;
    // Status of the record reloaded after the run, which can differ from the state inside result:
    // the first row expects Ready in the result and Completed in the reloaded record.
    DeviceEnrollmentStatus afterwards = DeviceEnrollmentStatus::Ready;
};

// Expected result for a run on a pending record. The fourth field follows from the stage, so it is
// true for Enrolled and false for Pending, Invalid and Conflict.
EnrollmentResult taken(DeviceEnrollmentStatus state, EnrollmentCompletionStage stage, DeviceEnrollmentErrorCode code,
                       std::optional<std::int64_t> retryAfter = std::nullopt) {
    return {state, stage, true, stage == EnrollmentCompletionStage::Enrolled, code, retryAfter, false};
}
// Expected result when the record was accepted earlier or is closed: the stage is None. Nothing
// can be derived from that stage, so the caller passes enrolled itself, true just for the accepted
// record that is posted again and bound.
EnrollmentResult untaken(DeviceEnrollmentStatus state, DeviceEnrollmentErrorCode code, bool enrolled = false) {
    return {state, EnrollmentCompletionStage::None, false, enrolled, code, std::nullopt, false};
}
// Expected result for a failure on this side, marked by the last field being true. It serves both
// the refused binding and the load with a stale generation.
EnrollmentResult local() {
    return {DeviceEnrollmentStatus::InvalidRequest, EnrollmentCompletionStage::None, false, false,
            DeviceEnrollmentErrorCode::None, std::nullopt, true};
}

TEST(DeviceEnrollmentFlow, EveryBranchHandsTheRightVerdictOver) {
    using S = DeviceEnrollmentStatus;
    using G = EnrollmentCompletionStage;
    using E = DeviceEnrollmentErrorCode;
    using R = RefusedAuthorization;
    // Neither of these has a token, yet the outcomes differ. On a pending record signedOut leads
    // to one authorizationState call and AuthenticationRequired, while closing leads to no such
    // call and TransportUnavailable.
    const BearerAuthorization signedOut{BearerState::SignedOut, {}};
    const BearerAuthorization closing{BearerState::Closing, {}};
    // The retry row shows the longest path: 401, one authorizationState call answering RetryOnce,
    // a second bearer, then 201, which gives 2 requests, 1 refusal call and 1 bind. With retry not
    // allowed, the 401 row expects no refusal call although its refusal is Final, and the record
    // stays Ready.
    const FlowCase cases[] = {
        {"201 with the same id enrols and binds", {available()}, {{201}}, true, R::RegistrationIncomplete, true, false,
         false, taken(S::Ready, G::Enrolled, E::None), 1, 0, 1, S::Completed},
        {"no token sends nothing and asks once", {signedOut}, {}, true, R::RegistrationIncomplete, true, false, false,
         taken(S::Ready, G::Pending, E::AuthenticationRequired), 0, 1, 0, S::Ready},
        {"a token that is not opaque is no token", {available(QStringLiteral("two words"))}, {}, false,
         R::RegistrationIncomplete, true, false, false, taken(S::Ready, G::Pending, E::AuthenticationRequired), 0, 0, 0,
         S::Ready},
        {"401 without retry never asks", {available()}, {{401, "UNAUTHORIZED"}}, false, R::Final, true, false, false,
         taken(S::Ready, G::Pending, E::AuthenticationRequired), 1, 0, 0, S::Ready},
        {"REGISTRATION_COMPLETED refused for good closes", {available()}, {{409, "REGISTRATION_COMPLETED"}}, true,
         R::Final, true, false, false, taken(S::Ready, G::Invalid, E::AuthenticationRejected), 1, 1, 0,
         S::RejectedPermanently},
        {"401 then once more with the new token", {available(), available(QStringLiteral("device-token-2"))},
         {{401, "UNAUTHORIZED"}, {201}}, true, R::RetryOnce, true, false, false, taken(S::Ready, G::Enrolled, E::None), 2,
         1, 1, S::Completed},
        {"closing sends nothing", {closing}, {}, true, R::Final, true, false, false,
         taken(S::Ready, G::Pending, E::TransportUnavailable), 0, 0, 0, S::Ready},
        {"no answer at all", {available()}, {}, true, R::Final, true, false, true,
         taken(S::Ready, G::Pending, E::TransportUnavailable), 0, 0, 0, S::Ready},
        {"429 keeps its Retry-After", {available()}, {{429, "RATE_LIMITED", "30"}}, true, R::Final, true, false,
         false, taken(S::Ready, G::Pending, E::RateLimited, 30), 1, 0, 0, S::Ready},
        {"DEVICE_CONFLICT closes", {available()}, {{409, "DEVICE_CONFLICT"}}, true, R::Final, true, false, false,
         taken(S::Ready, G::Conflict, E::DeviceConflict), 1, 0, 0, S::Rejected},
        {"a refused binding is a local failure", {available()}, {{201}}, true, R::Final, false, false, false, local(), 1,
         0, 1, S::Completed},
        {"an accepted record is posted again and bound", {available()}, {{200}}, true, R::Final, true, true, false,
         untaken(S::Completed, E::None, true), 1, 0, 1, S::Completed},
        {"an accepted record refused for good", {signedOut}, {}, true, R::Final, true, true, false,
         untaken(S::Completed, E::AuthenticationRejected), 0, 1, 0, S::Completed},
        {"an accepted record answered 503", {available()}, {{503}}, true, R::Final, true, true, false,
         untaken(S::Completed, E::ServerUnavailable), 1, 0, 0, S::Completed},
    };
    for (const FlowCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the runtime that is opened from it, so the runtime is destroyed first at
        // the end of each pass.
        RuntimeProfileFolder folder;
        RuntimeGeneration generation;
        const std::unique_ptr<Runtime> runtime = folder.openWithGeneration(generation);
        ASSERT_TRUE(runtime);
        DeviceIdentityState identity = DeviceIdentityState::Existed;
        // A false result means the bind succeeded. This step gives the profile its device
        // identity; without it the flow ends in MissingDeviceIdentity, as the second test shows.
        ASSERT_FALSE(runtime->bindProfile(QStringLiteral("Halvo Windows"), generation, identity));
        // Read before the run and kept as the reference: the sent bodies and bound device ids are
        // later compared with this copy.
        const DeviceEnrollmentRecord record = runtime->loadDeviceEnrollment(generation).value.value();
        if (c.acceptedFirst) {
            ASSERT_EQ(runtime->completeDeviceEnrollment(record, EnrollmentAnswerClass::Accepted,
                                                        DeviceEnrollmentErrorCode::None, record.deviceId)
                          .value,
                      EnrollmentCompletionStage::Enrolled);
        }

        // Captured by reference in the answer function, so it has to be declared before the server
        // and outlive it.
        int answered = 0;
        ScriptedHttps https([&c, &answered](const RecordedRequest& request) {
            return respond(c.replies.value(answered++), request);
        });
        // Listening obtains a free local port, and the destructor closes it at the end of this
        // block, so connections there are refused. The list is cut to this one URL, which leaves
        // no reachable endpoint to fall back on.
        if (c.unreachable) {
            QTcpServer closed;
            ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
            QUrl url = https.endpoints().urls.front();
            url.setPort(closed.serverPort());
            https.endpoints().urls = {url};
        }
        RecordingProvider provider;
        provider.bearers = c.bearers;
        provider.refusal = c.refusal;
        provider.bindAnswer = c.bindAnswer;
        // Holds plain pointers to the runtime, endpoints and provider, so all of them must live
        // until the task is done.
        EnrollmentEnvironment environment{runtime.get(), generation, &https.endpoints(), https.client(), &provider};

        Task<EnrollmentResult> task = enrollDevice(environment, c.retryAllowed);
        ASSERT_TRUE(runTask(task, kEnrollmentDeadlineMs, c.name));
        EXPECT_EQ(*task.result(), c.result);
        // Counts what reached the scripted server. For the unreachable row 0 confirms that its old
        // port was not used.
        EXPECT_EQ(https.server().requests().size(), c.requests);
        for (qsizetype i = 0; i < https.server().requests().size(); ++i) {
            const RecordedRequest& sent = https.server().requests()[i];
            EXPECT_EQ(sent.target, QByteArray("/v1/devices/enroll"));
            EXPECT_EQ(sent.body, record.requestBody);
            // Uses the same cap as the provider to find the token for request i. In the retry row
            // request 0 must carry registration-token-1 and request 1 device-token-2.
            EXPECT_EQ(sent.header("Authorization"), "Bearer " + c.bearers.value(std::min<qsizetype>(i, c.bearers.size() - 1)).token.toLatin1());
        }
        EXPECT_EQ(provider.refusalCalls, c.refusalCalls);
        ASSERT_EQ(provider.binds.size(), c.binds);
        for (const auto& bind : provider.binds) EXPECT_EQ(bind.first, record.deviceId);
        // Loaded again from the runtime because the earlier record is a snapshot from before the
        // run.
        const RuntimeResult<DeviceEnrollmentRecord> afterwards = runtime->loadDeviceEnrollment(generation);
        ASSERT_TRUE(afterwards.value);
        EXPECT_EQ(afterwards.value->status, c.afterwards);
    }
}

// bindProfile is left out on purpose here, so the first load finds no device identity. The same
// environment is then reused with another generation.
TEST(DeviceEnrollmentFlow, ALoadThatFailsSendsNothing) {
    RuntimeProfileFolder folder;
    RuntimeGeneration generation;
    const std::unique_ptr<Runtime> runtime = folder.openWithGeneration(generation);
    ASSERT_TRUE(runtime);
    ScriptedHttps https;
    RecordingProvider provider;
    provider.bearers = {available()};
    // Without a device identity the runtime answers a closed record; with another generation no record.
    EnrollmentEnvironment environment{runtime.get(), generation, &https.endpoints(), https.client(), &provider};
    Task<EnrollmentResult> missing = enrollDevice(environment, true);
    ASSERT_TRUE(runTask(missing, kEnrollmentDeadlineMs, "missing identity"));
    EXPECT_EQ(*missing.result(), untaken(DeviceEnrollmentStatus::MissingDeviceIdentity, DeviceEnrollmentErrorCode::None));
    environment.generation = RuntimeGeneration{generation.value + 1};
    Task<EnrollmentResult> stale = enrollDevice(environment, true);
    ASSERT_TRUE(runTask(stale, kEnrollmentDeadlineMs, "stale generation"));
    EXPECT_EQ(*stale.result(), local());
    // Checked after both runs: a failed load must end the flow before a bearer is asked for or a
    // request leaves.
    EXPECT_TRUE(https.server().requests().isEmpty());
    EXPECT_EQ(provider.bearerCalls, 0);
}

}  // namespace
}  // namespace vesk::kit::testing
