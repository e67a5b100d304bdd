// What the runtime handle needs of the local file layer beneath it: the profile owner lock with
// the profile's logout intent, and the guard of the runtime database file.
//
// A link-time port: declared here, defined by the platform's file layer (target vesk_local_files,
// platform/windows/local_profile_files.cpp), which the runtime links below itself. The runtime
// never includes a platform header; the platform includes only this port.
//
// Contracts:
// - claimProfileOwner claims the profile's owner lock in the logout folder (one owner per profile
//   across threads and processes), trying again until waitMilliseconds have passed (0: one try),
//   and reads the profile's logout intent. The owner, present with locked and logoutPending only,
//   holds the lock until it is destroyed.
// - The database file guard refuses, before SQLite touches anything: a link as the database path
//   or on its folder path, a database or side file ("-journal", "-wal", "-shm") that is not a
//   regular file with one link, one owned by another user, and one this process cannot write
//   (its owner has no write permission). It tightens a looser mode of our own files to 0600. It
//   creates nothing. guardRuntimeDatabaseFile runs before the store opens the file and again
//   after, when the side files exist.
#pragma once

#include "ports/runtime_database_file_protection_port.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace vesk::runtime {

// Holds the owner lock until destroyed.
class ProfileOwnership {
public:
    virtual ~ProfileOwnership() = default;

protected:
    ProfileOwnership() = default;
    ProfileOwnership(const ProfileOwnership&) = default;
    ProfileOwnership& operator=(const ProfileOwnership&) = default;
};

enum class ProfileOwnerClaimStatus : std::uint32_t {
    locked = 0,          // no logout pending: no intent, or one in state replaced
    logoutPending = 1,   // an intent between admitted and replacementPending
    busy = 2,            // held elsewhere, still after the wait
    invalidArgument = 3,
    failure = 4,
};

// The states of a profile's logout intent, numbered as the logout journal stores them.
enum class ProfileLogoutState : std::uint32_t {
    none = 0,
    admitted = 1,
    committed = 5,
    clearing = 6,
    cleared = 7,
    replacementPending = 8,
    replaced = 9,
};

struct ProfileOwnerClaim {
    ProfileOwnerClaimStatus status = ProfileOwnerClaimStatus::failure;
    std::unique_ptr<ProfileOwnership> owner;  // with locked and logoutPending only
    ProfileLogoutState state = ProfileLogoutState::none;
    std::string logoutId;             // empty without an intent
    std::string userId;               // empty without an intent
    std::string replacementDeviceId;  // empty unless replaced
};

ProfileOwnerClaim claimProfileOwner(std::string_view logoutDirectory, std::string_view profile,
                                    std::uint32_t waitMilliseconds);

// done, or failed with one of the reasons below.
RuntimeDatabaseFileProtectionResult guardRuntimeDatabaseFile(std::string_view databasePath);

inline constexpr std::string_view kDatabasePathUnusable = "runtime_database_path_unusable";
inline constexpr std::string_view kDatabasePathLink = "runtime_database_path_link";
inline constexpr std::string_view kDatabaseFileNotRegular = "runtime_database_file_not_regular";
inline constexpr std::string_view kDatabaseFileForeignOwner = "runtime_database_file_foreign_owner";
inline constexpr std::string_view kDatabaseFileNotWritable = "runtime_database_file_not_writable";
inline constexpr std::string_view kDatabaseFileProtectFailed = "runtime_database_file_protect_failed";

}  // namespace vesk::runtime
