// The recovery entries through the C header on the profile runtime object of a device that takes
// an account over in the middle of a logout: the object is opened for a replacement-pending
// logout intent, the account master comes back from the escrow of a registration of that
// account, the taking device enrols, and only then does validation bind it in the journal. The
// proof's signature is checked by OpenSSL alone over the statement the test builds.
#include <vesk/runtime.h>

#include "runtime/account_runtime/ceremony_test_support.h"
#include "runtime/handle/account_structs.h"
#include "runtime/support/logout_steps.h"
#include "runtime/support/runtime_test_host.h"
#include "windows/logout_journal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace vesk::runtime::testing {
namespace {

using ceremony::Bytes;
using LoadResult = VeskRuntimeLoadDeviceEnrollmentResultV2;
using SignRequest = VeskRuntimeSignRecoveryProofRequestV2;
using SignResult = VeskRuntimeSignRecoveryProofResultV2;

// The helpers split two kinds of failure. An expectation inside them covers the entry's return
// code, which is 0 whenever the headers are accepted, and they hand the struct's status back for
// the test to judge. A refused header or a null object gives a nonzero return code instead, so the
// tests call the C entry directly for those cases.
class RecoveryEntries : public ::testing::Test {
protected:
    // The order matters: the logout is admitted first, its device is then replaced, and only
    // afterwards is the object opened with that logout id. A fatal failure here skips the test
    // body, but TearDown still runs.
    void SetUp() override {
        logoutId_ = admitLogout(host_, user_);
        replaceDevice(host_, logoutId_, user_);
        const VeskRuntimeOpenOptionsV1 options{sizeof options, 1, 0, 0, viewOf(logoutId_), viewOf(user_)};
        const VeskRuntimeText userId = viewOf(user_);
        const VeskRuntimeHostV2 table = host_.table();
        VeskRuntimeOpenResultV1 result{sizeof result, 1, 0, 0, 0, 0};
        ASSERT_EQ(vesk_runtime_handle_open_with_options_v2(&table, &options, &userId, &object_, &result), 0u);
        ASSERT_EQ(result.status, unsignedOf(VESK_RUNTIME_OPEN_OPENED));
    }
    // This runs before the fixture's members are destroyed, so host_, whose table the object was
    // opened with, is still alive while the object goes away.
    void TearDown() override { vesk_runtime_handle_destroy(&object_); }

    // The request only borrows the characters of securityId. A temporary string is fine when the
    // request is built and used within one full expression, as in
    // validate(recoveryRequest(std::string(20, '1'))), but a request kept in a variable needs an
    // id that outlives it.
    VeskRuntimeValidateRecoveryRequestV1 recoveryRequest(std::string_view securityId = ceremony::kSecurityId) {
        auto request = requestOf<VeskRuntimeValidateRecoveryRequestV1>(1);
        request.securityAccountId = viewOf(securityId);
        request.keyGeneration = 1;
        return request;
    }
    std::uint32_t validate(const VeskRuntimeValidateRecoveryRequestV1& request) {
        CallerStruct<VeskRuntimeValidateRecoveryResultV1> result(1);
        // The entry reads this field on the way in: with 1 it returns 4 and never gets to the
        // recovery, so it has to be zeroed before the call.
        result->reserved2 = 0;
        EXPECT_EQ(vesk_runtime_handle_validate_recovery_v1(object_, &request, result.get()), 0u);
        // The status lies before byte 20, so a confirmed answer of 9 does not trip this loop.
        // CallerStruct starts out filled with a garbage byte, so a zero here shows that the entry
        // wrote it.
        for (std::size_t i = 20; i < sizeof(VeskRuntimeValidateRecoveryResultV1); ++i) {
            EXPECT_EQ(result.bytes[i], 0) << "byte " << i << " is cleared";
        }
        return result->status;
    }
    std::uint32_t validate() { return validate(recoveryRequest()); }
    // Used both before the recovery, where NOT_CONFIRMED is the right answer, and after it, so the
    // status is left to the caller to check.
    CallerStruct<LoadResult> prepare(const VeskRuntimeValidateRecoveryRequestV1& request) {
        CallerStruct<LoadResult> result(2);
        result->reserved2 = 0;
        EXPECT_EQ(vesk_runtime_handle_prepare_recovery_enrollment_v1(object_, &request, result.get()), 0u);
        return result;
    }
    // The baseline that the refusal cases alter one field at a time. The escrow fields all come
    // from one registration and belong together with secret_. The byte and text fields are views,
    // so a copy of the request still points at the fixture's and the registration's buffers.
    VeskRuntimeAccountCeremonyRequestV2 recoverRequest() {
        const ceremony::Registration& shared = ceremony::sharedRegistration();
        auto request = requestOf<VeskRuntimeAccountCeremonyRequestV2>(2);
        request.userId = viewOf(user_);
        request.securityAccountId = viewOf(ceremony::kSecurityId);
        request.bundleText = viewOf(shared.bundle);
        request.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_RECOVERY;
        request.escrowGeneration = shared.escrow.generation;
        request.escrowKdfVersion = shared.escrow.kdfVersion;
        request.secret = {secret_.data(), secret_.size()};
        request.escrowPublicKey = {shared.escrow.publicKey.data(), shared.escrow.publicKey.size()};
        request.escrowNonce = {shared.escrow.nonce.data(), shared.escrow.nonce.size()};
        request.escrowSalt = {shared.escrow.salt.data(), shared.escrow.salt.size()};
        request.escrowBlob = {shared.escrow.blob.data(), shared.escrow.blob.size()};
        return request;
    }
    // Unlike validate, this sets no reserved field in the result before the call; the entry
    // returns 0 with those bytes still holding garbage.
    std::uint32_t recover(const VeskRuntimeAccountCeremonyRequestV2& request) {
        CallerStruct<VeskRuntimeAccountCeremonyResultV2> result(2);
        EXPECT_EQ(vesk_runtime_handle_recover_account_master_v2(object_, &request, result.get()), 0u);
        return result->status;
    }
    // deviceId is borrowed, so the caller's string must live until the signing call is done. Key
    // generation 1 is also the value the test puts into the statement it verifies against.
    SignRequest signRequest(const std::string& deviceId) {
        auto request = requestOf<SignRequest>(2);
        request.keyGeneration = 1;
        request.userId = viewOf(user_);
        request.securityAccountId = viewOf(ceremony::kSecurityId);
        request.deviceId = viewOf(deviceId);
        request.challenge = {challenge_.data(), challenge_.size()};
        return request;
    }
    // The recovery up to the completed enrolment of this device; its device id.
    std::string recoverAndEnrol() {
        EXPECT_EQ(recover(recoverRequest()), unsignedOf(VESK_RUNTIME_ACCOUNT_OK));
        CallerStruct<LoadResult> prepared = prepare(recoveryRequest());
        EXPECT_EQ(prepared->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_READY));
        // Both texts are copied by their stated length, not up to a terminator. The completion
        // request below views these copies and has to repeat the device id and body that the
        // preparation handed out.
        const std::string deviceId(prepared->deviceId, prepared->deviceIdLength);
        const std::string body(prepared->requestBody, prepared->requestBodyLength);
        auto request = requestOf<VeskRuntimeCompleteProfileEnrollmentRequestV3>(3);
        // The revision ties the completion to the enrolment just prepared. A revision with no
        // prepared intent behind it is answered STALE_OPERATION, as the refusal test shows.
        request.revision = prepared->revision;
        request.outcome = VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED;
        request.accountId = viewOf(host_.profile);
        request.deviceId = viewOf(deviceId);
        request.requestBody = viewOf(body);
        // The server's answer is played by the test: it accepts the enrolment under the same
        // device id that was prepared.
        request.serverDeviceId = viewOf(deviceId);
        CallerStruct<VeskRuntimeCompleteProfileEnrollmentResultV3> result(3);
        result->reserved2 = 0;
        EXPECT_EQ(vesk_runtime_handle_complete_profile_enrollment_v3(object_, &request, result.get()), 0u);
        EXPECT_EQ(result->status, unsignedOf(VESK_RUNTIME_COMPLETE_ENROLLMENT_COMPLETED));
        return deviceId;
    }
    // Opens the journal anew on each call and reads it beside the running object, so it reports
    // what reached the database and not what the object holds in memory.
    windows_platform::LogoutIntentState journalState() {
        const auto journal = windows_platform::openLogoutDatabase(host_.logoutDirectory() + "/logout.sqlite3",
                                                                  windows_platform::LogoutDatabaseMode::openExisting);
        EXPECT_NE(journal, nullptr);
        // A failed open fails the test and also yields the failure state, so the null handle is
        // not dereferenced.
        return journal ? windows_platform::readLogoutIntent(*journal, host_.profile).state
                       : windows_platform::LogoutIntentState::failure;
    }

    // The profile name given here is also the account id that completion requests carry and the
    // key under which the journal's intent is read.
    RuntimeTestHost host_{"profile-r"};
    std::string user_ = ceremony::kUserId;
    std::string logoutId_;
    // Filled by the open call in SetUp; the handle is passed by address to both open and destroy.
    VeskRuntimeProfileRuntime* object_ = nullptr;
    // This has to be the secret that opens the shared registration's escrow, since the recovery
    // succeeds only with a matching pair.
    Bytes secret_ = ceremony::recoverySecret();
    Bytes challenge_ = ceremony::challenge();
};

// Validation answers 9 only once the ceremony holds the account, the device's enrolment is
// completed and the journal took this device as the replacement; a repeat answers 9 again.
TEST_F(RecoveryEntries, ValidationConfirmsOnlyACompletedRecovery) {
    // A malformed id is reported through the status; the entry itself still returns 0, which
    // validate checks.
    EXPECT_EQ(validate(recoveryRequest(std::string(20, '1'))), unsignedOf(VESK_RUNTIME_VALIDATE_RECOVERY_INVALID));
    EXPECT_EQ(validate(), unsignedOf(VESK_RUNTIME_VALIDATE_RECOVERY_NOT_CONFIRMED)) << "no account yet";
    // Preparing an enrolment depends on the recovered account too, so before the recovery it is
    // turned away with its own NOT_CONFIRMED.
    EXPECT_EQ(prepare(recoveryRequest())->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_NOT_CONFIRMED));
    ASSERT_EQ(recover(recoverRequest()), unsignedOf(VESK_RUNTIME_ACCOUNT_OK));
    EXPECT_EQ(validate(), unsignedOf(VESK_RUNTIME_VALIDATE_RECOVERY_NOT_CONFIRMED)) << "no enrolment yet";
    // The attempts so far have left the journal alone: a validation that is not confirmed does not
    // bind the device.
    EXPECT_EQ(journalState(), windows_platform::LogoutIntentState::replacementPending);

    // This recovers the account a second time on the same object, so a repeated recovery must also
    // answer OK before the enrolment goes on.
    const std::string deviceId = recoverAndEnrol();
    EXPECT_EQ(validate(), unsignedOf(VESK_RUNTIME_VALIDATE_RECOVERY_CONFIRMED));
    EXPECT_EQ(validate(), unsignedOf(VESK_RUNTIME_VALIDATE_RECOVERY_CONFIRMED)) << "a repeat";
    // The whole intent is needed here, not just its state: the journal must name the very device
    // id that the enrolment produced.
    const auto journal = windows_platform::openLogoutDatabase(host_.logoutDirectory() + "/logout.sqlite3",
                                                              windows_platform::LogoutDatabaseMode::openExisting);
    ASSERT_NE(journal, nullptr);
    const windows_platform::LogoutIntent intent = windows_platform::readLogoutIntent(*journal, host_.profile);
    EXPECT_EQ(intent.state, windows_platform::LogoutIntentState::replaced);
    EXPECT_EQ(intent.replacementDeviceId, deviceId);
    EXPECT_EQ(validate(recoveryRequest("4243")), unsignedOf(VESK_RUNTIME_VALIDATE_RECOVERY_NOT_CONFIRMED))
        << "another security account";
}

// Two layers of refusal are told apart. A bad reserved2 in the request or result makes the call
// return 4 and a null object makes it return 1, while a bad field value lets the call return 0 and
// shows up as an invalid status.
TEST_F(RecoveryEntries, HeaderAndFieldRefusals) {
    const auto request = recoveryRequest();
    CallerStruct<VeskRuntimeValidateRecoveryResultV1> validated(1);
    validated->reserved2 = 1;
    EXPECT_EQ(vesk_runtime_handle_validate_recovery_v1(object_, &request, validated.get()), 4u);
    auto reserved = request;
    reserved.reserved2 = 1;
    // Cleared again so that the request's reserved2 is the only thing left that can cause the next
    // 4.
    validated->reserved2 = 0;
    EXPECT_EQ(vesk_runtime_handle_validate_recovery_v1(object_, &reserved, validated.get()), 4u);
    EXPECT_EQ(vesk_runtime_handle_validate_recovery_v1(nullptr, &request, validated.get()), 1u);
    CallerStruct<LoadResult> prepared(2);
    prepared->reserved2 = 1;
    EXPECT_EQ(vesk_runtime_handle_prepare_recovery_enrollment_v1(object_, &request, prepared.get()), 4u);
    EXPECT_EQ(prepare(recoveryRequest(""))->status, unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_INVALID_REQUEST));

    // The recover request names no generation, the recovery mode and the object's own user.
    const std::string otherUser = "0123abcd-4567-89ef-abcd-ef0123456780";
    // Each case breaks one field of a request that would otherwise recover the account. otherUser
    // is a well-formed id of 36 characters, so it is refused for not being the object's user; the
    // length of 35 cuts the right id short, and the null pointer keeps its nonzero length.
    const std::function<void(VeskRuntimeAccountCeremonyRequestV2&)> recoverCases[] = {
        [](auto& r) { r.generation = 1; },
        [](auto& r) { r.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_REGISTRATION; },
        [&](auto& r) { r.userId = viewOf(otherUser); },
        [](auto& r) { r.userId.length = 35; },
        [](auto& r) { r.userId.data = nullptr; },
    };
    for (const auto& change : recoverCases) {
        // Built afresh on every pass, so one case's change cannot carry over into the next.
        auto bad = recoverRequest();
        change(bad);
        EXPECT_EQ(recover(bad), unsignedOf(VESK_RUNTIME_ACCOUNT_INVALID));
    }
    auto reservedRecover = recoverRequest();
    reservedRecover.reserved2 = 1;
    CallerStruct<VeskRuntimeAccountCeremonyResultV2> recovered(2);
    EXPECT_EQ(vesk_runtime_handle_recover_account_master_v2(object_, &reservedRecover, recovered.get()), 4u);
    EXPECT_EQ(validate(), unsignedOf(VESK_RUNTIME_VALIDATE_RECOVERY_NOT_CONFIRMED)) << "nothing was recovered";

    // The profile completion: no generation of its own, the profile's account, reserved2 0.
    auto complete = requestOf<VeskRuntimeCompleteProfileEnrollmentRequestV3>(3);
    complete.revision = 1;
    complete.outcome = VESK_RUNTIME_ENROLLMENT_OUTCOME_RETRYABLE;
    complete.accountId = viewOf(host_.profile);
    complete.deviceId = viewOf(user_);
    complete.requestBody = viewOf(user_);
    CallerStruct<VeskRuntimeCompleteProfileEnrollmentResultV3> completed(3);
    completed->reserved2 = 1;
    EXPECT_EQ(vesk_runtime_handle_complete_profile_enrollment_v3(object_, &complete, completed.get()), 4u);
    const std::string otherProfile = "profile-s";
    const std::function<void(VeskRuntimeCompleteProfileEnrollmentRequestV3&)> completeCases[] = {
        [](auto& r) { r.generation = 1; },
        [&](auto& r) { r.accountId = viewOf(otherProfile); },
    };
    for (const auto& change : completeCases) {
        auto bad = complete;
        change(bad);
        // The same result struct goes through every pass, and the first call above left a 1 in
        // this input field, which would end in 4 before the changed field was looked at.
        completed->reserved2 = 0;
        EXPECT_EQ(vesk_runtime_handle_complete_profile_enrollment_v3(object_, &bad, completed.get()), 0u);
        EXPECT_EQ(completed->status, unsignedOf(VESK_RUNTIME_COMPLETE_ENROLLMENT_INVALID));
    }
    completed->reserved2 = 0;
    // The control for the two cases above: the unaltered request gets past the field checks, so
    // those INVALID answers came from the one field each case changed.
    EXPECT_EQ(vesk_runtime_handle_complete_profile_enrollment_v3(object_, &complete, completed.get()), 0u);
    EXPECT_EQ(completed->status, unsignedOf(VESK_RUNTIME_COMPLETE_ENROLLMENT_STALE_OPERATION))
        << "reached the runtime with the object's generation: no such intent";
}

// Only the account is recovered here, with no enrolment and no validation. Signing therefore needs
// the account master alone, and the device id is whatever the caller names.
TEST_F(RecoveryEntries, TheProofSignsTheDeviceIdAndTheChallenge) {
    ASSERT_EQ(recover(recoverRequest()), unsignedOf(VESK_RUNTIME_ACCOUNT_OK));
    const std::string deviceId = "9f1c2d3e-4b5a-4c6d-8e7f-a0b1c2d3e4f5";
    CallerStruct<SignResult> result(2);
    const SignRequest request = signRequest(deviceId);
    ASSERT_EQ(vesk_runtime_handle_sign_recovery_proof_v2(object_, &request, result.get()), 0u);
    ASSERT_EQ(result->status, unsignedOf(VESK_RUNTIME_SIGN_RECOVERY_SIGNED));
    EXPECT_EQ(result->reserved2, 0u);
    EXPECT_EQ(result->reserved3, 0u);
    // These are the limits of a DER-encoded P-256 signature: two integers of one byte each give 2
    // + 2 * (2 + 1) = 8 bytes, and two of 33 bytes, with the leading zero, give 2 + 2 * (2 + 33) =
    // 72.
    ASSERT_GE(result->signatureLength, 8u);
    ASSERT_LE(result->signatureLength, 72u);
    const Bytes signature(result->signature, result->signature + result->signatureLength);
    // The key comes from the original registration and not from the object, so a match also shows
    // that the escrow gave back the same master.
    const Bytes signingKey = ceremony::publicKeysOf(ceremony::sharedRegistration().master).signing;
    const Bytes signed_ = ceremony::statement(user_, deviceId, 1, challenge_);
    ASSERT_EQ(signed_.size(), 155u);
    EXPECT_TRUE(ceremony::verifiesP256(signingKey, signed_, signature));
    // The same signature must fail once the user id stands in the device id's place, which shows
    // that the device id is really covered by it.
    EXPECT_FALSE(ceremony::verifiesP256(signingKey, ceremony::statement(user_, user_, 1, challenge_), signature));
}

// No account is recovered in this test. The invalid fields still answer INVALID and not NOT_FOUND,
// so the field checks come before the lookup of the account.
TEST_F(RecoveryEntries, TheProofRefusesInvalidFields) {
    const std::string deviceId = "9f1c2d3e-4b5a-4c6d-8e7f-a0b1c2d3e4f5";
    const std::string shortId = deviceId.substr(1);
    const std::string longId = deviceId + "0";
    const std::string otherUser = "0123abcd-4567-89ef-abcd-ef0123456780";
    const std::string longSecurity(20, '4');
    struct Case {
        const char* name;
        std::function<void(SignRequest&)> change;
        std::uint32_t status;
    };
    // Each case changes one field of a good request, and the last changes nothing and acts as the
    // control. Key generation is tested just outside its range: 0, and 0x80000000 = 2147483648,
    // one more than a signed 32-bit integer holds. The lambdas capture the strings above by
    // reference, so those must outlive this table.
    const Case cases[] = {
        {"device id of 35", [&](SignRequest& r) { r.deviceId = viewOf(shortId); }, VESK_RUNTIME_SIGN_RECOVERY_INVALID},
        {"device id of 37", [&](SignRequest& r) { r.deviceId = viewOf(longId); }, VESK_RUNTIME_SIGN_RECOVERY_INVALID},
        {"challenge of 31", [](SignRequest& r) { r.challenge.length = 31; }, VESK_RUNTIME_SIGN_RECOVERY_INVALID},
        {"challenge null", [](SignRequest& r) { r.challenge.data = nullptr; }, VESK_RUNTIME_SIGN_RECOVERY_INVALID},
        {"key generation 0", [](SignRequest& r) { r.keyGeneration = 0; }, VESK_RUNTIME_SIGN_RECOVERY_INVALID},
        {"key generation 2^31", [](SignRequest& r) { r.keyGeneration = 0x80000000u; }, VESK_RUNTIME_SIGN_RECOVERY_INVALID},
        {"a generation", [](SignRequest& r) { r.generation = 1; }, VESK_RUNTIME_SIGN_RECOVERY_INVALID},
        {"another user", [&](SignRequest& r) { r.userId = viewOf(otherUser); }, VESK_RUNTIME_SIGN_RECOVERY_INVALID},
        {"security id of 20", [&](SignRequest& r) { r.securityAccountId = viewOf(longSecurity); }, VESK_RUNTIME_SIGN_RECOVERY_INVALID},
        // Reaches the ceremony: no account yet is the account status NOT_FOUND + 1.
        {"valid", [](SignRequest&) {}, VESK_RUNTIME_ACCOUNT_NOT_FOUND},
    };
    for (const Case& c : cases) {
        SignRequest request = signRequest(deviceId);
        c.change(request);
        CallerStruct<SignResult> result(2);
        ASSERT_EQ(vesk_runtime_handle_sign_recovery_proof_v2(object_, &request, result.get()), 0u) << c.name;
        EXPECT_EQ(result->status, unsignedOf(c.status)) << c.name;
        // The result starts as garbage, so a zero length shows that the entry clears it even when
        // it refuses, and no caller can take leftover bytes for a signature.
        EXPECT_EQ(result->signatureLength, 0u) << c.name;
    }
    SignRequest reserved = signRequest(deviceId);
    reserved.reserved2 = 1;
    CallerStruct<SignResult> result(2);
    EXPECT_EQ(vesk_runtime_handle_sign_recovery_proof_v2(object_, &reserved, result.get()), 4u);
    // A refused header leaves the result untouched, so the garbage byte is still there, whereas a
    // refused field value does write the result.
    EXPECT_EQ(result.bytes[24], kGarbageByte);
}

}  // namespace
}  // namespace vesk::runtime::testing
