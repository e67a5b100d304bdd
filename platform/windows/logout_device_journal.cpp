// The runtime's link-time port ports/logout_device_journal_port.h, over the logout journal. Each
// call holds its own connection for one operation; the journal's transaction and SQLite's file
// locks keep it apart from the journal's C entries working on the same file.
#include "ports/logout_device_journal_port.h"

#include "core/enum_number.h"
#include "windows/logout_journal.h"

#include <memory>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using windows_platform::LogoutIntent;
using windows_platform::LogoutIntentState;

static_assert(numberOf(LogoutJournalAnswer::admitted) == numberOf(LogoutIntentState::admitted));
static_assert(numberOf(LogoutJournalAnswer::refused) == numberOf(LogoutIntentState::refused));
static_assert(numberOf(LogoutJournalAnswer::failure) == numberOf(LogoutIntentState::failure));
static_assert(numberOf(LogoutJournalAnswer::replaced) == numberOf(LogoutIntentState::replaced));

// The journal's answers 0..9 keep their number; nothing else exists.
LogoutJournalAnswer answerOf(LogoutIntentState state) {
    const std::uint32_t number = numberOf(state);
    return number <= numberOf(LogoutJournalAnswer::replaced) ? static_cast<LogoutJournalAnswer>(number)
                                                             : LogoutJournalAnswer::failure;
}

std::unique_ptr<windows_platform::LogoutJournalDatabase> openJournal(std::string_view journalPath) {
    return windows_platform::openLogoutDatabase(journalPath, windows_platform::LogoutDatabaseMode::openExisting);
}

}  // namespace

LogoutDeviceRecord recordLogoutDevice(std::string_view journalPath, std::string_view profile, std::string_view userId,
                                      std::string_view deviceId) {
    LogoutDeviceRecord record;
    const std::unique_ptr<windows_platform::LogoutJournalDatabase> journal = openJournal(journalPath);
    if (!journal) return record;
    LogoutIntent intent = windows_platform::upsertLogoutIntentForDevice(*journal, profile, userId, deviceId);
    record.answer = answerOf(intent.state);
    if (record.answer != LogoutJournalAnswer::admitted) return record;
    record.transcript.logoutId = std::move(intent.logoutId);
    record.transcript.userId = std::move(intent.userId);
    record.transcript.deviceId = std::move(intent.deviceId);
    // The intent wipes its own copy when it goes.
    record.transcript.receiptSecret.replace(
        std::vector<std::uint8_t>(intent.receiptSecret.begin(), intent.receiptSecret.end()));
    return record;
}

LogoutJournalAnswer bindLogoutReplacementDevice(std::string_view journalPath, std::string_view profile,
                                                std::string_view logoutId, std::string_view userId,
                                                std::string_view deviceId) {
    const std::unique_ptr<windows_platform::LogoutJournalDatabase> journal = openJournal(journalPath);
    if (!journal) return LogoutJournalAnswer::notOpened;
    return answerOf(windows_platform::bindReplacementDevice(*journal, profile, logoutId, userId, deviceId).state);
}

}  // namespace vesk::runtime
