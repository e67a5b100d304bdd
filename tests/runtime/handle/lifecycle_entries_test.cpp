// Opening and stopping generations through the C entries, over a real lifecycle.
#include "handle/runtime_handle.h"
#include "lifecycle_runtime/runtime_lifecycle.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace vesk::runtime {
namespace {

// The 0x5A fill makes a field the entry forgets to write stand out as a nonzero value. The header
// is then set properly, since size, version and reserved fields are what the caller must supply.
VeskRuntimeOpenGenerationResultV1 openResult() {
    VeskRuntimeOpenGenerationResultV1 result;
    std::memset(&result, 0x5A, sizeof result);  // the body arrives as garbage and is overwritten
    result.size = sizeof result;
    result.version = 1;
    result.reserved0 = 0;
    result.reserved1 = 0;
    return result;
}

// Same preparation for the stop entry: garbage in the body, valid header on top.
VeskRuntimeStopGenerationResultV1 stopResult() {
    VeskRuntimeStopGenerationResultV1 result;
    std::memset(&result, 0x5A, sizeof result);
    result.size = sizeof result;
    result.version = 1;
    result.reserved0 = 0;
    result.reserved1 = 0;
    return result;
}

// Keeps both answers of one call apart: the code says whether the entry ran, the status says what
// became of the generation.
struct Stop {
    std::uint32_t code;
    std::uint32_t status;
};

// Stops one generation through the C entry. The reserved2 check runs on every call and would see
// 0x5A bytes if the entry left the body alone.
Stop stop(VeskRuntimeHandle& handle, RuntimeGeneration generation) {
    VeskRuntimeStopGenerationRequestV1 request{};
    request.size = sizeof request;
    request.version = 1;
    request.generation = generation;
    VeskRuntimeStopGenerationResultV1 result = stopResult();
    const std::uint32_t code = vesk_runtime_handle_stop_generation_v1(&handle, &request, &result);
    EXPECT_EQ(result.reserved2, 0u);
    return {code, result.status};
}

TEST(LifecycleEntries, GenerationsOpenAndStopThroughTheCEntries) {
    RuntimeLifecycle lifecycle;
    VeskRuntimeHandle handle;
    // The handle only receives a command port. The lifecycle stays a local object, which lets the
    // test ask it directly what is current.
    handle.lifecycleCommands = lifecycle.commandHandle();

    VeskRuntimeOpenGenerationResultV1 opened = openResult();
    ASSERT_EQ(vesk_runtime_handle_open_generation_v1(&handle, &opened), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(opened.status, VESK_RUNTIME_OPEN_GENERATION_OPENED);
    EXPECT_EQ(opened.generation, 1u);
    EXPECT_EQ(opened.reserved2, 0u);
    EXPECT_TRUE(lifecycle.isCurrent(1));

    // Opening while a generation is open starts nothing new: the answer names the existing
    // generation 1.
    VeskRuntimeOpenGenerationResultV1 again = openResult();
    ASSERT_EQ(vesk_runtime_handle_open_generation_v1(&handle, &again), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(again.status, VESK_RUNTIME_OPEN_GENERATION_ALREADY_OPEN);
    EXPECT_EQ(again.generation, 1u);

    // Generation 1 is open, so 0 and 2 both miss it, one below and one above. The lease taken next
    // shows that 1 is still usable.
    EXPECT_EQ(stop(handle, 0).status, VESK_RUNTIME_STOP_GENERATION_NOT_CURRENT);
    EXPECT_EQ(stop(handle, 2).status, VESK_RUNTIME_STOP_GENERATION_NOT_CURRENT);
    {
        // The lease lives only inside this block. It has to be gone before the stop below, which
        // would otherwise be refused again.
        RuntimeLeaseAnswer lease = lifecycle.beginOperation(1);
        ASSERT_TRUE(lease.granted());
        EXPECT_EQ(stop(handle, 1).status, VESK_RUNTIME_STOP_GENERATION_CALLER_HOLDS_LEASE)
            << "a stop never waits for its own thread's lease";
    }
    const Stop stopped = stop(handle, 1);
    EXPECT_EQ(stopped.code, VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(stopped.status, VESK_RUNTIME_STOP_GENERATION_STOPPED);
    EXPECT_FALSE(lifecycle.isCurrent(1));
    // Number 1 is still the latest generation but no longer open, so a repeated stop answers "not
    // open" and not "not current".
    EXPECT_EQ(stop(handle, 1).status, VESK_RUNTIME_STOP_GENERATION_NOT_OPEN);

    VeskRuntimeOpenGenerationResultV1 next = openResult();
    ASSERT_EQ(vesk_runtime_handle_open_generation_v1(&handle, &next), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(next.status, VESK_RUNTIME_OPEN_GENERATION_OPENED);
    // Numbers are not reused: after 1 was stopped the next open gives 2, so a caller still holding
    // 1 can be told apart.
    EXPECT_EQ(next.generation, 2u);
    // The same request answered "not open" before the new open; with 2 current, 1 is simply the
    // wrong number.
    EXPECT_EQ(stop(handle, 1).status, VESK_RUNTIME_STOP_GENERATION_NOT_CURRENT)
        << "one below current changes nothing";
    EXPECT_TRUE(lifecycle.isCurrent(2));
}

TEST(LifecycleEntries, ARetiredOrClosedLifecycleAnswersFailed) {
    VeskRuntimeHandle handle;
    {
        // Declared in an inner scope so that the lifecycle is destroyed while the handle still
        // holds its commands.
        RuntimeLifecycle lifecycle;
        handle.lifecycleCommands = lifecycle.commandHandle();
        ASSERT_EQ(lifecycle.openGeneration().generation, 1u);
        // Unlike a stop, after which the next open succeeded with a new number, retiring is final:
        // the open below runs but fails and reports generation 0.
        ASSERT_EQ(lifecycle.retireGeneration(1).code, RuntimeCommandCode::done);
        VeskRuntimeOpenGenerationResultV1 retired = openResult();
        ASSERT_EQ(vesk_runtime_handle_open_generation_v1(&handle, &retired), VESK_RUNTIME_RETURN_RAN);
        EXPECT_EQ(retired.status, VESK_RUNTIME_OPEN_GENERATION_FAILED);
        EXPECT_EQ(retired.generation, 0u);
    }
    // The command handle outlives its lifecycle and answers closed.
    VeskRuntimeOpenGenerationResultV1 closed = openResult();
    ASSERT_EQ(vesk_runtime_handle_open_generation_v1(&handle, &closed), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(closed.status, VESK_RUNTIME_OPEN_GENERATION_FAILED);
    // With the lifecycle gone there is no current generation to compare with, so the stop answers
    // "failed" and not "not current".
    EXPECT_EQ(stop(handle, 1).status, VESK_RUNTIME_STOP_GENERATION_FAILED);
}

TEST(LifecycleEntries, AHandleWithoutLifecycleCommandsAnswers1AfterWritingTheResult) {
    // The handle is left without a command port. The entry returns the null pointer code, yet the
    // garbage body is still replaced by a failed status, generation 0 and a zero reserved field.
    VeskRuntimeHandle handle;
    VeskRuntimeOpenGenerationResultV1 opened = openResult();
    EXPECT_EQ(vesk_runtime_handle_open_generation_v1(&handle, &opened), VESK_RUNTIME_RETURN_NULL_POINTER);
    EXPECT_EQ(opened.status, VESK_RUNTIME_OPEN_GENERATION_FAILED);
    EXPECT_EQ(opened.generation, 0u);
    EXPECT_EQ(opened.reserved2, 0u);

    const Stop stopped = stop(handle, 1);
    EXPECT_EQ(stopped.code, VESK_RUNTIME_RETURN_NULL_POINTER);
    EXPECT_EQ(stopped.status, VESK_RUNTIME_STOP_GENERATION_FAILED);
}

// A lifecycle answering "opened" without a generation number: a result never carries generation 0.
class NumberlessCommands final : public RuntimeLifecycleCommandPort {
public:
    // Claims success while giving number 0, a combination the entry has to catch because a caller
    // could not use such a generation.
    RuntimeOpenAnswer openGeneration() override { return RuntimeOpenAnswer{RuntimeOpenCode::opened, 0, true}; }
    // The test only opens, so the other two overrides just satisfy the interface with default
    // answers.
    RuntimeCommandAnswer stopGeneration(RuntimeGeneration) override { return {}; }
    RuntimeCommandAnswer retireGeneration(RuntimeGeneration) override { return {}; }
};

TEST(LifecycleEntries, AnOpenedStatusWithoutAGenerationBecomesFailed) {
    VeskRuntimeHandle handle;
    handle.lifecycleCommands = std::make_unique<NumberlessCommands>();
    VeskRuntimeOpenGenerationResultV1 opened = openResult();
    ASSERT_EQ(vesk_runtime_handle_open_generation_v1(&handle, &opened), VESK_RUNTIME_RETURN_RAN);
    // The return code says the entry ran; only the status is turned from opened into failed.
    EXPECT_EQ(opened.status, VESK_RUNTIME_OPEN_GENERATION_FAILED);
}

}  // namespace
}  // namespace vesk::runtime
