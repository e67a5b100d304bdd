// One handle the runtime tests' host opens for a whole fuzz process, with a generation open on it,
// for the targets that call entries on a live handle. `bindProfile` binds the test user as well.
#pragma once

#include "runtime/support/runtime_test_host.h"

#include <cstdint>
#include <string>

struct OpenHandle {
    vesk::runtime::testing::RuntimeTestHost host;
    VeskRuntimeHandle* handle = nullptr;
    std::uint64_t generation = 0;

    explicit OpenHandle(bool bindProfile) {
        using namespace vesk::runtime::testing;
        host.open(&handle);
        VeskRuntimeOpenGenerationResultV1 opened{sizeof opened, 1, 0, 0, 0, 0, 0};
        vesk_runtime_handle_open_generation_v1(handle, &opened);
        generation = opened.generation;
        if (!bindProfile) return;
        const std::string user = kTestUserId;
        VeskRuntimeBindProfileRequestV2 bind{sizeof bind, 2, 0, 0, generation, textView(user), 3, 0};
        VeskRuntimeBindProfileResultV1 bound{sizeof bound, 1, 0, 0, 0, 0, 0};
        vesk_runtime_handle_bind_profile_v2(handle, &bind, &bound);
    }
};

// The process's one handle; `bindProfile` counts on the first call only.
inline OpenHandle& processHandle(bool bindProfile) {
    static OpenHandle instance(bindProfile);
    return instance;
}
