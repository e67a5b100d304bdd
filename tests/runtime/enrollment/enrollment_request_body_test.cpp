/*
 * Pins the exact bytes of the enrolment request JSON and of the escrow text nested in it: member
 * order, escaping, and how the capability bundle is appended.
 */
#include "enrollment/enrollment_request_body.h"

#include <gtest/gtest.h>

namespace vesk::runtime {
namespace {

TEST(EnrollmentRequestBody, MembersInOrderWithTheShortEscapes) {
    struct Case {
        std::string deviceId;
        ClientKind kind;
        std::string escrow;
        std::string body;
    };
    const Case cases[] = {
        {"d1", ClientKind::kWindows, "", "{\"deviceId\":\"d1\",\"platform\":\"windows\"}"},
        {"a\"b\\c\td\ne\rf\x08g\x1fh\xc3\xa9", ClientKind::kIos, "",
         "{\"deviceId\":\"a\\\"b\\\\c\\td\\ne\\rf\\u0008g\\u001fh\xc3\xa9\",\"platform\":\"ios\"}"},
        {"d2", static_cast<ClientKind>(6), "{\"x\":1}", "{\"deviceId\":\"d2\",\"platform\":\"unknown\",\"escrow\":{\"x\":1}}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(writeEnrollmentRequestJson(DeviceIdentity{c.deviceId, c.kind, "u", 1}, c.escrow), c.body);
    }
}

TEST(EnrollmentRequestBody, EscrowCarriesTheBundleLast) {
    EXPECT_EQ(enrollmentEscrowText("{\"a\":1}", "b\"\t"), "{\"a\":1,\"capabilityBundle\":\"b\\\"\\t\"}");
    EXPECT_EQ(enrollmentEscrowText("", "b"), "");
    EXPECT_EQ(enrollmentEscrowText("{\"a\":1}", ""), "");
}

}  // namespace
}  // namespace vesk::runtime
