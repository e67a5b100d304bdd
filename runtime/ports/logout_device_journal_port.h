// What the device-side C entries need of the logout journal beneath the runtime: recording this
// device as the one that leaves (the logout transcript comes back) and binding it as the device
// that replaces the one of a pending logout.
//
// A link-time port, like local_profile_files_port.h: declared here, defined by the platform's file
// layer (platform/windows/logout_device_journal.cpp), which the runtime links below itself.
//
// Contracts: each call opens the existing journal at `journalPath` (never creates one), runs one
// journal operation in its own transaction and closes the journal again. The answer is the
// journal's own number (the intent's state after the operation, or 0, 2, 3, 4), or notOpened when
// the journal could not be opened. The receipt secret crosses in a wiping buffer.
#pragma once

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime {

enum class LogoutJournalAnswer : std::uint32_t {
    none = 0,
    admitted = 1,
    refused = 2,          // an intent exists whose state or ids do not allow the operation
    invalidArgument = 3,
    failure = 4,
    committed = 5,
    clearing = 6,
    cleared = 7,
    replacementPending = 8,
    replaced = 9,
    notOpened = 10,       // not an answer of the journal: it could not be opened
};

// The transcript of an admitted logout intent: three 36-byte ids and the 32-byte receipt secret.
struct LogoutTranscript {
    std::string logoutId;
    std::string userId;
    std::string deviceId;
    SensitiveBytes receiptSecret;
};

struct LogoutDeviceRecord {
    LogoutJournalAnswer answer = LogoutJournalAnswer::notOpened;
    LogoutTranscript transcript;  // with admitted only
};

// The journal's upsertLogoutIntentForDevice for the profile.
LogoutDeviceRecord recordLogoutDevice(std::string_view journalPath, std::string_view profile, std::string_view userId,
                                      std::string_view deviceId);

// The journal's bindReplacementDevice: the profile's intent, named by its two ids, takes
// `deviceId` as its replacement.
LogoutJournalAnswer bindLogoutReplacementDevice(std::string_view journalPath, std::string_view profile,
                                                std::string_view logoutId, std::string_view userId,
                                                std::string_view deviceId);

}  // namespace vesk::runtime
