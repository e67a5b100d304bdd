// The logout intent and its stored record. A record is 144 bytes ("VLJ1".."VLJ5") or 180 bytes
// ("VLJ6"), laid out as in logout_limits.h without padding; the magic's digit encodes the state.
// Decoding accepts exactly what encoding of a valid intent produces: canonical lower-case UUID
// texts, never the nil UUID for the logout and user ids, a nil device id only from `Clearing` on,
// and in "VLJ6" a replacement device id that is canonical and differs from the device id. The
// receipt secret is 32 random bytes and is not judged.
#pragma once

#include "windows/logout_limits.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::windows_platform {

// The state of an intent, and in the same field the answers of the journal's operations, which
// use the numbers that are not states: 0 no intent (or end of the journal), 2 refused (an intent
// exists but its state or ids do not allow the operation), 3 invalid argument, 4 failure (SQLite
// error, schema check failed, undecodable record, duplicate name).
enum class LogoutIntentState : std::uint32_t {
    none = 0,
    admitted = 1,
    refused = 2,
    invalidArgument = 3,
    failure = 4,
    committed = 5,
    clearing = 6,
    cleared = 7,
    replacementPending = 8,
    replaced = 9,
};

// One of the six states (not an answer).
bool isLogoutState(LogoutIntentState state);

// An intent as stored, or an answer in `state` with every other field empty.
struct LogoutIntent {
    LogoutIntentState state = LogoutIntentState::none;
    std::string logoutId;
    std::string userId;
    std::string deviceId;
    std::array<std::uint8_t, kReceiptSecretLength> receiptSecret{};
    std::string replacementDeviceId;  // empty unless `replaced`

    LogoutIntent() = default;
    explicit LogoutIntent(LogoutIntentState answer) : state(answer) {}
    LogoutIntent(const LogoutIntent&) = default;
    LogoutIntent(LogoutIntent&&) = default;
    LogoutIntent& operator=(const LogoutIntent&) = default;
    LogoutIntent& operator=(LogoutIntent&&) = default;
    // The receipt secret is wiped when the intent goes away.
    ~LogoutIntent();
};

// 36 characters, '-' at 8, 13, 18 and 23, lower-case hexadecimal elsewhere, not the nil UUID.
bool isCanonicalUuidText(std::string_view text);

// 1 to 128 bytes of 'a'-'z', '0'-'9', '-', '.', '_', and neither "." nor "..".
bool isValidJournalProfileName(std::string_view name);

// The record of `intent` in `state` (a state outside committed..replaced is written "VLJ1");
// replacementDeviceId is written only for `replaced`.
std::vector<std::uint8_t> encodeLogoutRecord(const LogoutIntent& intent, LogoutIntentState state,
                                             std::string_view replacementDeviceId);

// The intent the record holds, or nothing when it is undecodable.
std::optional<LogoutIntent> decodeLogoutRecord(std::span<const std::uint8_t> record);

// A fresh random version-4 logoutId and receiptSecret in `intent`; false when the random source
// failed (the intent is then unchanged).
bool newLogoutIntentId(LogoutIntent& intent);

}  // namespace vesk::windows_platform
