// Final (version 74) statements of the message-mutation tables. Kind 0 hides, 1 revokes and 2
// edits; only an edit carries replacement text, of 1..5000 bytes.
#pragma once

#include "schema/schema_object.h"

namespace vesk::runtime::schema {

extern const SchemaObject runtimeMessageMutations;
extern const SchemaObject runtimeMessageMutationsPending;
extern const SchemaObject runtimeMessageTombstones;
extern const SchemaObject runtimeMessageProjectionRevisions;
extern const SchemaObject runtimeOutboundMessageMutations;
extern const SchemaObject runtimeOutboundMessageMutationsRecovery;

}  // namespace vesk::runtime::schema
