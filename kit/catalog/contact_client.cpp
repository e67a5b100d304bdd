/*
 * Carries the calls about people to the service: the three list fetches and the lookup by number,
 * and the exchange they are built on. A call takes the client's busy flag, sends through
 * contactExchange, and gives the body of an expected answer to a strict parser.
 * authorizedContactRequest adds the bearer token and does the sending, while
 * contactErrorFromAnswer turns an unexpected status into an outcome. The exchange functions do not
 * touch the busy flag themselves, so a caller that must run alone has to hold the guard around
 * them.
 */
#include "kit/catalog/contact_client.h"

#include "kit/catalog/authorized_request.h"
#include "kit/catalog/contact_answers.h"
#include "kit/http/error_code.h"
#include "kit/http/http_exchange.h"
#include "kit/http/http_status.h"
#include "kit/http/value_checks.h"
#include "kit/json/json_document.h"

#include <QJsonObject>

namespace vesk::kit {
namespace {

// Chooses the answer bound in contactExchange: these three operations get the large one, the
// others the ordinary one.
bool isListOperation(ContactOperation operation) {
    return operation == ContactOperation::ListContacts || operation == ContactOperation::ListRequests ||
           operation == ContactOperation::ListBlocked;
}

// The outcome of an unexpected status and its error code; Protocol for every pair the table
// does not take for this operation.
ContactOutcome refusalOutcome(int status, const QString& code, ContactOperation operation) {
    // The tests run from top to bottom, and the code matters only for 403, 404 and 409. A 404 with
    // USER_NOT_FOUND gives UserNotFound, a 404 with an unknown code matches nothing and ends as
    // Protocol, and a 503 gives Unavailable whatever its code.
    if (status == 400) return ContactOutcome::Invalid;
    if (status == 401) return ContactOutcome::Unauthorized;
    if (status == 403 && code == QLatin1String("DEVICE_NOT_BOUND")) return ContactOutcome::DeviceNotBound;
    if (status == 403 && code == QLatin1String("RELATION_BLOCKED")) return ContactOutcome::RelationBlocked;
    if (status == 404 && code == QLatin1String("USER_NOT_FOUND")) return ContactOutcome::UserNotFound;
    // For an operation other than these two, the same status and code fall through to Protocol.
    if (status == 404 && code == QLatin1String("AUTHORIZATION_REQUEST_NOT_FOUND") &&
        (operation == ContactOperation::Approve || operation == ContactOperation::Reject)) {
        return ContactOutcome::RequestNotFound;
    }
    if (status == 408 || status == 425 || (status >= 500 && status <= 599)) return ContactOutcome::Unavailable;
    // No later test takes 409, so one from another operation, or with a third code, ends as
    // Protocol.
    if (status == 409 && operation == ContactOperation::Add) {
        if (code == QLatin1String("AUTHORIZATION_REQUEST_ALREADY_EXISTS")) return ContactOutcome::RequestAlreadyExists;
        if (code == QLatin1String("AUTHORIZATION_REQUEST_INCOMING")) return ContactOutcome::RequestIncoming;
    }
    if (status == 429) return ContactOutcome::RateLimited;
    return ContactOutcome::Protocol;
}

// A list call's records, or none and why.
template <typename Record>
struct ListOutcome {
    std::optional<QList<Record>> records;
    // Read only when records is empty; a successful fetch leaves it at Invalid, so it must not be
    // used to test for success.
    ContactOutcome outcome = ContactOutcome::Invalid;
};

// A plain function pointer that takes the whole body, which is why requestsOfBody has to wrap
// parseContactRequests.
template <typename Record>
using ListParser = std::optional<QList<Record>> (*)(const QByteArray& body);

// GET of the list at `path`, its 200 body read whole by `parse`; a refused body is Protocol.
template <typename Record>
Task<ListOutcome<Record>> fetchList(ContactClient& client, ContactOperation operation, QString path,
                                    ListParser<Record> parse) {
    Task<ContactExchangeOutcome> exchange =
        contactExchange(client, operation, "GET", endpointPath(*client.endpoints, path), std::nullopt, {}, kHttpOk);
    const ContactExchangeOutcome outcome = co_await exchange;
    // The outcome was already settled by contactExchange and is passed on as it is, so
    // Unauthorized or RateLimited reaches the caller unchanged.
    if (!outcome.answer) co_return ListOutcome<Record>{std::nullopt, outcome.outcome};
    std::optional<QList<Record>> records = parse(outcome.answer->body);
    if (!records) co_return ListOutcome<Record>{std::nullopt, ContactOutcome::Protocol};
    // A list without elements is still a success: records then holds an empty list rather than
    // nothing.
    co_return ListOutcome<Record>{std::move(records), ContactOutcome::Invalid};
}

// A missing "items" member comes through as an undefined value, which parseContactRequests
// refuses.
std::optional<QList<ContactRequestRecord>> requestsOfBody(const QByteArray& body) {
    const std::optional<QJsonObject> document = parseJsonObject(body);
    if (!document) return std::nullopt;
    return parseContactRequests(document->value(QLatin1String("items")));
}

}  // namespace

// Returns an answer of whatever status without judging it. A caller that uses this directly must
// pass the answer to contactErrorFromAnswer itself, or a 401 goes unreported.
Task<ContactExchangeOutcome> authorizedContactRequest(ContactClient& client, QByteArray method, QUrl url,
                                                      std::optional<QByteArray> body, QList<HttpHeader> headers,
                                                      bool largeAnswer) {
    // The states are tested before the token, so a signed-out or closing session gets its own
    // outcome and UnusableToken is left for the rest. All three returns come before the exchange,
    // so nothing is sent, and the token is dereferenced only once it is known to be there.
    const CheckedBearer bearer = checkedBearer(*client.authorization);
    if (bearer.state == BearerState::SignedOut) co_return ContactExchangeOutcome{std::nullopt, ContactOutcome::Unauthorized};
    if (bearer.state == BearerState::Closing) co_return ContactExchangeOutcome{std::nullopt, ContactOutcome::DeviceNotBound};
    if (!bearer.token) co_return ContactExchangeOutcome{std::nullopt, ContactOutcome::UnusableToken};

    Task<HttpOutcome> exchange =
        runHttpExchange(client.network, authorizedRequest(std::move(url), std::move(method), *bearer.token,
                                                          std::move(body), largeAnswer, std::move(headers)));
    HttpOutcome outcome = co_await exchange;
    // Having no answer at all counts the same as a 503: both reach the caller as Unavailable.
    if (!outcome.answer) co_return ContactExchangeOutcome{std::nullopt, ContactOutcome::Unavailable};
    // The outcome beside an answer is only a filler; it has a meaning only when answer is empty.
    co_return ContactExchangeOutcome{std::move(outcome.answer), ContactOutcome::Unavailable};
}

// An answer that comes back from here has the expected status. For any other status the answer is
// dropped and only the outcome is left, so callers can parse the body without looking at the
// status again.
Task<ContactExchangeOutcome> contactExchange(ContactClient& client, ContactOperation operation, QByteArray method,
                                             QUrl url, std::optional<QByteArray> body, QList<HttpHeader> headers,
                                             int expectedStatus) {
    Task<ContactExchangeOutcome> request = authorizedContactRequest(
        client, std::move(method), std::move(url), std::move(body), std::move(headers), isListOperation(operation));
    ContactExchangeOutcome outcome = co_await request;
    if (!outcome.answer) co_return outcome;
    if (const std::optional<ContactOutcome> refused =
            contactErrorFromAnswer(client, *outcome.answer, operation, expectedStatus)) {
        co_return ContactExchangeOutcome{std::nullopt, *refused};
    }
    co_return outcome;
}

// nullopt means the status was the expected one, not that something went wrong.
std::optional<ContactOutcome> contactErrorFromAnswer(ContactClient& client, const HttpAnswer& answer,
                                                     ContactOperation operation, int expectedStatus) {
    if (answer.status == expectedStatus) return std::nullopt;
    // Reported before the outcome is returned, so the authentication has heard of the 401 by the
    // time the caller acts on it. The Unauthorized of a signed-out session does not pass here, as
    // no request was sent.
    if (answer.status == 401) client.authorization->reportUnauthorized();
    return refusalOutcome(answer.status, readErrorCode(answer), operation);
}

Task<ContactListResult> fetchContacts(ContactClient& client) {
    // The guard is a local of the coroutine, so it spans the co_await below and lasts until the
    // coroutine ends.
    const BusyGuard guard(client.busy);
    if (!guard.held()) co_return ContactListResult{std::nullopt, ContactOutcome::Busy};
    Task<ListOutcome<ContactRecord>> fetch =
        fetchList<ContactRecord>(client, ContactOperation::ListContacts, QStringLiteral("v1/contacts"), parseContactList);
    ListOutcome<ContactRecord> outcome = co_await fetch;
    co_return ContactListResult{std::move(outcome.records), outcome.outcome};
}

Task<ContactRequestListResult> fetchContactRequests(ContactClient& client) {
    // The flag belongs to the client and not to one kind of call, so a running contacts fetch or
    // lookup also ends this one with Busy.
    const BusyGuard guard(client.busy);
    if (!guard.held()) co_return ContactRequestListResult{std::nullopt, ContactOutcome::Busy};
    Task<ListOutcome<ContactRequestRecord>> fetch = fetchList<ContactRequestRecord>(
        client, ContactOperation::ListRequests, QStringLiteral("v1/contact-requests"), requestsOfBody);
    ListOutcome<ContactRequestRecord> outcome = co_await fetch;
    co_return ContactRequestListResult{std::move(outcome.records), outcome.outcome};
}

Task<BlockedUserListResult> fetchBlockedUsers(ContactClient& client) {
    const BusyGuard guard(client.busy);
    if (!guard.held()) co_return BlockedUserListResult{std::nullopt, ContactOutcome::Busy};
    Task<ListOutcome<BlockedUserRecord>> fetch = fetchList<BlockedUserRecord>(
        client, ContactOperation::ListBlocked, QStringLiteral("v1/blocked-users"), parseBlockedUsers);
    ListOutcome<BlockedUserRecord> outcome = co_await fetch;
    // Both parts are handed on together: either the records are there, or the outcome says why
    // they are not.
    co_return BlockedUserListResult{std::move(outcome.records), outcome.outcome};
}

// The number is taken by value because it is read again after the suspension, when the answer is
// matched against it.
Task<UserLookupResult> lookUpUserByNumber(ContactClient& client, QString number) {
    const BusyGuard guard(client.busy);
    if (!guard.held()) co_return UserLookupResult{std::nullopt, false, ContactOutcome::Busy};
    // Checked before the number goes into the URL, and parseUserLookup relies on its form as well.
    // The busy test comes first, so a malformed number during another call gives Busy, not
    // Invalid.
    if (!isCanonicalDecimal(number)) co_return UserLookupResult{std::nullopt, false, ContactOutcome::Invalid};
    Task<ContactExchangeOutcome> exchange =
        contactExchange(client, ContactOperation::LookUp, "GET", userByNumberEndpoint(*client.endpoints, number),
                        std::nullopt, {}, kHttpOk);
    const ContactExchangeOutcome outcome = co_await exchange;
    if (!outcome.answer) co_return UserLookupResult{std::nullopt, false, outcome.outcome};
    std::optional<LookupAnswer> found = parseUserLookup(outcome.answer->body, number);
    if (!found) co_return UserLookupResult{std::nullopt, false, ContactOutcome::Protocol};
    // The true marks a lookup that was answered: with an empty user it says that nobody has the
    // number, while every failure above passes false.
    co_return UserLookupResult{std::move(found->user), true, ContactOutcome::Invalid};
}

}  // namespace vesk::kit
