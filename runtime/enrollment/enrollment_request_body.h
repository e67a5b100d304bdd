// The device enrolment request body the client posts unchanged, written byte for byte: one JSON
// object without white space, members in this order:
//   "deviceId"  the identity's device id, a JSON string;
//   "platform"  clientKindName of the identity's kind, a JSON string;
//   "escrow"    only when the escrow text is not empty: that text inserted unchanged (an object).
// Strings go through the one escaper with the short forms \t, \n and \r; every other control byte
// is \u00XX, '"' and '\' are escaped, every other byte (UTF-8 included) is copied.
#pragma once

#include "ports/device_enrollment_record.h"
#include "ports/device_identity.h"

#include <string>
#include <string_view>

namespace vesk::runtime {

std::string writeEnrollmentRequestJson(const DeviceIdentity& identity, std::string_view escrow);

// The escrow member of an account enrolment: `escrowJson` (an object) with its closing brace
// replaced by ',"capabilityBundle":' the escaped bundle and '}'. Empty when either input is empty
// or the escrow text is not an object.
std::string enrollmentEscrowText(std::string_view escrowJson, std::string_view capabilityBundle);

// A stored enrolment record fits `accountId`: same account, a device id and body, a revision
// above 0 and an error code its state admits.
bool enrollmentRecordFits(const DeviceEnrollmentRecord& record, std::string_view accountId);

}  // namespace vesk::runtime
