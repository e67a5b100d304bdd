// The version-1 base schema: the script that the first schema step runs on an empty or
// pre-versioned database, and that the legacy outbox rebuild runs after setting the old outbox
// aside. Every statement is "CREATE TABLE IF NOT EXISTS", so tables already present stay.
#pragma once

#include "schema/schema_object.h"

#include <string>

namespace vesk::runtime {

namespace schema {
// The version-1 forms of the two tables whose shape changed later (14 and 11 columns).
extern const SchemaObject inboundEnvelopesV1;
extern const SchemaObject runtimeProjectionsV1;
}  // namespace schema

// crypto_sessions, runtime_outbox and runtime_outbox_relation_bindings in their final forms, then
// the version-1 inbound_envelopes and runtime_projections, as one script.
const std::string& runtimeSchemaV1BaseSql();

}  // namespace vesk::runtime
