/*
 * Sends the requests that change a relation and reduces each answer to success or one
 * ContactOutcome. The calls that send take the client's busy flag, check their arguments, await a
 * single exchange and then check the body; approve, reject and remove only forward to
 * mutateRelation. An outcome from the exchange is passed on as it is, while the expected status
 * with an unfitting body becomes Protocol. Since the coroutines are lazy, the flag is taken and
 * the arguments are checked when a task is run, not when it is made.
 */
#include "kit/catalog/relation_changes.h"

#include "kit/catalog/relation_answers.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/error_code.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>

namespace vesk::kit {
namespace {

ContactChangeResult succeeded() { return ContactChangeResult{true, ContactOutcome::Invalid}; }
ContactChangeResult failed(ContactOutcome outcome) { return ContactChangeResult{false, outcome}; }

}  // namespace

QList<HttpHeader> relationHeaders(std::int64_t relationRevision) {
    const QByteArray key = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
    // The quotes are part of the value, as an entity tag requires: revision 7 gives "relation-7"
    // with its quotes.
    const QByteArray tag = "\"relation-" + QByteArray::number(static_cast<qlonglong>(relationRevision), 10) + '"';
    return {{QByteArrayLiteral("Idempotency-Key"), key}, {QByteArrayLiteral("If-Match"), tag}};
}

Task<ContactChangeResult> addContactByNumber(ContactClient& client, QString number, std::int64_t relationRevision) {
    // The guard lives in the coroutine frame, so the flag stays set across the co_await below and
    // until the answer has been checked.
    const BusyGuard guard(client.busy);
    if (!guard.held()) co_return failed(ContactOutcome::Busy);
    // Revision 0 is allowed here, unlike in mutateRelation, because a looked-up person may have no
    // relation yet and FoundUser then carries 0.
    if (!isCanonicalDecimal(number) || relationRevision < 0) co_return failed(ContactOutcome::Invalid);

    QByteArray body = QJsonDocument(QJsonObject{{QStringLiteral("number"), number}}).toJson(QJsonDocument::Compact);
    Task<ContactExchangeOutcome> exchange =
        contactExchange(client, ContactOperation::Add, "POST", endpointPath(*client.endpoints, QStringLiteral("v1/contacts")),
                        std::move(body), relationHeaders(relationRevision), kHttpCreated);
    const ContactExchangeOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return failed(outcome.outcome);
    // The number is needed again here to match the answer, which is why it was copied into the
    // body and not moved.
    co_return isContactAnswerFor(*outcome.answer, number) ? succeeded() : failed(ContactOutcome::Protocol);
}

// Takes no busy guard of its own: mutateRelation takes it, and with the flag already set here it
// would always end with Busy. The same holds for reject and remove.
Task<ContactChangeResult> approveContactRequest(ContactClient& client, QString number, std::int64_t relationRevision) {
    Task<ContactChangeResult> change = mutateRelation(client, ContactOperation::Approve, std::move(number),
                                                      relationRevision, QStringLiteral("approve"));
    const ContactChangeResult result = co_await change;
    co_return result;
}

Task<ContactChangeResult> rejectContactRequest(ContactClient& client, QString number, std::int64_t relationRevision) {
    Task<ContactChangeResult> change = mutateRelation(client, ContactOperation::Reject, std::move(number),
                                                      relationRevision, QStringLiteral("reject"));
    const ContactChangeResult result = co_await change;
    co_return result;
}

Task<ContactChangeResult> removeContact(ContactClient& client, QString number, std::int64_t relationRevision) {
    Task<ContactChangeResult> change =
        mutateRelation(client, ContactOperation::Remove, std::move(number), relationRevision, std::nullopt);
    const ContactChangeResult result = co_await change;
    co_return result;
}

Task<ContactChangeResult> mutateRelation(ContactClient& client, ContactOperation operation, QString number,
                                         std::int64_t relationRevision, std::optional<QString> action) {
    const BusyGuard guard(client.busy);
    if (!guard.held()) co_return failed(ContactOutcome::Busy);
    if (!isCanonicalDecimal(number) || relationRevision < 1) co_return failed(ContactOutcome::Invalid);

    const bool removal = operation == ContactOperation::Remove;
    // Removal addresses the contact itself and ignores the action; approve and reject address the
    // request and need theirs, as a missing one would become an empty string in the URL.
    QUrl url = removal ? contactEndpoint(*client.endpoints, number)
                       : contactRequestEndpoint(*client.endpoints, number, action.value_or(QString()));
    Task<ContactExchangeOutcome> exchange =
        contactExchange(client, operation, removal ? "DELETE" : "POST", std::move(url), std::nullopt,
                        relationHeaders(relationRevision), kHttpOk);
    const ContactExchangeOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return failed(outcome.outcome);
    // Approval answers with the new contact, which must carry the requested number; reject and
    // remove answer with a plain "ok".
    const bool accepted = operation == ContactOperation::Approve ? isContactAnswerFor(*outcome.answer, number)
                                                                 : isOkAnswer(*outcome.answer);
    co_return accepted ? succeeded() : failed(ContactOutcome::Protocol);
}

Task<ContactChangeResult> setUserBlocked(ContactClient& client, bool blocked, QString number) {
    const BusyGuard guard(client.busy);
    if (!guard.held()) co_return failed(ContactOutcome::Busy);
    if (!isCanonicalDecimal(number)) co_return failed(ContactOutcome::Invalid);

    const QString action = blocked ? QStringLiteral("block") : QStringLiteral("unblock");
    // Uses authorizedContactRequest and not contactExchange, which would turn any status but 200
    // into an outcome before the error codes below could be read.
    Task<ContactExchangeOutcome> request = authorizedContactRequest(
        client, "POST", contactEndpoint(*client.endpoints, number, action), std::nullopt, {}, false);
    const ContactExchangeOutcome outcome = co_await request;
    if (!outcome.answer) co_return failed(outcome.outcome);
    const HttpAnswer& answer = *outcome.answer;

    const QString code = readErrorCode(answer);
    // These two refusals mean the wanted state already holds, so they must be tested before
    // contactErrorFromAnswer makes them failures. Each counts in its own direction only: a 409
    // USER_ALREADY_BLOCKED answer to an unblock still goes on to the error mapping.
    if (blocked && answer.status == kHttpConflict && code == QLatin1String("USER_ALREADY_BLOCKED")) co_return succeeded();
    if (!blocked && answer.status == kHttpNotFound && code == QLatin1String("USER_NOT_BLOCKED")) co_return succeeded();
    // This call also reports a 401 to the authentication, which authorizedContactRequest leaves
    // undone, so it must run exactly once for such an answer.
    if (const std::optional<ContactOutcome> refused = contactErrorFromAnswer(
            client, answer, blocked ? ContactOperation::Block : ContactOperation::Unblock, kHttpOk)) {
        co_return failed(*refused);
    }
    co_return isOkAnswer(answer) ? succeeded() : failed(ContactOutcome::Protocol);
}

}  // namespace vesk::kit
