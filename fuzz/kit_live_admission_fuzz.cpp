// The reading of the runtime's answer to a live event's admission (classifyLiveAdmission) over
// every 32-bit status, the way the frame handling reads it after admitLiveEvent or
// admitSendDecision.
// Properties: exactly the stored statuses (1, 2, 10, 11) journal the event, and only they may
// carry an unadopted decision; 4 is behind, 5 invalid, 8 stale, and every other number, known or
// not, is a refusal; nothing throws.
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "kit/websocket/live_event_rows.h"

#include <vesk/runtime.h>

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    do {
        const std::uint32_t status = input.u32();
        const LiveAdmission admission = classifyLiveAdmission(status);
        const bool stored = status == VESK_RUNTIME_ADMIT_STORED || status == VESK_RUNTIME_ADMIT_ALREADY_STORED ||
                            status == VESK_RUNTIME_ADMIT_STORED_NEWER_DECISION_KEPT ||
                            status == VESK_RUNTIME_ADMIT_STORED_CONFLICTING_DECISION_KEPT;
        FUZZ_CHECK((admission == LiveAdmission::Journaled) == stored);
        FUZZ_CHECK(!isUnadoptedDecision(status) || stored);
        FUZZ_CHECK((admission == LiveAdmission::Behind) == (status == VESK_RUNTIME_ADMIT_CURSOR_NOT_AFTER));
        FUZZ_CHECK((admission == LiveAdmission::Invalid) == (status == VESK_RUNTIME_ADMIT_INVALID));
        FUZZ_CHECK((admission == LiveAdmission::Stale) == (status == VESK_RUNTIME_ADMIT_STALE));
        const bool refused = !stored && status != VESK_RUNTIME_ADMIT_CURSOR_NOT_AFTER &&
                             status != VESK_RUNTIME_ADMIT_INVALID && status != VESK_RUNTIME_ADMIT_STALE;
        FUZZ_CHECK((admission == LiveAdmission::Refused) == refused);
    } while (!input.empty());
    return 0;
}
