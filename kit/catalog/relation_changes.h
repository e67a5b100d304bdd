// The contact client's calls that change a relation: send a contact request, approve or reject an
// incoming one, remove a contact, block and unblock.
//
// Contract (besides contact_client.h's busy rule, token and 401 rules):
// - Each call sends at most one request and never retries; nothing changes locally.
// - Add, approve, reject and remove carry fresh relation headers: "Idempotency-Key", a new random
//   UUID per request (never stored or reused), then "If-Match" naming the relation revision the
//   caller holds. Block and unblock carry neither, and no body.
// - A number that is not canonical decimal, or a revision out of range (add: below 0; the others:
//   below 1), is Invalid before anything is sent.
// - Blocking someone already blocked and unblocking someone not blocked are successes.
#pragma once

#include "kit/catalog/contact_client.h"
#include "kit/coroutine/task.h"
#include "kit/http/http_request.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit {

// The answer body is validated, not returned.
struct ContactChangeResult {
    bool success = false;
    ContactOutcome outcome = ContactOutcome::Invalid;  // meaningful when success is false; 0 otherwise
};

// ("Idempotency-Key", a new lower-case UUID without braces), ("If-Match", "\"relation-<revision>\"").
QList<HttpHeader> relationHeaders(std::int64_t relationRevision);

// POST v1/contacts {"number"}; 201 with the contact of that number.
Task<ContactChangeResult> addContactByNumber(ContactClient& client, QString number, std::int64_t relationRevision);
// POST /v1/contact-requests/{number}/approve; 200 with the contact of that number.
Task<ContactChangeResult> approveContactRequest(ContactClient& client, QString number, std::int64_t relationRevision);
// POST /v1/contact-requests/{number}/reject; 200 {"ok": true}.
Task<ContactChangeResult> rejectContactRequest(ContactClient& client, QString number, std::int64_t relationRevision);
// DELETE /v1/contacts/{number}; 200 {"ok": true}.
Task<ContactChangeResult> removeContact(ContactClient& client, QString number, std::int64_t relationRevision);
// The shared body of the three above: `operation` Approve, Reject or Remove; `action` "approve",
// "reject" or none.
Task<ContactChangeResult> mutateRelation(ContactClient& client, ContactOperation operation, QString number,
                                         std::int64_t relationRevision, std::optional<QString> action);
// POST /v1/contacts/{number}/block or /unblock; 200 {"ok": true}.
Task<ContactChangeResult> setUserBlocked(ContactClient& client, bool blocked, QString number);

}  // namespace vesk::kit
