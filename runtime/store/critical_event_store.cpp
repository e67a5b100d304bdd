// deleteCriticalApplicationEvent: the application has applied a critical event and it goes, with
// the relation decision it carried (removed by the foreign key's cascade).
#include "schema/sqlite_statement.h"
#include "store/resume_cursor.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <mutex>

namespace vesk::runtime {

CriticalEventRemoval SqliteRuntimeStore::deleteCriticalApplicationEvent(std::string_view recipientUserId,
                                                                        std::string_view recipientDeviceId,
                                                                        std::string_view resumeCursor,
                                                                        std::int64_t generation) {
    if (recipientUserId.empty() || recipientDeviceId.empty() || !isResumeCursorText(resumeCursor) ||
        generation < 0) {
        return CriticalEventRemoval::failed;
    }
    StoreState& state = *state_;
    // The read and the delete stay together under the lock; no SQL transaction is needed for
    // them, and the delete names the generation it read, so it never removes another event.
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return CriticalEventRemoval::failed;
    }
    {
        sqlite::Statement select(state.connection,
                                 "SELECT generation FROM runtime_critical_application_events"
                                 " WHERE recipient_user_id=?1 AND recipient_device_id=?2 AND resume_cursor=?3;");
        if (!select.bindText(1, recipientUserId) || !select.bindText(2, recipientDeviceId) ||
            !select.bindText(3, resumeCursor)) {
            return CriticalEventRemoval::failed;
        }
        const int first = select.step();
        if (first == SQLITE_DONE) {
            return CriticalEventRemoval::notStored;
        }
        if (first != SQLITE_ROW) {
            return CriticalEventRemoval::failed;
        }
        const bool sameGeneration =
            select.columnIsInteger(0) && select.columnInt(0) == generation;
        const int next = select.step();
        if (next == SQLITE_ROW) {
            return CriticalEventRemoval::otherGeneration;  // a second row: not the one event asked for
        }
        if (next != SQLITE_DONE) {
            return CriticalEventRemoval::failed;
        }
        if (!sameGeneration) {
            return CriticalEventRemoval::otherGeneration;
        }
    }
    sqlite::Statement remove(state.connection,
                             "DELETE FROM runtime_critical_application_events"
                             " WHERE recipient_user_id=?1 AND recipient_device_id=?2 AND resume_cursor=?3"
                             " AND generation=?4;");
    if (!remove.bindText(1, recipientUserId) || !remove.bindText(2, recipientDeviceId) ||
        !remove.bindText(3, resumeCursor) || !remove.bindInt64(4, generation) ||
        remove.step() != SQLITE_DONE) {
        return CriticalEventRemoval::failed;
    }
    return sqlite::changedExactlyOneRow(state.connection) ? CriticalEventRemoval::deleted
                                                          : CriticalEventRemoval::otherGeneration;
}

}  // namespace vesk::runtime
