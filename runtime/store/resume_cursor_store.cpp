// saveResumeCursor and resetResumeCursor: the explicit setting and removal of a recipient's
// resume cursor. The envelope admission and the record intake move the cursor on their own.
#include "schema/sqlite_statement.h"
#include "store/resume_cursor.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <mutex>
#include <string>

namespace vesk::runtime {

namespace {

constexpr std::uint32_t kCursorSaved = 0;
constexpr std::uint32_t kCursorAlreadyStored = 1;
constexpr std::uint32_t kCursorBehindStored = 2;
constexpr std::uint32_t kCursorSaveFailed = 3;

constexpr std::uint32_t kCursorDeleted = 0;
constexpr std::uint32_t kCursorNotStored = 1;
constexpr std::uint32_t kCursorResetFailed = 3;

}  // namespace

std::uint32_t SqliteRuntimeStore::saveResumeCursor(std::string_view recipientUserId,
                                                   std::string_view recipientDeviceId, std::string_view cursor,
                                                   std::int64_t generation) {
    if (recipientUserId.empty() || recipientDeviceId.empty() || !isResumeCursorText(cursor) || generation < 0) {
        return kCursorSaveFailed;
    }
    std::uint32_t refusal = kCursorSaveFailed;
    const SelfContainedWrite outcome = runSelfContainedWrite(*state_, [&](sqlite3* connection) {
        std::string stored;
        switch (readStoredResumeCursor(connection, recipientUserId, recipientDeviceId, stored)) {
            case StoredResumeCursor::none:
                break;
            case StoredResumeCursor::found: {
                const int order = compareResumeCursors(cursor, stored);
                if (order == 0) {
                    refusal = kCursorAlreadyStored;
                    return false;
                }
                if (order < 0) {
                    refusal = kCursorBehindStored;  // the cursor never moves back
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
            return kCursorSaved;
        case SelfContainedWrite::rolledBack:
            return refusal;
        case SelfContainedWrite::refused:
        case SelfContainedWrite::commitFailed:
            break;
    }
    return kCursorSaveFailed;
}

std::uint32_t SqliteRuntimeStore::resetResumeCursor(std::string_view recipientUserId,
                                                    std::string_view recipientDeviceId) {
    if (recipientUserId.empty() || recipientDeviceId.empty()) {
        return kCursorResetFailed;
    }
    StoreState& state = *state_;
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return kCursorResetFailed;
    }
    // One statement in autocommit.
    sqlite::Statement remove(state.connection,
                             "DELETE FROM runtime_resume_cursors WHERE recipient_user_id=?1 AND recipient_device_id=?2;");
    if (!remove.bindText(1, recipientUserId) || !remove.bindText(2, recipientDeviceId) ||
        remove.step() != SQLITE_DONE) {
        return kCursorResetFailed;
    }
    return sqlite3_changes64(state.connection) > 0 ? kCursorDeleted : kCursorNotStored;
}

}  // namespace vesk::runtime
