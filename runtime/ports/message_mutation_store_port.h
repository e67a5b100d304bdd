// The store as message mutations see it. MessageMutationStorePort and its derived
// AuthenticatedMessageMutationStorePort share one table of operations; the authenticated form is
// the one handed to inbound processing, whose mutations advance a crypto session inside an
// explicit transaction. The transaction operations behave as told in outbox_prepared_store_port.h.
//
// A mutation is recorded once under its id. Hides and revokes leave a tombstone of the message;
// edits wait as pending until the message's revision is the one they expect; the message's
// projection is then brought in line with everything recorded for it.
#pragma once

#include "ports/message_mutation_apply_result.h"
#include "ports/message_mutation_command.h"
#include "ports/mutation_resume_position.h"

#include <string_view>

namespace vesk::runtime {

class MessageMutationStorePort {
public:
    virtual ~MessageMutationStorePort() = default;

    // Records and applies one mutation: joins the explicit transaction open on the calling thread
    // as a savepoint while that transaction has recorded no step, else runs in a transaction of
    // its own. A failed apply leaves nothing behind.
    virtual MessageMutationApplyResult applyMessageMutation(const MessageMutationCommand& command) = 0;
    // Whether the message has an outgoing projection in the failed state. False for an empty id
    // or a failed read; allowed inside an explicit transaction.
    virtual bool messageProjectionExists(std::string_view messageId) = 0;

    virtual const void* storageIdentity() const = 0;
    virtual bool beginTransaction(std::string_view label) = 0;
    virtual bool commitTransaction() = 0;
    virtual void rollbackTransaction() = 0;

protected:
    MessageMutationStorePort() = default;
    MessageMutationStorePort(const MessageMutationStorePort&) = default;
    MessageMutationStorePort& operator=(const MessageMutationStorePort&) = default;
};

class AuthenticatedMessageMutationStorePort : public MessageMutationStorePort {
public:
    // The step of the calling thread's explicit transaction: applies the mutation and moves the
    // recipient's resume cursor to the record's position. Outside such a transaction, or after
    // its step, 7 "authenticated_message_mutation_transaction_missing". An answer of 4 to 7
    // records no step, so the transaction cannot be committed and must be rolled back.
    virtual MessageMutationApplyResult advanceMutationResumeCursor(const MessageMutationCommand& command,
                                                                   const MessageMutationCursor& cursor) = 0;
    // A hide of this account (kind 0 only) applied with its cursor advance in one transaction of
    // its own; committed unless the answer is 4 to 7.
    virtual MessageMutationApplyResult hideLocalMessage(const MessageMutationCommand& command,
                                                        const MessageMutationCursor& cursor) = 0;
    // Whether the record at `cursor` was already applied and is covered by the stored cursor.
    // Failed inside an explicit transaction.
    virtual MessageMutationReplayStatus loadMessageMutationReplay(const MessageMutationCommand& command,
                                                                  const MessageMutationCursor& cursor) = 0;

protected:
    AuthenticatedMessageMutationStorePort() = default;
    AuthenticatedMessageMutationStorePort(const AuthenticatedMessageMutationStorePort&) = default;
    AuthenticatedMessageMutationStorePort& operator=(const AuthenticatedMessageMutationStorePort&) = default;
};

}  // namespace vesk::runtime
