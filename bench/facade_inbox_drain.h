// The runtime's own share of an inbox drain, the baseline of the benchmarks that time the client's:
// envelopes adopted a page at a time through the facade (one versioned C entry per call), each page
// processed and every settled copy confirmed, with no transport and no answers to a service. The
// runtime admits at most 1,000 unsettled copies, so pages are processed before the next is adopted.
//
// Session thread of the runtime's owner only; the runtime and its generation outlive the call.
#pragma once

#include "kit/numbers.h"
#include "kit/runtime/account_status.h"
#include "kit/runtime/runtime.h"

#include <QList>

#include <cstdint>
#include <limits>

namespace vesk::bench {

// How many copies were confirmed; fewer than envelopes.size() at the first answer that was not Done.
inline int drainThroughFacade(kit::Runtime& runtime, kit::RuntimeGeneration generation,
                              const QList<kit::AccountEnvelope>& envelopes, int page) {
    const auto done = [](std::uint32_t status) { return status == kit::numberOf(kit::AccountStatus::Done); };
    int confirmed = 0;
    std::int64_t cursor = 0;
    for (qsizetype start = 0; start < envelopes.size(); start += page) {
        for (const kit::AccountEnvelope& envelope : envelopes.mid(start, page)) {
            const kit::RuntimeResult<kit::AccountAdoptOutcome> adopted =
                runtime.adoptAccountEnvelope(envelope, false, generation);
            if (!adopted.value || !done(adopted.value->status)) return confirmed;
        }
        for (bool drained = false; !drained;) {
            const kit::RuntimeResult<kit::AccountCopiesPass> pass = runtime.processDeferredAccountCopies(
                cursor, page, std::numeric_limits<std::int64_t>::max(), generation);
            if (!pass.value || !done(pass.value->status)) return confirmed;
            for (const kit::AccountInboxEntry& entry : pass.value->toAcknowledge) {
                const kit::RuntimeResult<kit::AccountInboxAnswer> answer = runtime.confirmAccountAck(entry, generation);
                if (!answer.value || !done(answer.value->status)) return confirmed;
                ++confirmed;
            }
            cursor = pass.value->cursor;
            drained = pass.value->drained;
        }
    }
    return confirmed;
}

}  // namespace vesk::bench
