// A self-contained write whose work decides an answer: the answer says whether the transaction
// commits, and a write that could not run to its end (refused while an explicit transaction is
// open, the begin failed, or the commit failed) answers `failed` whatever the work decided.
#pragma once

#include "store/store_transaction_forms.h"

#include <utility>

namespace vesk::runtime {

// Runs `decide(connection) -> Status` inside runSelfContainedWrite; commits when
// `commits(status)`, otherwise rolls back, and answers the decided status either way.
template <typename Status, typename Decide, typename Commits>
Status runDecidedWrite(StoreState& state, Status failed, Decide&& decide, Commits&& commits) {
    Status status = failed;
    const SelfContainedWrite end = runSelfContainedWrite(state, [&](sqlite3* connection) {
        status = std::forward<Decide>(decide)(connection);
        return std::forward<Commits>(commits)(status);
    });
    return end == SelfContainedWrite::committed || end == SelfContainedWrite::rolledBack ? status : failed;
}

// The same, committing exactly when the answer is `success`.
template <typename Status, typename Decide>
Status runDecidedWrite(StoreState& state, Status success, Status failed, Decide&& decide) {
    return runDecidedWrite(state, failed, std::forward<Decide>(decide),
                           [success](Status status) { return status == success; });
}

}  // namespace vesk::runtime
