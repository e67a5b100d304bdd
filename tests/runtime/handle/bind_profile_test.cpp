// Binding a profile through the C entries: the device identity is made once, for the account's user.
#include "device/device_identity_record.h"
#include "runtime/support/runtime_test_host.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace vesk::runtime {
namespace {

using testing::RuntimeTestHost;
using testing::kTestUserId;
using testing::textView;

// Drives the bind entry of the C interface against a host whose secret store the tests can inspect
// and hold up. OpenProfile supplies an opened handle and its current generation, and bind() turns
// one call into a return code and a result struct. The table test reads the stored identity item
// back to see whether a call wrote it. The threading test parks a bind inside the store's write
// and closes the handle meanwhile.
constexpr char kIdentityItem[] = "vesk.device.identity.v1";

// An opened handle with its first generation.
struct OpenProfile {
    RuntimeTestHost host;
    VeskRuntimeHandle* handle = nullptr;
    std::uint64_t generation = 0;

    OpenProfile() {
        // A failed expectation here is recorded but does not stop the test, so later failures may
        // only follow from a failed open.
        EXPECT_EQ(host.open(&handle).result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED));
        VeskRuntimeOpenGenerationResultV1 opened{sizeof opened, 1, 0, 0, 0, 0, 0};
        EXPECT_EQ(vesk_runtime_handle_open_generation_v1(handle, &opened), 0u);
        generation = opened.generation;
    }
    // This body runs before host is destroyed, so the handle is closed while its host still
    // exists. After the threading test the handle is already null here.
    ~OpenProfile() { vesk_runtime_handle_close(&handle); }
};

struct Bound {
    std::uint32_t code = 0;
    VeskRuntimeBindProfileResultV1 result{};
};

Bound bind(VeskRuntimeHandle* handle, std::uint64_t generation, const std::string& userId, std::uint32_t kind,
           std::uint32_t reserved2 = 0) {
    const VeskRuntimeBindProfileRequestV2 request{sizeof request, 2, 0, 0, generation, textView(userId), kind, reserved2};
    Bound bound;
    // The last field starts nonzero, so a zero found there afterwards must have been written by
    // the entry.
    bound.result = VeskRuntimeBindProfileResultV1{sizeof bound.result, 1, 0, 0, 0, 0, 7};
    bound.code = vesk_runtime_handle_bind_profile_v2(handle, &request, &bound.result);
    return bound;
}

TEST(RuntimeHandleBind, Table) {
    struct Case {
        const char* name;
        std::uint64_t generationOffset;  // added to the current generation
        std::string userId;
        std::uint32_t kind;
        std::uint32_t status;
        std::uint32_t detail;
        bool stored;
    };
    const Case cases[] = {
        {"windows", 0, kTestUserId, VESK_RUNTIME_CLIENT_WINDOWS, 1, 1, true},
        {"a stale generation", 1, kTestUserId, VESK_RUNTIME_CLIENT_WINDOWS, 2, 4, false},
        {"an empty user id", 0, "", VESK_RUNTIME_CLIENT_WINDOWS, 3, 3, false},
        {"257 bytes of user id", 0, std::string(257, 'u'), VESK_RUNTIME_CLIENT_WINDOWS, 3, 3, false},
        // Kind 7 maps to unknown, which the device identity record cannot hold: nothing is stored.
        {"client kind 7", 0, kTestUserId, 7, 3, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh profile for each row keeps an identity stored by an earlier row from deciding
        // this one.
        OpenProfile profile;
        const Bound bound = bind(profile.handle, profile.generation + c.generationOffset, c.userId, c.kind);
        EXPECT_EQ(bound.code, 0u);
        EXPECT_EQ(bound.result.status, c.status);
        EXPECT_EQ(bound.result.detail, c.detail);
        EXPECT_EQ(bound.result.reserved2, 0u);
        const auto stored = profile.host.secrets.item(kIdentityItem);
        ASSERT_EQ(stored.has_value(), c.stored);
        if (!stored) continue;
        const std::optional<DeviceIdentity> identity = decodeDeviceIdentity(*stored);
        ASSERT_TRUE(identity);
        EXPECT_EQ(identity->userId, kTestUserId);
        EXPECT_EQ(identity->kind, ClientKind::kWindows);
        EXPECT_EQ(identity->generation, profile.generation);
        EXPECT_EQ(identity->deviceId.size(), 36u);

        // A second bind with another user and kind still succeeds, but detail 2 instead of 1 and
        // the unchanged stored bytes show that the first identity was kept.
        const Bound again = bind(profile.handle, profile.generation, "another-user", VESK_RUNTIME_CLIENT_IOS);
        EXPECT_EQ(again.result.status, 1u);
        EXPECT_EQ(again.result.detail, 2u) << "the identity stays as it was made";
        EXPECT_EQ(profile.host.secrets.item(kIdentityItem), stored);
    }
    OpenProfile profile;
    // These two are refused through the return code, whereas the refused rows above return 0 and
    // carry the refusal in the result's status.
    EXPECT_EQ(bind(profile.handle, profile.generation, kTestUserId, 3, 1).code, 4u);
    EXPECT_EQ(bind(nullptr, profile.generation, kTestUserId, 3).code, 1u);
}

TEST(RuntimeHandleBind, CloseFromAnotherThreadWaitsForARunningBind) {
    OpenProfile profile;
    std::mutex mutex;
    std::condition_variable changed;
    bool bindInside = false;
    bool release = false;
    // Runs within the bind call, holding it in the middle of its store write. The wait gives up
    // the mutex, so the other threads can still read and set the flags.
    profile.host.secrets.beforeWrite = [&](const std::string&, std::uint32_t) {
        std::unique_lock lock(mutex);
        bindInside = true;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    };
    Bound bound;
    std::thread binder([&] { bound = bind(profile.handle, profile.generation, kTestUserId, VESK_RUNTIME_CLIENT_WINDOWS); });
    {
        // The closer must not start until the bind is inside the write; otherwise close could win
        // the race and there would be no running bind to wait for.
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return bindInside; });
    }
    std::atomic<bool> closed{false};
    // The binder's own store after bind() returns may come after close returns, so the closer
    // checks only that the held bind was let go first; that the bind then completed (status 1) on a
    // handle being closed shows close waited for it.
    bool releasedWhenClosed = false;
    std::thread closer([&] {
        vesk_runtime_handle_close(&profile.handle);
        const std::lock_guard lock(mutex);
        releasedWhenClosed = release;
        closed = true;
    });
    // Gives a close that does not wait time to return. A slow closer thread can only hide such a
    // fault, not fail a correct run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(closed.load());
    {
        const std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // Both joins come before the checks because bound and releasedWhenClosed are plain variables
    // written by those threads.
    binder.join();
    closer.join();
    EXPECT_TRUE(releasedWhenClosed);
    EXPECT_EQ(bound.result.status, 1u);
    EXPECT_EQ(profile.handle, nullptr);
}

}  // namespace
}  // namespace vesk::runtime
