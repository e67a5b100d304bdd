// The C entry that hands out the runtime database's latest storage failure not taken yet, as
// SQLite's own fixed text, for the host's log and the state it shows.
//
// Contract: the text is only ever sqlite3_errstr of the kept code: no statement, value or path
// reaches the result. Taking a failure forgets it, so each failure is handed out at most once.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/attachment_requests.h"
#include "handle/entry_frame.h"
#include "handle/runtime_handle.h"
#include "schema/sqlite_statement.h"

#include <cstdint>

namespace vesk::runtime {
namespace {

enum class StorageFailureStatus : std::uint32_t {
    taken = VESK_RUNTIME_STORAGE_FAILURE_TAKEN,
    none = VESK_RUNTIME_STORAGE_FAILURE_NONE,
    unavailable = VESK_RUNTIME_STORAGE_FAILURE_UNAVAILABLE,
};

constexpr std::uint32_t kStorageFailureStructVersion = 1;

constexpr ResultFrame<VeskRuntimeStorageFailureResultV1> kStorageFailureResultFrame{
    kStorageFailureStructVersion, &VeskRuntimeStorageFailureResultV1::status,
    numberOf(StorageFailureStatus::unavailable)};

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_take_storage_failure_v1(VeskRuntimeHandle* handle,
                                                                     VeskRuntimeStorageFailureResultV1* result) {
    return runHandleEntry(handle, result, kStorageFailureResultFrame, [handle](VeskRuntimeStorageFailureResultV1& out) {
        if (!handle->composition) {
            return EntryReturn::ran;
        }
        const int code = handle->composition->takeStorageFailure();
        if (code == SQLITE_OK) {
            out.status = numberOf(StorageFailureStatus::none);
            return EntryReturn::ran;
        }
        copyTextField(sqlite::storageFailureText(code), out.reason, sizeof out.reason, out.reasonLength);
        out.status = numberOf(StorageFailureStatus::taken);
        return EntryReturn::ran;
    });
}
