/*
 * Makes two enrolled accounts contacts of each other through the real client calls: the asker
 * looks the approver up by number and sends a request, then the approver lists its requests and
 * approves. Each change carries the relation revision returned by the read before it, so the order
 * of the steps is fixed.
 */
#include "kit/support/contact_pair.h"

#include "kit/catalog/contact_client.h"
#include "kit/catalog/relation_changes.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace vesk::kit::testing {
namespace {

// The limit applies to each step, so the four steps together may take up to 120 seconds.
constexpr int kPairStepDeadlineMs = 30000;

// A missed deadline and a task without a result both come back as nullopt, so callers need one
// check.
template <typename T>
std::optional<T> runStep(Task<T> task, const std::string& step) {
    if (!runTask(task, kPairStepDeadlineMs, step) || !task.result()) return std::nullopt;
    return *task.result();
}

}  // namespace

// The two clients differ only in whose authentication they carry.
bool makeContacts(ApiEndpoints& endpoints, NetworkClient* client, EnrolledAccount& asker, EnrolledAccount& approver) {
    ContactClient askerContacts{&endpoints, client, &asker.authentication(), false};
    ContactClient approverContacts{&endpoints, client, &approver.authentication(), false};
    return makeContacts(askerContacts, asker.profile().userNumber, approverContacts, approver.profile().userNumber);
}

bool makeContacts(ContactClient& askerContacts, const QString& askerNumber, ContactClient& approverContacts,
                  const QString& approverNumber) {
    const std::optional<UserLookupResult> found =
        runStep(lookUpUserByNumber(askerContacts, approverNumber), "contact lookup");
    if (!found || !found->user) {
        ADD_FAILURE() << "the approver was not found by number";
        return false;
    }
    const std::optional<ContactChangeResult> added = runStep(
        addContactByNumber(askerContacts, approverNumber, found->user->relationRevision), "contact add");
    if (!added || !added->success) {
        ADD_FAILURE() << "the contact request was not sent";
        return false;
    }
    const std::optional<ContactRequestListResult> requests =
        runStep(fetchContactRequests(approverContacts), "contact requests");
    // The approval below uses the first entry's revision, so the approver must start with no other
    // request pending.
    if (!requests || !requests->requests || requests->requests->size() != 1) {
        ADD_FAILURE() << "the approver does not hold exactly one request";
        return false;
    }
    const std::optional<ContactChangeResult> approved =
        runStep(approveContactRequest(approverContacts, askerNumber,
                                      requests->requests->front().relationRevision),
                "contact approval");
    if (!approved || !approved->success) {
        ADD_FAILURE() << "the request was not approved";
        return false;
    }
    return true;
}

}  // namespace vesk::kit::testing
