// The store as the outbox send pipeline sees it: an explicit transaction in which the advanced
// crypto session and the prepared outbox row are written together.
//
// The explicit transaction, shared by every port that carries it (the same body behind each):
// - beginTransaction(label): label is the key of the crypto session the transaction is to save;
//   an empty label is refused. Opens the transaction for the calling thread, which alone may use
//   the store until it ends; other threads wait. False when one is already open (also a second
//   begin on the owner thread) or the database refuses to begin.
// - commitTransaction(): true only on the owner thread, after the session named by the label was
//   saved and exactly one state step was recorded, and when the database commits. Any false
//   leaves the transaction open: the owner must then roll back.
// - rollbackTransaction(): on the owner thread, undoes and ends the transaction; elsewhere, or
//   with none open, does nothing.
// - storageIdentity(): the address of the whole store, the same through every port view, so two
//   views belong to one store exactly when they answer the same value.
//
// The prepare step (savePreparedOutbox, or savePreparedOutboxEstablished, which also records the
// entry's session as established) is the transaction's one state step: it works only on the
// owner thread before any step, for an entry in state 3 whose session key is the transaction's
// label, and stores the ciphertext of the queued row with the history contexts it carries. False
// writes nothing and leaves the owner to roll back. failOutboxEntry is a self-contained write,
// refused inside an explicit transaction.
#pragma once

#include "ports/outbox_entry.h"

#include <string_view>

namespace vesk::runtime {

class OutboxPreparedStorePort {
public:
    virtual ~OutboxPreparedStorePort() = default;

    virtual const void* storageIdentity() const = 0;
    virtual bool beginTransaction(std::string_view label) = 0;
    virtual bool savePreparedOutbox(const PreparedOutboxEntry& entry) = 0;
    virtual bool savePreparedOutboxEstablished(const PreparedOutboxEntry& entry) = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;
    // Records that a queued entry failed before a ciphertext was stored: `failure` in state 7
    // with its session key and an error code. Repeating the same failure answers true.
    virtual bool failOutboxEntry(const OutboxEntry& failure) = 0;

protected:
    OutboxPreparedStorePort() = default;
    OutboxPreparedStorePort(const OutboxPreparedStorePort&) = default;
    OutboxPreparedStorePort& operator=(const OutboxPreparedStorePort&) = default;
};

}  // namespace vesk::runtime
