// The reading of the runtime's answer to a live message mutation (classifyMutationAdoption) over
// every 32-bit status, the way the frame handling reads it after adoptMessageMutation.
// Properties: applied, pending, duplicate and superseded adopt the record; stale is stale; an
// invalid record is a violation; a failed decryption or an internal failure leaves the runtime
// unavailable; every other number, known or not, is a refusal; nothing throws.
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
        const MutationAdoption adoption = classifyMutationAdoption(status);
        const bool applied = status == VESK_RUNTIME_APPLY_MUTATION_APPLIED ||
                             status == VESK_RUNTIME_APPLY_MUTATION_PENDING ||
                             status == VESK_RUNTIME_APPLY_MUTATION_DUPLICATE ||
                             status == VESK_RUNTIME_APPLY_MUTATION_SUPERSEDED;
        const bool unavailable =
            status == VESK_RUNTIME_APPLY_MUTATION_DECRYPT_FAILED || status == VESK_RUNTIME_APPLY_MUTATION_FAILED;
        FUZZ_CHECK((adoption == MutationAdoption::Applied) == applied);
        FUZZ_CHECK((adoption == MutationAdoption::Stale) == (status == VESK_RUNTIME_APPLY_MUTATION_STALE));
        FUZZ_CHECK((adoption == MutationAdoption::Violation) == (status == VESK_RUNTIME_APPLY_MUTATION_INVALID));
        FUZZ_CHECK((adoption == MutationAdoption::Unavailable) == unavailable);
        const bool refused = !applied && !unavailable && status != VESK_RUNTIME_APPLY_MUTATION_STALE &&
                             status != VESK_RUNTIME_APPLY_MUTATION_INVALID;
        FUZZ_CHECK((adoption == MutationAdoption::Refused) == refused);
    } while (!input.empty());
    return 0;
}
