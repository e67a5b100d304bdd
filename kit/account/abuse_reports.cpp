#include "kit/account/abuse_reports.h"

#include "kit/auth/authentication.h"
#include "kit/http/error_code.h"
#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"
#include "kit/network/net_log.h"
#include "kit/runtime/runtime.h"
#include "kit/wipe_bytes.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>

#include <utility>

namespace vesk::kit {
namespace {

const QString kReportsPath = QStringLiteral("v1/reports");
const QString kReportIdConflict = QStringLiteral("REPORT_ID_CONFLICT");
const QString kReportNotAllowed = QStringLiteral("REPORT_NOT_ALLOWED");
const QString kUserNotFound = QStringLiteral("USER_NOT_FOUND");
const QString kEvidenceInvalid = QStringLiteral("REPORT_EVIDENCE_INVALID");

// The bytes one evidence item adds to the body at most: the member names, a 36-character id, the
// 44 characters of the key and the separators.
constexpr qsizetype kEvidenceItemBytes = 128;

using Failure = std::optional<ReportFailure>;

// A JSON string literal of the text (quotes included), escaped as Qt writes it.
QByteArray jsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

// The evidence and the body that carries it: overwritten on every way out of the report, then
// released. The body's bytes are overwritten where they lie only once the exchange has finished:
// before that, Qt's network thread may still read the copy it shares.
class EvidenceHold {
public:
    explicit EvidenceHold(AbuseReports& reports) : reports_(reports) {}
    ~EvidenceHold() {
        zeroEvidenceKeys(evidence);
        if (exchangeFinished) {
            wipeBytes(const_cast<char*>(body.constData()), static_cast<std::size_t>(body.size()));
        } else {
            wipeBytes(body);
        }
        if (reports_.wipedForTest) reports_.wipedForTest(evidence, body);
        wipeEvidence(evidence);
        body.clear();
    }
    EvidenceHold(const EvidenceHold&) = delete;
    EvidenceHold& operator=(const EvidenceHold&) = delete;

    QList<ReportEvidence> evidence;
    QByteArray body;
    bool exchangeFinished = false;

private:
    AbuseReports& reports_;
};

// Builds the body into hold.body without letting it move: its whole size is reserved first, so no
// copy of a key is left behind in a released block. The Base64 text of each key is wiped at once.
void buildBody(EvidenceHold& hold, const QString& reportId, const QString& number, int reason,
               const QString& comment) {
    const QByteArray head = "{\"clientReportId\":" + jsonString(reportId) + ",\"reportedNumber\":" +
                            jsonString(number) + ",\"reason\":" + jsonString(reportReasonWord(reason)) +
                            ",\"comment\":" + jsonString(comment) + ",\"messages\":[";
    QByteArray& body = hold.body;
    body.reserve(head.size() + hold.evidence.size() * kEvidenceItemBytes + 2);
    body.append(head);
    bool first = true;
    for (const ReportEvidence& item : std::as_const(hold.evidence)) {
        if (!first) body.append(',');
        first = false;
        body.append("{\"accountEnvelopeId\":\"");
        body.append(item.accountEnvelopeId.toLatin1());
        body.append("\",\"contentKey\":\"");
        QByteArray key = item.contentKey.toBase64();
        body.append(key);
        wipeBytes(key);
        body.append("\"}");
    }
    body.append("]}");
}

// What a failed runtime call of the evidence step ends the report with: the runtime went away or
// was replaced, or it failed (logged).
ReportFailure reportRuntimeFailure(const RuntimeFailure& failure) {
    if (failure.kind == RuntimeFailureKind::StaleGeneration || failure.kind == RuntimeFailureKind::NoRuntime) {
        return ReportFailure::EvidenceUnavailable;
    }
    netLog(QStringLiteral("report disclosure failed"));
    return ReportFailure::Failed;
}

// What a disclosure that gave no evidence ends the report with.
ReportFailure disclosureFailure(const RuntimeResult<ReportDisclosure>& result) {
    if (!result.value) return reportRuntimeFailure(result.failure);
    switch (result.value->outcome) {
    case DisclosureOutcome::NothingToDisclose:
        return ReportFailure::EvidenceRejected;
    case DisclosureOutcome::StaleGeneration:
        return ReportFailure::EvidenceUnavailable;
    default:
        netLog(QStringLiteral("report disclosure status=%1").arg(result.value->status));
        return ReportFailure::Failed;
    }
}

// Whether every named message is an incoming message of one of the chats: one lookup per message,
// whatever its age. Empty when all are, else why not; a failed lookup decides before a miss.
Failure checkSenders(const LocalRuntime& local, const QStringList& chats, const QStringList& messageIds) {
    QSet<QString> allowed;
    for (const QString& chat : chats) {
        if (isUuidText(chat)) allowed.insert(chat);
    }
    if (allowed.isEmpty()) return ReportFailure::EvidenceRejected;
    bool allReceived = true;
    for (const QString& messageId : messageIds) {
        const RuntimeResult<std::optional<LocalMessageOrigin>> found =
            local.runtime->lookUpMessage(messageId, local.generation);
        if (!found.value) return reportRuntimeFailure(found.failure);
        const std::optional<LocalMessageOrigin>& origin = *found.value;
        if (!origin || origin->direction != ItemDirection::Incoming || !allowed.contains(origin->conversationId)) {
            allReceived = false;
        }
    }
    if (allReceived) return std::nullopt;
    return ReportFailure::EvidenceRejected;
}

// The failure of any answer but a success, in the order the statuses are decided.
ReportFailure refusal(int status, const QString& code) {
    if (status == kHttpForbidden && code == QLatin1String(kDeviceNotBoundCode)) {
        return ReportFailure::SessionUnavailable;
    }
    if ((status == kHttpForbidden && code == kReportNotAllowed) || (status == kHttpNotFound && code == kUserNotFound)) {
        return ReportFailure::NotAllowed;
    }
    if (status == kHttpUnprocessableContent && code == kEvidenceInvalid) return ReportFailure::EvidenceRejected;
    if (status == kHttpBadRequest) return ReportFailure::Invalid;
    if (status == kHttpTooManyRequests) return ReportFailure::RateLimited;
    if (status == kHttpRequestTimeout || status == kHttpTooEarly || isServerErrorStatus(status)) {
        return ReportFailure::NoAnswer;
    }
    return ReportFailure::Failed;
}

bool reportShapeValid(const QString& reportId, const QString& number, const QString& comment,
                      const QStringList& messageIds) {
    if (!isUuidText(reportId) || !isCanonicalDecimal(number) || !isValidReportComment(comment)) return false;
    if (messageIds.size() > kReportMessagesMax || !allUuidTexts(messageIds)) return false;
    const QSet<QString> distinct(messageIds.cbegin(), messageIds.cend());
    return distinct.size() == messageIds.size();
}

}  // namespace

QString reportReasonWord(int reason) {
    switch (reason) {
    case 0:
        return QStringLiteral("spam");
    case 1:
        return QStringLiteral("harassment");
    case 2:
        return QStringLiteral("sexual");
    case 3:
        return QStringLiteral("violence");
    case 4:
        return QStringLiteral("scam");
    default:
        return QStringLiteral("other");
    }
}

bool allUuidTexts(const QStringList& texts) {
    for (const QString& text : texts) {
        if (!isUuidText(text)) return false;
    }
    return true;
}

bool isValidReportComment(const QString& comment) {
    if (!comment.isValidUtf16()) return false;
    qsizetype codePoints = 0;
    for (qsizetype i = 0; i < comment.size(); ++i) {
        const QChar unit = comment.at(i);
        if (unit.unicode() == 0) return false;
        if (unit.isHighSurrogate()) ++i;  // a valid text pairs it with the next unit
        if (++codePoints > kReportCommentCodePointsMax) return false;
    }
    return true;
}

bool isFiledReportAnswer(const QByteArray& body) {
    const std::optional<QJsonObject> object = parseJsonObject(body);
    if (!object) return false;
    return isUuidText(object->value(QStringLiteral("reportId")).toString().toLower());
}

Task<std::optional<ReportFailure>> submitReport(AbuseReports& reports, QString reportId, QString number, int reason,
                                                QString comment, QStringList messageIds) {
    if (!reportShapeValid(reportId, number, comment, messageIds)) co_return ReportFailure::Invalid;
    if (reports.inFlight) co_return ReportFailure::Busy;
    // Clears the flag on every way out, the destruction of this frame while it waits included.
    const BusyGuard inFlight(reports.inFlight);
    // Declared before the exchange's Task, so it is destroyed after it.
    EvidenceHold hold(reports);

    if (!messageIds.isEmpty()) {
        const std::optional<LocalRuntime> local = reports.localRuntime ? reports.localRuntime(false) : std::nullopt;
        if (!local || local->runtime == nullptr) co_return ReportFailure::SessionUnavailable;
        const QStringList chats = reports.chatsWith ? reports.chatsWith(number) : QStringList();
        if (const Failure sender = checkSenders(*local, chats, messageIds)) co_return sender;
        for (const QString& messageId : std::as_const(messageIds)) {
            RuntimeResult<ReportDisclosure> disclosed =
                local->runtime->discloseReportEvidence(messageId, local->generation);
            if (disclosed.value && disclosed.value->outcome == DisclosureOutcome::Disclosed) {
                // Moved, never copied: each key's bytes stay in the one block the hold wipes.
                for (ReportEvidence& item : disclosed.value->evidence) hold.evidence.append(std::move(item));
                disclosed.value->evidence.clear();
                continue;
            }
            if (disclosed.value) wipeEvidence(disclosed.value->evidence);
            co_return disclosureFailure(disclosed);
        }
    }

    if (hold.evidence.size() > kReportEvidenceMax) co_return ReportFailure::Invalid;
    QSet<QString> envelopes;
    for (const ReportEvidence& item : std::as_const(hold.evidence)) envelopes.insert(item.accountEnvelopeId);
    if (envelopes.size() != hold.evidence.size()) co_return ReportFailure::Invalid;

    const BearerAuthorization bearer = reports.authorization.bearerAuthorization();
    if (bearer.state == BearerState::SignedOut) co_return ReportFailure::Unauthorized;
    if (bearer.state == BearerState::Closing) co_return ReportFailure::SessionUnavailable;
    if (!isOpaqueToken(bearer.token)) co_return ReportFailure::Unauthorized;

    buildBody(hold, reportId, number, reason, comment);
    HttpRequest request;
    request.url = endpointPath(*reports.endpoints, kReportsPath);
    request.method = QByteArrayLiteral("POST");
    request.bearer = bearer.token;
    request.jsonBody = hold.body;
    request.responseBound = kReportAnswerBound;

    Task<HttpOutcome> exchange = runHttpExchange(reports.network, std::move(request));
    const HttpOutcome outcome = co_await exchange;
    hold.exchangeFinished = true;
    if (!outcome.answer) co_return ReportFailure::NoAnswer;

    const HttpAnswer& answer = *outcome.answer;
    if (answer.status == kHttpOk || answer.status == kHttpCreated) {
        if (isFiledReportAnswer(answer.body)) co_return std::nullopt;
        co_return ReportFailure::Failed;
    }
    const QString code = readErrorCode(answer);
    // The service already holds a report with this id: the first attempt's answer was lost.
    if (answer.status == kHttpConflict && code == kReportIdConflict) co_return std::nullopt;
    if (answer.status == kHttpUnauthorized) {
        reports.authorization.authorizationState();
        co_return ReportFailure::Unauthorized;
    }
    co_return refusal(answer.status, code);
}

}  // namespace vesk::kit
