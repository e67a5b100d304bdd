// Validators of versions 1 to 19: the base tables, identity trust and session binding, delivery
// acknowledgement and resume cursors, completions, device enrolment, outbound routes, critical
// events, the inbound crypto context, one-time prekey consumptions and projection identity.
#include "schema/schema_validators.h"

#include "schema/constraint_probes.h"
#include "schema/migration_reasons.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema/validator_support.h"

#include <algorithm>

namespace vesk::runtime {
namespace {

using namespace migration_reasons;
using validation::allRefused;
using validation::fail;
using validation::hasAllLayouts;
using validation::hasAnyLayout;
using validation::probeHolds;

// ---- Probe rows. Ids, user numbers and keys are made for the probe so that they never meet a
// real row; times are the bare text 'time'. -----------------------------------------------------

#define VESK_ENVELOPE "INSERT INTO inbound_envelopes(envelope_id, conversation_id, sender_user_id," \
                      " sender_device_id, recipient_user_id, recipient_device_id, ciphertext, ciphertext_format," \
                      " received_at, state, session_key, message_id, last_error_code, generation," \
                      " delivery_ack_pending) VALUES("
// Between VESK_ENVELOPE and this tail go the envelope and conversation ids; after it come state,
// session_key, message_id, last_error_code, generation and delivery_ack_pending. "4, NULL, NULL,
// NULL, 1, 2" thus gives state 4, generation 1 and delivery_ack_pending 2.
#define VESK_ENVELOPE_TAIL ", 'probe-user-a', 'probe-device-a', 'probe-user-b', 'probe-device-b', X'01', 'probe'," \
                           " 'time', "

// To be refused for its last value, delivery_ack_pending 2. The other values have to stay
// acceptable, because a refusal for another reason would hide a lost constraint; the same care is
// due when changing the refused rows below.
constexpr std::string_view kV3AckPendingTwo =
    VESK_ENVELOPE "'vesk-v3-probe', 'vesk-v3-probe'" VESK_ENVELOPE_TAIL "4, NULL, NULL, NULL, 1, 2);";
constexpr std::string_view kV4AckPendingTwo =
    VESK_ENVELOPE "'vesk-v4-probe', 'vesk-v4-probe'" VESK_ENVELOPE_TAIL "4, NULL, NULL, NULL, 1, 2);";
// An empty string is not NULL in SQLite, so NOT NULL alone lets it through. The NULL
// source_envelope_id cannot collide in the unique index on that column, where NULLs count as
// distinct.
constexpr std::string_view kV4EmptyCursor =
    "INSERT INTO runtime_resume_cursors(recipient_user_id, recipient_device_id, cursor, source_envelope_id,"
    " generation) VALUES('probe-user-b', 'probe-device-b', '', NULL, 1);";

constexpr std::string_view kV5EmptyClientMessageId =
    "INSERT INTO runtime_outbox_completions(client_message_id, outbox_id, conversation_id, server_message_id,"
    " server_envelope_id, generation) VALUES('', 'vesk-v5-probe', 'vesk-v5-probe', 'vesk-v5-probe',"
    " 'vesk-v5-probe', 1);";

constexpr std::string_view kV6StateNine =
    "INSERT INTO runtime_device_enrollment(account_id, device_id, request_body, state, last_error_code)"
    " VALUES('vesk-v6-probe', 'probe-device-a', 'probe', 9, NULL);";

// The text after the macro supplies state, last_error_code and revision: "1, NULL, 0" is state 1,
// no error code, revision 0. Of the two rows, the first tests the revision and the second the
// state.
#define VESK_V7_ENROLLMENT "INSERT INTO runtime_device_enrollment(account_id, device_id, request_body, state," \
                           " last_error_code, revision) VALUES('vesk-v7-probe', 'probe-device-a', 'probe', "
constexpr std::string_view kV7RevisionZero = VESK_V7_ENROLLMENT "1, NULL, 0);";
constexpr std::string_view kV7StateNine = VESK_V7_ENROLLMENT "9, NULL, 1);";
#undef VESK_V7_ENROLLMENT

#define VESK_V8_ENROLLMENT "INSERT INTO runtime_device_enrollment(account_id, device_id, request_body, state," \
                           " normalized_error_code, revision) VALUES('vesk-v8-probe', 'probe-device-a', 'probe', "
// After the macro come state, normalized_error_code and revision. The four rows keep revision 1
// and pair states 1, 2, 3 and 4 with codes 6, 1, 0 and 3, so the refusal has to come from state
// and code.
constexpr std::string_view kV8StateOneCodeSix = VESK_V8_ENROLLMENT "1, 6, 1);";
constexpr std::string_view kV8StateTwoCodeOne = VESK_V8_ENROLLMENT "2, 1, 1);";
constexpr std::string_view kV8StateThreeCodeZero = VESK_V8_ENROLLMENT "3, 0, 1);";
constexpr std::string_view kV8StateFourCodeThree = VESK_V8_ENROLLMENT "4, 3, 1);";
#undef VESK_V8_ENROLLMENT

#define VESK_V9_ROUTE "INSERT INTO runtime_outbound_routes(outbox_id, owner_user_number, recipient_user_number," \
                      " recipient_device_id) VALUES("
constexpr std::string_view kV9EmptyOutboxId = VESK_V9_ROUTE "'', 'probe-user-a', 'probe-user-b', 'probe-device-b');";
constexpr std::string_view kV9MissingOutbox =
    VESK_V9_ROUTE "'vesk-v9-probe', 'probe-user-a', 'probe-user-b', 'probe-device-b');";
#undef VESK_V9_ROUTE

#define VESK_V10_EVENT "INSERT INTO runtime_critical_application_events(recipient_user_id, recipient_device_id," \
                       " resume_cursor, event_type, payload, generation) VALUES('probe-user-a', 'probe-device-a', "
constexpr std::string_view kV10EmptyCursor = VESK_V10_EVENT "'', 'probe', X'01', 1);";
// X'' is a blob of length zero and not NULL, so a NOT NULL column alone would take it. The cursor
// is filled here, which leaves the payload as the value under test.
constexpr std::string_view kV10EmptyPayload = VESK_V10_EVENT "'vesk-v10-probe', 'probe', X'', 1);";
#undef VESK_V10_EVENT

#define VESK_TRUST "INSERT INTO remote_identity_trust(remote_user_number, remote_device_id, identity_public_key," \
                   " state, revision) VALUES"
// The pair pins the upper end of the state range: 3 is taken and 4 is not. Different user and
// device ids keep the second row from being refused as a duplicate of the first.
constexpr ProbeStatement kV12Probe[] = {
    {VESK_TRUST "('probe-user-a', 'probe-device-a', 'probe-identity-key', 3, 1);", ProbeExpectation::accepted},
    {VESK_TRUST "('probe-user-b', 'probe-device-b', 'probe-identity-key', 4, 1);", ProbeExpectation::refused},
};
#undef VESK_TRUST

#define VESK_CONTEXT "INSERT INTO runtime_inbound_crypto_context"
// The number after an expectation matches the zero-based index of the earlier statement that the
// row builds on: 0 is the envelope insert, 1 the context insert that the DELETE removes. Adding or
// moving a statement shifts these numbers. The DELETE precedes the route 2 row so that this row
// cannot be refused merely because the envelope already has a context.
constexpr ProbeStatement kV13Probe[] = {
    {VESK_ENVELOPE "'vesk-v13-probe', 'vesk-v13-probe'" VESK_ENVELOPE_TAIL "1, NULL, NULL, NULL, 1, 0);",
     ProbeExpectation::accepted},
    {VESK_CONTEXT "(envelope_id, route, sender_identity_public_key, sender_signed_prekey_public,"
                  " sender_signed_prekey_signature, sender_crypto_version)"
                  " VALUES('vesk-v13-probe', 0, NULL, NULL, NULL, NULL);",
     ProbeExpectation::accepted, 0},
    {"DELETE FROM runtime_inbound_crypto_context WHERE envelope_id='vesk-v13-probe';", ProbeExpectation::accepted, 1},
    {VESK_CONTEXT "(envelope_id, route) VALUES('vesk-v13-probe', 2);", ProbeExpectation::refused, 0},
    {VESK_CONTEXT "(envelope_id, route) VALUES('vesk-v13-probe-missing', 0);", ProbeExpectation::refused},
};

#define VESK_V15_CONTEXT VESK_CONTEXT "(envelope_id, route, sender_user_number, sender_identity_public_key," \
                                      " sender_signed_prekey_public, sender_signed_prekey_signature," \
                                      " sender_crypto_version) VALUES("
// Route 0 is taken with its sender fields NULL and route 1 with them filled. The next row repeats
// route 1 with sender_user_number alone set to NULL and must be refused, so the two differ in just
// the value under test. Each accepted context is deleted before the next insert for the same
// envelope.
constexpr ProbeStatement kV15Probe[] = {
    {VESK_ENVELOPE "'vesk-v15-probe', 'vesk-v15-probe'" VESK_ENVELOPE_TAIL "1, NULL, NULL, NULL, 1, 0);",
     ProbeExpectation::accepted},
    {VESK_V15_CONTEXT "'vesk-v15-probe', 0, NULL, NULL, NULL, NULL, NULL);", ProbeExpectation::accepted, 0},
    {"DELETE FROM runtime_inbound_crypto_context WHERE envelope_id='vesk-v15-probe';", ProbeExpectation::accepted, 1},
    {VESK_V15_CONTEXT "'vesk-v15-probe', 1, '10042', 'probe-identity-key', 'probe-signed-prekey',"
                      " 'probe-signature', 2);",
     ProbeExpectation::accepted, 0},
    {"DELETE FROM runtime_inbound_crypto_context WHERE envelope_id='vesk-v15-probe';", ProbeExpectation::accepted, 3},
    {VESK_V15_CONTEXT "'vesk-v15-probe', 1, NULL, 'probe-identity-key', 'probe-signed-prekey',"
                      " 'probe-signature', 2);",
     ProbeExpectation::refused, 0},
    {VESK_V15_CONTEXT "'vesk-v15-probe', 2, NULL, NULL, NULL, NULL, NULL);", ProbeExpectation::refused, 0},
    {VESK_V15_CONTEXT "'vesk-v15-probe-missing', 0, NULL, NULL, NULL, NULL, NULL);", ProbeExpectation::refused},
};
#undef VESK_V15_CONTEXT
#undef VESK_CONTEXT

#define VESK_CONSUMPTION "INSERT INTO local_one_time_prekey_consumptions"
// Envelope a takes prekey 42. The refused row with prekey 0 uses envelope b, statement 2, because
// a second row for envelope a could fail as a duplicate and prove nothing about the zero.
constexpr ProbeStatement kV16Probe[] = {
    {VESK_ENVELOPE "'vesk-v16-probe-a', 'vesk-v16-probe'" VESK_ENVELOPE_TAIL "1, NULL, NULL, NULL, 1, 0);",
     ProbeExpectation::accepted},
    {VESK_CONSUMPTION "(envelope_id, prekey_id) VALUES('vesk-v16-probe-a', 42);", ProbeExpectation::accepted, 0},
    {VESK_ENVELOPE "'vesk-v16-probe-b', 'vesk-v16-probe'" VESK_ENVELOPE_TAIL "1, NULL, NULL, NULL, 1, 0);",
     ProbeExpectation::accepted},
    {VESK_CONSUMPTION "(envelope_id, prekey_id) VALUES('vesk-v16-probe-b', 0);", ProbeExpectation::refused, 2},
    {VESK_CONSUMPTION "(envelope_id, prekey_id) VALUES('vesk-v16-probe-missing', 42);", ProbeExpectation::refused},
};

#define VESK_V17_CONSUMPTION VESK_CONSUMPTION "(envelope_id, prekey_id, successor_prekey_id) VALUES("
// Prekey 42 with successor 43 is taken; the UPDATE then sets the successor to 42, the prekey's own
// id, and must be refused. Using an UPDATE avoids a second row for the same envelope. The zero
// prekey row builds on statement 3, the insert of envelope b.
constexpr ProbeStatement kV17Probe[] = {
    {VESK_ENVELOPE "'vesk-v17-probe-a', 'vesk-v17-probe'" VESK_ENVELOPE_TAIL "1, NULL, NULL, NULL, 1, 0);",
     ProbeExpectation::accepted},
    {VESK_V17_CONSUMPTION "'vesk-v17-probe-a', 42, 43);", ProbeExpectation::accepted, 0},
    {"UPDATE local_one_time_prekey_consumptions SET successor_prekey_id=42 WHERE envelope_id='vesk-v17-probe-a';",
     ProbeExpectation::refused, 1},
    {VESK_ENVELOPE "'vesk-v17-probe-b', 'vesk-v17-probe'" VESK_ENVELOPE_TAIL "1, NULL, NULL, NULL, 1, 0);",
     ProbeExpectation::accepted},
    {VESK_V17_CONSUMPTION "'vesk-v17-probe-b', 0, NULL);", ProbeExpectation::refused, 3},
    {VESK_V17_CONSUMPTION "'vesk-v17-probe-missing', 42, 43);", ProbeExpectation::refused},
};
#undef VESK_V17_CONSUMPTION
#undef VESK_CONSUMPTION
#undef VESK_ENVELOPE_TAIL
#undef VESK_ENVELOPE

// ---- Shared check groups ---------------------------------------------------------------------

// The own checks of version 1, which versions 3 and 4 repeat with their later envelope layout
// (and, from version 4, the resume cursors). Later projection layouts are accepted: the table
// changed after version 1 and this group still runs at every open.
bool baseChecks(sqlite3* db, std::string& reason, const TableLayout& envelopes, bool withResumeCursors) {
    if (!validation::tablesAbsent(db, {"inbound_projections", "runtime_outbox_v0_migration",
                                       "inbound_envelopes_v2_migration"})) {
        return fail(reason, kLegacyArtifactPresent);
    }
    // The envelope layout has to be the one passed in, 14, 15 or 16 columns wide for versions 1, 3
    // and 4. When withResumeCursors is false, the && skips the cursor table, which is demanded
    // from version 4 on.
    if (!hasAllLayouts(db, {&layouts::cryptoSessions2, &layouts::runtimeOutbox9, &envelopes}) ||
        (withResumeCursors && !tableHasColumns(db, layouts::runtimeResumeCursors5))) {
        return fail(reason, kLayoutInvalid);
    }
    if (!hasAnyLayout(db, {&layouts::runtimeProjections11, &layouts::runtimeProjections12,
                           &layouts::runtimeProjections14, &layouts::runtimeProjections15,
                           &layouts::runtimeProjections17})) {
        return fail(reason, kLayoutInvalid);
    }
    // Version 19 still reaches this check through version 4, so the single-column index on the
    // projections' client_message_id has to outlive later rebuilds of that table.
    if (!uniqueColumnIndexExists(db, "runtime_outbox", "client_message_id") ||
        !uniqueColumnIndexExists(db, "runtime_projections", "client_message_id") ||
        !uniqueColumnIndexExists(db, "runtime_projections", "source_outbox_id") ||
        !uniqueColumnIndexExists(db, "runtime_projections", "source_envelope_id") ||
        (withResumeCursors && !uniqueColumnIndexExists(db, "runtime_resume_cursors", "source_envelope_id"))) {
        return fail(reason, kUniqueIndexInvalid);
    }
    const bool ackPending = std::ranges::any_of(
        envelopes.columns, [](const ExpectedColumn& column) { return column.name == "delivery_ack_pending"; });
    if (!probeConstraintsV1(db, ackPending ? EnvelopeProbeForm::withAckPending : EnvelopeProbeForm::withoutAckPending)) {
        return fail(reason, kConstraintInvalid);
    }
    return true;
}

// The own checks of version 2: trust and session binding, which versions 3 and 4 repeat.
bool securityChecks(sqlite3* db, std::string& reason) {
    if (!hasAllLayouts(db, {&layouts::remoteIdentityTrust5, &layouts::sessionIdentityBinding7})) {
        return fail(reason, kSecurityLayoutInvalid);
    }
    if (!indexHasColumns(db, "session_identity_binding", {"remote_user_number", "remote_device_id"})) {
        return fail(reason, kSecurityIndexInvalid);
    }
    // A matching column list says nothing about foreign keys, as table_info leaves them out; the
    // link from session binding to trust is therefore checked apart.
    if (!sessionBindingReferencesTrust(db)) {
        return fail(reason, kSecurityForeignKeyInvalid);
    }
    if (!probeConstraintsV2(db)) {
        return fail(reason, kSecurityConstraintInvalid);
    }
    return true;
}

}  // namespace

namespace {
// Demands the 14-column envelopes, so it fails once that table has grown. Versions 3 and 4
// therefore repeat the group instead of calling this validator.
bool proveSchemaV1(sqlite3* db, std::string& reason) {
    return baseChecks(db, reason, layouts::inboundEnvelopes14, false);
}
}  // namespace

// Validators call one another through the public form, as proveSchemaV2 does with this one, so
// that the request passes through provedOnce. The version number given there must agree with the
// prove function beside it.
bool validateSchemaV1(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 1, proveSchemaV1, reason);
}

namespace {
bool proveSchemaV2(sqlite3* db, std::string& reason) {
    return validateSchemaV1(db, reason) && securityChecks(db, reason);
}
}  // namespace

bool validateSchemaV2(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 2, proveSchemaV2, reason);
}

namespace {
// Calls neither earlier validator, since both lead to the 14-column envelope layout.
bool proveSchemaV3(sqlite3* db, std::string& reason) {
    if (!baseChecks(db, reason, layouts::inboundEnvelopes15, false)) {
        return false;
    }
    if (!allRefused(db, {kV3AckPendingTwo})) {
        return fail(reason, kConstraintInvalid);
    }
    return securityChecks(db, reason);
}
}  // namespace

bool validateSchemaV3(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 3, proveSchemaV3, reason);
}

namespace {
// Differs from version 3 in the 16-column envelopes and the resume cursors. The later validators
// below rest on this one: version 5 calls it, and those after version 5 come to it through that
// version.
bool proveSchemaV4(sqlite3* db, std::string& reason) {
    if (!baseChecks(db, reason, layouts::inboundEnvelopes16, true)) {
        return false;
    }
    if (!allRefused(db, {kV4AckPendingTwo, kV4EmptyCursor})) {
        return fail(reason, kConstraintInvalid);
    }
    return securityChecks(db, reason);
}
}  // namespace

bool validateSchemaV4(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 4, proveSchemaV4, reason);
}

namespace {
bool proveSchemaV5(sqlite3* db, std::string& reason) {
    if (!validateSchemaV4(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeOutboxCompletions6)) {
        return fail(reason, kOutboxCompletionLayoutInvalid);
    }
    // Three indexes of one column, not one over three: an outbox id, a server message id and a
    // server envelope id must each be unique by itself.
    if (!uniqueColumnIndexExists(db, "runtime_outbox_completions", "outbox_id") ||
        !uniqueColumnIndexExists(db, "runtime_outbox_completions", "server_message_id") ||
        !uniqueColumnIndexExists(db, "runtime_outbox_completions", "server_envelope_id")) {
        return fail(reason, kOutboxCompletionUniqueIndexInvalid);
    }
    if (!allRefused(db, {kV5EmptyClientMessageId})) {
        return fail(reason, kOutboxCompletionConstraintInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV5(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 5, proveSchemaV5, reason);
}

namespace {
bool proveSchemaV6(sqlite3* db, std::string& reason) {
    if (!validateSchemaV5(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeDeviceEnrollment5)) {
        return fail(reason, kDeviceEnrollmentLayoutInvalid);
    }
    if (!allRefused(db, {kV6StateNine})) {
        return fail(reason, kDeviceEnrollmentConstraintInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV6(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 6, proveSchemaV6, reason);
}

namespace {
// Goes back to version 5 and leaves out version 6, whose five-column enrolment layout no longer
// fits once revision is added. Calling validateSchemaV6 here would turn down a correct database.
bool proveSchemaV7(sqlite3* db, std::string& reason) {
    if (!validateSchemaV5(db, reason)) {
        return false;
    }
    if (!validation::tablesAbsent(db, {"runtime_device_enrollment_v6_migration"})) {
        return fail(reason, kDeviceEnrollmentMigrationTableExists);
    }
    if (!tableHasColumns(db, layouts::runtimeDeviceEnrollment6r)) {
        return fail(reason, kDeviceEnrollmentLayoutInvalid);
    }
    if (!allRefused(db, {kV7RevisionZero, kV7StateNine})) {
        return fail(reason, kDeviceEnrollmentConstraintInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV7(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 7, proveSchemaV7, reason);
}

namespace {
bool proveSchemaV8(sqlite3* db, std::string& reason) {
    if (!validateSchemaV5(db, reason)) {
        return false;
    }
    if (!validation::tablesAbsent(db, {"runtime_device_enrollment_v7_migration"})) {
        return fail(reason, kDeviceEnrollmentMigrationTableExists);
    }
    // Six columns, as in version 7; what tells the two forms apart is the error column,
    // last_error_code there and normalized_error_code here, so a count of columns would not do.
    if (!tableHasColumns(db, layouts::runtimeDeviceEnrollment6)) {
        return fail(reason, kDeviceEnrollmentLayoutInvalid);
    }
    if (!allRefused(db, {kV8StateOneCodeSix, kV8StateTwoCodeOne, kV8StateThreeCodeZero, kV8StateFourCodeThree})) {
        return fail(reason, kDeviceEnrollmentConstraintInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV8(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 8, proveSchemaV8, reason);
}

namespace {
bool proveSchemaV9(sqlite3* db, std::string& reason) {
    if (!validateSchemaV8(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeOutboundRoutes4)) {
        return fail(reason, kOutboundRouteLayoutInvalid);
    }
    if (!allRefused(db, {kV9EmptyOutboxId, kV9MissingOutbox})) {
        return fail(reason, kOutboundRouteConstraintInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV9(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 9, proveSchemaV9, reason);
}

namespace {
bool proveSchemaV10(sqlite3* db, std::string& reason) {
    if (!validateSchemaV9(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeCriticalApplicationEvents6)) {
        return fail(reason, kCriticalEventLayoutInvalid);
    }
    if (!allRefused(db, {kV10EmptyCursor, kV10EmptyPayload})) {
        return fail(reason, kCriticalEventConstraintInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV10(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 10, proveSchemaV10, reason);
}

namespace {
// Has no layout check of its own: securityChecks has already proved the five columns of the trust
// table, and the accepted states do not show in table_info. The && keeps the probe from running
// when the predecessor fails.
bool proveSchemaV12(sqlite3* db, std::string& reason) {
    return validateSchemaV10(db, reason) &&
           probeHolds(db, "vesk_v12_trust_state_probe", kV12Probe, ProbeStyle::judgeAtEnd, reason,
                      kRemoteIdentityTrustConstraintInvalid);
}
}  // namespace

bool validateSchemaV12(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 12, proveSchemaV12, reason);
}

namespace {
bool proveSchemaV13(sqlite3* db, std::string& reason) {
    if (!validateSchemaV12(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeInboundCryptoContext6)) {
        return fail(reason, kInboundCryptoContextLayoutInvalid);
    }
    return probeHolds(db, "vesk_v13_inbound_context_probe", kV13Probe, ProbeStyle::judgeAtEnd, reason,
                      kInboundCryptoContextConstraintInvalid);
}
}  // namespace

bool validateSchemaV13(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 13, proveSchemaV13, reason);
}

namespace {
bool proveSchemaV15(sqlite3* db, std::string& reason) {
    // Takes version 12 and not 13 as its base, because version 13 demands the six-column context
    // table, which here has gained sender_user_number.
    if (!validateSchemaV12(db, reason)) {
        return false;
    }
    // Either width passes, because versions 16, 17 and 19 run this check again on a table that may
    // have its eighth column by then. The probe names seven columns, so an eighth has to allow
    // being left out.
    if (!hasAnyLayout(db, {&layouts::runtimeInboundCryptoContext7, &layouts::runtimeInboundCryptoContext8})) {
        return fail(reason, kInboundCryptoContextLayoutInvalid);
    }
    return probeHolds(db, "vesk_v15_inbound_context_probe", kV15Probe, ProbeStyle::judgeAtEnd, reason,
                      kInboundCryptoContextConstraintInvalid);
}
}  // namespace

bool validateSchemaV15(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 15, proveSchemaV15, reason);
}

namespace {
bool proveSchemaV16(sqlite3* db, std::string& reason) {
    if (!validateSchemaV15(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::localOneTimePrekeyConsumptions2)) {
        return fail(reason, kOneTimePrekeyConsumptionLayoutInvalid);
    }
    return probeHolds(db, "vesk_v16_one_time_prekey_probe", kV16Probe, ProbeStyle::judgeAtEnd, reason,
                      kOneTimePrekeyConsumptionConstraintInvalid);
}
}  // namespace

bool validateSchemaV16(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 16, proveSchemaV16, reason);
}

namespace {
bool proveSchemaV17(sqlite3* db, std::string& reason) {
    // Version 16 insists on the two-column consumption table and would turn down the form with
    // successor_prekey_id. Its probe is therefore not run, and kV17Probe offers the zero prekey
    // and the unknown envelope again.
    if (!validateSchemaV15(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::localOneTimePrekeyConsumptions3)) {
        return fail(reason, kOneTimePrekeySuccessorLayoutInvalid);
    }
    return probeHolds(db, "vesk_v17_one_time_prekey_probe", kV17Probe, ProbeStyle::judgeAtEnd, reason,
                      kOneTimePrekeySuccessorConstraintInvalid);
}
}  // namespace

bool validateSchemaV17(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 17, proveSchemaV17, reason);
}

namespace {
bool proveSchemaV19(sqlite3* db, std::string& reason) {
    if (!validateSchemaV17(db, reason)) {
        return false;
    }
    // The code is the same as for the leftovers in baseChecks, so the reason alone does not tell
    // which table was found.
    if (!validation::tablesAbsent(db, {"runtime_projections_v18"})) {
        return fail(reason, kLegacyArtifactPresent);
    }
    // Both must be present: one index on client_message_id alone and one on conversation,
    // direction and that id together. The last argument differs between the two calls.
    if (!uniqueIndexHasColumns(db, "runtime_projections", {"client_message_id"}, true) ||
        !uniqueIndexHasColumns(db, "runtime_projections", {"conversation_id", "direction", "client_message_id"},
                               false)) {
        return fail(reason, kProjectionIdentityIndexInvalid);
    }
    // Comes last because probe rows can say something about uniqueness only once both indexes are
    // known to be there.
    if (!probeProjectionIdentity(db)) {
        return fail(reason, kProjectionIdentityConstraintInvalid);
    }
    return true;
}
}  // namespace

// The prove functions lead from here through versions 17, 15, 12, 10, 9, 8, 5 and 4, and the
// oldest checks its tables first. An early reason code in a failure therefore points to a base
// table, not to projection identity.
bool validateSchemaV19(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 19, proveSchemaV19, reason);
}

}  // namespace vesk::runtime
