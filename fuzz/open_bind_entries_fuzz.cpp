// The open and bind entries over whatever a C caller may pass, beside one handle the test host
// keeps open for the whole process. The first byte picks the entry:
// 0. open with the host table's header words, its profile-name view (pointing into the input's
//    bytes, or null, with a length the input chooses) and the result's words chosen by the input;
// 1. bind on the open handle with the request's words, the user-id view, the client kind and the
//    generation (mostly the current one) chosen by the input.
// Properties: no crash, sanitizer report or hang; a structurally refused open hands out no handle;
// a handle an open does hand out is closed again; a bind that ran answers a known status and
// detail and writes nothing past the result's minimum.
#include "runtime/support/runtime_test_host.h"

#include "fuzz_check.h"
#include "fuzz_frame.h"
#include "fuzz_input.h"
#include "fuzz_open_handle.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

using namespace vesk::runtime::testing;

namespace {

using Runtime = OpenHandle;

Runtime& runtime() { return processHandle(false); }

void open(Runtime& rt, FuzzInput& in, const std::string& pool) {
    VeskRuntimeHostV2 table = rt.host.table();
    const Words words = wordsFrom(in, sizeof table);
    std::memcpy(&table, &words, sizeof words);
    if ((in.u8() & 1) == 0) table.version = 2;  // the table's own version, unless the input keeps 1
    if (in.u8() & 1) table.profileName = viewInto(in, pool);
    table.ownerLockWaitMilliseconds = 0;

    VeskRuntimeHandle* opened = nullptr;
    std::uint32_t code = 0;
    if (in.u8() & 1) {
        Framed<VeskRuntimeOpenResultV1> result(in, wordsFrom(in, sizeof(VeskRuntimeOpenResultV1)));
        code = vesk_runtime_handle_open_v2(&table, &opened, result.get());
    } else {
        Framed<VeskRuntimeOpenResultV2> result(in, wordsFrom(in, sizeof(VeskRuntimeOpenResultV2)));
        code = vesk_runtime_handle_open_v3(&table, &opened, result.get());
        if (code == VESK_RUNTIME_RETURN_RAN) FUZZ_CHECK(result.get()->reasonLength <= VESK_RUNTIME_OPEN_REASON_CAPACITY);
    }
    FUZZ_CHECK(code <= VESK_RUNTIME_RETURN_NO_EVENT_CALLBACK);
    if (code != VESK_RUNTIME_RETURN_RAN) FUZZ_CHECK(opened == nullptr);
    if (opened != nullptr) FUZZ_CHECK(vesk_runtime_handle_close(&opened) == 0 && opened == nullptr);
}

void bind(Runtime& rt, FuzzInput& in, const std::string& pool) {
    Framed<VeskRuntimeBindProfileRequestV2> request(in, wordsFrom(in, sizeof(VeskRuntimeBindProfileRequestV2)));
    VeskRuntimeBindProfileRequestV2* q = request.get();
    if ((in.u8() & 3) != 0) q->version = 2;
    if ((in.u8() & 3) != 0) q->generation = rt.generation;
    q->userId = viewInto(in, pool);
    if (in.u8() & 1) q->reserved2 = 0;

    const Words resultWords = wordsFrom(in, sizeof(VeskRuntimeBindProfileResultV1));
    Framed<VeskRuntimeBindProfileResultV1> result(in, resultWords);
    std::uint8_t before[sizeof result.bytes];
    std::memcpy(before, result.bytes, sizeof before);
    const std::uint32_t code = vesk_runtime_handle_bind_profile_v2(rt.handle, q, result.get());
    if (code != VESK_RUNTIME_RETURN_RAN) {
        FUZZ_CHECK(code <= VESK_RUNTIME_RETURN_HANDLE_CLOSING);
        return;
    }
    const VeskRuntimeBindProfileResultV1 r = result.value();
    FUZZ_CHECK(r.status >= VESK_RUNTIME_BIND_BOUND && r.status <= VESK_RUNTIME_BIND_FAILED);
    FUZZ_CHECK(r.detail >= VESK_RUNTIME_BIND_IDENTITY_CREATED && r.detail <= VESK_RUNTIME_BIND_SAVE_FAILED);
    FUZZ_CHECK(std::memcmp(result.bytes + sizeof r, before + sizeof r, kTail) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Runtime& rt = runtime();
    FUZZ_SET_UP(rt.handle != nullptr, "an open handle");
    FuzzInput in(data, size);
    const bool opening = (in.u8() & 1) == 0;
    const std::string pool = in.bytes(2048);
    if (opening) {
        open(rt, in, pool);
    } else {
        bind(rt, in, pool);
    }
    return 0;
}
