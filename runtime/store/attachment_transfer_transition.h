// The frame in which one pure transition of the transfer model is applied to a stored transfer:
// one "BEGIN IMMEDIATE;" transaction that reads the transfer, runs the transition on a copy and
// writes the copy back only when the transition answered Applied. Every other answer rolls back,
// so a refused or repeated transition writes nothing and fires no trigger.
#pragma once

#include "ports/attachment_transfer_store_result.h"
#include "store/store_state.h"

#include <functional>

namespace vesk::runtime {

// Changes only the transfer it is given. It checks the target itself (the frame never compares
// the target with the stored transfer), so a mismatch comes back as its own status.
using AttachmentTransferTransition = std::function<AttachmentTransferTransitionStatus(AttachmentTransfer&)>;

// Invalid target (empty id, generation 0): InvalidCommand, "invalid_attachment_transfer_target",
// nothing locked. Under the store lock: an explicit transaction open or a failed begin:
// StorageFailed, "attachment_transfer_transaction_begin_failed"; no transfer: NotFound,
// "attachment_transfer_not_found"; a corrupt one: StorageFailed,
// "corrupt_attachment_transfer_record". A transition answer other than Applied: that status with
// the stored transfer and no reason. Applied: the changed transfer, or StorageFailed,
// "attachment_transfer_commit_failed" and no transfer when the write or the commit fails.
AttachmentTransferStoreResult commitAttachmentTransferTransition(StoreState& state,
                                                                 const AttachmentTransferTarget& target,
                                                                 const AttachmentTransferTransition& transition);

}  // namespace vesk::runtime
