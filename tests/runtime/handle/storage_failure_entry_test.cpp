// The store's storage failure through its C entry, on a real runtime database whose disk fills up:
// a write the full disk refuses is handed out once, as SQLite's own text.
#include "runtime/support/fillable_disk.h"
#include "handle/runtime_handle.h"
#include "runtime/handle/stream_entry_fixture.h"
#include "runtime/support/runtime_test_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vesk::runtime {
namespace {

using testing::FillableDisk;
using testing::textView;

struct Taken {
    std::uint32_t code = 0;
    VeskRuntimeStorageFailureResultV1 result{};

    std::string reason() const { return std::string(result.reason, std::min<std::size_t>(result.reasonLength, 128)); }
};

Taken take(VeskRuntimeHandle* handle, std::uint32_t version = 1) {
    Taken taken;
    std::memset(&taken.result, 0x5A, sizeof taken.result);  // the body arrives as garbage
    taken.result.size = sizeof taken.result;
    taken.result.version = version;
    taken.result.reserved0 = 0;
    taken.result.reserved1 = 0;
    taken.code = vesk_runtime_handle_take_storage_failure_v1(handle, &taken.result);
    return taken;
}

// An open, bound handle whose database opened on a disk the test fills.
class StorageFailureEntry : public testing::StreamEntryTest {
protected:
    std::uint32_t advanceCovered(const std::string& cursor) {
        auto request = testing::framed<VeskRuntimeAdvanceResumeCursorRequestV1>();
        request.generation = generation_;
        request.boundary = VESK_RUNTIME_BOUNDARY_COVERED;
        request.recipientUserId = textView(userId_);
        request.recipientDeviceId = textView(deviceId_);
        request.resumeCursor = textView(cursor);
        auto result = testing::framed<VeskRuntimeAdvanceResumeCursorResultV1>();
        EXPECT_EQ(vesk_runtime_handle_advance_resume_cursor_v1(handle_, &request, &result), 0u);
        return result.status;
    }

    FillableDisk disk_;  // made before SetUp opens the database, gone after TearDown closed it
};

TEST_F(StorageFailureEntry, AWriteTheFullDiskRefusedIsHandedOutOnceAsSqlitesText) {
    const Taken none = take(handle_);
    ASSERT_EQ(none.code, 0u);
    EXPECT_EQ(none.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_STORAGE_FAILURE_NONE));
    EXPECT_EQ(none.result.reasonLength, 0u);

    disk_.fill(host_.profileDirectory());
    EXPECT_EQ(advanceCovered("30"), static_cast<std::uint32_t>(VESK_RUNTIME_ADVANCE_FAILED));
    EXPECT_GT(disk_.refusedWrites(), 0);
    const Taken full = take(handle_);
    ASSERT_EQ(full.code, 0u);
    EXPECT_EQ(full.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_STORAGE_FAILURE_TAKEN));
    EXPECT_EQ(full.reason(), "database or disk is full");
    EXPECT_EQ(take(handle_).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_STORAGE_FAILURE_NONE))
        << "handed out once";

    disk_.empty();
    EXPECT_EQ(advanceCovered("30"), static_cast<std::uint32_t>(VESK_RUNTIME_ADVANCE_MOVED));
    EXPECT_EQ(take(handle_).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_STORAGE_FAILURE_NONE));

    // The common frame: a null handle and another version leave the result as it came.
    EXPECT_EQ(take(nullptr).code, static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_NULL_POINTER));
    const Taken otherVersion = take(handle_, 2);
    EXPECT_EQ(otherVersion.code, static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_VERSION_MISMATCH));
    EXPECT_EQ(otherVersion.result.status, 0x5A5A5A5Au);
}

// A handle with no runtime behind it answers the entry's initial status.
TEST(StorageFailureEntryFrame, AHandleWithoutARuntimeAnswersUnavailable) {
    VeskRuntimeHandle handle;
    const Taken taken = take(&handle);
    EXPECT_EQ(taken.code, 0u);
    EXPECT_EQ(taken.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_STORAGE_FAILURE_UNAVAILABLE));
    EXPECT_EQ(taken.result.reasonLength, 0u);
}

}  // namespace
}  // namespace vesk::runtime
