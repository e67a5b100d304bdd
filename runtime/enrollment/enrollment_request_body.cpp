/*
 * Builds the enrolment body and its escrow member by appending text, and checks a stored record
 * before it is used for an account.
 */
#include "enrollment/enrollment_request_body.h"

#include "account/account_submission_json.h"
#include "core/enum_number.h"
#include "device/client_kind.h"
#include "enrollment/device_enrollment_error.h"

namespace vesk::runtime {

std::string writeEnrollmentRequestJson(const DeviceIdentity& identity, std::string_view escrow) {
    std::string body = "{\"deviceId\":";
    body += escapeJsonString(identity.deviceId, JsonControlForm::shortForms);
    body += ",\"platform\":";
    body += escapeJsonString(clientKindName(identity.kind), JsonControlForm::shortForms);
    // The escrow goes in unescaped because it is already JSON; escaping it would turn the object
    // into a string.
    if (!escrow.empty()) {
        body += ",\"escrow\":";
        body += escrow;
    }
    body += '}';
    return body;
}

std::string enrollmentEscrowText(std::string_view escrowJson, std::string_view capabilityBundle) {
    // The size test comes first because front() and back() need a non-empty text.
    if (escrowJson.size() < 2 || escrowJson.front() != '{' || escrowJson.back() != '}' || capabilityBundle.empty()) {
        return {};
    }
    // Drops the closing brace so a member can follow: {"a":1} with bundle b becomes
    // {"a":1,"capabilityBundle":"b"}.
    std::string escrow(escrowJson.substr(0, escrowJson.size() - 1));
    escrow += ",\"capabilityBundle\":";
    escrow += escapeJsonString(capabilityBundle, JsonControlForm::shortForms);
    escrow += '}';
    return escrow;
}

bool enrollmentRecordFits(const DeviceEnrollmentRecord& record, std::string_view accountId) {
    return record.accountId == accountId && !record.deviceId.empty() && !record.requestBody.empty() &&
           record.revision > 0 && enrollmentErrorFitsState(numberOf(record.state), numberOf(record.normalizedErrorCode));
}

}  // namespace vesk::runtime
