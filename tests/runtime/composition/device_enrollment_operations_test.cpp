// The enrolment core on a handle opened, given a generation and bound through the C entries; the
// operations are reached through the handle's composition (their C entries are built elsewhere).
#include "handle/runtime_handle.h"
#include "runtime/support/runtime_test_host.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vesk::runtime {
namespace {

using testing::RuntimeTestHost;
using testing::kTestProfile;
using testing::kTestUserId;
using testing::textView;
using Kind = EnrollmentPreparationKind;

constexpr char kSecurityId[] = "4242";

// Building one opens the handle, then a generation, then binds the profile, in that order because
// the bind request carries the generation. Each instance has its own host and handle.
struct BoundProfile {
    RuntimeTestHost host;
    VeskRuntimeHandle* handle = nullptr;
    std::uint64_t generation = 0;
    std::string deviceId;

    // EXPECT is used throughout because the fatal ASSERT macros cannot be used in a constructor. A
    // failed step is reported, but the test body still runs.
    BoundProfile() {
        EXPECT_EQ(host.open(&handle).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED));
        VeskRuntimeOpenGenerationResultV1 opened{sizeof opened, 1, 0, 0, 0, 0, 0};
        EXPECT_EQ(vesk_runtime_handle_open_generation_v1(handle, &opened), 0u);
        generation = opened.generation;
        // Kept in a named string so that the view placed in the request stays valid until the bind
        // call returns.
        const std::string user = kTestUserId;
        const VeskRuntimeBindProfileRequestV2 request{sizeof request, 2, 0, 0, generation, textView(user),
                                                      VESK_RUNTIME_CLIENT_WINDOWS, 0};
        VeskRuntimeBindProfileResultV1 result{sizeof result, 1, 0, 0, 0, 0, 0};
        EXPECT_EQ(vesk_runtime_handle_bind_profile_v2(handle, &request, &result), 0u);
        EXPECT_EQ(result.status, 1u);
        // The id is read back after the bind, from the handle's own adapter, and later serves as
        // the expected value. It stays empty if no identity was stored.
        const std::optional<DeviceIdentity> identity = handle->adapters->identity.load();
        if (identity) deviceId = identity->deviceId;
    }
    // The destructor body runs before the members are destroyed, so the handle is closed while its
    // host still exists.
    ~BoundProfile() { vesk_runtime_handle_close(&handle); }

    MobileAccountRuntimeFacade& facade() { return handle->composition->accountFacade(); }

    // The key is taken by value and moved on into SensitiveBytes, so this helper makes no further
    // copy of it.
    EnrollmentPreparation begin(std::vector<std::uint8_t> key, std::uint32_t kdf,
                                AccountBootstrapMode mode = AccountBootstrapMode::registering) {
        EnrollmentPreparationRequest request;
        request.accountId = kTestProfile;
        request.keyMaterial = SensitiveBytes(std::move(key));
        request.escrowKdfVersion = kdf;
        request.generation = generation;
        return facade().beginDeviceEnrollment(request, AccountBootstrap{kTestUserId, kSecurityId, mode});
    }

    // Device id, body and revision are copied from the intent, and the server's device id is set
    // to the same value. Outcome and error code are what a caller can vary.
    EnrollmentCompletion complete(const EnrollmentPreparation& intent, EnrollmentServerOutcome outcome,
                                  DeviceEnrollmentErrorCode code) {
        EnrollmentCompletionRequest request;
        request.accountId = kTestProfile;
        request.deviceId = intent.deviceId;
        request.requestBody = intent.requestBody;
        request.serverOutcome = static_cast<std::uint32_t>(outcome);
        request.serverDeviceId = intent.deviceId;
        request.errorCode = static_cast<std::uint32_t>(code);
        request.generation = generation;
        request.revision = intent.revision;
        return facade().completeDeviceEnrollment(request);
    }
};

TEST(DeviceEnrollment, EscrowInputBounds) {
    struct Case {
        std::size_t bytes;
        std::uint32_t kdf;
        Kind kind;
    };
    // The rows sit on both sides of the bounds: 7 and 257 bytes are refused, 8 and 256 accepted.
    // Ten bytes lie within the range, so in the third row the KDF version 3 alone causes the
    // refusal.
    const Case cases[] = {
        {7, 1, Kind::invalidRequest},
        {257, 1, Kind::invalidRequest},
        {10, 3, Kind::invalidRequest},
        {8, 1, Kind::ready},
        {256, 1, Kind::ready},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // A new profile for every row, because an intent stored by one row would be handed out
        // again to the next.
        BoundProfile profile;
        const EnrollmentPreparation prepared = profile.begin(std::vector<std::uint8_t>(c.bytes, 0x5A), c.kdf);
        EXPECT_EQ(prepared.kind, c.kind) << prepared.reason;
        // Device id and generation are filled in for refused requests too, while revision and body
        // are checked for ready ones alone.
        EXPECT_EQ(prepared.deviceId, profile.deviceId);
        EXPECT_EQ(prepared.generation, profile.generation);
        if (c.kind == Kind::invalidRequest) {
            EXPECT_EQ(prepared.reason, "invalid_escrow_input");
            continue;
        }
        EXPECT_EQ(prepared.revision, 1);
        // The start, one inner field and the end are compared, not the whole body, because the
        // escrow holds values that differ from one preparation to the next.
        EXPECT_TRUE(prepared.requestBody.starts_with("{\"deviceId\":\"" + profile.deviceId +
                                                     "\",\"platform\":\"windows\",\"escrow\":{"));
        EXPECT_NE(prepared.requestBody.find(",\"capabilityBundle\":\""), std::string::npos);
        EXPECT_TRUE(prepared.requestBody.ends_with("\"}}"));
    }
}

TEST(DeviceEnrollment, SecondBeginHandsOutTheStoredIntent) {
    BoundProfile profile;
    const std::vector<std::uint8_t> secret(12, 0x33);
    const EnrollmentPreparation first = profile.begin(secret, 1);
    ASSERT_EQ(first.kind, Kind::ready) << first.reason;
    const EnrollmentPreparation second = profile.begin(secret, 1);
    EXPECT_EQ(second.kind, Kind::ready) << second.reason;
    EXPECT_EQ(second.requestBody, first.requestBody) << "a new escrow would differ in salt and nonce";
    // Handing out the stored intent does not count as a change, so the revision stays at 1.
    EXPECT_EQ(second.revision, 1);

    EnrollmentPreparationRequest other;
    other.accountId = "profile-b";
    other.generation = profile.generation;
    EXPECT_EQ(profile.facade().beginDeviceEnrollment(other, {}).reason, "enrollment_account_profile_mismatch");
    // Now both the account and the generation are wrong, and the stale answer wins: the generation
    // is checked before the account.
    other.generation = profile.generation + 1;
    EXPECT_EQ(profile.facade().beginDeviceEnrollment(other, {}).kind, Kind::staleGeneration);
}

TEST(DeviceEnrollment, RegistrationKeyIsTheRuntimes) {
    BoundProfile profile;
    // Ten bytes would be a valid length for version 1. Version 2 refuses the key because the
    // caller supplied one at all, and the next check shows that the refusal created no
    // registration key.
    const EnrollmentPreparation refused = profile.begin(std::vector<std::uint8_t>(10, 1), 2);
    EXPECT_EQ(refused.kind, Kind::invalidRequest);
    EXPECT_EQ(refused.reason, "registration_key_is_runtime_owned");
    EXPECT_EQ(profile.facade().registrationKey(false, profile.generation).status,
              RegistrationKeyAnswer::noRegistrationKey);

    // With empty key material the runtime makes the key itself, and it can be revealed while the
    // enrolment is still pending.
    const EnrollmentPreparation prepared = profile.begin({}, 2);
    ASSERT_EQ(prepared.kind, Kind::ready) << prepared.reason;
    const RegistrationKeyResult revealed = profile.facade().registrationKey(false, profile.generation);
    EXPECT_EQ(revealed.status, RegistrationKeyAnswer::revealed);
    EXPECT_EQ(revealed.keyText.size(), 19u);
    EXPECT_EQ(revealed.summary, EnrollmentSummary::pending);
    // Passing true acknowledges the key as saved, which is refused until the enrolment has
    // completed. The key therefore cannot be marked as saved for an enrolment that may yet fail.
    EXPECT_EQ(profile.facade().registrationKey(true, profile.generation).status,
              RegistrationKeyAnswer::enrollmentNotCompleted);
    // Beginning again after the reveal gives the same body, so the key already shown still belongs
    // to the stored intent.
    EXPECT_EQ(profile.begin({}, 2).requestBody, prepared.requestBody);

    ASSERT_EQ(profile.complete(prepared, EnrollmentServerOutcome::accepted, DeviceEnrollmentErrorCode::none).status,
              EnrollmentCompletionStatus::completed);
    EXPECT_TRUE(profile.handle->composition->deviceEnrollmentCompleted(profile.deviceId));
    EXPECT_EQ(profile.facade().registrationKey(true, profile.generation).status, RegistrationKeyAnswer::acknowledged);
    EXPECT_EQ(profile.facade().registrationKey(false, profile.generation).status, RegistrationKeyAnswer::acknowledged)
        << "a saved key is never revealed again";
}

TEST(DeviceEnrollment, PlainIntentAndCompletionTable) {
    BoundProfile profile;
    // Loading with no earlier begin creates a plain intent: the body has device id and platform
    // but no escrow, and the revision starts at 1.
    const EnrollmentPreparation loaded = profile.facade().loadDeviceEnrollment(kTestProfile, profile.generation);
    ASSERT_EQ(loaded.kind, Kind::ready) << loaded.reason;
    EXPECT_EQ(loaded.requestBody, "{\"deviceId\":\"" + profile.deviceId + "\",\"platform\":\"windows\"}");
    EXPECT_EQ(loaded.revision, 1);
    EXPECT_EQ(loaded.generation, profile.generation);

    using Outcome = EnrollmentServerOutcome;
    using Code = DeviceEnrollmentErrorCode;
    using Status = EnrollmentCompletionStatus;
    struct Step {
        Outcome outcome;
        Code code;
        Status status;
        const char* reason;
    };
    // The steps act on one intent in turn. A mismatched or missing error code is invalid and
    // changes nothing; a matching authentication error leaves it pending, so it can still be
    // accepted. Repeating the acceptance completes again, but a late rejection is stale and does
    // not undo it.
    const Step steps[] = {
        {Outcome::authenticationRequired, Code::rateLimited, Status::invalid, "invalid_enrollment_error_classification"},
        {Outcome::authenticationRequired, Code::authenticationRequired, Status::pending, "authentication_required"},
        {Outcome::rejected, Code::none, Status::invalid, "invalid_enrollment_error_classification"},
        {Outcome::accepted, Code::none, Status::completed, "none"},
        {Outcome::accepted, Code::none, Status::completed, "none"},
        {Outcome::rejected, Code::deviceConflict, Status::staleOperation, "stale_enrollment_operation"},
    };
    for (const Step& step : steps) {
        const EnrollmentCompletion completion = profile.complete(loaded, step.outcome, step.code);
        EXPECT_EQ(completion.status, step.status) << step.reason;
        EXPECT_EQ(completion.reason, step.reason);
    }
    // A completed intent keeps its body, and loading it reports completed instead of ready, so a
    // caller can tell that nothing is left to send.
    const EnrollmentPreparation completed = profile.facade().loadDeviceEnrollment(kTestProfile, profile.generation);
    EXPECT_EQ(completed.kind, Kind::completed);
    EXPECT_EQ(completed.requestBody, loaded.requestBody);
    // Loading answers a stale generation with its own constant, not the Kind::staleGeneration that
    // beginning an enrolment gives.
    EXPECT_EQ(profile.facade().loadDeviceEnrollment(kTestProfile, profile.generation + 1).kind, kLoadStaleGeneration);
}

}  // namespace
}  // namespace vesk::runtime
