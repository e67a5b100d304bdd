// The frame every entry runs in, driven through the stop-generation entry: the order of the struct
// checks, what a refused call leaves untouched, and the call slots under a concurrent close.
#include "handle/call_slot.h"
#include "handle/runtime_handle.h"
#include "lifecycle_runtime/runtime_lifecycle.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <future>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vesk::runtime {
namespace {

// A non-zero pattern makes a stray write of zeros visible, which a zero-filled buffer would hide.
constexpr std::uint8_t kCallerByte = 0xA5;

// Value initialisation leaves the reserved fields at zero, so this request passes the struct
// checks. Tests then spoil single fields of it to reach one particular refusal.
VeskRuntimeStopGenerationRequestV1 stopRequest(RuntimeGeneration generation) {
    VeskRuntimeStopGenerationRequestV1 request{};
    request.size = sizeof request;
    request.version = 1;
    request.generation = generation;
    return request;
}

// A result inside a larger caller buffer whose every byte starts as kCallerByte.
struct ResultBuffer {
    // These bytes lie past the struct the entry knows, in the place where a caller with a larger
    // struct would have more fields.
    static constexpr std::size_t kTail = 8;
    // A byte array alone has no alignment guarantee beyond one byte; alignas(8) lets pointer()
    // hand it out as a result struct.
    alignas(8) std::array<std::uint8_t, sizeof(VeskRuntimeStopGenerationResultV1) + kTail> bytes{};

    ResultBuffer() {
        bytes.fill(kCallerByte);
        // Only the four header fields are made valid. status and reserved2 keep the fill pattern,
        // so a test can tell a value the entry wrote from one it never touched.
        VeskRuntimeStopGenerationResultV1 header = view();
        header.size = sizeof(VeskRuntimeStopGenerationResultV1);
        header.version = 1;
        header.reserved0 = 0;
        header.reserved1 = 0;
        store(header);
    }
    // This returns a copy taken with memcpy. Changing the copy does nothing to the buffer until
    // store() puts it back.
    VeskRuntimeStopGenerationResultV1 view() const {
        VeskRuntimeStopGenerationResultV1 out;
        std::memcpy(&out, bytes.data(), sizeof out);
        return out;
    }
    void store(const VeskRuntimeStopGenerationResultV1& value) { std::memcpy(bytes.data(), &value, sizeof value); }
    VeskRuntimeStopGenerationResultV1* pointer() { return reinterpret_cast<VeskRuntimeStopGenerationResultV1*>(bytes.data()); }
    bool tailUntouched() const {
        for (std::size_t i = sizeof(VeskRuntimeStopGenerationResultV1); i < bytes.size(); ++i) {
            if (bytes[i] != kCallerByte) return false;
        }
        return true;
    }
};

// Entries on other threads change the count, so it is read under the mutex that guards it.
std::uint64_t activeCalls(VeskRuntimeHandle& handle) {
    const std::lock_guard lock(handle.callMutex);
    return handle.activeCalls;
}

// A handle over a real lifecycle with generation 1 open.
struct OpenHandle {
    // Members are destroyed in reverse order, so the lifecycle outlives the handle that holds its
    // command handle. Keep this declaration first.
    RuntimeLifecycle lifecycle;
    VeskRuntimeHandle handle;
    OpenHandle() {
        handle.lifecycleCommands = lifecycle.commandHandle();
        // The tests pass the literal generation 1, so they depend on this first open answering 1.
        // A constructor cannot use ASSERT, hence EXPECT.
        EXPECT_EQ(lifecycle.openGeneration().generation, 1u);
    }
};

TEST(EntryFrame, ChecksRunInTheFixedOrderAndRefusalsLeaveTheResultUntouched) {
    OpenHandle open;
    VeskRuntimeHandle closing;
    // No call is active, so the drain returns at once and leaves the handle closing for good. It
    // has no lifecycle commands, so calls on it must be refused before they need any.
    drainCallSlots(closing);

    // The defaults describe a healthy call and a row names only its faults. The lambdas capture
    // nothing, which is what lets them convert to these plain function pointers.
    struct Case {
        const char* name;
        bool nullHandle = false;
        bool closingHandle = false;
        bool nullRequest = false;
        void (*changeRequest)(VeskRuntimeStopGenerationRequestV1&) = nullptr;
        void (*changeResult)(VeskRuntimeStopGenerationResultV1&) = nullptr;
        std::uint32_t expected = VESK_RUNTIME_RETURN_RAN;
    };
    // Rows with two faults fix the order, since the expected code tells which check came first.
    // With reserved0 set to 1 in the request and size 0 in the result, the answer is
    // RESERVED_NOT_ZERO and not STRUCT_TOO_SMALL, so the request is checked first. Rows with one
    // fault tie a check to its code.
    const std::vector<Case> cases = {
        {"null handle before a null request", true, false, true, nullptr, nullptr, VESK_RUNTIME_RETURN_NULL_POINTER},
        {"closing handle before a malformed request", false, true, false,
         [](VeskRuntimeStopGenerationRequestV1& r) { r.size = 1; r.version = 9; }, nullptr,
         VESK_RUNTIME_RETURN_HANDLE_CLOSING},
        {"closing handle before a null request", false, true, true, nullptr, nullptr,
         VESK_RUNTIME_RETURN_HANDLE_CLOSING},
        {"null request", false, false, true, nullptr, nullptr, VESK_RUNTIME_RETURN_NULL_POINTER},
        {"request one byte below its minimum", false, false, false,
         [](VeskRuntimeStopGenerationRequestV1& r) { r.size = sizeof r - 1; }, nullptr,
         VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL},
        {"request version one higher", false, false, false, [](VeskRuntimeStopGenerationRequestV1& r) { r.version = 2; },
         nullptr, VESK_RUNTIME_RETURN_VERSION_MISMATCH},
        {"request reserved1 set", false, false, false, [](VeskRuntimeStopGenerationRequestV1& r) { r.reserved1 = 1; },
         nullptr, VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO},
        {"request checked before the result", false, false, false,
         [](VeskRuntimeStopGenerationRequestV1& r) { r.reserved0 = 1; },
         [](VeskRuntimeStopGenerationResultV1& r) { r.size = 0; }, VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO},
        {"result one byte below its minimum", false, false, false, nullptr,
         [](VeskRuntimeStopGenerationResultV1& r) { r.size = sizeof r - 1; }, VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL},
        {"result version one higher", false, false, false, nullptr,
         [](VeskRuntimeStopGenerationResultV1& r) { r.version = 2; }, VESK_RUNTIME_RETURN_VERSION_MISMATCH},
        {"result reserved1 set", false, false, false, nullptr,
         [](VeskRuntimeStopGenerationResultV1& r) { r.reserved1 = 1; }, VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VeskRuntimeStopGenerationRequestV1 request = stopRequest(1);
        if (c.changeRequest) c.changeRequest(request);
        ResultBuffer result;
        if (c.changeResult) {
            VeskRuntimeStopGenerationResultV1 header = result.view();
            c.changeResult(header);
            result.store(header);
        }
        // The copy is taken after the row's change and includes the tail, so even a repaired
        // header or a written status would count as a difference.
        const auto before = result.bytes;
        VeskRuntimeHandle* handle = c.nullHandle ? nullptr : (c.closingHandle ? &closing : &open.handle);
        EXPECT_EQ(vesk_runtime_handle_stop_generation_v1(handle, c.nullRequest ? nullptr : &request, result.pointer()),
                  c.expected);
        EXPECT_EQ(result.bytes, before) << "a refused call writes nothing";
    }
    // A slot kept by a refused call would make a later drainCallSlots wait for a call that has
    // already returned.
    EXPECT_EQ(activeCalls(open.handle), 0u);
    // The requests name generation 1, so a call that slipped through would have stopped it.
    EXPECT_TRUE(open.lifecycle.isCurrent(1)) << "no refused call reached the lifecycle";
}

TEST(EntryFrame, ALargerResultKeepsItsSizeAndItsTail) {
    OpenHandle open;
    VeskRuntimeStopGenerationRequestV1 request = stopRequest(1);
    // The extra 16 bytes exist only in the size field, with no storage behind them, so the entry
    // must not read past the struct it knows.
    request.size = sizeof request + 16;  // a larger request is accepted too
    ResultBuffer result;
    VeskRuntimeStopGenerationResultV1 header = result.view();
    // The declared size now covers the 8 tail bytes, so they belong to the result as the caller
    // sees it, and the entry must still leave them alone.
    header.size = static_cast<std::uint32_t>(result.bytes.size());
    result.store(header);

    ASSERT_EQ(vesk_runtime_handle_stop_generation_v1(&open.handle, &request, result.pointer()), VESK_RUNTIME_RETURN_RAN);
    const VeskRuntimeStopGenerationResultV1 written = result.view();
    // The caller's own size comes back, 8 more than the struct the entry knows.
    EXPECT_EQ(written.size, result.bytes.size());
    EXPECT_EQ(written.version, 1u);
    EXPECT_EQ(written.reserved0, 0u);
    EXPECT_EQ(written.reserved1, 0u);
    EXPECT_EQ(written.status, VESK_RUNTIME_STOP_GENERATION_STOPPED);
    // This field began as the fill pattern, so a zero proves that the entry wrote it.
    EXPECT_EQ(written.reserved2, 0u);
    EXPECT_TRUE(result.tailUntouched());
}

// Lifecycle commands whose stop blocks until released, or throws.
class ScriptedCommands final : public RuntimeLifecycleCommandPort {
public:
    // One count for each of the two calls that block. A test must not let a third call get this
    // far, because a latch may not be counted below zero.
    std::latch entered{2};
    std::promise<void> release;
    // A shared future lets both blocked calls wait on the one promise. It is initialised from
    // release, so it must stay declared after it.
    std::shared_future<void> released = release.get_future().share();
    bool throws = false;

    RuntimeOpenAnswer openGeneration() override { return {}; }
    RuntimeCommandAnswer stopGeneration(RuntimeGeneration) override {
        // The throw comes before the latch and the wait, so a throwing script needs no other
        // thread to release it.
        if (throws) throw std::runtime_error("storage failed");
        entered.count_down();
        released.wait();
        return RuntimeCommandAnswer{RuntimeCommandCode::done};
    }
    RuntimeCommandAnswer retireGeneration(RuntimeGeneration) override { return {}; }
};

TEST(EntryFrame, CloseWaitsForRunningCallsAndRefusesNewOnes) {
    VeskRuntimeHandle handle;
    auto commands = std::make_unique<ScriptedCommands>();
    // The reference is taken before ownership moves into the handle and stays valid while the
    // handle keeps the commands.
    ScriptedCommands& script = *commands;
    handle.lifecycleCommands = std::move(commands);

    // Each call has its own request and result, so the threads share only the handle. The status
    // means something only when the code is RAN; after a refusal it is still the fill pattern.
    auto stopOnce = [&handle] {
        const VeskRuntimeStopGenerationRequestV1 request = stopRequest(1);
        ResultBuffer result;
        const std::uint32_t code = vesk_runtime_handle_stop_generation_v1(&handle, &request, result.pointer());
        return std::make_pair(code, result.view().status);
    };
    auto first = std::async(std::launch::async, stopOnce);
    auto second = std::async(std::launch::async, stopOnce);
    // Both calls are now inside stopGeneration and hold their slots. Without this wait the count
    // below could still be 0 or 1.
    script.entered.wait();
    EXPECT_EQ(activeCalls(handle), 2u);

    auto close = std::async(std::launch::async, [&handle] { drainCallSlots(handle); });
    // The third call must not start before the drain has set closing. It would otherwise be let in
    // and block this thread, which is the one that has to release the script. The lock is dropped
    // at the end of each round so that the closing thread can take the mutex.
    while (true) {
        const std::lock_guard lock(handle.callMutex);
        if (handle.closing) break;
    }
    const auto third = stopOnce();
    EXPECT_EQ(third.first, VESK_RUNTIME_RETURN_HANDLE_CLOSING);
    // A zero timeout only polls. The drain cannot have finished, since neither running call can
    // return before the release below.
    EXPECT_EQ(close.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "two calls still hold their slots";

    // One set_value frees both calls. The checks before it use EXPECT because an ASSERT would
    // leave the test early, and the destructors of the async futures would then wait for calls
    // that nobody releases.
    script.release.set_value();
    for (auto* call : {&first, &second}) {
        const auto [code, status] = call->get();
        EXPECT_EQ(code, VESK_RUNTIME_RETURN_RAN);
        EXPECT_EQ(status, VESK_RUNTIME_STOP_GENERATION_STOPPED);
    }
    close.get();
    EXPECT_EQ(activeCalls(handle), 0u);
}

TEST(EntryFrame, AnExceptionInsideAnEntryBecomesItsFailureStatus) {
    VeskRuntimeHandle handle;
    auto commands = std::make_unique<ScriptedCommands>();
    commands->throws = true;
    handle.lifecycleCommands = std::move(commands);

    const VeskRuntimeStopGenerationRequestV1 request = stopRequest(1);
    ResultBuffer result;
    // The frame still reports RAN, because the call passed its checks and started; the exception
    // shows only in the status.
    EXPECT_EQ(vesk_runtime_handle_stop_generation_v1(&handle, &request, result.pointer()), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(result.view().status, VESK_RUNTIME_STOP_GENERATION_FAILED);
    EXPECT_EQ(activeCalls(handle), 0u);
    drainCallSlots(handle);  // returns at once: no slot was left behind
}

}  // namespace
}  // namespace vesk::runtime
