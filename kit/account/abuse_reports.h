// AbuseReports: files an abuse report about a person with the service ("POST v1/reports"),
// optionally with evidence: for each reported message, the copies the service stores and the keys
// that open them, which only the local runtime can disclose.
//
// Contract:
// - A report is checked before anything else: the report id is a lower-case UUID text, the number
//   canonical decimal, the comment valid UTF-16 of at most 1000 code points without U+0000, at most
//   10 message ids, none repeated, each a lower-case UUID text. A refusal answers Invalid at once,
//   sends nothing and leaves the in-flight flag alone.
// - One report per client at a time: a second one while one runs answers Busy at once. The flag is
//   cleared on every way out, also when the caller drops the Task while it waits.
// - A report about a person (no message ids) never touches the runtime. A message is disclosed only
//   when it is an incoming message of a chat with the reported number (chatsWith): a message from
//   anyone else ends the report with EvidenceRejected before any key is asked for. The check is one
//   runtime lookup per named message, however old the message is.
// - The same report id sent again after a lost answer is safe: the service's "REPORT_ID_CONFLICT"
//   counts as filed. Nothing is retried, stored or moved to another API host.
// - Secrets: the keys and the request body that carries them are overwritten with zeros on every
//   way out, success included, where they lie in our buffers. The copy Qt's network stack takes of
//   the body cannot be reached from here and is not wiped. The log lines carry no id and no key.
//
// Session thread only; the endpoints, the network client and the authorization outlive every
// client and every Task.
#pragma once

#include "kit/auth/enrollment_authorization_provider.h"
#include "kit/conversation/conversation_environment.h"
#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"
#include "kit/runtime/report_disclosure.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace vesk::kit {

// Why an abuse report was not filed (submitReport). Values 0 and 3 to 8 mean what they mean for
// NotificationFailure.
enum class ReportFailure : std::int32_t {
    Invalid = 0,              // refused as malformed, locally or by the service
    NotAllowed = 1,           // the person cannot be reported, or does not exist
    EvidenceRejected = 2,     // a named message cannot be disclosed, or the service refused the evidence
    Unauthorized = 3,         // no signed-in session, an unusable token, or HTTP 401
    SessionUnavailable = 4,   // closing, the device not bound, or messages named without a local runtime
    RateLimited = 5,          // HTTP 429
    NoAnswer = 6,             // no HTTP answer, or an answer meaning "try later"
    Failed = 7,               // any other answer, one that failed validation, or a runtime refusal
    Busy = 8,                 // another report of the same client is running
    EvidenceUnavailable = 9,  // the runtime went away or was replaced while the evidence was gathered
};

// Limits of one report.
inline constexpr qsizetype kReportMessagesMax = 10;
inline constexpr qsizetype kReportEvidenceMax = 20;
inline constexpr qsizetype kReportCommentCodePointsMax = 1000;
// Largest answer body a report accepts; a longer one counts as no answer.
inline constexpr std::int64_t kReportAnswerBound = 16384;

class AbuseReports {
public:
    // `localRuntime` gives the session's open runtime (argument: whether a bound device session is
    // required; the reports ask with false); `chatsWith` the ids of the chats with a person, by
    // number, as the session's chat list holds them.
    AbuseReports(ApiEndpoints* endpoints, NetworkClient* network, EnrollmentAuthorizationProvider& authorization,
                 std::function<std::optional<LocalRuntime>(bool)> localRuntime,
                 std::function<QStringList(const QString&)> chatsWith)
        : endpoints(endpoints),
          network(network),
          authorization(authorization),
          localRuntime(std::move(localRuntime)),
          chatsWith(std::move(chatsWith)) {}
    AbuseReports(const AbuseReports&) = delete;
    AbuseReports& operator=(const AbuseReports&) = delete;

    ApiEndpoints* const endpoints;  // requests go to the current API host
    NetworkClient* const network;
    EnrollmentAuthorizationProvider& authorization;  // bearer token; told of an HTTP 401
    const std::function<std::optional<LocalRuntime>(bool)> localRuntime;
    const std::function<QStringList(const QString&)> chatsWith;
    bool inFlight = false;  // a report of this client is running

    // Tests only: called on every way out of a report that reached the evidence step, with the
    // evidence and the request body after both were overwritten and before they are released.
    std::function<void(const QList<ReportEvidence>& evidence, const QByteArray& body)> wipedForTest;
};

// The reason word the service knows for a reason number: 0 "spam", 1 "harassment", 2 "sexual",
// 3 "violence", 4 "scam", anything else "other".
QString reportReasonWord(int reason);

// True when every text is a lower-case UUID text; true for none.
bool allUuidTexts(const QStringList& texts);

// The comment rules: valid UTF-16, at most 1000 code points (one per character outside the Basic
// Multilingual Plane), no U+0000.
bool isValidReportComment(const QString& comment);

// Files the report. The message ids name messages of the local store; none for a report about a
// person. Empty on success (or when the service already holds the report id).
Task<std::optional<ReportFailure>> submitReport(AbuseReports& reports, QString reportId, QString number, int reason,
                                                QString comment, QStringList messageIds);

// Whether a 200 or 201 answer body names the filed report: a JSON object whose "reportId",
// lower-cased, is a UUID text. Pure; exposed for its fuzz target.
bool isFiledReportAnswer(const QByteArray& body);

}  // namespace vesk::kit
