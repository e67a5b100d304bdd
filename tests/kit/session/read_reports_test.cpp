// The session's read-report task over a real runtime and a real HTTPS exchange: the runtime's two
// read-point entries are scripted (the points a test needs, oldest first, and which were marked
// reported), and the service is a scripted TLS server that records when each report arrived and
// answers from a list. The device session is bound as the network work would bind it.
#include "kit/session/session_fixture.h"

#include "kit/json/json_document.h"
#include "kit/support/account_calls.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"

#include <QElapsedTimer>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

namespace vesk::kit::testing {
namespace {

// The runtime's side of the task: the unreported points, and what was marked reported.
struct ReadPoints {
    std::deque<ConversationReadPoint> unreported;
    QStringList marked;  // message ids, in order
    int listings = 0;
};
ReadPoints* points = nullptr;

void putReadText(char* field, std::uint32_t& length, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::memcpy(field, bytes.constData(), static_cast<std::size_t>(bytes.size()));
    length = static_cast<std::uint32_t>(bytes.size());
}

std::uint32_t listPoints(VeskRuntimeHandle*, const VeskRuntimeListPendingConversationReadsRequestV1*,
                         VeskRuntimeListPendingConversationReadsResultV1* result) {
    ++points->listings;
    if (points->unreported.empty()) {
        result->status = VESK_RUNTIME_READS_NONE;
        return VESK_RUNTIME_RETURN_RAN;
    }
    const ConversationReadPoint& oldest = points->unreported.front();
    putReadText(result->conversationId, result->conversationIdLength, oldest.conversationId);
    putReadText(result->readUpToAt, result->readUpToAtLength, oldest.readAt);
    putReadText(result->readUpToMessageId, result->readUpToMessageIdLength, oldest.messageId);
    result->status = VESK_RUNTIME_READS_DONE;
    return VESK_RUNTIME_RETURN_RAN;
}

std::uint32_t markPoint(VeskRuntimeHandle*, const VeskRuntimeMarkConversationReadReportedRequestV1* request,
                        VeskRuntimeMarkConversationReadReportedResultV1* result) {
    const QString messageId = QString::fromUtf8(request->readUpToMessageId.data,
                                                static_cast<qsizetype>(request->readUpToMessageId.length));
    if (!points->unreported.empty() && points->unreported.front().messageId == messageId) {
        points->unreported.pop_front();
        points->marked.append(messageId);
        result->status = VESK_RUNTIME_READS_DONE;
    } else {
        result->status = VESK_RUNTIME_READS_NONE;
    }
    return VESK_RUNTIME_RETURN_RAN;
}

RuntimeEntries scriptedReads() {
    RuntimeEntries entries;
    entries.listPendingConversationReadsV1 = &listPoints;
    entries.markConversationReadReportedV1 = &markPoint;
    return entries;
}

ConversationReadPoint point(int n) {
    return {QStringLiteral("c0c0c0c0-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')),
            QStringLiteral("2026-12-18T10:0%1:00.000000Z").arg(n),
            QStringLiteral("e0e0e0e0-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'))};
}

QByteArray readReportErrorAnswer(int status, const char* code) {
    return httpResponse(status, errorBody(code), {{"Content-Type", "application/json"}});
}

// One report as the server saw it: the chat's path and when it arrived.
struct Arrival {
    QString chatId;
    QString messageId;
    qint64 atMs = 0;
    QStringList markedBefore;
};

class ReadReports : public SessionFixture {
protected:
    explicit ReadReports(KitTimings timings = KitTimings{})
        : https_([this](const RecordedRequest& request) { return answer(request); }, timings) {
        points = &points_;
        clock_.start();
        useService(&https_.endpoints(), https_.client());
    }
    ~ReadReports() override { points = nullptr; }

    // An open session whose device session is bound, with the scripted read points.
    std::unique_ptr<ApplicationSession> boundSession() {
        std::unique_ptr<ApplicationSession> session = openSession(scriptedReads());
        SessionProbe(*session).bindDeviceSession();
        return session;
    }

    QByteArray answer(const RecordedRequest& request) {
        const QString chatId = QString::fromLatin1(request.target).section(QLatin1Char('/'), -2, -2);
        const QJsonObject body = parseJsonObject(request.body).value_or(QJsonObject{});
        arrivals_.append({chatId, body.value(QLatin1String("readUpToMessageId")).toString(), clock_.elapsed(),
                          points_.marked});
        if (!answers_.isEmpty()) return answers_.takeFirst();
        return httpResponse(200, QStringLiteral("{\"chatId\":\"%1\",\"unreadCount\":0}").arg(chatId).toUtf8(),
                            {{"Content-Type", "application/json"}});
    }

    bool ended(ApplicationSession& session, const std::string& step) {
        return runUntil([&] { return !SessionProbe(session).readReportsRunning(); }, 10000, step);
    }

    ReadPoints points_;
    QList<QByteArray> answers_;  // answered in turn; then 200
    QList<Arrival> arrivals_;
    QElapsedTimer clock_;
    ScriptedHttps https_;
};

TEST_F(ReadReports, NothingPendingEndsTheTaskAfterOneListing) {
    auto session = boundSession();
    session->startReadReports();
    ASSERT_TRUE(ended(*session, "the task ends"));
    EXPECT_EQ(points_.listings, 1);
    EXPECT_TRUE(arrivals_.isEmpty());
}

TEST_F(ReadReports, PointsGoOldestFirstAndSettledRefusalsAreMarkedLikeAcceptances) {
    // A known refusal code (accepted false) and an answer the client calls Invalid are final: the
    // point is marked reported and the next one goes, instead of retrying the bad one for ever.
    points_.unreported = {point(1), point(2), point(3)};
    answers_ = {readReportErrorAnswer(404, "CHAT_NOT_FOUND"), readReportErrorAnswer(400, "INVALID_INPUT")};
    auto session = boundSession();
    session->startReadReports();
    ASSERT_TRUE(ended(*session, "all three reported"));
    ASSERT_EQ(arrivals_.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(arrivals_[i].chatId, point(i + 1).conversationId);
        EXPECT_EQ(arrivals_[i].messageId, point(i + 1).messageId);
        EXPECT_EQ(arrivals_[i].markedBefore.size(), i) << "each point is marked before the next is sent";
    }
    EXPECT_EQ(points_.marked, (QStringList{point(1).messageId, point(2).messageId, point(3).messageId}));
    EXPECT_EQ(points_.listings, 4);
}

TEST_F(ReadReports, UnauthorizedEndsTheTaskWithThePointUnreported) {
    points_.unreported = {point(1)};
    answers_ = {readReportErrorAnswer(401, "UNAUTHORIZED")};
    auto session = boundSession();
    session->startReadReports();
    ASSERT_TRUE(ended(*session, "the task ends"));
    runFor(100);
    EXPECT_EQ(arrivals_.size(), 1);
    EXPECT_TRUE(points_.marked.isEmpty());
    EXPECT_EQ(points_.unreported.size(), 1u);
}

TEST_F(ReadReports, AStartWhileRunningOrBeforeBindingDoesNothing) {
    points_.unreported = {point(1)};
    answers_ = {QByteArray()};  // the first report stays unanswered
    auto session = openSession(scriptedReads());
    session->startReadReports();
    EXPECT_EQ(points_.listings, 0) << "no bound device session";
    EXPECT_FALSE(SessionProbe(*session).readReportsRunning());

    SessionProbe(*session).bindDeviceSession();
    session->startReadReports();
    ASSERT_TRUE(runUntil([&] { return arrivals_.size() == 1; }, 10000, "the first report"));
    session->startReadReports();
    runFor(100);
    EXPECT_EQ(points_.listings, 1);
    EXPECT_EQ(arrivals_.size(), 1);
    EXPECT_TRUE(SessionProbe(*session).readReportsRunning());

    // Closing the runtime ends the task.
    session->closeLocalRuntime();
    EXPECT_FALSE(SessionProbe(*session).readReportsRunning());
}

// The back-off is shortened to 200 ms so that a case waits well under two seconds.
KitTimings shortReadRetries() {
    KitTimings timings;
    timings.readReportRetryFirstMs = 200;
    return timings;
}

class ReadReportRetries : public ReadReports {
protected:
    ReadReportRetries() : ReadReports(shortReadRetries()) {}
};

TEST_F(ReadReportRetries, UnavailableAnswersBackOffDoublingWithJitterAndASuccessResetsTheDelay) {
    points_.unreported = {point(1), point(2)};
    answers_ = {readReportErrorAnswer(503, "UNAVAILABLE"), readReportErrorAnswer(503, "UNAVAILABLE"),
                readReportErrorAnswer(503, "UNAVAILABLE"),
                httpResponse(200, QStringLiteral("{\"chatId\":\"%1\",\"unreadCount\":0}")
                                      .arg(point(1).conversationId)
                                      .toUtf8(),
                             {{"Content-Type", "application/json"}}),
                readReportErrorAnswer(503, "UNAVAILABLE")};
    auto session = boundSession();
    session->startReadReports();
    ASSERT_TRUE(ended(*session, "both reported"));
    ASSERT_EQ(arrivals_.size(), 6);
    EXPECT_EQ(points_.marked, (QStringList{point(1).messageId, point(2).messageId}));

    // 200, 400 and 800 ms, each jittered by ±25 % (less the 5 % a coarse timer may fire early and
    // 2 ms for whole-millisecond readings); the upper bounds only tell the doubling apart.
    const auto gap = [&](int i) { return arrivals_[i].atMs - arrivals_[i - 1].atMs; };
    const auto atLeast = [](qint64 ms) { return ms * 75 / 100 * 95 / 100 - 2; };
    EXPECT_GE(gap(1), atLeast(200));
    EXPECT_GE(gap(2), atLeast(400));
    EXPECT_GE(gap(3), atLeast(800));
    EXPECT_GT(gap(3), gap(1)) << "the delay grew";
    // The success reset the delay: point 2's one failure waits about 200 ms again, not 1600.
    EXPECT_GE(gap(5), atLeast(200));
    EXPECT_LT(gap(5), 1600 * 75 / 100);
}

}  // namespace
}  // namespace vesk::kit::testing
