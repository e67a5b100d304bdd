/*
 * Brings a test host's logout journal into a chosen state. admitLogout writes the first intent
 * straight into the existing database and returns its logout id. replaceDevice needs that id: it
 * opens the journal through the C entries, with a small host table for callbacks, and walks it
 * through committed, cleared and replacement pending. One result struct is passed along all the
 * calls, and each step's status is checked before the next step builds on it.
 */
#include "runtime/support/logout_steps.h"

#include "windows/logout_journal.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::runtime::testing {
namespace {

constexpr char kLogoutDeviceId[] = "3b2a1c0d-9e8f-4a7b-8c6d-5e4f3a2b1c0d";

VeskRuntimeResumeLogoutResultV1 logoutResult() {
    VeskRuntimeResumeLogoutResultV1 result{};
    result.size = sizeof result;
    result.version = 1;
    return result;
}

// The journal entries' host: the logout folder and protection that always succeeds.
struct LogoutHost {
    std::string directory;
    // userData is the LogoutHost whose address replaceDevice puts in the table; that local
    // outlives the journal, which is closed before the function returns.
    static std::int32_t directoryOf(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer) {
        return answerHostText(static_cast<LogoutHost*>(userData)->directory, buffer);
    }
    static std::int32_t protect(void*, const VeskRuntimeText*, std::uint32_t) { return VESK_RUNTIME_HOST_SUCCESS; }
};

// Answers 1 whatever the effect, so a single advance is expected to reach the cleared status.
std::int32_t allEffectsDone(std::uint64_t, std::uint32_t, const VeskRuntimeText*, const VeskRuntimeText*,
                            const VeskRuntimeText*) {
    return 1;
}

}  // namespace

std::string admitLogout(RuntimeTestHost& host, const std::string& userId) {
    const std::unique_ptr<windows_platform::LogoutJournalDatabase> journal = windows_platform::openLogoutDatabase(
        host.logoutDirectory() + "/logout.sqlite3", windows_platform::LogoutDatabaseMode::openExisting);
    // EXPECT with a plain return, because gtest's ASSERT macros need a void function; the caller
    // then gets an empty id.
    EXPECT_NE(journal, nullptr);
    if (!journal) return {};
    const windows_platform::LogoutIntent intent =
        windows_platform::upsertLogoutIntentForDevice(*journal, host.profile, userId, kLogoutDeviceId);
    EXPECT_EQ(intent.state, windows_platform::LogoutIntentState::admitted);
    return intent.logoutId;
}

void replaceDevice(RuntimeTestHost& host, const std::string& logoutId, const std::string& userId) {
    LogoutHost logout{host.logoutDirectory()};
    const VeskRuntimeLogoutHostV1 table{sizeof(VeskRuntimeLogoutHostV1), 1, 0, 0, textView(host.profile), &logout,
                                       &LogoutHost::directoryOf, &LogoutHost::protect};
    VeskLogoutJournal* journal = nullptr;
    VeskRuntimeResumeLogoutResultV1 result = logoutResult();
    ASSERT_EQ(vesk_logout_journal_open(&table, &journal, &result), 0u);
    ASSERT_NE(journal, nullptr);
    // Taken from what open reported, so the answer names the device held in the journal; the
    // explicit length means no terminator is needed.
    const std::string deviceId(result.deviceId, VESK_LOGOUT_ID_LENGTH);
    const std::string body = "{\"logoutId\":\"" + logoutId + "\",\"userId\":\"" + userId + "\",\"deviceId\":\"" +
                             deviceId + "\",\"committedAt\":\"2026-03-01T10:00:00Z\"}";
    const VeskLogoutJournalUpdateIfRequestV1 answer{sizeof answer, 1, 0, 0, 200, 0, textView(body)};
    EXPECT_EQ(vesk_logout_journal_update_if(journal, &answer, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_COMMITTED));
    const VeskLogoutJournalAdvanceRequestV1 advance{sizeof advance, 1, 0, 0, 0, &allEffectsDone};
    EXPECT_EQ(vesk_logout_journal_advance(journal, &advance, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_CLEARED));
    const VeskLogoutJournalUpdateRequestV1 ids{sizeof ids, 1, 0, 0, textView(logoutId), textView(userId)};
    EXPECT_EQ(vesk_logout_journal_replace(journal, &ids, &result), 0u);
    EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_LOGOUT_STATUS_REPLACEMENT_PENDING));
    vesk_logout_journal_close(&journal);
}

}  // namespace vesk::runtime::testing
