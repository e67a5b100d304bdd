// The device identity read of the facade: its checks leave the generation alone; once they pass,
// the generation is spent whether the read succeeds or not. The real entry runs in every case;
// where a case needs an answer the real runtime does not give here (a refusal, a malformed
// transcript), the replaced entry writes it over the real answer.
#include "kit/http/value_checks.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_fixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace vesk::kit::testing {
namespace {

// The scripted entry copies as many bytes as the result's field holds, so these ids must be at
// least that long.
constexpr char kIdentityLogout[] = "0c0c0c0c-0000-4000-8000-00000000000c";
constexpr char kIdentityDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";
constexpr char kIdentityNil[] = "00000000-0000-0000-0000-000000000000";

// An answer to write over the real one. The cases below fill it by position, so the field order
// matters: overwrite, return code, status, logout id, device id. The defaults describe a recorded
// transcript, and with overwrite false the real answer goes through.
struct ScriptedTranscript {
    bool overwrite = false;
    std::uint32_t returned = 0;
    std::uint32_t status = VESK_RUNTIME_DEVICE_IDENTITY_RECORDED;
    const char* logoutId = kIdentityLogout;
    const char* deviceId = kIdentityDevice;
};
ScriptedTranscript scriptedTranscript;
int identityCalls = 0;

std::uint32_t transcriptOverReal(VeskRuntimeHandle* handle, const VeskRuntimeReadDeviceIdentityRequestV1* request,
                                 VeskRuntimeReadDeviceIdentityResultV1* result) {
    ++identityCalls;
    // The real call comes first, so the runtime goes through the read even when its answer is
    // replaced afterwards.
    const std::uint32_t returned = vesk_runtime_handle_read_device_identity_v1(handle, request, result);
    if (scriptedTranscript.overwrite) {
        result->status = scriptedTranscript.status;
        std::memcpy(result->logoutId, scriptedTranscript.logoutId, sizeof result->logoutId);
        // The user id is the profile's in every scripted answer, so a case differs only in return
        // code, status and the two ids.
        std::memcpy(result->userId, kProfileUser, sizeof result->userId);
        std::memcpy(result->deviceId, scriptedTranscript.deviceId, sizeof result->deviceId);
        // A recognisable fill: the test expects exactly 32 bytes of 0x5A to reach the transcript.
        std::memset(result->receiptSecret, 0x5A, sizeof result->receiptSecret);
        return scriptedTranscript.returned;
    }
    return returned;
}

class DeviceIdentityCall : public ::testing::Test {
protected:
    void SetUp() override { openFresh(); }

    // A new profile folder and its open facade, without a generation.
    void openFresh() {
        scriptedTranscript = {};
        identityCalls = 0;
        // The facade goes before the folder its profile lives in.
        runtime_.reset();
        // Dropped before the new folder is made. Plain assignment would build the new one first,
        // and the old one's restore would then undo the new environment.
        folder_.reset();  // its key home restores the environment when it goes
        folder_ = std::make_unique<RuntimeProfileFolder>();
        RuntimeEntries entries;
        entries.readDeviceIdentityV1 = &transcriptOverReal;
        OpenRuntimeResult opened = folder_->open(0, entries);
        // A fatal failure returns from openFresh() only. During SetUp() it also keeps the test
        // body from running.
        ASSERT_TRUE(opened.runtime);
        runtime_ = std::move(opened.runtime);
    }

    // Opens a generation and binds the device identity to it, the state the identity read needs.
    // It returns a value, so it can only use EXPECT.
    RuntimeGeneration openGeneration() {
        std::uint64_t value = 0;
        EXPECT_FALSE(runtime_->openGeneration(value));
        DeviceIdentityState identity = DeviceIdentityState::Existed;
        EXPECT_FALSE(runtime_->bindProfile(QStringLiteral("Halvo Windows"), RuntimeGeneration{value}, identity));
        return RuntimeGeneration{value};
    }

    // Every later call is stale and no new generation opens.
    void expectSpent(RuntimeGeneration generation) {
        EXPECT_EQ(runtime_->loadDeviceEnrollment(generation).failure,
                  runtimeFailure(RuntimeFailureKind::StaleGeneration));
        // The same failure as before any generation was opened: to the identity read, a spent
        // generation is no generation.
        EXPECT_EQ(runtime_->deviceIdentity(QLatin1String(kProfileUser)).failure,
                  runtimeFailure(RuntimeFailureKind::InvalidInput));
        std::uint64_t value = 0;
        // openGeneration returns a failure when it does not succeed, so true means that no new
        // generation opened.
        EXPECT_TRUE(runtime_->openGeneration(value));
    }

    std::unique_ptr<RuntimeProfileFolder> folder_;
    std::unique_ptr<Runtime> runtime_;
};

TEST_F(DeviceIdentityCall, ItsChecksLeaveTheGenerationAlone) {
    // No generation is open yet, so even the right user is refused.
    EXPECT_EQ(runtime_->deviceIdentity(QLatin1String(kProfileUser)).failure,
              runtimeFailure(RuntimeFailureKind::InvalidInput));
    const RuntimeGeneration generation = openGeneration();
    // Another user's id, an upper-case id and an empty one.
    const char* const others[] = {"0a1b2c3d-0000-4000-8000-00000000000b", "0A1B2C3D-0000-4000-8000-00000000000A", ""};
    for (const char* other : others) {
        EXPECT_EQ(runtime_->deviceIdentity(QLatin1String(other)).failure,
                  runtimeFailure(RuntimeFailureKind::InvalidInput))
            << other;
    }
    EXPECT_EQ(identityCalls, 0);
    // The load still answers, so none of the refused reads has spent the generation.
    EXPECT_TRUE(runtime_->loadDeviceEnrollment(generation).value);
}

TEST_F(DeviceIdentityCall, TheReadRecordsThisDeviceAndSpendsTheGeneration) {
    const RuntimeGeneration generation = openGeneration();
    // Has to be fetched first, because after the identity read the load is stale.
    const QString deviceId = runtime_->loadDeviceEnrollment(generation).value.value().deviceId;
    const RuntimeResult<LogoutTranscript> read = runtime_->deviceIdentity(QLatin1String(kProfileUser));
    EXPECT_EQ(identityCalls, 1);
    ASSERT_TRUE(read.value) << ::testing::PrintToString(read.failure);
    EXPECT_TRUE(isUuidText(read.value->logoutId));
    EXPECT_EQ(read.value->userId, QLatin1String(kProfileUser));
    EXPECT_EQ(read.value->deviceId, deviceId);
    EXPECT_EQ(read.value->receiptSecret.size(), 32);
    expectSpent(generation);
}

TEST_F(DeviceIdentityCall, EveryOtherAnswerAlsoSpendsTheGeneration) {
    struct Case {
        const char* name;
        ScriptedTranscript answer;
        std::optional<QString> deviceId;  // a transcript with this device id, else the failure
        RuntimeFailure failure;
    };
    // Status 4 is carried into the failure, while return code 6 with status 0 gives Refused with
    // 0: the detail is the status, not the return code. A nil device id is accepted and becomes an
    // empty string, but a nil logout id is malformed.
    const Case cases[] = {
        {"no device bound", {true, 0, 1, kIdentityLogout, kIdentityNil}, QString(), {}},
        {"journal refused", {true, 0, 4, kIdentityLogout, kIdentityDevice}, std::nullopt,
         runtimeFailure(RuntimeFailureKind::Refused, 4)},
        {"return code 6", {true, 6, 0, kIdentityLogout, kIdentityDevice}, std::nullopt,
         runtimeFailure(RuntimeFailureKind::Refused, 0)},
        {"nil logout id", {true, 0, 1, kIdentityNil, kIdentityDevice}, std::nullopt,
         runtimeFailure(RuntimeFailureKind::MalformedAnswer)},
        {"upper-case device id", {true, 0, 1, kIdentityLogout, "0D0D0D0D-0000-4000-8000-00000000000D"}, std::nullopt,
         runtimeFailure(RuntimeFailureKind::MalformedAnswer)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs its own profile, since the one before spent its generation and no other
        // can be opened there.
        openFresh();
        const RuntimeGeneration generation = openGeneration();
        // Set after openFresh(), which clears the script.
        scriptedTranscript = c.answer;
        const RuntimeResult<LogoutTranscript> read = runtime_->deviceIdentity(QLatin1String(kProfileUser));
        EXPECT_EQ(identityCalls, 1);
        // Stops on a mismatch, so the transcript is only dereferenced when it is there.
        ASSERT_EQ(read.value.has_value(), c.deviceId.has_value());
        if (c.deviceId) {
            EXPECT_EQ(read.value->logoutId, QLatin1String(kIdentityLogout));
            EXPECT_EQ(read.value->deviceId, *c.deviceId);
            EXPECT_EQ(read.value->receiptSecret, QByteArray(32, '\x5A'));
        } else {
            EXPECT_EQ(read.failure, c.failure);
        }
        // Holds for the failed reads as well as for the successful one.
        expectSpent(generation);
    }
}

}  // namespace
}  // namespace vesk::kit::testing
