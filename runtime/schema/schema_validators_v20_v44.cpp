// Validators of versions 20 to 44: attachment transfers, chunks and their side tables, the
// descriptor routes, remote history, message mutations and replies, upload attempts,
// correlations, the media cache and reuse material, relation decisions and relation bindings.
#include "schema/schema_validators.h"

#include "schema/constraint_probes.h"
#include "schema/migration_reasons.h"
#include "schema/schema_checks.h"
#include "schema/schema_layouts.h"
#include "schema/validator_support.h"

#include <vector>

namespace vesk::runtime {
namespace {

using namespace migration_reasons;
using validation::fail;
using validation::hasAllLayouts;
using validation::hasAnyLayout;
using validation::probeHolds;

// ---- Probe rows. Ids, keys and sources are made for the probe so that they never meet a real
// row; times are the bare text 'time'. -------------------------------------------------------------

#define VESK_TRANSFER8 "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation," \
                       " chunk_count, retry_pending, retry_state, last_error_code) VALUES("
// The twelve-column form adds the source triple and the crypto record to the eight columns above.
// The values must come in exactly this order, since the probe lists paste bare value text after
// the opening bracket and nothing but the column count would catch a swap.
#define VESK_TRANSFER12 "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation," \
                        " chunk_count, retry_pending, retry_state, last_error_code, source_storage_key," \
                        " source_content_identity, source_byte_length, opaque_crypto_record) VALUES("
// Here attachment_id sits before opaque_crypto_record, not at the end. A row that continues from
// VESK_SENT therefore supplies the id first and the crypto record second.
#define VESK_TRANSFER13 "INSERT INTO runtime_attachment_transfers(transfer_id, direction, state, generation," \
                        " chunk_count, retry_pending, retry_state, last_error_code, source_storage_key," \
                        " source_content_identity, source_byte_length, attachment_id, opaque_crypto_record) VALUES("
// An outgoing transfer in state 2 with its source; the attachment id and crypto record follow.
#define VESK_SENT ", 0, 2, 1, 1, 0, NULL, NULL, 'probe-source', 'probe-identity', 1, "
// This blob is 16 bytes long, 00 to 0f. The incoming rows of the version 42 probe use the same
// bytes in reverse order, so they cannot collide with the outgoing rows that carry this one.
#define VESK_ATTACHMENT_ID "X'000102030405060708090a0b0c0d0e0f'"
// The four-column form fits the chunk table of version 21 only. From version 22 on, the probes
// write the fifth column, ciphertext_storage_key, as well.
#define VESK_CHUNK4 "INSERT INTO runtime_attachment_chunks(transfer_id, chunk_index, state, ciphertext_identity) VALUES("
#define VESK_CHUNK5 "INSERT INTO runtime_attachment_chunks(transfer_id, chunk_index, state, ciphertext_identity," \
                    " ciphertext_storage_key) VALUES("

// The number that ends some entries is the position, counted from zero, of an earlier statement in
// the same list whose row this one builds on: the chunk at 1 needs the transfer at 0. Inserting or
// reordering entries means renumbering them. The third row differs from the first, apart from its
// id, only in state 13 instead of 0, so it is that state without retry data which must be refused.
// The fourth is a chunk whose transfer was never inserted.
constexpr ProbeStatement kV21Probe[] = {
    {VESK_TRANSFER8 "'vesk-v21-probe', 0, 0, 1, 1, 0, NULL, NULL);", ProbeExpectation::accepted},
    {VESK_CHUNK4 "'vesk-v21-probe', 0, 0, NULL);", ProbeExpectation::accepted, 0},
    {VESK_TRANSFER8 "'vesk-v21-probe-retry', 0, 13, 1, 1, 0, NULL, NULL);", ProbeExpectation::refused},
    {VESK_CHUNK4 "'vesk-v21-probe-missing', 0, 0, NULL);", ProbeExpectation::refused},
};

// The refused transfer repeats the first row with state 2 instead of 0, so an outgoing transfer
// may lack its source and crypto record in state 0 but not in state 2. The last chunk belongs to
// the incoming transfer at position 1; it has state 3 and a ciphertext identity but no storage
// key, and must be refused.
constexpr ProbeStatement kV22Probe[] = {
    {VESK_TRANSFER12 "'vesk-v22-probe-out', 0, 0, 1, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL);",
     ProbeExpectation::accepted},
    {VESK_TRANSFER12 "'vesk-v22-probe-in', 1, 8, 1, 1, 0, NULL, NULL, NULL, NULL, NULL, X'01');",
     ProbeExpectation::accepted},
    {VESK_CHUNK5 "'vesk-v22-probe-out', 0, 0, NULL, NULL);", ProbeExpectation::accepted, 0},
    {VESK_TRANSFER12 "'vesk-v22-probe-sent', 0, 2, 1, 1, 0, NULL, NULL, NULL, NULL, NULL, NULL);",
     ProbeExpectation::refused},
    {VESK_CHUNK5 "'vesk-v22-probe-in', 0, 3, 'probe', NULL);", ProbeExpectation::refused, 1},
};

// All three transfers carry the same full source and crypto record, so only the attachment id can
// decide between them: 16 bytes are accepted, while NULL and the single byte X'01' are refused.
// Keep the other values valid when changing these rows, or a refusal would no longer say anything
// about the id.
constexpr ProbeStatement kV23Probe[] = {
    {VESK_TRANSFER13 "'vesk-v23-probe'" VESK_SENT VESK_ATTACHMENT_ID ", X'01');", ProbeExpectation::accepted},
    {VESK_TRANSFER13 "'vesk-v23-probe-no-id'" VESK_SENT "NULL, X'01');", ProbeExpectation::refused},
    {VESK_TRANSFER13 "'vesk-v23-probe-short-id'" VESK_SENT "X'01', X'01');", ProbeExpectation::refused},
    {VESK_CHUNK5 "'vesk-v23-probe', 0, 0, NULL, NULL);", ProbeExpectation::accepted, 0},
};

// The probe below uses the eight-column transfer insert although version 24 has the wider table.
// SQLite fills the columns left out with their defaults, and an outgoing transfer in state 0 needs
// no source or id. Metadata of zero length must be accepted, and 16385 bytes is the first size
// over the limit. The second transfer exists because the first has been deleted by the time the
// size is tried.
#define VESK_INTENT "INSERT INTO runtime_attachment_prepare_intents(transfer_id, application_metadata) VALUES"
// The intent goes with its transfer; an intent may carry at most 16384 bytes of metadata.
constexpr ProbeStatement kV24Probe[] = {
    {VESK_TRANSFER8 "'vesk-v24-probe', 0, 0, 1, 1, 0, NULL, NULL);", ProbeExpectation::accepted},
    {VESK_INTENT "('vesk-v24-probe', X'');", ProbeExpectation::accepted, 0},
    {"DELETE FROM runtime_attachment_transfers WHERE transfer_id='vesk-v24-probe';", ProbeExpectation::accepted, 0},
    {"SELECT count(*) FROM runtime_attachment_prepare_intents WHERE transfer_id='vesk-v24-probe';",
     ProbeExpectation::zeroCount, 2},
    {VESK_TRANSFER8 "'vesk-v24-probe-second', 0, 0, 1, 1, 0, NULL, NULL);", ProbeExpectation::accepted},
    {VESK_INTENT "('vesk-v24-probe-second', zeroblob(16385));", ProbeExpectation::refused, 4},
    {VESK_INTENT "('vesk-v24-probe-missing', X'');", ProbeExpectation::refused},
};
#undef VESK_INTENT

// The reply CHECK is what is tried: the row has a valid (history) source, so only the empty
// reply_to_message_id can refuse it.
constexpr ProbeStatement kV38Probe[] = {
    {"INSERT INTO runtime_projections(projection_id, message_id, conversation_id, client_message_id, body,"
     " created_at, direction, state, source_outbox_id, source_envelope_id, generation, source_history_message_id,"
     " revision, edited_at, reply_to_message_id) VALUES('vesk-v38-probe', NULL, 'vesk-v38-probe', NULL, X'01',"
     " 'time', 1, 1, NULL, NULL, 1, 'vesk-v38-probe', 1, NULL, '');",
     ProbeExpectation::refused},
};

// The two lengths stand side by side as byte_length, then uploaded_byte_length, so in the rows
// below "10, 11" means 11 bytes uploaded out of 10.
#define VESK_ATTEMPT "INSERT INTO runtime_attachment_upload_attempts(transfer_id, generation, attempt_sequence," \
                     " chunk_index, ciphertext_identity, byte_length, uploaded_byte_length, state) VALUES("
// The first attempt has plausible lengths, 0 of 10 bytes uploaded, but names a transfer that does
// not exist. The last one names the transfer inserted at position 1 and claims 11 of 10 bytes, so
// the upload count may not pass the length. Both must be refused.
constexpr ProbeStatement kV39Probe[] = {
    {VESK_ATTEMPT "'vesk-v39-probe-missing', 1, 1, 0, 'probe', 10, 0, 0);", ProbeExpectation::refused},
    {VESK_TRANSFER13 "'vesk-v39-probe'" VESK_SENT VESK_ATTACHMENT_ID ", X'01');", ProbeExpectation::accepted},
    {VESK_ATTEMPT "'vesk-v39-probe', 1, 1, 0, 'probe', 10, 11, 0);", ProbeExpectation::refused, 1},
};
#undef VESK_ATTEMPT

// The version 41 and 42 probes share this text as a content identity. Neither list inserts a cache
// entry for it.
#define VESK_ZERO_IDENTITY "'0000000000000000000000000000000000000000000000000000000000000000'"
// The first row tries a content identity that is not a hash at all. The second has an identity of
// the expected shape but no cache entry inserted for it beforehand, so an alias without its entry
// must be refused.
constexpr ProbeStatement kV41Probe[] = {
    {"INSERT INTO runtime_media_cache_entries(content_identity, storage_key, byte_length)"
     " VALUES('not-a-sha256', 'probe-storage-key', 1);",
     ProbeExpectation::refused},
    {"INSERT INTO runtime_media_source_aliases(source_identity, content_identity, application_metadata)"
     " VALUES('vesk-v41-probe', " VESK_ZERO_IDENTITY ", X'');",
     ProbeExpectation::refused},
};

// The size, chunk count, attachment id and crypto record are filled with ordinary values. What
// stands out is the free text given as account_reuse_identity, next to a content identity for
// which the probe adds no cache entry; the table must refuse such a row.
constexpr ProbeStatement kV42Probe[] = {
    {"INSERT INTO runtime_media_reuse_materials(content_identity, account_reuse_identity, attachment_id,"
     " plaintext_size, chunk_count, application_metadata, opaque_crypto_record) VALUES(" VESK_ZERO_IDENTITY
     ", 'raw-plaintext-hash', " VESK_ATTACHMENT_ID ", 1, 1, X'', X'01');",
     ProbeExpectation::refused},
};
#undef VESK_ZERO_IDENTITY

// Outgoing transfers may share an attachment id (one content sent twice); an incoming one is
// unique only while idx_runtime_attachment_transfers_attachment_id exists.
constexpr ProbeStatement kV42SharedOutgoingId{
    VESK_TRANSFER13 "'vesk-v42-probe-out-a', 0, 2, 1, 1, 0, NULL, NULL, 'probe-source-a', 'probe-identity-a', 1, "
    VESK_ATTACHMENT_ID ", X'01'), ('vesk-v42-probe-out-b', 0, 2, 1, 1, 0, NULL, NULL, 'probe-source-b',"
    " 'probe-identity-b', 1, " VESK_ATTACHMENT_ID ", X'01'), ('vesk-v42-probe-in-a', 1, 14, 1, 1, 0, NULL, 'probe',"
    " NULL, NULL, NULL, X'0f0e0d0c0b0a09080706050403020100', X'01');",
    ProbeExpectation::accepted};
// The attachment id equals that of 'vesk-v42-probe-in-a', the third row of the statement above,
// and the remaining values match that row too, apart from transfer_id. A refusal can thus only
// come from the id being taken. The trailing 0 points at that statement, so this one has to be run
// second.
constexpr ProbeStatement kV42SecondIncomingId{
    VESK_TRANSFER13 "'vesk-v42-probe-in-b', 1, 14, 1, 1, 0, NULL, 'probe', NULL, NULL, NULL,"
    " X'0f0e0d0c0b0a09080706050403020100', X'01');",
    ProbeExpectation::refused, 0};

// The text stops after the device id, and each use appends decision_code, relation_revision and
// decision_version in that order. "1, 0, 1" is therefore a decision with code 1, revision 0 and
// version 1.
#define VESK_DIRECT "INSERT INTO runtime_direct_relation_decisions(conversation_id, recipient_user_id," \
                    " recipient_device_id, decision_code, relation_revision, decision_version)" \
                    " VALUES('vesk-v43-probe', 'probe-user-a', 'probe-device-a', "
// Each of the first three rows sets one number to 0 and leaves the other two at 1, which shows
// that code, revision and version each have to be refused at zero on their own. The fourth row
// goes to the critical table with all three at 1 and no other row inserted before it, and must be
// refused as well.
constexpr ProbeStatement kV43Probe[] = {
    {VESK_DIRECT "0, 1, 1);", ProbeExpectation::refused},
    {VESK_DIRECT "1, 0, 1);", ProbeExpectation::refused},
    {VESK_DIRECT "1, 1, 0);", ProbeExpectation::refused},
    {"INSERT INTO runtime_critical_relation_decisions(recipient_user_id, recipient_device_id, resume_cursor,"
     " conversation_id, decision_code, relation_revision, decision_version)"
     " VALUES('probe-user-a', 'probe-device-a', 'vesk-v43-probe', 'vesk-v43-probe', 1, 1, 1);",
     ProbeExpectation::refused},
};
#undef VESK_DIRECT

// The revision is an ordinary 1, and the outbox id is one made up for the probe, so a binding must
// not be able to exist without its outbox row.
constexpr ProbeStatement kV44Probe[] = {
    {"INSERT INTO runtime_outbox_relation_bindings(outbox_id, relation_revision)"
     " VALUES('vesk-v44-probe-missing', 1);",
     ProbeExpectation::refused},
};

#undef VESK_CHUNK5
#undef VESK_CHUNK4
#undef VESK_ATTACHMENT_ID
#undef VESK_SENT
#undef VESK_TRANSFER13
#undef VESK_TRANSFER12
#undef VESK_TRANSFER8

// Versions 20 to 23 each call this directly. Later versions get it through version 23, on which
// version 24 builds, so a change here affects every validator from 20 to 44.
bool establishedSessionsHold(sqlite3* db, std::string& reason) {
    if (!tableHasColumns(db, layouts::runtimeEstablishedOutboxSessions2)) {
        return fail(reason, kEstablishedOutboxSessionSchemaInvalid);
    }
    return true;
}

// Transfers and chunks of one version with the recovery index, under one layout code.
bool transferTablesHold(sqlite3* db, const TableLayout& transfers, const TableLayout& chunks) {
    // No index name is passed, only the table and the column order. State comes first, which lets
    // SQLite seek straight to the transfers in a given state and read them in transfer_id order.
    return hasAllLayouts(db, {&transfers, &chunks}) &&
           indexHasColumns(db, "runtime_attachment_transfers", {"state", "transfer_id"});
}

// Versions 35 and 36 both ask for this index but report its absence under different reason codes,
// so the choice of code is left to the caller.
bool chronologyIndexHolds(sqlite3* db) {
    // The order of the columns matters: with the conversation and generation fixed, rows come out
    // by created_at, and projection_id settles ties between equal times. The same columns in
    // another order would not give that reading order.
    return plainIndexMatches(db, "runtime_projections", "runtime_projections_conversation_chronology",
                             {"conversation_id", "generation", "created_at", "projection_id"});
}

}  // namespace

namespace {
bool proveSchemaV20(sqlite3* db, std::string& reason) {
    // The short circuit keeps the first failure: if version 19 does not hold, the session table is
    // not looked at and cannot replace the reason already given.
    return validateSchemaV19(db, reason) && establishedSessionsHold(db, reason);
}
}  // namespace

bool validateSchemaV20(sqlite3* db, std::string& reason) {
    // The number and the proof function passed to provedOnce belong together. When a wrapper is
    // copied for a new version, both have to change, or one version would be recorded or reported
    // through the proof of another.
    return validation::provedOnce(db, 20, proveSchemaV20, reason);
}

namespace {
bool proveSchemaV21(sqlite3* db, std::string& reason) {
    // This starts from version 19 plus the session table instead of calling version 20, which
    // amounts to the same conditions. A condition added to the version 20 proof has to be repeated
    // here and in versions 22 and 23.
    if (!validateSchemaV19(db, reason) || !establishedSessionsHold(db, reason)) {
        return false;
    }
    // The layout has to be settled before the probe runs. In SQLite an insert that names a missing
    // table or column fails whatever the constraints are, so a row meant to be refused would fail
    // for the wrong cause.
    if (!hasAllLayouts(db, {&layouts::runtimeAttachmentTransfers8, &layouts::runtimeAttachmentChunks4})) {
        return fail(reason, kAttachmentTransferLayoutInvalid);
    }
    if (!indexHasColumns(db, "runtime_attachment_transfers", {"state", "transfer_id"})) {
        return fail(reason, kAttachmentTransferIndexInvalid);
    }
    return probeHolds(db, "vesk_v21_attachment_probe", kV21Probe, ProbeStyle::judgeAtEnd, reason,
                      kAttachmentTransferConstraintInvalid);
}
}  // namespace

bool validateSchemaV21(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 21, proveSchemaV21, reason);
}

namespace {
bool proveSchemaV22(sqlite3* db, std::string& reason) {
    // Version 21 cannot be the base here, because it demands the eight-column transfer table and
    // the four-column chunk table, which this version replaces with twelve and five columns.
    if (!validateSchemaV19(db, reason) || !establishedSessionsHold(db, reason)) {
        return false;
    }
    // Unlike version 21, a missing recovery index is reported here under the layout code, because
    // tables and index are checked in one call.
    if (!transferTablesHold(db, layouts::runtimeAttachmentTransfers12, layouts::runtimeAttachmentChunks5)) {
        return fail(reason, kAttachmentArtifactLayoutInvalid);
    }
    return probeHolds(db, "vesk_v22_attachment_probe", kV22Probe, ProbeStyle::judgeAtEnd, reason,
                      kAttachmentArtifactConstraintInvalid);
}
}  // namespace

bool validateSchemaV22(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 22, proveSchemaV22, reason);
}

namespace {
bool proveSchemaV23(sqlite3* db, std::string& reason) {
    // The base is again version 19, since version 22 asks for the twelve-column transfer table and
    // this one for thirteen. From version 24 on, this thirteen-column form is what the later
    // validators inherit.
    if (!validateSchemaV19(db, reason) || !establishedSessionsHold(db, reason)) {
        return false;
    }
    if (!transferTablesHold(db, layouts::runtimeAttachmentTransfers13, layouts::runtimeAttachmentChunks5)) {
        return fail(reason, kAttachmentPublicIdLayoutInvalid);
    }
    return probeHolds(db, "vesk_v23_attachment_probe", kV23Probe, ProbeStyle::judgeAtEnd, reason,
                      kAttachmentPublicIdConstraintInvalid);
}
}  // namespace

bool validateSchemaV23(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 23, proveSchemaV23, reason);
}

namespace {
bool proveSchemaV24(sqlite3* db, std::string& reason) {
    // From here on a validator can build on the one before it, as the transfer and chunk layouts
    // stay as version 23 has them. Whatever version 23 refuses is passed on with its own reason.
    if (!validateSchemaV23(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeAttachmentPrepareIntents2)) {
        return fail(reason, kAttachmentPrepareIntentLayoutInvalid);
    }
    return probeHolds(db, "vesk_v24_attachment_intent_probe", kV24Probe, ProbeStyle::judgeAtEnd, reason,
                      kAttachmentPrepareIntentConstraintInvalid);
}
}  // namespace

bool validateSchemaV24(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 24, proveSchemaV24, reason);
}

namespace {
bool proveSchemaV25(sqlite3* db, std::string& reason) {
    if (!validateSchemaV24(db, reason)) {
        return false;
    }
    // Both widths of the routes table are allowed because versions 30 and 31 require the
    // eight-column form and still reach this check through version 29. Accepting only the
    // seven-column form would make every later version fail.
    if (!hasAnyLayout(db, {&layouts::runtimeAttachmentDescriptorRoutes7, &layouts::runtimeAttachmentDescriptorRoutes8}) ||
        !tableHasColumns(db, layouts::runtimeAttachmentDescriptorOutbox2)) {
        return fail(reason, kAttachmentDescriptorLayoutInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV25(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 25, proveSchemaV25, reason);
}

namespace {
bool proveSchemaV26(sqlite3* db, std::string& reason) {
    if (!validateSchemaV25(db, reason)) {
        return false;
    }
    // The attachment-id index exists from version 26 to 72; where it is gone, nothing is checked.
    const bool attachmentIdIndexHolds =
        !schemaObjectExists(db, "index", "idx_runtime_attachment_transfers_attachment_id") ||
        uniqueIndexHasColumns(db, "runtime_attachment_transfers", {"attachment_id"}, true);
    if (!tableHasColumns(db, layouts::runtimeInboundAttachmentDescriptors7) || !attachmentIdIndexHolds) {
        return fail(reason, kInboundAttachmentDescriptorLayoutInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV26(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 26, proveSchemaV26, reason);
}

namespace {
bool proveSchemaV27(sqlite3* db, std::string& reason) {
    if (!validateSchemaV26(db, reason)) {
        return false;
    }
    // Version 28 does not call this proof but repeats the check with the same reason code, so the
    // two have to be changed together.
    if (!tableHasColumns(db, layouts::runtimeInboundCryptoContext8)) {
        return fail(reason, kInboundCryptoContextLayoutInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV27(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 27, proveSchemaV27, reason);
}

namespace {
bool proveSchemaV28(sqlite3* db, std::string& reason) {
    // The base is version 26, with the crypto context check of version 27 written out again below.
    // Nothing of version 27 is lost, but a condition added there does not arrive here by itself.
    if (!validateSchemaV26(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeInboundCryptoContext8)) {
        return fail(reason, kInboundCryptoContextLayoutInvalid);
    }
    // The table alone is not enough: both triggers must be present too, one for inserts and one
    // for state changes. Only their existence is asked for here, not what they do, so an altered
    // trigger body under the same name passes.
    if (!tableHasColumns(db, layouts::runtimeAttachmentArtifactCleanup3) ||
        !triggerExists(db, "runtime_attachment_cleanup_after_insert") ||
        !triggerExists(db, "runtime_attachment_cleanup_after_state")) {
        return fail(reason, kAttachmentCleanupLayoutInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV28(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 28, proveSchemaV28, reason);
}

namespace {
bool proveSchemaV29(sqlite3* db, std::string& reason) {
    if (!validateSchemaV28(db, reason)) {
        return false;
    }
    // The unique index on storage_key means that two inbound artifacts cannot claim the same
    // stored file key.
    if (!tableHasColumns(db, layouts::runtimeInboundAttachmentArtifacts4) ||
        !uniqueIndexHasColumns(db, "runtime_inbound_attachment_artifacts", {"storage_key"}, false)) {
        return fail(reason, kInboundAttachmentArtifactLayoutInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV29(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 29, proveSchemaV29, reason);
}

namespace {
bool proveSchemaV30(sqlite3* db, std::string& reason) {
    if (!validateSchemaV29(db, reason)) {
        return false;
    }
    // This narrows what version 25 allows: a seven-column routes table passes up to version 29 and
    // fails from here on.
    if (!tableHasColumns(db, layouts::runtimeAttachmentDescriptorRoutes8)) {
        return fail(reason, kOutboundAttachmentPresentationLayoutInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV30(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 30, proveSchemaV30, reason);
}

namespace {
bool proveSchemaV31(sqlite3* db, std::string& reason) {
    // Version 30 is skipped as a base and its one condition is repeated next, under the same
    // reason code. A change to version 30 must therefore be made here too, since versions 32 to 44
    // build on this proof and not on that one.
    if (!validateSchemaV29(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeAttachmentDescriptorRoutes8)) {
        return fail(reason, kOutboundAttachmentPresentationLayoutInvalid);
    }
    if (!tableHasColumns(db, layouts::runtimePendingDirectOutboundRoutes3)) {
        return fail(reason, kPendingDirectRouteSchemaMissing);
    }
    return true;
}
}  // namespace

bool validateSchemaV31(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 31, proveSchemaV31, reason);
}

namespace {
bool proveSchemaV32(sqlite3* db, std::string& reason) {
    if (!validateSchemaV31(db, reason)) {
        return false;
    }
    // The archive context and the remote history keys are checked as a pair, so the reason code
    // does not tell which of the two is wrong.
    if (!hasAllLayouts(db, {&layouts::runtimeHistoryArchiveContext10, &layouts::runtimeRemoteHistoryKeys5})) {
        return fail(reason, kHistoryArchiveContextSchemaMissing);
    }
    return true;
}
}  // namespace

bool validateSchemaV32(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 32, proveSchemaV32, reason);
}

namespace {
bool proveSchemaV33(sqlite3* db, std::string& reason) {
    if (!validateSchemaV32(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeSenderHistoryArchiveContext10)) {
        return fail(reason, kSenderHistoryArchiveContextSchemaMissing);
    }
    return true;
}
}  // namespace

bool validateSchemaV33(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 33, proveSchemaV33, reason);
}

namespace {
bool proveSchemaV34(sqlite3* db, std::string& reason) {
    // As with version 31, the previous version is not called; its sender archive check is repeated
    // instead. Versions 35 to 44 come through here, so later additions to version 33 would not
    // reach them.
    if (!validateSchemaV32(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeSenderHistoryArchiveContext10)) {
        return fail(reason, kSenderHistoryArchiveContextSchemaMissing);
    }
    // Every projection width used up to version 44 has to be listed, because the later validators
    // pass through this one. The choice narrows on the way: version 36 drops the twelve-column
    // form and version 38 the fourteen-column one. A table of 14 columns thus passes here and at
    // 36 but fails at 38. A new width must be added to all three lists.
    if (!hasAnyLayout(db, {&layouts::runtimeProjections12, &layouts::runtimeProjections14,
                           &layouts::runtimeProjections15, &layouts::runtimeProjections17}) ||
        !hasAllLayouts(db, {&layouts::runtimeHistoryMessages17, &layouts::runtimeHistoryConversations4,
                            &layouts::runtimeHistoryPageCommits6, &layouts::runtimeHistoryPageItems4}) ||
        !uniqueColumnIndexExists(db, "runtime_projections", "source_history_message_id")) {
        return fail(reason, kHistoryIngestionSchemaInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV34(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 34, proveSchemaV34, reason);
}

namespace {
bool proveSchemaV35(sqlite3* db, std::string& reason) {
    if (!validateSchemaV34(db, reason)) {
        return false;
    }
    // The index is tested after version 34 has accepted the projections table, so a failure here
    // concerns the index and not the columns it covers.
    if (!chronologyIndexHolds(db)) {
        return fail(reason, kLocalHistoryIndexInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV35(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 35, proveSchemaV35, reason);
}

namespace {
bool proveSchemaV36(sqlite3* db, std::string& reason) {
    if (!validateSchemaV35(db, reason)) {
        return false;
    }
    // Each step in this proof has a reason code of its own, so the first one that fails names the
    // table at fault. A projections table still at 12 columns has passed version 34 and is stopped
    // here.
    if (!hasAnyLayout(db, {&layouts::runtimeProjections14, &layouts::runtimeProjections15,
                           &layouts::runtimeProjections17})) {
        return fail(reason, kMessageProjectionRevisionColumnsInvalid);
    }
    if (!tableHasColumns(db, layouts::runtimeMessageMutations10)) {
        return fail(reason, kMessageMutationColumnsInvalid);
    }
    if (!tableHasColumns(db, layouts::runtimeMessageTombstones5)) {
        return fail(reason, kMessageTombstoneColumnsInvalid);
    }
    if (!tableHasColumns(db, layouts::runtimeMessageProjectionRevisions6)) {
        return fail(reason, kMessageProjectionRevisionsInvalid);
    }
    // The chronology index was already required by version 35. Here it is joined by a unique index
    // on message_id, so that one message id cannot lead to two projections.
    if (!chronologyIndexHolds(db) || !uniqueColumnIndexExists(db, "runtime_projections", "message_id")) {
        return fail(reason, kMessageMutationIndexInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV36(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 36, proveSchemaV36, reason);
}

namespace {
bool proveSchemaV37(sqlite3* db, std::string& reason) {
    if (!validateSchemaV36(db, reason)) {
        return false;
    }
    // Two widths of the outbound mutations table are accepted, and the recovery index must match
    // by name and by column order: state, then retry_pending, with mutation_id last to fix the
    // order among equals.
    if (!hasAnyLayout(db, {&layouts::runtimeOutboundMessageMutations17, &layouts::runtimeOutboundMessageMutations18}) ||
        !plainIndexMatches(db, "runtime_outbound_message_mutations", "runtime_outbound_message_mutations_recovery",
                           {"state", "retry_pending", "mutation_id"})) {
        return fail(reason, kOutboundMessageMutationSchemaInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV37(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 37, proveSchemaV37, reason);
}

namespace {
bool proveSchemaV38(sqlite3* db, std::string& reason) {
    if (!validateSchemaV37(db, reason)) {
        return false;
    }
    // The probe below writes reply_to_message_id, so the projections table must already have at
    // least the fifteen-column form. Without this step the insert would fail on the unknown column
    // and never reach the reply constraint.
    if (!hasAnyLayout(db, {&layouts::runtimeProjections15, &layouts::runtimeProjections17}) ||
        !tableHasColumns(db, layouts::runtimeUnsupportedMessageContents3) ||
        !plainIndexMatches(db, "runtime_projections", "runtime_projections_reply_target",
                           {"conversation_id", "generation", "reply_to_message_id"})) {
        return fail(reason, kMessageReplySchemaInvalid);
    }
    // This is the one probe here that is given two reason codes, so callers that look at the
    // reason must know both.
    return probeHolds(db, "vesk_v38_constraint_probe", kV38Probe, ProbeStyle::stopAtFirst, reason,
                      kMessageReplyConstraintInvalid, kMessageReplyConstraintProbeFailed);
}
}  // namespace

bool validateSchemaV38(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 38, proveSchemaV38, reason);
}

namespace {
bool proveSchemaV39(sqlite3* db, std::string& reason) {
    if (!validateSchemaV38(db, reason)) {
        return false;
    }
    if (!tableHasColumns(db, layouts::runtimeAttachmentUploadAttempts8)) {
        return fail(reason, kAttachmentUploadAttemptSchemaInvalid);
    }
    // The probe inserts a transfer in the thirteen-column form, which is certain to fit because
    // version 23 is part of the chain that has just been proved.
    return probeHolds(db, "vesk_v39_constraint_probe", kV39Probe, ProbeStyle::judgeAtEnd, reason,
                      kAttachmentUploadAttemptConstraintInvalid);
}
}  // namespace

bool validateSchemaV39(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 39, proveSchemaV39, reason);
}

namespace {
bool proveSchemaV40(sqlite3* db, std::string& reason) {
    if (!validateSchemaV39(db, reason)) {
        return false;
    }
    // The three unique indexes are separate, so an item, an outbox row and a message can each
    // appear in one correlation at most. A single index over all three columns would let the same
    // message be tied to two items.
    if (!tableHasColumns(db, layouts::runtimeAttachmentMessageCorrelations5) ||
        !uniqueColumnIndexExists(db, "runtime_attachment_message_correlations", "item_id") ||
        !uniqueColumnIndexExists(db, "runtime_attachment_message_correlations", "outbox_id") ||
        !uniqueColumnIndexExists(db, "runtime_attachment_message_correlations", "message_id")) {
        return fail(reason, kAttachmentMessageCorrelationSchemaInvalid);
    }
    return true;
}
}  // namespace

bool validateSchemaV40(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 40, proveSchemaV40, reason);
}

namespace {
bool proveSchemaV41(sqlite3* db, std::string& reason) {
    if (!validateSchemaV40(db, reason)) {
        return false;
    }
    // The index on the aliases leads with content_identity, which makes it possible to find all
    // sources of one content without a scan; source_identity follows to complete the key.
    if (!hasAllLayouts(db, {&layouts::runtimeMediaCacheEntries3, &layouts::runtimeMediaSourceAliases3}) ||
        !plainIndexMatches(db, "runtime_media_source_aliases", "runtime_media_source_aliases_content",
                           {"content_identity", "source_identity"})) {
        return fail(reason, kMediaCacheSchemaInvalid);
    }
    return probeHolds(db, "vesk_v41_constraint_probe", kV41Probe, ProbeStyle::stopAtFirst, reason,
                      kMediaCacheConstraintInvalid);
}
}  // namespace

bool validateSchemaV41(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 41, proveSchemaV41, reason);
}

namespace {
bool proveSchemaV42(sqlite3* db, std::string& reason) {
    if (!validateSchemaV41(db, reason)) {
        return false;
    }
    // In this table attachment_id is unique, whereas outgoing transfers may share one. The probe
    // further down tests that difference, so the two rules should not be brought into line with
    // each other.
    if (!tableHasColumns(db, layouts::runtimeMediaReuseMaterials7) ||
        !uniqueColumnIndexExists(db, "runtime_media_reuse_materials", "account_reuse_identity") ||
        !uniqueColumnIndexExists(db, "runtime_media_reuse_materials", "attachment_id")) {
        return fail(reason, kMediaReuseSchemaInvalid);
    }
    if (!probeHolds(db, "vesk_v42_constraint_probe", kV42Probe, ProbeStyle::stopAtFirst, reason,
                    kMediaReuseConstraintInvalid)) {
        return false;
    }
    // The list is built at run time because its length depends on the database. The shared
    // outgoing rows come first, as the optional second statement refers to position 0 and needs
    // the incoming row inserted there.
    std::vector<ProbeStatement> identityProbe{kV42SharedOutgoingId};
    // With the index gone, a second incoming transfer with the same attachment id is no longer
    // refused by it, and expecting a refusal would reject a valid newer database. The shared
    // outgoing ids are still tried in both cases.
    if (schemaObjectExists(db, "index", "idx_runtime_attachment_transfers_attachment_id")) {
        identityProbe.push_back(kV42SecondIncomingId);
    }
    return probeHolds(db, "vesk_v42_attachment_identity_probe", identityProbe, ProbeStyle::stopAtFirst, reason,
                      kMediaReuseAttachmentIdentityScopeInvalid);
}
}  // namespace

bool validateSchemaV42(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 42, proveSchemaV42, reason);
}

namespace {
bool proveSchemaV43(sqlite3* db, std::string& reason) {
    if (!validateSchemaV42(db, reason)) {
        return false;
    }
    // Both decision tables are checked before any row is tried, since the probe writes to each of
    // them.
    if (!hasAllLayouts(db, {&layouts::runtimeDirectRelationDecisions6, &layouts::runtimeCriticalRelationDecisions7})) {
        return fail(reason, kDirectRelationDecisionSchemaInvalid);
    }
    return probeHolds(db, "vesk_v43_constraint_probe", kV43Probe, ProbeStyle::stopAtFirst, reason,
                      kDirectRelationDecisionConstraintInvalid);
}
}  // namespace

bool validateSchemaV43(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 43, proveSchemaV43, reason);
}

namespace {
bool proveSchemaV44(sqlite3* db, std::string& reason) {
    if (!validateSchemaV43(db, reason)) {
        return false;
    }
    // The layout check and the probe below share one reason code, so the code alone does not tell
    // a wrong table from a binding that was accepted without its outbox row.
    if (!tableHasColumns(db, layouts::runtimeOutboxRelationBindings2)) {
        return fail(reason, kOutboxRelationBindingSchemaInvalid);
    }
    return probeHolds(db, "vesk_v44_constraint_probe", kV44Probe, ProbeStyle::stopAtFirst, reason,
                      kOutboxRelationBindingSchemaInvalid);
}
}  // namespace

bool validateSchemaV44(sqlite3* db, std::string& reason) {
    return validation::provedOnce(db, 44, proveSchemaV44, reason);
}

}  // namespace vesk::runtime
