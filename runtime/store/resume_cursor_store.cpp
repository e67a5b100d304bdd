// saveResumeCursor and resetResumeCursor: the explicit setting and removal of a recipient's
// resume cursor. The envelope admission and the record intake move the cursor on their own.
#include "schema/sqlite_statement.h"
#include "store/resume_cursor.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <mutex>
#include <string>

namespace vesk::runtime {

ResumeCursorSave SqliteRuntimeStore::saveResumeCursor(std::string_view recipientUserId,
                                                      std::string_view recipientDeviceId, std::string_view cursor,
                                                      std::int64_t generation) {
    if (recipientUserId.empty() || recipientDeviceId.empty() || !isResumeCursorText(cursor) || generation < 0) {
        return ResumeCursorSave::failed;
    }
    ResumeCursorSave refusal = ResumeCursorSave::failed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        std::string stored;
        switch (readStoredResumeCursor(connection, recipientUserId, recipientDeviceId, stored)) {
            case StoredResumeCursor::none:
                break;
            case StoredResumeCursor::found: {
                const int order = compareResumeCursors(cursor, stored);
                if (order == 0) {
                    refusal = ResumeCursorSave::alreadyStored;
                    return false;
                }
                if (order < 0) {
                    refusal = ResumeCursorSave::storedAhead;  // the cursor never moves back
                    return false;
                }
                break;
            }
            case StoredResumeCursor::unreadable:
                return false;
        }
        return upsertResumeCursor(connection, recipientUserId, recipientDeviceId, cursor, generation);
    });
    switch (outcome) {
        case SelfContainedWrite::committed:
            return ResumeCursorSave::saved;
        case SelfContainedWrite::rolledBack:
            return refusal;
        case SelfContainedWrite::refused:
        case SelfContainedWrite::commitFailed:
            break;
    }
    return ResumeCursorSave::failed;
}

ResumeCursorReset SqliteRuntimeStore::resetResumeCursor(std::string_view recipientUserId,
                                                        std::string_view recipientDeviceId) {
    if (recipientUserId.empty() || recipientDeviceId.empty()) {
        return ResumeCursorReset::failed;
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return ResumeCursorReset::failed;
    }
    // One statement in autocommit.
    sqlite::Statement remove(state.connection,
                             "DELETE FROM runtime_resume_cursors WHERE recipient_user_id=?1 AND recipient_device_id=?2;");
    if (!remove.bindText(1, recipientUserId) || !remove.bindText(2, recipientDeviceId) ||
        remove.step() != SQLITE_DONE) {
        return ResumeCursorReset::failed;
    }
    return sqlite::changedRows(state.connection) > 0 ? ResumeCursorReset::deleted : ResumeCursorReset::nothingStored;
}

}  // namespace vesk::runtime
