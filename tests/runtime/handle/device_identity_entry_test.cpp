// vesk_runtime_handle_read_device_identity_v1 through the C header: an invalid user id or a
// generation that is not current retires nothing and leaves the journal alone; a recorded device
// answers the journal's transcript, and from then on the generation is retired for good.
#include <vesk/runtime.h>

#include "runtime/handle/account_structs.h"
#include "runtime/handle/stream_entry_fixture.h"
#include "windows/logout_journal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace vesk::runtime::testing {
namespace {

using Request = VeskRuntimeReadDeviceIdentityRequestV1;
using ReadIdentityResult = VeskRuntimeReadDeviceIdentityResultV1;

// These helpers look at one generation from three sides: read() makes the call under test,
// journalIntent() reads what was stored on disk, and generationRuns() probes with an unrelated
// entry. A test compares the three, so an answer that disagrees with the journal or with the state
// of the generation shows up.
class DeviceIdentityEntry : public StreamEntryTest {
protected:
    // The return code must be 0 even when the read is refused, because the refusal is reported in
    // the status. A call expected to return another code has to be built by hand, as at the end of
    // RefusalsRetireNothing.
    CallerStruct<ReadIdentityResult> read(std::string_view userId, std::uint64_t generation) {
        auto request = requestOf<Request>(1);
        request.generation = generation;
        request.userId = viewOf(userId);
        CallerStruct<ReadIdentityResult> result(1);
        result->reserved2 = 0;
        EXPECT_EQ(vesk_runtime_handle_read_device_identity_v1(handle_, &request, result.get()), 0u);
        return result;
    }
    windows_platform::LogoutIntent journalIntent() {
        // The journal is opened from its file and not through handle_, so the check does not
        // depend on what the entry itself reports.
        const auto journal = windows_platform::openLogoutDatabase(host_.logoutDirectory() + "/logout.sqlite3",
                                                                  windows_platform::LogoutDatabaseMode::openExisting);
        EXPECT_NE(journal, nullptr);
        // EXPECT_NE does not leave the function, so this return keeps the null journal from being
        // dereferenced. The failure state is neither none nor admitted, so the comparison in the
        // calling test fails as well.
        if (!journal) return windows_platform::LogoutIntent(windows_platform::LogoutIntentState::failure);
        return windows_platform::readLogoutIntent(*journal, host_.profile);
    }
    // Whether the generation still runs operations: a load answers anything but stale.
    bool generationRuns() {
        auto request = requestOf<VeskRuntimeLoadDeviceEnrollmentRequestV2>(2);
        request.generation = generation_;
        request.accountId = viewOf(host_.profile);
        CallerStruct<VeskRuntimeLoadDeviceEnrollmentResultV2> result(2);
        EXPECT_EQ(vesk_runtime_handle_load_device_enrollment_v2(handle_, &request, result.get()), 0u);
        return result->status != unsignedOf(VESK_RUNTIME_LOAD_ENROLLMENT_STALE_GENERATION);
    }
};

TEST_F(DeviceIdentityEntry, RefusalsRetireNothing) {
    std::string upper = userId_;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
    // Only the letters a to f change in upper case. An id made of digits and hyphens would stay
    // valid, and the case below would then test nothing.
    ASSERT_NE(upper, userId_);
    std::string misplaced = userId_;
    // The hyphen at index 8 trades places with the digit after it. The length and the set of
    // characters stay the same, so only the position is wrong.
    std::swap(misplaced[8], misplaced[9]);
    struct Case {
        const char* name;
        std::string userId;
        std::uint64_t generation;
        std::uint32_t status;
    };
    // Each row breaks one input and keeps the other valid, so the expected status can only come
    // from that input.
    const Case cases[] = {
        {"nil UUID", "00000000-0000-0000-0000-000000000000", generation_, VESK_RUNTIME_DEVICE_IDENTITY_INVALID_USER},
        {"upper-case digits", upper, generation_, VESK_RUNTIME_DEVICE_IDENTITY_INVALID_USER},
        {"hyphen at 9", misplaced, generation_, VESK_RUNTIME_DEVICE_IDENTITY_INVALID_USER},
        {"35 bytes", userId_.substr(1), generation_, VESK_RUNTIME_DEVICE_IDENTITY_INVALID_USER},
        {"not the current generation", userId_, generation_ + 1, VESK_RUNTIME_DEVICE_IDENTITY_NOT_CURRENT},
    };
    for (const Case& c : cases) {
        CallerStruct<ReadIdentityResult> result = read(c.userId, c.generation);
        EXPECT_EQ(result->status, unsignedOf(c.status)) << c.name;
        // The range runs from byte 20 to the end of the struct, so a refusal must leave no id or
        // secret bytes there.
        EXPECT_TRUE(std::all_of(&result.bytes[20], &result.bytes[sizeof(ReadIdentityResult)], [](std::uint8_t b) { return b == 0; }))
            << c.name;
        // Probing inside the loop ties a retired generation to the row that caused it.
        EXPECT_TRUE(generationRuns()) << c.name;
    }
    EXPECT_EQ(journalIntent().state, windows_platform::LogoutIntentState::none) << "the journal is untouched";

    // This call bypasses read(), which clears reserved2 and expects 0. A reserved field that is
    // set is answered by return code 4.
    auto request = requestOf<Request>(1);
    request.userId = viewOf(userId_);
    CallerStruct<ReadIdentityResult> result(1);
    result->reserved2 = 1;
    EXPECT_EQ(vesk_runtime_handle_read_device_identity_v1(handle_, &request, result.get()), 4u);
    // reserved2 is still 1 here, yet the code is 1 and not 4: the null handle is found before the
    // result is checked.
    EXPECT_EQ(vesk_runtime_handle_read_device_identity_v1(nullptr, &request, result.get()), 1u);
    EXPECT_TRUE(generationRuns());
}

TEST_F(DeviceIdentityEntry, ARecordedDeviceRetiresTheGenerationForGood) {
    // Without this baseline, the later EXPECT_FALSE could pass on a generation that had never run.
    ASSERT_TRUE(generationRuns());
    CallerStruct<ReadIdentityResult> result = read(userId_, generation_);
    ASSERT_EQ(result->status, unsignedOf(VESK_RUNTIME_DEVICE_IDENTITY_RECORDED));
    const windows_platform::LogoutIntent intent = journalIntent();
    ASSERT_EQ(intent.state, windows_platform::LogoutIntentState::admitted);
    // The id fields are read as exactly 36 bytes, so no terminating zero is relied on.
    EXPECT_EQ(std::string(result->logoutId, 36), intent.logoutId);
    EXPECT_EQ(std::string(result->userId, 36), userId_);
    EXPECT_EQ(std::string(result->deviceId, 36), deviceId_);
    // The length comes from the journal's secret, so the result's array must hold at least as many
    // bytes.
    EXPECT_TRUE(std::equal(intent.receiptSecret.begin(), intent.receiptSecret.end(), result->receiptSecret));

    EXPECT_FALSE(generationRuns()) << "operations of the retired generation are refused";
    auto opened = requestOf<VeskRuntimeOpenGenerationResultV1>(1);
    // Return code 0 only says that the entry ran; the refusal to open is in the status.
    ASSERT_EQ(vesk_runtime_handle_open_generation_v1(handle_, &opened), 0u);
    EXPECT_EQ(opened.status, unsignedOf(VESK_RUNTIME_OPEN_GENERATION_FAILED)) << "no new generation opens";
    // Probed again because the failed open must not bring the retired generation back.
    EXPECT_FALSE(generationRuns());
}

}  // namespace
}  // namespace vesk::runtime::testing
