// Making two enrolled test accounts contacts through the real contact calls, as a person would:
// the asker looks the approver up by number and adds them, the approver approves the one request.
// Afterwards the service holds their chat and both may send in it.
#pragma once

#include "kit/catalog/contact_client.h"
#include "kit/http/api_endpoints.h"
#include "kit/http/network_client.h"
#include "kit/support/enrolled_account.h"

namespace vesk::kit::testing {

// True when every step succeeded; otherwise a gtest failure naming the step that did not, and false.
bool makeContacts(ApiEndpoints& endpoints, NetworkClient* client, EnrolledAccount& asker, EnrolledAccount& approver);
// The same through the two people's own contact clients (a session's, for instance).
bool makeContacts(ContactClient& askerContacts, const QString& askerNumber, ContactClient& approverContacts,
                  const QString& approverNumber);

}  // namespace vesk::kit::testing
