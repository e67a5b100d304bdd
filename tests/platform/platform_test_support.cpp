#include "platform_test_support.h"

#include "schema/sqlite_statement.h"

#include <sqlite3.h>

#include <stdexcept>

namespace vesk::windows_platform::testing {

LogoutIntent seededIntent(LogoutIntentState state, std::string_view deviceId) {
    LogoutIntent intent(state);
    intent.logoutId = kLogoutId;
    intent.userId = kUserId;
    intent.deviceId = std::string(deviceId);
    intent.receiptSecret.fill(0xAB);
    if (state == LogoutIntentState::replaced) {
        intent.replacementDeviceId = kReplacementDeviceId;
    }
    return intent;
}

void LogoutFolder::seed(LogoutIntentState state, std::string_view profile, std::string_view deviceId) const {
    if (state == LogoutIntentState::none) {
        return;
    }
    const LogoutIntent intent = seededIntent(state, deviceId);
    seedRaw(profile, encodeLogoutRecord(intent, state, intent.replacementDeviceId));
}

void LogoutFolder::seedRaw(std::string_view profile, const std::vector<std::uint8_t>& record) const {
    runtime::sqlite::Statement insert(journal_->connection(),
                                      "INSERT OR REPLACE INTO logout_intents(profile,record) VALUES(?,?)");
    insert.bindText(1, profile);
    insert.bindBytes(2, record);
    if (insert.step() != SQLITE_DONE) {
        throw std::runtime_error("cannot seed the journal");
    }
}

}  // namespace vesk::windows_platform::testing
