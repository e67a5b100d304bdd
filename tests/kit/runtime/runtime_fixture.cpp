/*
 * Opens the runtime facade on a temporary profile for the tests. The constructor prepares the
 * layout, which each open then uses, and openWithGeneration adds the generation step.
 */
#include "kit/runtime/runtime_fixture.h"

#include <gtest/gtest.h>

namespace vesk::kit::testing {

RuntimeProfileFolder::RuntimeProfileFolder()
    : layout_(windows_platform::LogoutLayout::open(folder_.path("runtime"))) {
    EXPECT_TRUE(layout_) << "logout layout";
}

OpenRuntimeResult RuntimeProfileFolder::open(std::uint32_t ownerLockWaitMs, const RuntimeEntries& entries) const {
    return openRuntime(layout_.get(), secretsRoot(), profile(), ownerLockWaitMs, entries);
}

std::unique_ptr<Runtime> RuntimeProfileFolder::openWithGeneration(RuntimeGeneration& generation) const {
    OpenRuntimeResult opened = open();
    EXPECT_TRUE(opened.runtime) << "open failed with kind "
                                << (opened.failure ? numberOf(opened.failure->kind) : 0u) << " code "
                                << (opened.failure ? opened.failure->code : 0);
    // EXPECT only records the failure and continues, so this return keeps the null runtime from
    // being used.
    if (!opened.runtime) return nullptr;
    std::uint64_t value = 0;
    const std::optional<RuntimeFailure> failure = opened.runtime->openGeneration(value);
    EXPECT_FALSE(failure) << "open generation";
    if (failure) return nullptr;
    generation = RuntimeGeneration{value};
    // The runtime is a member of a local, which a plain return would try to copy.
    return std::move(opened.runtime);
}

}  // namespace vesk::kit::testing
