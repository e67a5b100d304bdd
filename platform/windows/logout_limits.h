// Fixed sizes and texts of the logout journal, its records, its owner locks and its C entries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vesk::windows_platform {

inline constexpr std::size_t kUuidTextLength = 36;
inline constexpr char kNilUuidText[] = "00000000-0000-0000-0000-000000000000";
inline constexpr std::size_t kReceiptSecretLength = 32;

// Intent records: the magic "VLJ1".."VLJ6", three ids, the receipt secret, and in "VLJ6" records
// the replacement device id.
inline constexpr std::size_t kLogoutRecordLength = 144;
inline constexpr std::size_t kReplacedRecordLength = 180;
inline constexpr std::size_t kRecordMagicOffset = 0;
inline constexpr std::size_t kRecordLogoutIdOffset = 4;
inline constexpr std::size_t kRecordUserIdOffset = 40;
inline constexpr std::size_t kRecordDeviceIdOffset = 76;
inline constexpr std::size_t kRecordReceiptSecretOffset = 112;
inline constexpr std::size_t kRecordReplacementDeviceIdOffset = 144;

inline constexpr std::size_t kMaximumJournalProfileNameBytes = 128;

// The journal database.
inline constexpr char kJournalFileName[] = "logout.sqlite3";
inline constexpr std::size_t kMaximumJournalPathBytes = 4096;
inline constexpr int kJournalValueLimit = 4096;  // SQLITE_LIMIT_LENGTH and SQLITE_LIMIT_SQL_LENGTH
inline constexpr int kJournalBusyTimeoutMilliseconds = 100;
inline constexpr std::uint32_t kJournalUserVersion = 1;
// "VLJ1" read as a big-endian 32-bit integer.
inline constexpr std::uint32_t kJournalApplicationId = 0x564C4A31u;

// The service's answer to the ordered logout.
inline constexpr std::size_t kMaximumLogoutAnswerBytes = 512;
inline constexpr std::uint32_t kLogoutAnswerStatusCode = 200;

// Owner locks.
inline constexpr char kOwnerLockSuffix[] = ".owner.lock";
inline constexpr std::size_t kMaximumLogoutDirectoryBytes = 3800;
inline constexpr std::uint32_t kOwnerLockPollMilliseconds = 25;
inline constexpr char kLogoutFolderName[] = "logout-v1";

// The C entries.
inline constexpr std::size_t kMaximumHostProfileBytes = 1024;

}  // namespace vesk::windows_platform
