// The abuse reports client against a scripted TLS server and a real runtime whose message lookup
// and disclosure entries answer scripted rows: what a report sends, what every answer comes to, what is
// refused before anything is sent or disclosed, and that the keys and the body holding them are
// zero after every outcome.
#include "kit/account/abuse_reports.h"
#include "kit/attachment/attachment_test_records.h"
#include "kit/runtime/crafted_history.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_https.h"
#include "kit/support/scripted_server.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>
#include <functional>
#include <map>

namespace vesk::kit::testing {
namespace {

// Runs whole report submissions through submitReport and checks each stage by counters and
// captured requests. A report's format is checked first, then its named messages are looked up,
// then their keys are disclosed, and then the POST goes out; the tests show how far a report came
// by which counter stayed at zero. The two runtime entries are plain functions, so their scripts
// and call counts live in function-local statics shared by all tests, and the fixture's
// constructor must reset them. The server's answer comes from the fixture's `script`, and the wipe
// hook counts and inspects the buffers as a report lets go of them.
constexpr int kReportDeadlineMs = 10000;
const QString kReportId = QStringLiteral("5e0d1c2b-3a49-4f58-8e67-7d8c9bab0c1d");
const QString kReportedNumber = QStringLiteral("1234567");
const QString kOtherNumber = QStringLiteral("7654321");
// Upper case and different from kReportId on purpose: the default answer then shows that the
// service's id is neither compared with the client's nor required to be in lower case.
const QString kFiled = QStringLiteral("0A1B2C3D-4E5F-4A6B-8C7D-8E9F0A1B2C3D");

// Message ids of the crafted chat (see ScriptedOrigin).
QString messageId(int n) { return QStringLiteral("a0000000-0000-4000-8000-00000000000%1").arg(n); }
// Pads the number to two digits, so 3 ends in "03" and 39 in "39", and the text keeps the 36
// characters of a UUID for numbers from 0 to 99.
QString envelopeId(int n) { return QStringLiteral("e0000000-0000-4000-8000-0000000000%1").arg(n, 2, 10, QChar('0')); }

// What the scripted disclosure entry answers for a message id: a status, and for status 1 the
// copies (envelope number, key byte) it discloses.
struct ScriptedDisclosure {
    std::uint32_t status = 1;
    std::vector<std::pair<int, char>> copies;
    // A nonzero value makes the entry itself fail: it is returned before the result is filled, so
    // status and copies then play no part.
    std::uint32_t returnCode = 0;
};
// Lives outside the fixture because the runtime calls a plain function pointer, which cannot carry
// a reference to the running test.
std::map<QString, ScriptedDisclosure>& disclosures() {
    static std::map<QString, ScriptedDisclosure> script;
    return script;
}
int& disclosureCalls() {
    static int calls = 0;
    return calls;
}

std::uint32_t scriptedDisclosure(VeskRuntimeHandle*, const VeskRuntimeAccountReportDisclosureRequestV2* request,
                                 VeskRuntimeAccountReportDisclosureResultV2* result) {
    // Counted before any answer is chosen, so calls that end in an interface error count too.
    ++disclosureCalls();
    const QString id = QString::fromUtf8(request->messageId.data, static_cast<qsizetype>(request->messageId.length));
    const auto found = disclosures().find(id);
    // An id without a script is answered with status 2 and no copies, the same answer the "nothing
    // to disclose" case uses.
    const ScriptedDisclosure answer = found == disclosures().end() ? ScriptedDisclosure{2, {}} : found->second;
    if (answer.returnCode != 0) return answer.returnCode;
    // The asked generation is echoed back; a stale generation is scripted through status 9 instead
    // of a differing number here.
    result->generation = request->generation;
    result->status = answer.status;
    result->entryCount = static_cast<std::uint32_t>(answer.copies.size());
    // The script must not list more copies than the result's entries can hold, as nothing here
    // limits the count; the tests use at most two for a message.
    for (std::size_t i = 0; i < answer.copies.size(); ++i) {
        const QByteArray envelope = envelopeId(answer.copies[i].first).toLatin1();
        // Copies the 36 characters of the id without a terminating zero, because a QByteArray's
        // size leaves the terminator out.
        std::memcpy(result->entries[i].envelopeId, envelope.constData(), static_cast<std::size_t>(envelope.size()));
        // The whole key is one repeated byte, so a test can rebuild the expected key from that
        // byte: 0x11 stands for 32 bytes of 0x11.
        std::memset(result->entries[i].disclosureKey, answer.copies[i].second, sizeof result->entries[i].disclosureKey);
    }
    return 0;
}

// What the scripted lookup entry answers, by message id: the chat and direction of each shown
// item. Messages 1 to 4 are incoming texts of the crafted chat, message 4 far back in its
// history; message 6 is outgoing; message 5 is in no chat.
struct ScriptedOrigin {
    QByteArray chat;
    std::uint32_t direction = VESK_RUNTIME_HISTORY_DIRECTION_INCOMING;
};
std::map<QString, ScriptedOrigin>& origins() {
    static std::map<QString, ScriptedOrigin> script;
    return script;
}
int& lookupCalls() {
    static int calls = 0;
    return calls;
}

// Answers from origins() alone and leaves the disclosure script untouched, so a test can make a
// message known here and still refuse its keys, or the other way round.
std::uint32_t scriptedLookup(VeskRuntimeHandle*, const VeskRuntimeLookUpMessageRequestV1* request,
                             VeskRuntimeLookUpMessageResultV1* result) {
    ++lookupCalls();
    const QString id = QString::fromUtf8(request->messageId.data, static_cast<qsizetype>(request->messageId.length));
    const auto found = origins().find(id);
    // An unknown id is a regular answer with return code 0, not an interface error. Message 5
    // takes this path, and its report ends as EvidenceRejected, not Failed.
    if (found == origins().end()) {
        result->status = VESK_RUNTIME_MESSAGE_LOOKUP_NONE;
        return 0;
    }
    result->status = VESK_RUNTIME_MESSAGE_LOOKUP_FOUND;
    result->direction = found->second.direction;
    // The length has to go with the bytes, since the copy below writes no terminating zero.
    result->conversationIdLength = static_cast<std::uint32_t>(found->second.chat.size());
    std::memcpy(result->conversationId, found->second.chat.constData(), result->conversationIdLength);
    return 0;
}

// An empty code gives an empty body under the same content type, which lets a case show whether
// the status alone decides the result or the code is needed.
QByteArray reportErrorAnswer(int status, const QByteArray& code) {
    return httpResponse(status, code.isEmpty() ? QByteArray() : "{\"error\":{\"code\":\"" + code + "\"}}",
                        {{"Content-Type", "application/json"}});
}
QByteArray filedAnswer(int status = 201, const QString& reportId = kFiled) {
    return httpResponse(status, "{\"reportId\":\"" + reportId.toLatin1() + "\"}", {{"Content-Type", "application/json"}});
}

// An empty array also counts as zero. That suits the body of a report that ended before one was
// built, but for keys the size has to be checked separately.
bool allZero(const QByteArray& bytes) {
    return std::all_of(bytes.cbegin(), bytes.cend(), [](char c) { return c == 0; });
}

class AbuseReportsTest : public ::testing::Test {
public:
    // The server callback reads `script` when a request arrives, not now, so a test can replace it
    // at any time. That also matters for the order of construction: `script` is declared after
    // https_ and is not yet built when the callback is made.
    AbuseReportsTest()
        : https_([this](const RecordedRequest& request) { return script(request); }),
          reports(&https_.endpoints(), https_.client(), authorization,
                  [this](bool) -> std::optional<LocalRuntime> {
                      ++runtimeAsks;
                      // Resetting `runtime` is how a test plays an account with no open local
                      // runtime; a report that names messages then ends as SessionUnavailable.
                      if (!runtime) return std::nullopt;
                      return LocalRuntime{runtime.get(), generation, QStringLiteral("d0000000-0000-4000-8000-000000000001")};
                  },
                  [](const QString& number) {
                      // The reported number alone leads to the crafted chat. Any other number has
                      // no chats, so no message can count as received from it.
                      return number == kReportedNumber ? QStringList{QString::fromLatin1(kCraftedChat)} : QStringList{};
                  }) {
        // The scripts and counters are static and would otherwise carry over from the test that
        // ran before in the same process.
        historyScript().reset();
        disclosures().clear();
        disclosureCalls() = 0;
        origins().clear();
        lookupCalls() = 0;
        for (int n : {1, 2, 3, 4}) origins()[messageId(n)] = {QByteArray(kCraftedChat)};
        // The outgoing message also gets a disclosure below, so when a report naming it is
        // refused, the direction is the reason and not a lack of keys.
        origins()[messageId(6)] = {QByteArray(kCraftedChat), VESK_RUNTIME_HISTORY_DIRECTION_OUTGOING};
        disclosures()[messageId(1)] = {1, {{1, 0x11}, {2, 0x22}}};  // an edited message: two copies
        disclosures()[messageId(2)] = {1, {{3, 0x33}}};
        disclosures()[messageId(3)] = {1, {{4, 0x44}}};
        disclosures()[messageId(4)] = {1, {{5, 0x55}}};
        disclosures()[messageId(6)] = {1, {{6, 0x66}}};

        RuntimeEntries entries = craftedHistoryEntries();
        // The two scripted entries must be in place before the runtime is opened with this table;
        // tests that need another lookup open the runtime again.
        entries.lookUpMessageV1 = &scriptedLookup;
        entries.accountReportDisclosureV2 = &scriptedDisclosure;
        runtime = folder.openWithGeneration(generation, entries);
        // Runs when a report lets go of its evidence and body. It still sees the buffers
        // themselves, so it can check that they were overwritten and not just released.
        reports.wipedForTest = [this](const QList<ReportEvidence>& evidence, const QByteArray& body) {
            ++wipes;
            for (const ReportEvidence& item : evidence) {
                // The keys must keep their 32 bytes: a key that was merely emptied would pass the
                // zero check without showing that its bytes were overwritten.
                EXPECT_EQ(item.contentKey.size(), 32);
                EXPECT_TRUE(allZero(item.contentKey)) << "a key survived the report";
            }
            EXPECT_TRUE(allZero(body)) << "the body survived the report";
            wipedItems += static_cast<int>(evidence.size());
        };
    }

    // Runs one report to its end and returns its failure, or nullopt when it was filed. The
    // defaults form a valid report, so a test names just the arguments it is about.
    std::optional<ReportFailure> report(const QStringList& messageIds, int reason = 0,
                                        const QString& comment = QStringLiteral("spam again"),
                                        const QString& number = kReportedNumber, const QString& reportId = kReportId) {
        Task<std::optional<ReportFailure>> task = submitReport(reports, reportId, number, reason, comment, messageIds);
        EXPECT_TRUE(runTask(task, kReportDeadlineMs, "report"));
        // Checked after every report run through here, whatever its outcome: a flag left set would
        // turn the next report into Busy.
        EXPECT_FALSE(reports.inFlight);
        // A task without a result must not look like success, which is nullopt, so it is given a
        // failure. The expectation on runTask above already marks the test as failed.
        return task.result() ? *task.result() : std::optional<ReportFailure>(ReportFailure::Invalid);
    }
    const QList<RecordedRequest>& requests() { return https_.server().requests(); }
    // Parses the last request. With no request, or a body that is not a JSON object, the result is
    // an empty object, so the comparisons in the tests fail without a crash.
    QJsonObject sentBody() {
        return requests().isEmpty() ? QJsonObject() : QJsonDocument::fromJson(requests().back().body).object();
    }

    ScriptedHttps https_;
    std::function<QByteArray(const RecordedRequest&)> script = [](const RecordedRequest&) { return filedAnswer(); };
    CountingAuthorization authorization;
    RuntimeProfileFolder folder;
    RuntimeGeneration generation;
    std::unique_ptr<Runtime> runtime;
    int runtimeAsks = 0;
    int wipes = 0;
    int wipedItems = 0;
    // Declared last, so it is built after the server and the authorization it is given, and
    // destroyed before them.
    AbuseReports reports;
};

TEST_F(AbuseReportsTest, AMessageReportSendsEveryDisclosedCopyAndWipesItsKeys) {
    // Message 1 discloses two copies and message 4 one. The line break and the quotes in the
    // comment have to survive JSON escaping.
    EXPECT_EQ(report({messageId(1), messageId(4)}, 3, QStringLiteral("line\n\"quoted\"")), std::nullopt);

    ASSERT_EQ(requests().size(), 1);
    const RecordedRequest& post = requests()[0];
    EXPECT_EQ(post.method, "POST");
    EXPECT_EQ(post.target, "/v1/reports");
    EXPECT_EQ(post.header("Authorization"), "Bearer " + authorization.token.toLatin1());
    EXPECT_TRUE(post.header("Content-Type").startsWith("application/json"));
    // The comment of this report was chosen without a space, so a space in the body could come
    // from JSON formatting alone. The fixture's default comment "spam again" would break this
    // check.
    EXPECT_FALSE(post.body.contains(' ')) << "the body is compact JSON";

    const QJsonObject body = sentBody();
    // QJsonObject returns its keys sorted, so this pins the exact set of members, with none
    // missing and none added, and not their order on the wire.
    EXPECT_EQ(body.keys(), (QStringList{"clientReportId", "comment", "messages", "reason", "reportedNumber"}));
    EXPECT_EQ(body.value("clientReportId").toString(), kReportId);
    EXPECT_EQ(body.value("reportedNumber").toString(), kReportedNumber);
    EXPECT_EQ(body.value("reason").toString(), "violence");
    EXPECT_EQ(body.value("comment").toString(), "line\n\"quoted\"");
    const QJsonArray messages = body.value("messages").toArray();
    ASSERT_EQ(messages.size(), 3) << "the edited message discloses two copies, the other one";
    // The copies keep the order of the named messages and, within a message, the order of
    // disclosure: 1 and 2 from the first message, then 5 from the second.
    const std::pair<int, char> expected[] = {{1, 0x11}, {2, 0x22}, {5, 0x55}};
    for (int i = 0; i < 3; ++i) {
        const QJsonObject item = messages[i].toObject();
        EXPECT_EQ(item.keys(), (QStringList{"accountEnvelopeId", "contentKey"}));
        EXPECT_EQ(item.value("accountEnvelopeId").toString(), envelopeId(expected[i].first));
        // 32 bytes are ten groups of three and a rest of two, so padded Base64 takes 10 * 4 + 4 =
        // 44 characters. The length is checked because fromBase64 would also accept a key without
        // padding.
        EXPECT_EQ(item.value("contentKey").toString().size(), 44);
        EXPECT_EQ(QByteArray::fromBase64(item.value("contentKey").toString().toLatin1()),
                  QByteArray(32, expected[i].second));
    }
    EXPECT_EQ(wipes, 1);
    EXPECT_EQ(wipedItems, 3);
}

TEST_F(AbuseReportsTest, EachNamedMessageIsCheckedByOneLookupAndNoHistoryIsRead) {
    // Message 1 has two copies, yet the counts below stay at three: lookups and disclosures are
    // made once for each message, not for each copy.
    EXPECT_EQ(report({messageId(4), messageId(1), messageId(2)}), std::nullopt);
    EXPECT_EQ(lookupCalls(), 3);
    EXPECT_EQ(historyScript().calls, 0) << "the sender check pages through no history";
    EXPECT_EQ(disclosureCalls(), 3);

    // A lookup that fails decides the report, before any key is asked for.
    struct Case {
        const char* name;
        std::uint32_t status;
        std::uint32_t returnCode;
        ReportFailure result;
    };
    // Static, because a lambda turned into a plain function pointer can capture nothing but may
    // still use a static variable.
    static Case current;
    // A failed call counts as Failed whatever the status says, and so does a found item whose
    // other fields were left unfilled. A stale generation has its own result, EvidenceUnavailable.
    const Case cases[] = {
        {"the generation went stale", VESK_RUNTIME_MESSAGE_LOOKUP_STALE, 0, ReportFailure::EvidenceUnavailable},
        {"the store failed", VESK_RUNTIME_MESSAGE_LOOKUP_FAILED, 0, ReportFailure::Failed},
        {"an interface error", 0, 8, ReportFailure::Failed},
        {"a found item without chat or direction", VESK_RUNTIME_MESSAGE_LOOKUP_FOUND, 0, ReportFailure::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        current = c;
        RuntimeEntries entries = craftedHistoryEntries();
        entries.lookUpMessageV1 = [](VeskRuntimeHandle*, const VeskRuntimeLookUpMessageRequestV1*,
                                     VeskRuntimeLookUpMessageResultV1* result) -> std::uint32_t {
            result->status = current.status;
            return current.returnCode;
        };
        entries.accountReportDisclosureV2 = &scriptedDisclosure;
        // Closes the old runtime before the same folder is opened again; assignment alone would
        // open the new one while the old one still held the folder.
        runtime.reset();
        runtime = folder.openWithGeneration(generation, entries);
        disclosureCalls() = 0;
        EXPECT_EQ(report({messageId(1)}), c.result);
        EXPECT_EQ(disclosureCalls(), 0);
    }
}

TEST_F(AbuseReportsTest, APersonReportSendsNoEvidenceAndNeverAsksForTheRuntime) {
    runtime.reset();  // works while no local runtime is open
    EXPECT_EQ(report({}, 7, QString()), std::nullopt);
    EXPECT_EQ(runtimeAsks, 0);
    EXPECT_EQ(disclosureCalls(), 0);
    const QJsonObject body = sentBody();
    EXPECT_EQ(body.value("reason").toString(), "other");
    EXPECT_EQ(body.value("comment").toString(), "");
    // A missing member would also read as an empty array through toArray(), so the type and the
    // raw bytes are checked to show that the empty list is really sent.
    ASSERT_TRUE(body.value("messages").isArray());
    EXPECT_TRUE(body.value("messages").toArray().isEmpty());
    EXPECT_TRUE(requests()[0].body.contains("\"messages\":[]"));
}

TEST_F(AbuseReportsTest, EveryAnswerComesToItsResultAndTheKeysAreZeroAfterEach) {
    struct Case {
        const char* name;
        QByteArray response;
        std::optional<ReportFailure> result;
    };
    // Some statuses need their error code: 403, 404, 409 and 422 with an unexpected or absent code
    // come to Failed. Others, such as 429 and 503, decide without one. A 409 REPORT_ID_CONFLICT
    // counts as success, since the report under this id is already filed. The last row is one byte
    // over the limit, 16385 against 16384, and comes to NoAnswer although its status is 201.
    const Case cases[] = {
        {"201 with an upper-case id", filedAnswer(201), std::nullopt},
        {"200 with an upper-case id", filedAnswer(200), std::nullopt},
        {"200 with another id than the client's", filedAnswer(200, kReportId), std::nullopt},
        {"200 without a report id", httpResponse(200, "{}"), ReportFailure::Failed},
        {"200 with a report id that is not a UUID", filedAnswer(200, QStringLiteral("r-1")), ReportFailure::Failed},
        {"200 with an array", httpResponse(200, "[]"), ReportFailure::Failed},
        {"202", filedAnswer(202), ReportFailure::Failed},
        {"409 REPORT_ID_CONFLICT: already filed", reportErrorAnswer(409, "REPORT_ID_CONFLICT"), std::nullopt},
        {"409 with another code", reportErrorAnswer(409, "MUTATION_ID_CONFLICT"), ReportFailure::Failed},
        {"422 REPORT_EVIDENCE_INVALID", reportErrorAnswer(422, "REPORT_EVIDENCE_INVALID"),
         ReportFailure::EvidenceRejected},
        {"422 with another code", reportErrorAnswer(422, "OTHER"), ReportFailure::Failed},
        {"403 REPORT_NOT_ALLOWED", reportErrorAnswer(403, "REPORT_NOT_ALLOWED"), ReportFailure::NotAllowed},
        {"404 USER_NOT_FOUND", reportErrorAnswer(404, "USER_NOT_FOUND"), ReportFailure::NotAllowed},
        {"404 without a code", reportErrorAnswer(404, ""), ReportFailure::Failed},
        {"403 DEVICE_NOT_BOUND", reportErrorAnswer(403, "DEVICE_NOT_BOUND"), ReportFailure::SessionUnavailable},
        {"403 without a code", reportErrorAnswer(403, ""), ReportFailure::Failed},
        {"400", reportErrorAnswer(400, "BAD"), ReportFailure::Invalid},
        {"429", reportErrorAnswer(429, ""), ReportFailure::RateLimited},
        {"408", reportErrorAnswer(408, ""), ReportFailure::NoAnswer},
        {"425", reportErrorAnswer(425, ""), ReportFailure::NoAnswer},
        {"503", reportErrorAnswer(503, ""), ReportFailure::NoAnswer},
        {"418", reportErrorAnswer(418, ""), ReportFailure::Failed},
        {"an answer over 16384 bytes", httpResponse(201, QByteArray(16385, ' ')), ReportFailure::NoAnswer},
    };
    int expectedWipes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        script = [&c](const RecordedRequest&) { return c.response; };
        EXPECT_EQ(report({messageId(2)}), c.result);
        // Exactly one wipe for each report: none skipped on a failure and none done twice.
        EXPECT_EQ(wipes, ++expectedWipes);
    }
    EXPECT_EQ(authorization.unauthorizedReports, 0);

    // Kept out of the table because a 401 is the one answer here that must also be passed on to
    // the authorization, exactly once.
    script = [](const RecordedRequest&) { return reportErrorAnswer(401, "UNAUTHORIZED"); };
    EXPECT_EQ(report({messageId(2)}), ReportFailure::Unauthorized);
    EXPECT_EQ(authorization.unauthorizedReports, 1);
    EXPECT_EQ(wipes, ++expectedWipes);
}

TEST_F(AbuseReportsTest, AMalformedReportIsRefusedBeforeAnythingHappens) {
    QStringList eleven;
    // The eleven ids are well formed and distinct, so their number is all that is wrong with the
    // list.
    for (int i = 0; i < 11; ++i) eleven.append(QStringLiteral("b0000000-0000-4000-8000-0000000000%1").arg(i, 2, 10, QChar('0')));
    // One code point made of two UTF-16 units: 1000 of them plus "a" are 1001 code points but 2001
    // units. The limit counts code points, as the passing case at the end shows with 2000 units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    struct Case {
        const char* name;
        QString reportId;
        QString number;
        QString comment;
        QStringList messageIds;
    };
    // Each row spoils one argument and leaves the others valid. The repeated message id is not
    // next to its twin, so comparing neighbours would not find it.
    const Case cases[] = {
        {"report id in upper case", kReportId.toUpper(), kReportedNumber, {}, {}},
        {"number with a leading zero", kReportId, QStringLiteral("01234"), {}, {}},
        {"number with a letter", kReportId, QStringLiteral("12a4"), {}, {}},
        {"number of 20 digits", kReportId, QStringLiteral("12345678901234567890"), {}, {}},
        {"comment of 1001 code points", kReportId, kReportedNumber, emoji.repeated(1000) + "a", {}},
        {"comment holding U+0000", kReportId, kReportedNumber, QStringLiteral("a") + QChar(0) + "b", {}},
        {"comment with a lone surrogate", kReportId, kReportedNumber, QString(QChar(0xD83D)) + "a", {}},
        {"eleven message ids", kReportId, kReportedNumber, {}, eleven},
        {"a message id twice", kReportId, kReportedNumber, {}, {messageId(1), messageId(2), messageId(1)}},
        {"a message id in upper case", kReportId, kReportedNumber, {}, {messageId(1).toUpper()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each row with a free flag, so one row cannot make the next one end as Busy.
        reports.inFlight = false;
        EXPECT_EQ(report(c.messageIds, 0, c.comment, c.number, c.reportId), ReportFailure::Invalid);
    }
    EXPECT_TRUE(requests().isEmpty());
    EXPECT_EQ(runtimeAsks, 0);
    EXPECT_EQ(disclosureCalls(), 0);
    // These refusals come before any evidence is handled, so the hook does not run at all, unlike
    // a refusal by lookup or disclosure, which still wipes once.
    EXPECT_EQ(wipes, 0);

    // At the limits: 1000 emoji (2000 UTF-16 units) and ten messages giving 20 copies pass.
    QStringList ten;
    for (int i = 0; i < 10; ++i) {
        ten.append(QStringLiteral("f0000000-0000-4000-8000-0000000000%1").arg(i, 2, 10, QChar('0')));
        origins()[ten.back()] = {QByteArray(kCraftedChat)};
        // Gives every copy its own envelope number, from 20 and 21 for the first message to 38 and
        // 39 for the last, because an envelope disclosed twice makes the report Invalid.
        disclosures()[ten.back()] = {1, {{20 + 2 * i, 'a'}, {21 + 2 * i, 'b'}}};
    }
    EXPECT_EQ(report(ten, 0, emoji.repeated(1000)), std::nullopt);
    EXPECT_EQ(sentBody().value("messages").toArray().size(), 20);
}

TEST_F(AbuseReportsTest, EvidenceThatCannotBeHadEndsTheReportUnsent) {
    struct Case {
        const char* name;
        QStringList messageIds;
        ScriptedDisclosure second;  // the answer for messageId(3)
        std::optional<ReportFailure> result;
        // How many disclosure calls are expected: 2 when message 2 gave its key and message 3 then
        // failed, 0 when a lookup already refused the report.
        int disclosures;
    };
    // In the duplicate row, message 3 discloses envelope 3, which message 2 has already given. The
    // outgoing message stands second, after a valid one, and still no key is asked for: all
    // lookups are done before the first disclosure.
    const Case cases[] = {
        {"nothing to disclose", {messageId(2), messageId(3)}, {2, {}}, ReportFailure::EvidenceRejected, 2},
        {"the generation went stale", {messageId(2), messageId(3)}, {9, {}}, ReportFailure::EvidenceUnavailable, 2},
        {"refused by the runtime", {messageId(2), messageId(3)}, {5, {}}, ReportFailure::Failed, 2},
        {"an interface error", {messageId(2), messageId(3)}, {1, {}, 8}, ReportFailure::Failed, 2},
        {"an envelope disclosed twice", {messageId(2), messageId(3)}, {1, {{3, 0x33}}}, ReportFailure::Invalid, 2},
        // Not received from the reported number: sent by us, or in no chat with that person.
        {"an outgoing message", {messageId(2), messageId(6)}, {}, ReportFailure::EvidenceRejected, 0},
        {"a message of another chat", {messageId(5)}, {}, ReportFailure::EvidenceRejected, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disclosures()[messageId(3)] = c.second;
        disclosureCalls() = 0;
        const int wipesBefore = wipes;
        EXPECT_EQ(report(c.messageIds), c.result);
        EXPECT_EQ(disclosureCalls(), c.disclosures);
        // Holds for the rows refused at lookup too, where no key was gathered and the hook gets an
        // empty list.
        EXPECT_EQ(wipes, wipesBefore + 1) << "the keys gathered so far are wiped";
    }
    // The named messages are received, but from someone else than the reported number.
    disclosureCalls() = 0;
    EXPECT_EQ(report({messageId(2)}, 0, {}, kOtherNumber), ReportFailure::EvidenceRejected);
    EXPECT_EQ(disclosureCalls(), 0);
    // The default script would have filed any report that arrived, so the empty list shows that a
    // report goes out with all its evidence or not at all.
    EXPECT_TRUE(requests().isEmpty());

    runtime.reset();
    EXPECT_EQ(report({messageId(2)}), ReportFailure::SessionUnavailable);
    EXPECT_TRUE(requests().isEmpty());
}

TEST_F(AbuseReportsTest, OneReportAtATimeAndTheTokenDecidesFirst) {
    script = [](const RecordedRequest&) { return QByteArray(); };  // the service stays silent
    Task<std::optional<ReportFailure>> first = submitReport(reports, kReportId, kReportedNumber, 0, {}, {messageId(2)});
    first.start();
    // Waits until the request has reached the server, so the first report holds its disclosed keys
    // and its body when the second one is tried.
    ASSERT_TRUE(runUntil([&] { return requests().size() == 1; }, kReportDeadlineMs, "the first report is sent"));
    Task<std::optional<ReportFailure>> second = submitReport(reports, kReportId, kReportedNumber, 0, {}, {});
    ASSERT_TRUE(runTask(second, kReportDeadlineMs, "second report"));
    EXPECT_EQ(*second.result(), ReportFailure::Busy);
    EXPECT_TRUE(reports.inFlight) << "the running report keeps the flag";
    EXPECT_EQ(requests().size(), 1);
    // The refused second report runs no wipe, and the first still holds its keys while it waits.
    EXPECT_EQ(wipes, 0);

    // Dropping the task must free the flag and wipe the keys, so this cleanup cannot depend on the
    // report running to its last line.
    first = Task<std::optional<ReportFailure>>{};  // dropped while it waits
    EXPECT_FALSE(reports.inFlight);
    EXPECT_EQ(wipes, 1);

    script = [](const RecordedRequest&) { return filedAnswer(); };
    // Two unusable states with different results: a closing session is SessionUnavailable, a
    // signed-out one Unauthorized.
    authorization.state = BearerState::Closing;
    EXPECT_EQ(report({}), ReportFailure::SessionUnavailable);
    authorization.state = BearerState::SignedOut;
    EXPECT_EQ(report({}), ReportFailure::Unauthorized);
    authorization.state = BearerState::Available;
    // A token holding a space is refused locally with the same result as no token, and no request
    // carries it.
    authorization.token = QStringLiteral("bad token");
    EXPECT_EQ(report({}), ReportFailure::Unauthorized);
    // Still the one request of the dropped report; the three refusals above sent nothing.
    EXPECT_EQ(requests().size(), 1);
}

}  // namespace
}  // namespace vesk::kit::testing
