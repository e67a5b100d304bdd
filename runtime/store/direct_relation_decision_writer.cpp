/*
 * Compares an incoming decision with the row stored for its conversation and writes it only if
 * there is no row or the stored version is lower. The select runs first and settles each case that
 * must not write; control reaches the upsert only when the write is due. The two statements are
 * not atomic by themselves, so the guard holds only if the caller keeps its lock and transaction
 * around both.
 */
#include "store/direct_relation_decision_writer.h"

#include "schema/sqlite_statement.h"

namespace vesk::runtime {

RelationDecisionSave writeDirectRelationDecision(sqlite3* connection, const DirectRelationDecision& decision) {
    {
        sqlite::Statement select(connection,
                                 "SELECT decision_code, relation_revision, decision_version"
                                 " FROM runtime_direct_relation_decisions WHERE conversation_id=?1;");
        if (!select.bindText(1, decision.conversationId)) {
            return RelationDecisionSave::failed;
        }
        const int first = select.step();
        if (first == SQLITE_ROW) {
            for (int column = 0; column < 3; ++column) {
                if (!select.columnIsInteger(column)) {
                    return RelationDecisionSave::failed;
                }
            }
            const std::int64_t storedCode = select.columnInt(0);
            const std::int64_t storedRevision = select.columnInt(1);
            const std::int64_t storedVersion = select.columnInt(2);
            // The three values are copied out before this step leaves the row. A second row for
            // the conversation makes the comparison ambiguous, so nothing is written.
            if (select.step() != SQLITE_DONE) {
                return RelationDecisionSave::failed;
            }
            // The version alone sets the order, not the revision: stored version 7 against
            // incoming 6 is older, while stored version 3 with revision 9 is replaced by version 4
            // with revision 2.
            if (storedVersion > decision.decisionVersion) {
                return RelationDecisionSave::older;
            }
            // An equal version is never rewritten. A repeat with the same code and revision
            // answers current, so a retry is harmless; a different code or revision under that
            // version is a conflict.
            if (storedVersion == decision.decisionVersion) {
                return storedCode == decision.decisionCode && storedRevision == decision.relationRevision
                           ? RelationDecisionSave::current
                           : RelationDecisionSave::conflicting;
            }
        } else if (first != SQLITE_DONE) {
            return RelationDecisionSave::failed;
        }
    }
    sqlite::Statement upsert(connection,
                             "INSERT INTO runtime_direct_relation_decisions(conversation_id, recipient_user_id,"
                             " recipient_device_id, decision_code, relation_revision, decision_version)"
                             " VALUES(?1, ?2, ?3, ?4, ?5, ?6)"
                             " ON CONFLICT(conversation_id) DO UPDATE SET"
                             " recipient_user_id=excluded.recipient_user_id,"
                             " recipient_device_id=excluded.recipient_device_id,"
                             " decision_code=excluded.decision_code,"
                             " relation_revision=excluded.relation_revision,"
                             " decision_version=excluded.decision_version;");
    // The chain stops at the first bind that fails, so the statement is not run with a parameter
    // left unbound.
    const bool written = upsert.bindText(1, decision.conversationId) && upsert.bindText(2, decision.recipientUserId) &&
                         upsert.bindText(3, decision.recipientDeviceId) &&
                         upsert.bindInt32(4, decision.decisionCode) &&
                         upsert.bindInt64(5, decision.relationRevision) &&
                         upsert.bindInt64(6, decision.decisionVersion) && upsert.step() == SQLITE_DONE;
    // The change count belongs to the connection's latest write, so it has to be read before
    // another statement changes rows. Insert and update both count as one row.
    return written && sqlite::changedExactlyOneRow(connection) ? RelationDecisionSave::stored
                                                               : RelationDecisionSave::failed;
}

}  // namespace vesk::runtime
