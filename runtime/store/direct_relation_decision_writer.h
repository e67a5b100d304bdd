// The version-guarded writer of a conversation's direct relation decision, shared by the
// decision's own save and the critical-event intake that carries decisions.
#pragma once

#include "ports/direct_relation_decision.h"
#include "ports/inbound_envelope_store_port.h"

#include <sqlite3.h>

#include <cstdint>

namespace vesk::runtime {

// Stores `decision` unless the conversation's stored decision is newer or the same version. Runs
// inside the caller's transaction and under its lock; rolls nothing back itself.
RelationDecisionSave writeDirectRelationDecision(sqlite3* connection, const DirectRelationDecision& decision);

}  // namespace vesk::runtime
