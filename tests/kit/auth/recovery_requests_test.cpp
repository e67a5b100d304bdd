// The three recovery requests against a scripted TLS server: what is sent, the answer rules of each
// 200, the refusal table, and the local checks that send nothing.
#include "kit/auth/recovery_requests.h"
#include "kit/json/json_document.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::httpResponse;
using testing::RecordedRequest;
using testing::ScriptedHttps;

// The time limit run() gives to runTask() for each single request, not for a whole test.
constexpr int kRecoveryRequestDeadlineMs = 10000;
// Has no space in it, because a token with a space is refused before anything is sent.
const QString kReplacementToken = QStringLiteral("replacement-token-1");
// The row with a foreign device id differs from this in its last digit alone, d3 for d2, so the
// answer's id has to be compared in full. The letters make the toUpper() case a real change.
const QString kReplacementDevice = QStringLiteral("0d0d0d0d-0000-4000-8000-0000000000d2");
const QString kChallengeId = QStringLiteral("0c0c0c0c-0000-4000-8000-0000000000c1");

// Failures are compared whole, including the retry time. Leaving out the second argument therefore
// demands that no retry time was reported.
RecoveryFailure failureOf(RecoveryFailureKind kind, std::optional<std::int64_t> retryAfter = std::nullopt) {
    return RecoveryFailure{kind, retryAfter};
}

// The size counts the bytes before encoding. b64(16), for example, gives 24 characters ending in
// "==", and that padding is what the unpadded salt row strips.
QString b64(qsizetype size, char fill = 'x') { return QString::fromLatin1(QByteArray(size, fill).toBase64()); }

// A material that passes every rule; tests break it one field at a time. Each binary field has its
// own fill letter, so two fields read into each other's place would show in the comparison.
QJsonObject materialObject() {
    return QJsonObject{{"generation", 1},         {"kdfVersion", 2},          {"capabilityBundle", "{\"b\":1}"},
                       {"publicKey", b64(65, 'p')}, {"nonce", b64(12, 'n')}, {"blob", b64(48, 'b')},
                       {"salt", b64(16, 's')}};
}

// The challenge has to be exactly 32 bytes: rows with 31 and 33 are refused further down.
QJsonObject challengeObject() {
    return QJsonObject{{"challengeId", kChallengeId}, {"generation", 1}, {"challenge", b64(32, 'c')}};
}

QByteArray replacementOkAnswer(const QJsonObject& object) {
    return httpResponse(200, compactJson(object), {{"Content-Type", "application/json"}});
}

// The headers are taken by value so that Content-Type can be added to whatever the caller passes,
// such as Retry-After. The code goes into the JSON unescaped and must hold no quotes.
QByteArray recoveryErrorAnswer(int status, const char* code, QList<QPair<QByteArray, QByteArray>> headers = {}) {
    headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return httpResponse(status, QByteArray("{\"error\":{\"code\":\"") + code + "\"}}", headers);
}

class RecoveryRequestsTest : public ::testing::Test {
protected:
    // The result is read only after runTask() reports that the task finished. On a timeout the
    // caller gets a default answer without a value. The task is passed by reference, so it stays
    // owned by the calling helper until the result has been copied out.
    template <typename T>
    RecoveryAnswer<T> run(Task<RecoveryAnswer<T>>& task) {
        if (!testing::runTask(task, kRecoveryRequestDeadlineMs, "recovery request")) return {};
        return *task.result();
    }
    // The token is a parameter here alone, for the cases that pass a bad one; the other two
    // helpers use kReplacementToken throughout.
    RecoveryAnswer<RecoveryMaterial> material(const QString& token = kReplacementToken) {
        Task<RecoveryAnswer<RecoveryMaterial>> task = fetchRecoveryMaterial(https_.endpoints(), https_.client(), token);
        return run(task);
    }
    RecoveryAnswer<RecoveryChallenge> challenge(const QString& deviceId = kReplacementDevice) {
        Task<RecoveryAnswer<RecoveryChallenge>> task =
            requestRecoveryChallenge(https_.endpoints(), https_.client(), kReplacementToken, deviceId);
        return run(task);
    }
    // The default of 70 bytes lies inside the accepted range, whose outer neighbours 7 and 73 are
    // refused in BadInputsSendNothing.
    RecoveryAnswer<DeviceReplacement> complete(const QByteArray& signature = QByteArray(70, 's'),
                                               const QString& challengeId = kChallengeId) {
        Task<RecoveryAnswer<DeviceReplacement>> task = completeDeviceReplacement(
            https_.endpoints(), https_.client(), kReplacementToken, kReplacementDevice, challengeId, signature);
        return run(task);
    }
    // The list keeps growing during a test and is not cleared by answerWith(), so an index is the
    // position of the call within the test.
    const QList<RecordedRequest>& requests() { return https_.server().requests(); }

    ScriptedHttps https_;
};

TEST_F(RecoveryRequestsTest, EachCallSendsItsRequestAndReadsItsAnswer) {
    // The answer set here serves every request until the next answerWith(), so it has to be
    // replaced before each different call.
    https_.answerWith(replacementOkAnswer(materialObject()));
    const RecoveryAnswer<RecoveryMaterial> fetched = material();
    // An ASSERT, because the lines below dereference the value.
    ASSERT_TRUE(fetched.value);
    EXPECT_EQ(fetched.value->generation, 1);
    EXPECT_EQ(fetched.value->kdfVersion, 2);
    EXPECT_EQ(fetched.value->publicKey, QByteArray(65, 'p'));
    EXPECT_EQ(fetched.value->nonce, QByteArray(12, 'n'));
    EXPECT_EQ(fetched.value->blob, QByteArray(48, 'b'));
    EXPECT_EQ(fetched.value->salt, QByteArray(16, 's'));
    // The bundle is plain text that happens to hold JSON: unlike the binary fields it is neither
    // base64-decoded nor parsed.
    EXPECT_EQ(fetched.value->capabilityBundle, QLatin1String("{\"b\":1}"));
    ASSERT_EQ(requests().size(), 1);
    EXPECT_EQ(requests()[0].method, "GET");
    EXPECT_EQ(requests()[0].target, "/v1/account/recovery/material");
    EXPECT_EQ(requests()[0].header("Authorization"), "Bearer " + kReplacementToken.toLatin1());
    EXPECT_TRUE(requests()[0].body.isEmpty());

    https_.answerWith(replacementOkAnswer(challengeObject()));
    const RecoveryAnswer<RecoveryChallenge> asked = challenge();
    // Comparing the optional itself with a whole struct covers a missing value as well as each
    // field, with nothing dereferenced.
    EXPECT_EQ(asked.value, (RecoveryChallenge{kChallengeId, QByteArray(32, 'c'), 1}));
    ASSERT_EQ(requests().size(), 2);
    EXPECT_EQ(requests()[1].method, "POST");
    EXPECT_EQ(requests()[1].target, "/v1/account/recovery/challenge");
    EXPECT_EQ(requests()[1].body, "{\"deviceId\":\"" + kReplacementDevice.toLatin1() + "\"}");

    // The answer has to name the device the request was made for; another id is refused even when
    // it is well formed.
    https_.answerWith(replacementOkAnswer(QJsonObject{{"deviceId", kReplacementDevice}, {"token", "device-token-2"}}));
    const QByteArray signature(70, 's');
    const RecoveryAnswer<DeviceReplacement> completed = complete(signature);
    EXPECT_EQ(completed.value, (DeviceReplacement{kReplacementDevice, QStringLiteral("device-token-2")}));
    ASSERT_EQ(requests().size(), 3);
    EXPECT_EQ(requests()[2].target, "/v1/device-replacement/complete");
    // The signature travels as base64, so its 70 bytes become 96 characters. The comparison is
    // exact, key order included.
    EXPECT_EQ(requests()[2].body, "{\"deviceId\":\"" + kReplacementDevice.toLatin1() +
                                      "\",\"platform\":\"windows\",\"recoveryProof\":{\"challengeId\":\"" +
                                      kChallengeId.toLatin1() + "\",\"signature\":\"" + signature.toBase64() + "\"}}");
}

TEST_F(RecoveryRequestsTest, AMaterialThatBreaksARuleIsUnexpected) {
    struct Case {
        const char* name;
        const char* key;
        QJsonValue value;
    };
    // Most rows lie one step outside a limit: 64 bytes for 65, 2049 characters for 2048, 2^31 for
    // 2^31 - 1. The text "2" has the right value in the wrong JSON type. 2147483648.0 is written
    // as a double because the number does not fit an int.
    const Case cases[] = {
        {"kdfVersion 3", "kdfVersion", 3},
        {"kdfVersion as text", "kdfVersion", "2"},
        {"64-byte public key", "publicKey", b64(64)},
        {"2049-character bundle", "capabilityBundle", QString(2049, 'b')},
        {"empty bundle", "capabilityBundle", ""},
        {"generation 0", "generation", 0},
        {"generation 2^31", "generation", 2147483648.0},
        {"generation 1.5", "generation", 1.5},
        {"11-byte nonce", "nonce", b64(11)},
        {"unpadded salt", "salt", b64(16).remove('=')},
        {"47-byte blob", "blob", b64(47)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QJsonObject object = materialObject();
        // insert() replaces the value of an existing key, so exactly one field breaks a rule and
        // the failure can be put down to it.
        object.insert(QLatin1String(c.key), c.value);
        https_.answerWith(replacementOkAnswer(object));
        const RecoveryAnswer<RecoveryMaterial> answer = material();
        EXPECT_FALSE(answer.value);
        EXPECT_EQ(answer.failure, failureOf(RecoveryFailureKind::Unexpected));
    }
    // The counterpart to the rows above: the longest bundle and the highest generation,
    // 2147483647, are still accepted, here both in one object.
    QJsonObject largest = materialObject();
    largest.insert("capabilityBundle", QString(2048, 'b'));
    largest.insert("generation", 2147483647);
    https_.answerWith(replacementOkAnswer(largest));
    EXPECT_TRUE(material().value);
}

TEST_F(RecoveryRequestsTest, AChallengeOrCompletionThatBreaksARuleIsUnexpected) {
    // The wrong challenge sizes lie on either side of 32, which makes the length exact and not a
    // minimum. The upper-case id is the same id in another spelling, and a missing generation is
    // not filled in with a default.
    const struct {
        const char* name;
        QJsonObject object;
    } challenges[] = {
        {"31-byte challenge", QJsonObject{{"challengeId", kChallengeId}, {"generation", 1}, {"challenge", b64(31)}}},
        {"33-byte challenge", QJsonObject{{"challengeId", kChallengeId}, {"generation", 1}, {"challenge", b64(33)}}},
        {"upper-case id",
         QJsonObject{{"challengeId", kChallengeId.toUpper()}, {"generation", 1}, {"challenge", b64(32)}}},
        {"no generation", QJsonObject{{"challengeId", kChallengeId}, {"challenge", b64(32)}}},
    };
    for (const auto& c : challenges) {
        SCOPED_TRACE(c.name);
        https_.answerWith(replacementOkAnswer(c.object));
        EXPECT_EQ(challenge().failure, failureOf(RecoveryFailureKind::Unexpected));
    }
    // complete() asks for kReplacementDevice each time, so the first row is a valid id that
    // answers for another device. The token rule matches the one for outgoing tokens: no spaces.
    const struct {
        const char* name;
        QJsonObject object;
    } completions[] = {
        {"another device id",
         QJsonObject{{"deviceId", QStringLiteral("0d0d0d0d-0000-4000-8000-0000000000d3")}, {"token", "t"}}},
        {"a token with a space", QJsonObject{{"deviceId", kReplacementDevice}, {"token", "a b"}}},
        {"no token", QJsonObject{{"deviceId", kReplacementDevice}}},
    };
    for (const auto& c : completions) {
        SCOPED_TRACE(c.name);
        https_.answerWith(replacementOkAnswer(c.object));
        const RecoveryAnswer<DeviceReplacement> answer = complete();
        EXPECT_FALSE(answer.value);
        EXPECT_EQ(answer.failure, failureOf(RecoveryFailureKind::Unexpected));
    }
}

TEST_F(RecoveryRequestsTest, RefusalsAreClassifiedByStatusAndCode) {
    struct Case {
        QByteArray answer;
        RecoveryFailure failure;
    };
    // For 401, 408, 425 and 503 the status decides, hence the meaningless codes. For 403 and 409
    // the code decides, and an unknown or absent one is Unexpected. A rejected proof has two
    // spellings, 403 RECOVERY_PROOF_REQUIRED and 409 RECOVERY_CHALLENGE_STALE. 201 is no success
    // either, since only 200 is read as an answer.
    const Case cases[] = {
        {recoveryErrorAnswer(401, "ANY"), failureOf(RecoveryFailureKind::Unauthorized)},
        {recoveryErrorAnswer(403, "RECOVERY_PROOF_REQUIRED"), failureOf(RecoveryFailureKind::ProofRejected)},
        {recoveryErrorAnswer(403, "DEVICE_NOT_BOUND"), failureOf(RecoveryFailureKind::Unexpected)},
        {httpResponse(403, {}), failureOf(RecoveryFailureKind::Unexpected)},
        {recoveryErrorAnswer(409, "RECOVERY_CHALLENGE_STALE"), failureOf(RecoveryFailureKind::ProofRejected)},
        {recoveryErrorAnswer(409, "REPLACEMENT_COMPLETED"), failureOf(RecoveryFailureKind::ReplacementSettled)},
        {recoveryErrorAnswer(409, "REPLACEMENT_CONFLICT"), failureOf(RecoveryFailureKind::ReplacementSettled)},
        {recoveryErrorAnswer(409, "RECOVERY_UNAVAILABLE"), failureOf(RecoveryFailureKind::RecoveryUnavailable)},
        {recoveryErrorAnswer(409, "DEVICE_CONFLICT"), failureOf(RecoveryFailureKind::DeviceConflict)},
        {recoveryErrorAnswer(409, "SOMETHING_ELSE"), failureOf(RecoveryFailureKind::Unexpected)},
        {recoveryErrorAnswer(408, "X"), failureOf(RecoveryFailureKind::Transient)},
        {recoveryErrorAnswer(425, "X"), failureOf(RecoveryFailureKind::Transient)},
        {recoveryErrorAnswer(503, "X", {{"Retry-After", "7"}}), failureOf(RecoveryFailureKind::Transient, 7)},
        {recoveryErrorAnswer(404, "NOT_FOUND"), failureOf(RecoveryFailureKind::Unexpected)},
        {recoveryErrorAnswer(201, "X"), failureOf(RecoveryFailureKind::Unexpected)},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the start of the raw answer, with its status line, identifies
        // the failing one.
        SCOPED_TRACE(c.answer.left(40).toStdString());
        https_.answerWith(c.answer);
        EXPECT_EQ(complete().failure, c.failure);
    }
}

TEST_F(RecoveryRequestsTest, A429WithRetryAfterIsTransientOnEveryCall) {
    const RecoveryFailure limited = failureOf(RecoveryFailureKind::Transient, 60);
    // Set once for all three calls, which must read the status and the header alike: "60" becomes
    // a retry time of 60.
    https_.answerWith(recoveryErrorAnswer(429, "RATE_LIMITED", {{"Retry-After", "60"}}));
    EXPECT_EQ(material().failure, limited);
    EXPECT_EQ(challenge().failure, limited);
    EXPECT_EQ(complete().failure, limited);
}

TEST_F(RecoveryRequestsTest, NoAnswerIsTransientWithoutRetryAfter) {
    // These bytes are no HTTP answer, so there is no status to classify. That must count as
    // Transient, not as the Unexpected given to a readable answer that breaks a rule.
    https_.answerWith("not http at all\r\n\r\n");
    EXPECT_EQ(material().failure, failureOf(RecoveryFailureKind::Transient));
}

// A refused input gives the same Unexpected as a bad answer, so the failure alone does not show
// where it arose. The empty request list at the end does.
TEST_F(RecoveryRequestsTest, BadInputsSendNothing) {
    EXPECT_EQ(material(QString()).failure, failureOf(RecoveryFailureKind::Unexpected));
    EXPECT_EQ(material(QStringLiteral("with space")).failure, failureOf(RecoveryFailureKind::Unexpected));
    EXPECT_EQ(challenge(kReplacementDevice.toUpper()).failure, failureOf(RecoveryFailureKind::Unexpected));
    // One byte below and one above the accepted signature length of 8 to 72 bytes.
    EXPECT_EQ(complete(QByteArray(7, 's')).failure, failureOf(RecoveryFailureKind::Unexpected));
    EXPECT_EQ(complete(QByteArray(73, 's')).failure, failureOf(RecoveryFailureKind::Unexpected));
    EXPECT_EQ(complete(QByteArray(70, 's'), QStringLiteral("not-a-uuid")).failure,
              failureOf(RecoveryFailureKind::Unexpected));
    EXPECT_TRUE(requests().isEmpty());
}

}  // namespace
}  // namespace vesk::kit
