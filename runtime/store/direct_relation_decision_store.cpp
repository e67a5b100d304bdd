// saveDirectRelationDecision(s) and loadDirectRelationDecision: a conversation's send decision,
// replaced only by a decision of a higher version.
#include "schema/sqlite_statement.h"
#include "store/direct_relation_decision_writer.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime {

namespace {

DirectRelationDecisionResult decisionFailure(std::string reason) {
    DirectRelationDecisionResult result;
    result.status = RecordLoadStatus::failed;
    result.reason = std::move(reason);
    return result;
}

}  // namespace

// The lambda reports twice: written keeps the writer's exact answer for the caller, while the
// returned bool asks for a commit only when a row was stored. An older, current or conflicting
// decision therefore ends as a rollback and is still told apart. An invalid decision is turned
// away before a transaction is started.
RelationDecisionSave SqliteRuntimeStore::saveDirectRelationDecision(const DirectRelationDecision& decision) {
    if (!isValidDirectRelationDecision(decision)) {
        return RelationDecisionSave::failed;
    }
    RelationDecisionSave written = RelationDecisionSave::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        written = writeDirectRelationDecision(connection, decision);
        return written == RelationDecisionSave::stored;
    });
    switch (outcome) {
        case SelfContainedWrite::committed:
            return RelationDecisionSave::stored;
        case SelfContainedWrite::rolledBack:
            return written;
        // Here written cannot be passed on: when the commit fails it already says stored, so the
        // answer is a plain failure.
        case SelfContainedWrite::refused:
        case SelfContainedWrite::commitFailed:
            break;
    }
    return RelationDecisionSave::failed;
}

std::vector<RelationDecisionSave> SqliteRuntimeStore::saveDirectRelationDecisions(
    const std::vector<DirectRelationDecision>& decisions) {
    // Each answer sits at its decision's index. An invalid decision is skipped below and keeps
    // this initial failed.
    std::vector<RelationDecisionSave> answers(decisions.size(), RelationDecisionSave::failed);
    // A decision that is not written changes nothing, so the others go on in the same transaction.
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        // List order matters when a conversation appears twice, because the later decision is
        // compared with the row the earlier one just wrote. For a new conversation, versions 5
        // then 4 give stored and older, while 4 then 5 give stored twice.
        for (std::size_t index = 0; index < decisions.size(); ++index) {
            if (isValidDirectRelationDecision(decisions[index])) {
                answers[index] = writeDirectRelationDecision(connection, decisions[index]);
            }
        }
        return true;
    });
    if (outcome != SelfContainedWrite::committed) {
        for (RelationDecisionSave& answer : answers) {
            // A stored answer claims a row that was not committed, so it becomes failed; other
            // answers stay. For example stored, older, failed turns into failed, older, failed.
            if (answer == RelationDecisionSave::stored) answer = RelationDecisionSave::failed;
        }
    }
    return answers;
}

DirectRelationDecisionResult SqliteRuntimeStore::loadDirectRelationDecision(std::string_view conversationId) {
    if (conversationId.empty()) {
        return decisionFailure("invalid_conversation_id");
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return decisionFailure("direct_relation_decision_read_transaction_open");
    }
    sqlite::Statement select(state.connection,
                             "SELECT recipient_user_id, recipient_device_id, decision_code, relation_revision,"
                             " decision_version FROM runtime_direct_relation_decisions WHERE conversation_id=?1;");
    if (!select.bindText(1, conversationId)) {
        return decisionFailure("direct_relation_decision_read_failed");
    }
    const int first = select.step();
    if (first == SQLITE_DONE) {
        DirectRelationDecisionResult none;
        none.status = RecordLoadStatus::none;
        return none;
    }
    if (first != SQLITE_ROW) {
        return decisionFailure("direct_relation_decision_read_failed");
    }
    // The column types are noted while the row is current, because the second step below moves off
    // it. They are judged only after that step, together with the other record checks.
    bool integers = true;
    for (int column = 2; column < 5; ++column) {
        integers = integers && select.columnIsInteger(column);
    }
    const std::int64_t code = select.columnInt(2);
    DirectRelationDecision decision;
    decision.conversationId = std::string(conversationId);
    decision.recipientUserId = select.columnText(0);
    decision.recipientDeviceId = select.columnText(1);
    // The range is tested at 64 bits before the cast, which would turn a stored 4294967297 into 1.
    // A code outside the range becomes 0 and is left to the validity check below.
    decision.decisionCode = code >= kRelationDecisionCodeMin && code <= kRelationDecisionCodeMax
                                ? static_cast<std::int32_t>(code)
                                : 0;
    decision.relationRevision = select.columnInt(3);
    decision.decisionVersion = select.columnInt(4);
    // This step shows whether the row was the only one. An error here is a failed read, while a
    // second row makes the record invalid.
    const int next = select.step();
    if (next != SQLITE_ROW && next != SQLITE_DONE) {
        return decisionFailure("direct_relation_decision_read_failed");
    }
    if (!integers || !isValidDirectRelationDecision(decision) || next == SQLITE_ROW) {
        return decisionFailure("direct_relation_decision_record_invalid");
    }
    DirectRelationDecisionResult found;
    found.status = RecordLoadStatus::found;
    found.decision = std::move(decision);
    return found;
}

}  // namespace vesk::runtime
