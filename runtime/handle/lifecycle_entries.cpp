// The C entries that open and stop runtime generations through the handle's lifecycle commands.
// Both run in the common entry frame; a handle without lifecycle commands answers 1 after the
// result was written. Stopping blocks, holding its call slot, until every lease on the generation
// has ended, so a close issued meanwhile waits for the stop; a stop also drops the handle's kept
// device identity.
#include <vesk/runtime.h>

#include "core/enum_number.h"
#include "handle/entry_frame.h"
#include "handle/generation_status.h"
#include "handle/runtime_handle.h"

namespace vesk::runtime {
namespace {

constexpr std::uint32_t kGenerationStructVersion = 1;

constexpr ResultFrame<VeskRuntimeOpenGenerationResultV1> kOpenResultFrame{
    kGenerationStructVersion, &VeskRuntimeOpenGenerationResultV1::status, numberOf(OpenGenerationStatus::failed)};
constexpr RequestFrame<VeskRuntimeStopGenerationRequestV1> kStopRequestFrame{kGenerationStructVersion};
constexpr ResultFrame<VeskRuntimeStopGenerationResultV1> kStopResultFrame{
    kGenerationStructVersion, &VeskRuntimeStopGenerationResultV1::status, numberOf(StopGenerationStatus::failed)};

}  // namespace
}  // namespace vesk::runtime

using namespace vesk::runtime;

extern "C" std::uint32_t vesk_runtime_handle_open_generation_v1(VeskRuntimeHandle* handle,
                                                                VeskRuntimeOpenGenerationResultV1* result) {
    return runHandleEntry(handle, result, kOpenResultFrame, [handle](VeskRuntimeOpenGenerationResultV1& out) {
        if (!handle->lifecycleCommands) {
            return EntryReturn::nullPointer;
        }
        const RuntimeOpenAnswer answer = handle->lifecycleCommands->openGeneration();
        OpenGenerationStatus status = openGenerationStatusOf(answer.code);
        if (answer.hasGeneration) {
            out.generation = answer.generation;
        }
        const bool carriesGeneration =
            status == OpenGenerationStatus::opened || status == OpenGenerationStatus::alreadyOpen;
        if (carriesGeneration && out.generation == 0) {
            status = OpenGenerationStatus::failed;
        }
        out.status = numberOf(status);
        return EntryReturn::ran;
    });
}

extern "C" std::uint32_t vesk_runtime_handle_stop_generation_v1(VeskRuntimeHandle* handle,
                                                                const VeskRuntimeStopGenerationRequestV1* request,
                                                                VeskRuntimeStopGenerationResultV1* result) {
    return runHandleEntry(handle, request, kStopRequestFrame, result, kStopResultFrame,
                          [handle, request](VeskRuntimeStopGenerationResultV1& out) {
                              if (!handle->lifecycleCommands) {
                                  return EntryReturn::nullPointer;
                              }
                              const RuntimeCommandAnswer answer =
                                  handle->lifecycleCommands->stopGeneration(request->generation);
                              // The next generation reads the identity afresh.
                              if (handle->adapters) handle->adapters->identity.drop();
                              out.status = numberOf(stopGenerationStatusOf(answer.code));
                              return EntryReturn::ran;
                          });
}
