// deleteCriticalApplicationEvent: the application has applied a critical event and it goes, with
// the relation decision it carried (removed by the foreign key's cascade).
#include "schema/sqlite_statement.h"
#include "store/resume_cursor.h"
#include "store/sqlite_runtime_store.h"
#include "store/store_transaction_forms.h"

#include <mutex>

namespace vesk::runtime {

namespace {

constexpr std::uint32_t kEventDeleted = 0;
constexpr std::uint32_t kEventNotStored = 1;
constexpr std::uint32_t kEventOfAnotherGeneration = 2;
constexpr std::uint32_t kEventDeleteFailed = 3;

}  // namespace

std::uint32_t SqliteRuntimeStore::deleteCriticalApplicationEvent(std::string_view recipientUserId,
                                                                 std::string_view recipientDeviceId,
                                                                 std::string_view resumeCursor,
                                                                 std::int64_t generation) {
    if (recipientUserId.empty() || recipientDeviceId.empty() || !isResumeCursorText(resumeCursor) ||
        generation < 0) {
        return kEventDeleteFailed;
    }
    StoreState& state = *state_;
    // The read and the delete stay together under the lock; no SQL transaction is needed for
    // them, and the delete names the generation it read, so it never removes another event.
    std::lock_guard lock(state.storeLock);
    if (state.transactionOpen.load()) {
        return kEventDeleteFailed;
    }
    {
        sqlite::Statement select(state.connection,
                                 "SELECT generation FROM runtime_critical_application_events"
                                 " WHERE recipient_user_id=?1 AND recipient_device_id=?2 AND resume_cursor=?3;");
        if (!select.bindText(1, recipientUserId) || !select.bindText(2, recipientDeviceId) ||
            !select.bindText(3, resumeCursor)) {
            return kEventDeleteFailed;
        }
        const int first = select.step();
        if (first == SQLITE_DONE) {
            return kEventNotStored;
        }
        if (first != SQLITE_ROW) {
            return kEventDeleteFailed;
        }
        const bool sameGeneration =
            select.columnIsInteger(0) && select.columnInt(0) == generation;
        const int next = select.step();
        if (next == SQLITE_ROW) {
            return kEventOfAnotherGeneration;  // a second row: not the one event asked for
        }
        if (next != SQLITE_DONE) {
            return kEventDeleteFailed;
        }
        if (!sameGeneration) {
            return kEventOfAnotherGeneration;
        }
    }
    sqlite::Statement remove(state.connection,
                             "DELETE FROM runtime_critical_application_events"
                             " WHERE recipient_user_id=?1 AND recipient_device_id=?2 AND resume_cursor=?3"
                             " AND generation=?4;");
    if (!remove.bindText(1, recipientUserId) || !remove.bindText(2, recipientDeviceId) ||
        !remove.bindText(3, resumeCursor) || !remove.bindInt64(4, generation) ||
        remove.step() != SQLITE_DONE) {
        return kEventDeleteFailed;
    }
    return sqlite::changedExactlyOneRow(state.connection) ? kEventDeleted : kEventOfAnotherGeneration;
}

}  // namespace vesk::runtime
