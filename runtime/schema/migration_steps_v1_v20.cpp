// Steps to versions 1 to 20: the base schema, identity trust, delivery acknowledgement, resume
// cursors, completions, device enrolment, outbound routes, critical events, the wire cutovers,
// the inbound crypto context, one-time prekey consumptions and projection identity.
#include "schema/migration_step_list.h"

#include "schema/base_schema_v1.h"
#include "schema/intermediate_tables.h"
#include "schema/legacy_outbox.h"
#include "schema/migration_reasons.h"
#include "schema/migration_step_support.h"
#include "schema/runtime_tables.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema/schema_validators.h"
#include "schema/sqlite_statement.h"
#include "schema/validator_support.h"

#include <sqlite3.h>

namespace vesk::runtime::migration {
namespace {

using namespace migration_reasons;

// A table of databases from before version 1 that kept opened plaintexts. Its rows cannot be
// turned into projections without knowing their messages, so a non-empty table refuses the
// migration rather than dropping them.
bool dropLegacyProjections(sqlite3* db, std::string& reason) {
    if (!schemaObjectExists(db, "table", "inbound_projections")) {
        return true;
    }
    // The layout is checked before the rows, so a table of this name in another form is refused
    // even when it is empty.
    if (!tableHasColumns(db, layouts::inboundProjections2)) {
        return stepFailed(reason, kV0ProjectionLayoutInvalid);
    }
    sqlite::Statement anyRow(db, "SELECT 1 FROM inbound_projections LIMIT 1;");
    // Only SQLITE_DONE proves the table empty. A row that is found and an error while reading both
    // refuse the migration under the same code, so a table that cannot be read is not dropped.
    if (!anyRow.ok() || anyRow.step() != SQLITE_DONE) {
        return stepFailed(reason, kV0ProjectionDataRequiresExplicitMigration);
    }
    return runScript(db, "DROP TABLE inbound_projections;", reason, kV0ProjectionDropFailed);
}

// Lower-cased free-text enrolment errors as the numbered codes of the final form; the first
// match wins. Every state keeps a code its CHECK admits: a state-3 row without a text is an
// unnamed device failure (14), like any other state-3 text.
constexpr std::string_view kNormalizedEnrollmentError =
    "CASE"
    " WHEN state=2 THEN 0"
    " WHEN state=1 THEN CASE"
    " WHEN last_error_code IS NULL OR last_error_code='' THEN 0"
    " WHEN lower(last_error_code) IN ('network_down', 'transport_unavailable') THEN 1"
    " WHEN lower(last_error_code)='server_unavailable' THEN 2"
    " WHEN lower(last_error_code) IN ('rate_limited', 'rate_limited_retry') THEN 3"
    " WHEN lower(last_error_code) IN ('unauthorized', 'authentication_required') THEN 4"
    " WHEN lower(last_error_code)='protocol_error' THEN 5"
    " ELSE 13 END"
    " WHEN state=3 THEN CASE"
    " WHEN lower(last_error_code)='device_conflict' THEN 6"
    " WHEN lower(last_error_code)='device_keys_conflict' THEN 7"
    " WHEN lower(last_error_code)='device_revoked' THEN 8"
    " WHEN lower(last_error_code)='device_limit_exceeded' THEN 9"
    " ELSE 14 END"
    " WHEN state=4 THEN CASE"
    " WHEN lower(last_error_code) IN ('invalid_input', 'invalid_request') THEN 10"
    " WHEN lower(last_error_code)='unsupported_crypto_version' THEN 11"
    " WHEN lower(last_error_code)='authentication_rejected' THEN 12"
    " ELSE 15 END"
    " ELSE 15 END";

// Serves as both the insert list and the select list of the copy in the step to 3, so values are
// matched by name and not by the column order of either table. delivery_ack_pending is left out
// because that copy works it out for each row.
constexpr std::string_view kEnvelopeColumns14 =
    "envelope_id, conversation_id, sender_user_id, sender_device_id, recipient_user_id, recipient_device_id,"
    " ciphertext, ciphertext_format, received_at, state, session_key, message_id, last_error_code, generation";

// Names both sides of the copy in the step to 19. A column added to only one side would shift the
// values after it, which is why the two lists share one text.
constexpr std::string_view kV18ProjectionColumns =
    "projection_id, message_id, conversation_id, client_message_id, body, created_at, direction, state,"
    " source_outbox_id, source_envelope_id, generation";

// An envelope establishes a session when its sealed JSON names both establishment fields.
constexpr std::string_view kFillInboundContext =
    "INSERT INTO runtime_inbound_crypto_context(envelope_id, route)"
    " SELECT envelope_id, CASE WHEN instr(CAST(ciphertext AS TEXT), '\"establishmentType\"')>0"
    " AND instr(CAST(ciphertext AS TEXT), '\"establishPublicKey\"')>0 THEN 1 ELSE 0 END FROM inbound_envelopes";
// Admitted envelopes that establish a session cannot be opened without the sender's keys, which
// no earlier version kept: they are closed.
constexpr std::string_view kCloseEstablishingEnvelopes =
    "UPDATE inbound_envelopes SET state=6, delivery_ack_pending=0,"
    " last_error_code='inbound_recovery_context_unavailable'"
    " WHERE state=1 AND envelope_id IN (SELECT envelope_id FROM runtime_inbound_crypto_context WHERE route=1)";

}  // namespace

// There is no validator for the starting shape here; the two helpers deal with the old tables
// instead. Both run before the base script, and the first failure ends the chain, so the base
// schema is not created over old data that was refused.
bool stepTo1(sqlite3* db, std::string& reason) {
    if (!rebuildLegacyOutbox(db, reason) || !dropLegacyProjections(db, reason) ||
        !runScript(db, runtimeSchemaV1BaseSql(), reason, kV0SchemaCreateFailed)) {
        return false;
    }
    return validateSchemaV1(db, reason);
}

bool stepTo2(sqlite3* db, std::string& reason) {
    if (!validateSchemaV1(db, reason)) {
        return false;
    }
    // The index comes last because its table must exist first. The binding table gets the same
    // definition that the step to 12 uses, while the trust table starts in its version-2 form and
    // is replaced there.
    const std::string script = joinStatements({schema::remoteIdentityTrustV2.sql, schema::sessionIdentityBinding.sql,
                                               schema::sessionIdentityBindingRemoteIdentityIdx.sql});
    return runScript(db, script, reason, kV1SecuritySchemaCreateFailed) && validateSchemaV2(db, reason);
}

bool stepTo3(sqlite3* db, std::string& reason) {
    if (!validateSchemaV2(db, reason)) {
        return false;
    }
    // A projected envelope (state 4) may still owe its delivery acknowledgement.
    const std::string copy = "INSERT INTO inbound_envelopes(" + std::string(kEnvelopeColumns14) +
                             ", delivery_ack_pending) SELECT " + std::string(kEnvelopeColumns14) +
                             ", CASE WHEN state=4 THEN 1 ELSE 0 END FROM inbound_envelopes_v2_migration";
    // The old table is renamed first because the version-3 text creates the new one under the
    // normal name, and it is dropped only after its rows are copied. A plain added column could
    // not do this, as the new value depends on the row: state 4 gives 1, state 1 gives 0.
    const std::string script = joinStatements({
        "ALTER TABLE inbound_envelopes RENAME TO inbound_envelopes_v2_migration",
        schema::inboundEnvelopesV3.sql,
        copy,
        "DROP TABLE inbound_envelopes_v2_migration",
    });
    return runScript(db, script, reason, kV2DeliverySchemaMigrationFailed) && validateSchemaV3(db, reason);
}

// The column and the table are made by separate scripts so that each failure has its own reason
// code. The column comes first; if it fails, the cursor table is not attempted.
bool stepTo4(sqlite3* db, std::string& reason) {
    if (!validateSchemaV3(db, reason) ||
        !runScript(db, addColumnSql(schema::inboundEnvelopesResumeCursor), reason,
                   kV3ResumeCursorColumnMigrationFailed) ||
        !runScript(db, joinStatements({schema::runtimeResumeCursors.sql}), reason,
                   kV3ResumeCursorTableMigrationFailed)) {
        return false;
    }
    return validateSchemaV4(db, reason);
}

// The chain stops at the first false. The first validator keeps the script from running on an
// unexpected shape, and the last one makes success depend on the resulting schema and not only on
// the SQL having run.
bool stepTo5(sqlite3* db, std::string& reason) {
    return validateSchemaV4(db, reason) &&
           runScript(db, joinStatements({schema::runtimeOutboxCompletions.sql}), reason,
                     kV4OutboxCompletionSchemaMigrationFailed) &&
           validateSchemaV5(db, reason);
}

// Creates the first of three forms of the enrolment table. The step to 7 adds the revision and the
// step to 8 replaces the error text with a number; both rebuild the table, so this early form must
// stay as it is for their copies to fit.
bool stepTo6(sqlite3* db, std::string& reason) {
    return validateSchemaV5(db, reason) &&
           runScript(db, joinStatements({schema::runtimeDeviceEnrollmentV6.sql}), reason,
                     kV5DeviceEnrollmentSchemaMigrationFailed) &&
           validateSchemaV6(db, reason);
}

bool stepTo7(sqlite3* db, std::string& reason) {
    // The step requires what version 6 proves (after version 5): the five-column layout and a
    // state CHECK that refuses state 9, under the same codes.
    if (!validateSchemaV6(db, reason)) {
        return false;
    }
    // The old form has no revision, so every copied row starts at revision 1. The error text is
    // carried over unchanged; the step to 8 reads it.
    const std::string script = joinStatements({
        "ALTER TABLE runtime_device_enrollment RENAME TO runtime_device_enrollment_v6_migration",
        schema::runtimeDeviceEnrollmentV7.sql,
        "INSERT INTO runtime_device_enrollment(account_id, device_id, request_body, state, last_error_code, revision)"
        " SELECT account_id, device_id, request_body, state, last_error_code, 1"
        " FROM runtime_device_enrollment_v6_migration",
        "DROP TABLE runtime_device_enrollment_v6_migration",
    });
    return runScript(db, script, reason, kV6DeviceEnrollmentRevisionMigrationFailed) && validateSchemaV7(db, reason);
}

bool stepTo8(sqlite3* db, std::string& reason) {
    if (!validateSchemaV7(db, reason)) {
        return false;
    }
    // The text is turned into a number during the copy, and state and revision stay as they were.
    // In state 1, 'Network_Down' is lower-cased and gives 1, and an empty text gives 0. In state 3
    // a null text matches no WHEN, since comparing null is never true, and falls to ELSE 14. An
    // unknown text in state 4 gives 15.
    const std::string copy =
        "INSERT INTO runtime_device_enrollment(account_id, device_id, request_body, state, normalized_error_code,"
        " revision) SELECT account_id, device_id, request_body, state, " +
        std::string(kNormalizedEnrollmentError) + ", revision FROM runtime_device_enrollment_v7_migration";
    const std::string script = joinStatements({
        "ALTER TABLE runtime_device_enrollment RENAME TO runtime_device_enrollment_v7_migration",
        schema::runtimeDeviceEnrollment.sql,
        copy,
        "DROP TABLE runtime_device_enrollment_v7_migration",
    });
    return runScript(db, script, reason, kV7DeviceEnrollmentErrorMigrationFailed) && validateSchemaV8(db, reason);
}

// The route table starts empty. A file that comes from version 8 or below in one run therefore
// reaches the cutover of the step to 11 without routes, and its outbox rows in states 0 to 6 all
// end in state 7 there.
bool stepTo9(sqlite3* db, std::string& reason) {
    return validateSchemaV8(db, reason) &&
           runScript(db, joinStatements({schema::runtimeOutboundRoutes.sql}), reason,
                     kV8OutboundRouteSchemaCreateFailed) &&
           validateSchemaV9(db, reason);
}

// A table that already exists is left untouched by IF NOT EXISTS, so it is the version-10
// validator afterwards that decides whether its form is acceptable.
bool stepTo10(sqlite3* db, std::string& reason) {
    return validateSchemaV9(db, reason) &&
           runScript(db, joinStatements({createIfNotExistsSql(schema::runtimeCriticalApplicationEvents)}), reason,
                     kV9CriticalApplicationEventSchemaCreateFailed) &&
           validateSchemaV10(db, reason);
}

// Changes rows only, so the version-10 validator serves before and after. No inbound part is
// passed: admitted envelopes keep their state, although the cutover deletes the sessions and their
// bindings.
bool stepTo11(sqlite3* db, std::string& reason) {
    return validateSchemaV10(db, reason) &&
           runScript(db, outboxCutoverSql("signed_prekey_v2_cutover_requires_recreate"), reason,
                     kV10SignedPrekeyV2CutoverFailed) &&
           validateSchemaV10(db, reason);
}

bool stepTo12(sqlite3* db, std::string& reason) {
    if (!validateSchemaV10(db, reason)) {
        return false;
    }
    // A table left under one of the working names would make the CREATE fail. Checking first gives
    // that case its own reason code, before anything is changed.
    if (!validation::tablesAbsent(db, {"remote_identity_trust_v12", "session_identity_binding_v12"})) {
        return stepFailed(reason, kV11TrustMigrationTableExists);
    }
    // The new binding refers to the new trust table, so that dropping the old trust table finds
    // no child; renaming the new trust table then rewrites that reference to the final name.
    const std::optional<std::string> binding =
        replaceOnly(createTableNamed(schema::sessionIdentityBinding, "session_identity_binding_v12"),
                    "REFERENCES remote_identity_trust(", "REFERENCES remote_identity_trust_v12(");
    // replaceOnly gives nothing when the reference is missing or occurs more than once. Going on
    // with an unchanged text would tie the new binding table to the old trust table, which this
    // script drops.
    if (!binding.has_value()) {
        return stepFailed(reason, kV11PendingDeviceMigrationFailed);
    }
    // Trust rows are copied before the bindings that refer to them, and the old binding table is
    // dropped before the old trust table, so no child row is ever without its parent. The index is
    // made last: dropping the old binding table removed the old index, and creating it earlier
    // would clash with that name.
    const std::string script = joinStatements({
        createTableNamed(schema::remoteIdentityTrust, "remote_identity_trust_v12"),
        *binding,
        "INSERT INTO remote_identity_trust_v12(remote_user_number, remote_device_id, identity_public_key, state,"
        " revision) SELECT remote_user_number, remote_device_id, identity_public_key, state, revision"
        " FROM remote_identity_trust",
        "INSERT INTO session_identity_binding_v12(session_key, remote_user_number, remote_device_id,"
        " authorized_identity_public_key, authorized_trust_revision, state, block_reason)"
        " SELECT session_key, remote_user_number, remote_device_id, authorized_identity_public_key,"
        " authorized_trust_revision, state, block_reason FROM session_identity_binding",
        "DROP TABLE session_identity_binding",
        "DROP TABLE remote_identity_trust",
        "ALTER TABLE remote_identity_trust_v12 RENAME TO remote_identity_trust",
        "ALTER TABLE session_identity_binding_v12 RENAME TO session_identity_binding",
        schema::sessionIdentityBindingRemoteIdentityIdx.sql,
    });
    return runScript(db, script, reason, kV11PendingDeviceMigrationFailed) && validateSchemaV12(db, reason);
}

bool stepTo13(sqlite3* db, std::string& reason) {
    if (!validateSchemaV12(db, reason)) {
        return false;
    }
    // The order matters: the context table is created, then filled, and the closing UPDATE reads
    // the routes just written. Every envelope gets a row, whatever its state. One whose text has
    // both field names gets route 1; one with only "establishmentType" gets 0. Of the route-1
    // envelopes only those in state 1 are closed, so finished ones keep their state and error.
    const std::string script =
        joinStatements({schema::runtimeInboundCryptoContextV13.sql, kFillInboundContext, kCloseEstablishingEnvelopes});
    return runScript(db, script, reason, kV12InboundCryptoContextMigrationFailed) && validateSchemaV13(db, reason);
}

// Changes rows only, so the version-13 validator serves on both sides. The step to 13 closed just
// the state-1 envelopes that establish a session; this cutover moves all that remain in state 1 to
// state 6, whatever their route.
bool stepTo14(sqlite3* db, std::string& reason) {
    const InboundCutover inbound{6, "authenticated_message_context_legacy_payload"};
    return validateSchemaV13(db, reason) &&
           runScript(db, outboxCutoverSql("authenticated_message_context_cutover_requires_recreate", inbound), reason,
                     kV13AuthenticatedMessageContextCutoverFailed) &&
           validateSchemaV13(db, reason);
}

// Only envelope_id and route are copied into the new context table, so its other columns take
// their defaults. The trust rows are deleted after the cutover text because that text first
// empties session_identity_binding, whose rows refer to them. The cutover brings its own
// semicolons, which is why it is appended and not passed to joinStatements.
bool stepTo15(sqlite3* db, std::string& reason) {
    if (!validateSchemaV13(db, reason)) {
        return false;
    }
    // Senders are now named in the trust domain's own numbering: what was stored under the old
    // namespace (sender columns, trust rows) cannot be carried over.
    const std::string script =
        joinStatements({
            "ALTER TABLE runtime_inbound_crypto_context RENAME TO runtime_inbound_crypto_context_v14",
            schema::runtimeInboundCryptoContextV15.sql,
            "INSERT INTO runtime_inbound_crypto_context(envelope_id, route)"
            " SELECT envelope_id, route FROM runtime_inbound_crypto_context_v14",
            "DROP TABLE runtime_inbound_crypto_context_v14",
        }) +
        outboxCutoverSql("trust_domain_cutover_requires_recreate", {6, "trust_domain_legacy_sender_namespace"}) +
        "DELETE FROM remote_identity_trust;\n";
    return runScript(db, script, reason, kV14TrustDomainCutoverFailed) && validateSchemaV15(db, reason);
}

// The consumption table is created without the successor column, which the step to 17 adds. Unlike
// the step to 15, this cutover leaves the trust rows in place. In a run that came through the step
// to 14 no envelope is still in state 1, so the inbound part matters for files that start later.
bool stepTo16(sqlite3* db, std::string& reason) {
    if (!validateSchemaV15(db, reason)) {
        return false;
    }
    const std::string script =
        joinStatements({schema::localOneTimePrekeyConsumptionsV16.sql}) +
        outboxCutoverSql("signed_prekey_v3_cutover_requires_recreate", {6, "signed_prekey_v3_legacy_payload"});
    return runScript(db, script, reason, kV15SignedPrekeyV3CutoverFailed) && validateSchemaV16(db, reason);
}

bool stepTo17(sqlite3* db, std::string& reason) {
    return validateSchemaV16(db, reason) &&
           runScript(db,
                     addColumnSql(schema::localOneTimePrekeyConsumptionsSuccessor),
                     reason, kV17OneTimePrekeySuccessorMigrationFailed);
}

// Changes rows only, so version 17 is checked before and after. Envelopes in state 1 go to state 7
// here, where the cutovers to 14, 15 and 16 use state 6.
bool stepTo18(sqlite3* db, std::string& reason) {
    return validateSchemaV17(db, reason) &&
           runScript(db, outboxCutoverSql("state_v8_wire_cutover_requires_recreate", {7, "state_v8_wire_legacy_payload"}),
                     reason, kV17StateV8WireCutoverFailed) &&
           validateSchemaV17(db, reason);
}

bool stepTo19(sqlite3* db, std::string& reason) {
    if (!validateSchemaV17(db, reason)) {
        return false;
    }
    // A projection table of a later layout already carries the identity scope.
    if (!validation::hasAnyLayout(db, {&layouts::runtimeProjections12, &layouts::runtimeProjections14,
                                       &layouts::runtimeProjections15, &layouts::runtimeProjections17})) {
        const std::string copy = "INSERT INTO runtime_projections(" + std::string(kV18ProjectionColumns) + ") SELECT " +
                                 std::string(kV18ProjectionColumns) + " FROM runtime_projections_v18";
        // The last two statements follow the drop because a renamed table keeps its indexes under
        // their old names until it is dropped, and index names are unique in a database. When the
        // rebuild is skipped, the table is left alone and the version-19 validator alone decides.
        const std::string script = joinStatements({
            "ALTER TABLE runtime_projections RENAME TO runtime_projections_v18",
            schema::runtimeProjectionsV19.sql,
            copy,
            "DROP TABLE runtime_projections_v18",
            schema::runtimeProjectionsOutgoingClientMessageId.sql,
            schema::runtimeProjectionsScopedClientMessageId.sql,
        });
        if (!runScript(db, script, reason, kV18ProjectionIdentityScopeFailed)) {
            return false;
        }
    }
    return validateSchemaV19(db, reason);
}

// As in the step to 10, an existing table is kept and then has to pass the validator. Otherwise
// the table starts empty: nothing is filled in for outbox rows already present.
bool stepTo20(sqlite3* db, std::string& reason) {
    return validateSchemaV19(db, reason) &&
           runScript(db, joinStatements({createIfNotExistsSql(schema::runtimeEstablishedOutboxSessions)}), reason,
                     kV19EstablishedOutboxSessionCreateFailed) &&
           validateSchemaV20(db, reason);
}

}  // namespace vesk::runtime::migration
