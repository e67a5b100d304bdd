// ContactClient: the people calls of the service (the three lists and the lookup here; the
// relation changes in relation_changes.h).
//
// Contract:
// - A context of pointers owned by the session (endpoints, network client, authentication), which
//   must outlive every Task made here, and one busy flag. The calls are free functions over it,
//   lazy coroutines on the session thread; none throws for a refused or malformed answer, and an
//   exception of the HTTP exchange itself reaches the caller after the flag is cleared.
// - Every call of this file and of relation_changes.h runs alone: while one runs, any other ends
//   at once with ContactOutcome::Busy and sends nothing. The flag is set before the arguments are
//   checked and cleared when the call ends by any road, also when its suspended coroutine is
//   destroyed. authorizedContactRequest and contactExchange do not touch it.
// - Every URL is built on the endpoints' current host and holds the user number; no call retries.
// - Every 401 is reported to the authentication (once) before the caller sees Unauthorized.
#pragma once

#include "kit/auth/authentication.h"
#include "kit/catalog/contact_records.h"
#include "kit/coroutine/task.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/http_request.h"
#include "kit/http/network_client.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// Which call of the contact client is made; selects the answer bound and which error codes count.
enum class ContactOperation : std::uint32_t {
    LookUp = 0,        // GET /v1/users/by-number/{number}
    Add = 1,           // POST v1/contacts
    ListContacts = 2,  // GET v1/contacts
    ListRequests = 3,  // GET v1/contact-requests
    Approve = 4,       // POST /v1/contact-requests/{number}/approve
    Reject = 5,        // POST /v1/contact-requests/{number}/reject
    Remove = 6,        // DELETE /v1/contacts/{number}
    ListBlocked = 7,   // GET v1/blocked-users
    Block = 8,         // POST /v1/contacts/{number}/block
    Unblock = 9,       // POST /v1/contacts/{number}/unblock
};

// Why a call of the contact client gave no value (ContactClient); passed unchanged to the contact
// catalogue and the people view.
enum class ContactOutcome : std::uint32_t {
    Invalid = 0,               // an argument refused before sending, or 400
    UnusableToken = 1,         // the held token is not an opaque token; nothing sent
    Unauthorized = 2,          // no signed-in profile (nothing sent), or 401
    DeviceNotBound = 3,        // 403 DEVICE_NOT_BOUND, or the authentication is closing
    UserNotFound = 4,          // 404 USER_NOT_FOUND
    RequestAlreadyExists = 5,  // add: 409 AUTHORIZATION_REQUEST_ALREADY_EXISTS
    RequestIncoming = 6,       // add: 409 AUTHORIZATION_REQUEST_INCOMING
    RequestNotFound = 7,       // approve, reject: 404 AUTHORIZATION_REQUEST_NOT_FOUND
    RelationBlocked = 8,       // 403 RELATION_BLOCKED
    RateLimited = 9,           // 429
    Unavailable = 10,          // no answer (also one over its bound), 408, 425, 5xx
    Protocol = 11,             // any other status or code, or a body that breaks the call's rules
    Busy = 12,                 // another call of the same client is running; nothing sent
};

struct ContactClient {
    ApiEndpoints* endpoints = nullptr;
    NetworkClient* network = nullptr;
    Authentication* authorization = nullptr;
    bool busy = false;
};

// One authorised exchange: an answer, or none and why.
struct ContactExchangeOutcome {
    std::optional<HttpAnswer> answer;
    ContactOutcome outcome = ContactOutcome::Unavailable;  // meaningful when answer is empty
};

// The results of the reading calls: the value, or none and why (the outcome is Invalid, 0, when
// the value is present).
struct ContactListResult {
    std::optional<QList<ContactRecord>> contacts;
    ContactOutcome outcome = ContactOutcome::Invalid;
};
struct ContactRequestListResult {
    std::optional<QList<ContactRequestRecord>> requests;
    ContactOutcome outcome = ContactOutcome::Invalid;
};
struct BlockedUserListResult {
    std::optional<QList<BlockedUserRecord>> blocked;
    ContactOutcome outcome = ContactOutcome::Invalid;
};
// success without a user: nobody has the number.
struct UserLookupResult {
    std::optional<FoundUser> user;
    bool success = false;
    ContactOutcome outcome = ContactOutcome::Invalid;
};

// The session's bearer token (none and Unauthorized when signed out, DeviceNotBound when closing,
// UnusableToken for a token that is not opaque; nothing sent then), the JSON body when given, the
// answer bound (the list bound with `largeAnswer`) and the extra headers in order. An answer of
// any status is delivered; no answer is Unavailable.
Task<ContactExchangeOutcome> authorizedContactRequest(ContactClient& client, QByteArray method, QUrl url,
                                                      std::optional<QByteArray> body, QList<HttpHeader> headers,
                                                      bool largeAnswer);

// authorizedContactRequest with the bound of `operation`, delivering only an answer whose status
// is `expectedStatus`; any other answer becomes its outcome.
Task<ContactExchangeOutcome> contactExchange(ContactClient& client, ContactOperation operation, QByteArray method,
                                             QUrl url, std::optional<QByteArray> body, QList<HttpHeader> headers,
                                             int expectedStatus);

// None for the expected status; otherwise the outcome of the status and error code for this
// operation (a 401 is reported to the authentication here).
std::optional<ContactOutcome> contactErrorFromAnswer(ContactClient& client, const HttpAnswer& answer,
                                                     ContactOperation operation, int expectedStatus);

// GET v1/contacts, v1/contact-requests, v1/blocked-users.
Task<ContactListResult> fetchContacts(ContactClient& client);
Task<ContactRequestListResult> fetchContactRequests(ContactClient& client);
Task<BlockedUserListResult> fetchBlockedUsers(ContactClient& client);

// GET /v1/users/by-number/{number}; the number must be canonical decimal.
Task<UserLookupResult> lookUpUserByNumber(ContactClient& client, QString number);

}  // namespace vesk::kit
