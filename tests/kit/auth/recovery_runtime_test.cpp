// The recovery runtime's checks and answer readings, the recovery key's parsing, and the
// settlement of a pending admission. The C entries are replaced only where an answer is needed
// that the real runtime cannot give (a handle missing after success, a signature of the wrong
// length, a chosen enrolment record); the key parser is the real one.
#include "kit/auth/authentication.h"
#include "kit/auth/recovery_key.h"
#include "kit/auth/recovery_runtime.h"
#include "kit/runtime/platform_binding.h"
#include "kit/support/sign_in_store_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vesk::kit {
namespace {

using testing::kDeviceA;
using testing::kUserA;
using testing::SignInStoreFolder;

// Handed to each open in these tests; the replaced entry ignores its options, so the value does
// not influence an answer.
const QString kOperation = QStringLiteral("0f0f0f0f-0000-4000-8000-0000000000f1");
const QString kRecoveryRuntimeLabel = QStringLiteral("Halvo Windows");

// What the replaced entries answer and count; reset by each test.
struct RecoveryScript {
    int opens = 0;
    int destroys = 0;
    int validations = 0;
    int completions = 0;
    int parses = 0;
    // Kept apart from openStatus so that contradictory answers can be scripted: success without a
    // handle, or a refusal that still hands one out.
    bool handOutHandle = true;
    std::uint32_t openStatus = VESK_RUNTIME_OPEN_OPENED;
    std::uint32_t signatureLength = 70;
    // By default the enrolment record is already accepted, so a settlement needs no completion
    // unless a test changes this.
    std::uint32_t recordStatus = VESK_RUNTIME_LOAD_ENROLLMENT_COMPLETED;
};
// Global because the entries are plain functions with no argument for test state. Whatever one
// test leaves here is seen by the next until it is reset.
RecoveryScript recoveryScript;

// Any non-null address stands for the handle; the replaced entries never read through it.
VeskRuntimeProfileRuntime* fakeHandle() { return reinterpret_cast<VeskRuntimeProfileRuntime*>(&recoveryScript); }

// The return value says only that the call ran. Whether the open succeeded is in result->status,
// and the handle comes back through the slot.
std::uint32_t open(const VeskRuntimeHostV2*, const VeskRuntimeOpenOptionsV1*, const VeskRuntimeText*,
                   VeskRuntimeProfileRuntime** slot, VeskRuntimeOpenResultV1* result) {
    ++recoveryScript.opens;
    result->status = recoveryScript.openStatus;
    *slot = recoveryScript.handOutHandle ? fakeHandle() : nullptr;
    return VESK_RUNTIME_RETURN_RAN;
}

// Empties the slot as well as counting, so the count can be set against the handles that open()
// gave out.
std::uint32_t destroy(VeskRuntimeProfileRuntime** slot) {
    ++recoveryScript.destroys;
    *slot = nullptr;
    return VESK_RUNTIME_RETURN_RAN;
}

// Only the length is filled in, not the signature bytes, so a test can check the size of the
// signature but not its content.
std::uint32_t sign(VeskRuntimeProfileRuntime*, const VeskRuntimeSignRecoveryProofRequestV2*,
                   VeskRuntimeSignRecoveryProofResultV2* result) {
    result->status = VESK_RUNTIME_SIGN_RECOVERY_SIGNED;
    result->signatureLength = recoveryScript.signatureLength;
    return VESK_RUNTIME_RETURN_RAN;
}

// Answers with a record for kDeviceA whatever is asked. Just the READY state carries a request
// body, a generation and a revision.
std::uint32_t prepare(VeskRuntimeProfileRuntime*, const VeskRuntimePrepareRecoveryEnrollmentRequestV1*,
                      VeskRuntimePrepareRecoveryEnrollmentResultV2* result) {
    result->status = recoveryScript.recordStatus;
    result->deviceIdLength = 36;
    // Copies the 36 characters without a terminator; the length field set above is what bounds the
    // text.
    std::memcpy(result->deviceId, kDeviceA, 36);
    if (recoveryScript.recordStatus == VESK_RUNTIME_LOAD_ENROLLMENT_READY) {
        static const char body[] = "{\"deviceId\":\"0d0d0d0d-0000-4000-8000-00000000000d\",\"platform\":\"windows\"}";
        // The array includes the closing NUL of the literal, which is not part of the body, hence
        // the minus one.
        result->requestBodyLength = sizeof body - 1;
        std::memcpy(result->requestBody, body, sizeof body - 1);
        result->generation = 3;
        result->revision = 5;
    }
    return VESK_RUNTIME_RETURN_RAN;
}

std::uint32_t complete(VeskRuntimeProfileRuntime*, const VeskRuntimeCompleteProfileEnrollmentRequestV3* request,
                       VeskRuntimeCompleteProfileEnrollmentResultV3* result) {
    ++recoveryScript.completions;
    // Revision 5 is the one prepare() gave out and has to be passed back. The generation must be
    // 0, although the record itself says 3. The length is tested before memcmp(), so a shorter
    // account id is not read past its end.
    const bool fits = request->generation == 0 && request->revision == 5 &&
                      request->outcome == VESK_RUNTIME_ENROLLMENT_OUTCOME_ACCEPTED &&
                      request->accountId.length == 36 && std::memcmp(request->accountId.data, kUserA, 36) == 0;
    result->status = fits ? VESK_RUNTIME_COMPLETE_ENROLLMENT_COMPLETED : VESK_RUNTIME_COMPLETE_ENROLLMENT_INVALID;
    return VESK_RUNTIME_RETURN_RAN;
}

std::uint32_t validate(VeskRuntimeProfileRuntime*, const VeskRuntimeValidateRecoveryRequestV1* request,
                       VeskRuntimeValidateRecoveryResultV1* result) {
    ++recoveryScript.validations;
    // Confirms generation 3, the one admittingProfile() is waiting for, and no other.
    result->status = request->keyGeneration == 3 ? VESK_RUNTIME_VALIDATE_RECOVERY_CONFIRMED
                                                 : VESK_RUNTIME_VALIDATE_RECOVERY_NOT_CONFIRMED;
    return VESK_RUNTIME_RETURN_RAN;
}

// Counts and then calls the real parser, so a test can tell a key refused beforehand from one the
// parser turned down.
std::uint32_t countedParse(const VeskRuntimeText* text, std::uint8_t* secret, std::uint32_t* status) {
    ++recoveryScript.parses;
    return vesk_runtime_parse_recovery_key(text, secret, status);
}

RecoveryRuntimeEntries scriptedEntries() {
    // Entries not assigned here keep the defaults of RecoveryRuntimeEntries.
    RecoveryRuntimeEntries entries;
    entries.open = &open;
    entries.destroy = &destroy;
    entries.sign = &sign;
    entries.prepare = &prepare;
    entries.complete = &complete;
    entries.validate = &validate;
    return entries;
}

class RecoveryRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Reset before each fixture test, since the script outlives them all. The plain TESTs at
        // the end do not pass through here and reset it themselves.
        recoveryScript = RecoveryScript{};
        environment_ = folder_.environment(nullptr, nullptr);
        // The binding is made for kUserA, so openFor() with any other user id is a mismatch. It is
        // built from the environment, which has to be filled first.
        binding_ = makePlatformBinding(environment_.logoutLayout, QByteArray::fromStdString(environment_.secretsRoot),
                                       QByteArray(kUserA));
        ASSERT_TRUE(binding_);
    }

    RecoveryRuntimeResult openFor(const QString& userId) {
        return openRecoveryRuntime(*binding_, userId, QStringLiteral("4200001"), kOperation, kRecoveryRuntimeLabel,
                                   scriptedEntries());
    }
    // Gives null if the open failed, after recording the failure. ASSERT is not possible in a
    // function that returns a value, so the caller has to check before using the runtime.
    std::unique_ptr<RecoveryRuntime> opened() {
        RecoveryRuntimeResult result = openFor(QString::fromLatin1(kUserA));
        EXPECT_TRUE(result.value);
        return result.value ? std::move(*result.value) : nullptr;
    }

    // A recovered profile of kUserA on kDeviceA, still to be admitted at generation 3.
    static StoredProfile admittingProfile() {
        StoredProfile profile = testing::sampleProfile();
        profile.deviceID = QString::fromLatin1(kDeviceA);
        profile.pendingAdmission = 3;
        return profile;
    }

    // An Authentication holding `profile` as stored.
    std::unique_ptr<Authentication> holding(const StoredProfile& profile) {
        // The bytes have to be in the folder before loadSignInRecord() reads it.
        folder_.storeBytes(encodeStoredProfile(profile));
        auto authentication = std::make_unique<Authentication>(environment_);
        EXPECT_TRUE(authentication->loadSignInRecord());
        return authentication;
    }

    // Declared first and so destroyed last: the environment and the binding made from this folder
    // go before it does.
    SignInStoreFolder folder_;
    AuthenticationEnvironment environment_;
    std::unique_ptr<PlatformBinding> binding_;
};

TEST_F(RecoveryRuntimeTest, AUserIdThatIsNotTheBindingsProfileMakesNoCall) {
    // The first id names the same user in upper case. It must be refused as well, so the
    // comparison is of the exact text.
    const QString others[] = {QString::fromLatin1(kUserA).toUpper(), QString::fromLatin1(testing::kUserB)};
    for (const QString& other : others) {
        const RecoveryRuntimeResult result = openFor(other);
        EXPECT_FALSE(result.value);
        EXPECT_EQ(result.failure, runtimeFailure(RuntimeFailureKind::InvalidInput));
    }
    // The user id is right in these two calls; an empty third argument and a label made of a lone
    // surrogate are what refuse them.
    EXPECT_FALSE(openRecoveryRuntime(*binding_, QString::fromLatin1(kUserA), QString(), kOperation,
                                     kRecoveryRuntimeLabel, scriptedEntries())
                     .value);
    EXPECT_FALSE(openRecoveryRuntime(*binding_, QString::fromLatin1(kUserA), QStringLiteral("1"), kOperation,
                                     QString(QChar(0xD800)), scriptedEntries())
                     .value);
    // Counts for all the calls above: each was turned down before the runtime was entered.
    EXPECT_EQ(recoveryScript.opens, 0);
}

TEST_F(RecoveryRuntimeTest, AnOpenIsReadStrictlyAndNeverLeavesAHandleBehind) {
    struct Case {
        const char* name;
        std::uint32_t status;
        bool handle;
        RuntimeFailure failure;
    };
    // A known refusal such as OWNER_BUSY becomes OpenRefused, while an unknown status, or success
    // without a handle, becomes MalformedAnswer. Either way the failure carries the raw status, so
    // status 12 is reported as 12.
    const Case cases[] = {
        {"opened without a handle", VESK_RUNTIME_OPEN_OPENED, false, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 1)},
        {"owner busy", VESK_RUNTIME_OPEN_OWNER_BUSY, true, runtimeFailure(RuntimeFailureKind::OpenRefused, 7)},
        {"status 12", 12, true, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 12)},
        {"status 0", 0, false, runtimeFailure(RuntimeFailureKind::MalformedAnswer, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recoveryScript = RecoveryScript{};
        recoveryScript.openStatus = c.status;
        recoveryScript.handOutHandle = c.handle;
        const RecoveryRuntimeResult result = openFor(QString::fromLatin1(kUserA));
        EXPECT_FALSE(result.value);
        EXPECT_EQ(result.failure, c.failure);
        // A handle that arrives together with a refusal must still be destroyed, once. Without a
        // handle there is nothing to destroy, and the entry must not be called.
        EXPECT_EQ(recoveryScript.destroys, c.handle ? 1 : 0);
    }
    recoveryScript = RecoveryScript{};
    // After a good open the handle belongs to the RecoveryRuntime: it stays alive while the object
    // does and is destroyed when the object goes.
    std::unique_ptr<RecoveryRuntime> runtime = opened();
    EXPECT_EQ(recoveryScript.destroys, 0);
    runtime.reset();
    EXPECT_EQ(recoveryScript.destroys, 1);
}

TEST_F(RecoveryRuntimeTest, ASignatureOutsideItsBoundsIsRefused) {
    const std::unique_ptr<RecoveryRuntime> runtime = opened();
    ASSERT_TRUE(runtime);
    const QByteArray challenge(32, 'c');
    const QString device = QString::fromLatin1(kDeviceA);
    // Too short and too long are different failures. With 7 bytes the signed status is reported as
    // unexpected, with 73 the answer is malformed, and 72 is still accepted.
    recoveryScript.signatureLength = 7;
    EXPECT_EQ(runtime->signRecoveryProof(1, device, challenge).failure,
              runtimeFailure(RuntimeFailureKind::UnexpectedStatus, VESK_RUNTIME_SIGN_RECOVERY_SIGNED));
    recoveryScript.signatureLength = 73;
    EXPECT_EQ(runtime->signRecoveryProof(1, device, challenge).failure.kind, RuntimeFailureKind::MalformedAnswer);
    recoveryScript.signatureLength = 72;
    EXPECT_EQ(runtime->signRecoveryProof(1, device, challenge).value->size(), 72);
    // Inputs refused before the call.
    EXPECT_EQ(runtime->signRecoveryProof(0, device, challenge).failure.kind, RuntimeFailureKind::InvalidInput);
    EXPECT_EQ(runtime->signRecoveryProof(1, device.toUpper(), challenge).failure.kind, RuntimeFailureKind::InvalidInput);
    EXPECT_EQ(runtime->signRecoveryProof(1, device, QByteArray(31, 'c')).failure.kind, RuntimeFailureKind::InvalidInput);
    // Default-constructed, with none of the fields a fetched material has, so it is refused before
    // the call.
    RecoveryMaterial material;
    EXPECT_EQ(runtime->recoverAccountMaster(material, QByteArray(10, 's')).failure.kind,
              RuntimeFailureKind::InvalidInput);
}

TEST_F(RecoveryRuntimeTest, SettlingARecordAlreadyAcceptedOnlyValidatesAndClearsTheFlag) {
    const StoredProfile profile = admittingProfile();
    const std::unique_ptr<Authentication> authentication = holding(profile);
    const std::unique_ptr<RecoveryRuntime> runtime = opened();
    ASSERT_TRUE(runtime);
    // std::nullopt means the settlement succeeded; any failure would be a CredentialOutcome.
    EXPECT_EQ(authentication->settlePendingAdmission(*runtime, 3, profile.deviceID), std::nullopt);
    // The record is already completed, so completing it again would be wrong; validating the
    // generation is all that remains.
    EXPECT_EQ(recoveryScript.completions, 0);
    EXPECT_EQ(recoveryScript.validations, 1);
    EXPECT_FALSE(authentication->hasPendingAdmission());
    // Read back from the folder because clearing the flag in memory alone would leave the
    // admission pending for the next load.
    const std::optional<StoredProfile> stored = decodeStoredProfile(folder_.stored().value_or(""));
    ASSERT_TRUE(stored);
    EXPECT_FALSE(stored->pendingAdmission);

    // Without a pending admission nothing is written (writes would fail here).
    folder_.blockWrites();
    EXPECT_EQ(authentication->settlePendingAdmission(*runtime, 3, profile.deviceID), std::nullopt);
    EXPECT_EQ(recoveryScript.validations, 2);
    // A validation that does not confirm is Protocol.
    EXPECT_EQ(authentication->settlePendingAdmission(*runtime, 4, profile.deviceID), CredentialOutcome::Protocol);
}

TEST_F(RecoveryRuntimeTest, SettlingAPendingRecordCompletesItForTheSameDeviceOnly) {
    const StoredProfile profile = admittingProfile();
    const std::unique_ptr<Authentication> authentication = holding(profile);
    const std::unique_ptr<RecoveryRuntime> runtime = opened();
    ASSERT_TRUE(runtime);
    // READY means the record still has to be completed, so the settlement now passes through
    // complete() too.
    recoveryScript.recordStatus = VESK_RUNTIME_LOAD_ENROLLMENT_READY;
    // This device id is well formed but is not the one in the record. The mismatch must stop the
    // settlement before anything is completed, and the admission stays pending.
    EXPECT_EQ(authentication->settlePendingAdmission(*runtime, 3, QStringLiteral("0d0d0d0d-0000-4000-8000-0000000000ff")),
              CredentialOutcome::Protocol);
    EXPECT_EQ(recoveryScript.completions, 0);
    EXPECT_TRUE(authentication->hasPendingAdmission());

    // Completion and validation can succeed, but the cleared flag cannot be saved. The result is
    // Storage and the flag stays set in memory, so memory and folder agree and the settlement can
    // be tried again.
    folder_.blockWrites();
    EXPECT_EQ(authentication->settlePendingAdmission(*runtime, 3, profile.deviceID), CredentialOutcome::Storage);
    // One completion shows that the runtime had done its part before the write failed.
    EXPECT_EQ(recoveryScript.completions, 1);
    EXPECT_TRUE(authentication->hasPendingAdmission());

    // Neither READY nor COMPLETED: such a record can be neither completed nor taken as accepted,
    // so the answer is Protocol.
    recoveryScript.recordStatus = VESK_RUNTIME_LOAD_ENROLLMENT_INTENT_CONFLICT;
    EXPECT_EQ(authentication->settlePendingAdmission(*runtime, 3, profile.deviceID), CredentialOutcome::Protocol);
}

TEST(RecoveryKeyTest, SeparatorsAndCaseDoNotMatter) {
    // Base32 carries five bits per character, so 16 characters hold 80 bits, which are the 10
    // bytes "abcdefghij".
    const std::optional<QByteArray> plain = parseRecoveryKey(QStringLiteral("MFRGGZDFMZTWQ2LK"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->size(), 10);
    EXPECT_EQ(*plain, QByteArray("abcdefghij"));
    // Spaces and hyphens may stand anywhere, also at both ends and at uneven distances; the last
    // sample mixes all of this with mixed case.
    for (const char* typed : {"mfrggzdfmztwq2lk", "MFRG-GZDF-MZTW-Q2LK", "mfrg gzdf mztw q2lk", " M-f r-G GZDFMZTWQ2LK "}) {
        SCOPED_TRACE(typed);
        EXPECT_EQ(parseRecoveryKey(QString::fromLatin1(typed)), plain);
    }
}

TEST(RecoveryKeyTest, MalformedKeysGiveNothing) {
    // The digits 0, 1, 8 and 9 are not in the base32 alphabet and are not read as similar letters.
    // The next two are one character short and one too long, and the last shows that a full stop
    // is no separator.
    for (const char* typed : {"MFRGGZDFMZTWQ2L0", "MFRGGZDFMZTWQ2L1", "MFRGGZDFMZTWQ2L8", "MFRGGZDFMZTWQ2L9",
                              "MFRGGZDFMZTWQ2L", "MFRGGZDFMZTWQ2LKA", "MFRGGZDF.MZTWQ2LK"}) {
        SCOPED_TRACE(typed);
        EXPECT_FALSE(parseRecoveryKey(QString::fromLatin1(typed)));
    }
    // Needed for the counts below, as no fixture resets the script for this test.
    recoveryScript = RecoveryScript{};
    EXPECT_FALSE(parseRecoveryKey(QString(), &countedParse));
    // One over the limit of 64. The next line has just 33 characters but 66 bytes, so the limit
    // applies to the UTF-8 length.
    EXPECT_FALSE(parseRecoveryKey(QString(65, 'A'), &countedParse));
    EXPECT_FALSE(parseRecoveryKey(QString(33, QChar(0x00E9)), &countedParse));  // 66 UTF-8 bytes
    EXPECT_EQ(recoveryScript.parses, 0);
    // Exactly 64 bytes, so this text does reach the parser, which finds no key among the
    // separators. The count of 1 shows that the limit itself is still let through.
    EXPECT_FALSE(parseRecoveryKey(QString(64, '-'), &countedParse));
    EXPECT_EQ(recoveryScript.parses, 1);
}

}  // namespace
}  // namespace vesk::kit
