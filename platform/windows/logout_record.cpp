/*
 * Converts a logout intent to and from its fixed-offset record, and draws the id and secret of a
 * new intent. One table pairs states with magic digits for the encoder, the decoder and the state
 * test, so these agree on what a state is. Encoding does not check the texts it is given; decoding
 * judges length, magic, state and ids before it returns an intent.
 */
#include "windows/logout_record.h"

#include "core/text_values.h"
#include "crypto/core.h"
#include "crypto/wipe.h"

#include <algorithm>
#include <cstring>

namespace vesk::windows_platform {

namespace {

constexpr char kMagicPrefix[] = "VLJ";

struct StateMagic {
    LogoutIntentState state;
    char digit;
};

// These digits are stored on disk and differ from the enum's numbers: committed is 5 in the enum
// but '2' in a record. Changing a pairing would make existing records decode to another state.
constexpr StateMagic kMagics[] = {
    {LogoutIntentState::admitted, '1'},  {LogoutIntentState::committed, '2'},
    {LogoutIntentState::clearing, '3'},  {LogoutIntentState::cleared, '4'},
    {LogoutIntentState::replacementPending, '5'}, {LogoutIntentState::replaced, '6'},
};

char magicDigitOf(LogoutIntentState state) {
    for (const StateMagic& magic : kMagics) {
        if (magic.state == state) {
            return magic.digit;
        }
    }
    return '1';
}

std::optional<LogoutIntentState> stateOfDigit(char digit) {
    for (const StateMagic& magic : kMagics) {
        if (magic.digit == digit) {
            return magic.state;
        }
    }
    return std::nullopt;
}

// Does no bounds check of its own, so the record's length must be tested first. The furthest read
// ends at 144 + 36 = 180.
std::string textAt(std::span<const std::uint8_t> record, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(record.data() + offset), kUuidTextLength);
}

// The cap keeps a long text out of the next field. A short one leaves zero bytes behind it, which
// decoding refuses because they are no part of a canonical UUID.
void putText(std::vector<std::uint8_t>& record, std::size_t offset, std::string_view text) {
    std::memcpy(record.data() + offset, text.data(), std::min(text.size(), kUuidTextLength));
}

}  // namespace

// Moving an intent copies the secret's array, so a moved-from intent still holds the secret until
// this runs for it as well.
LogoutIntent::~LogoutIntent() {
    crypto::secureWipe(receiptSecret.data(), receiptSecret.size());
}

bool isLogoutState(LogoutIntentState state) {
    return std::any_of(std::begin(kMagics), std::end(kMagics), [&](const StateMagic& m) { return m.state == state; });
}

bool isCanonicalUuidText(std::string_view text) {
    return text != kNilUuidText && runtime::isLowercaseUuidText(text);
}

// The name becomes one component of lock file and folder paths. With no separator in the set and
// "." and ".." refused, it cannot point to another folder.
bool isValidJournalProfileName(std::string_view name) {
    if (name.empty() || name.size() > kMaximumJournalProfileNameBytes || name == "." || name == "..") {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
    });
}

// The digit comes from the `state` argument, not from intent.state, so a caller can write an
// intent's next state without changing the intent.
std::vector<std::uint8_t> encodeLogoutRecord(const LogoutIntent& intent, LogoutIntentState state,
                                             std::string_view replacementDeviceId) {
    const bool replaced = state == LogoutIntentState::replaced;
    std::vector<std::uint8_t> record(replaced ? kReplacedRecordLength : kLogoutRecordLength, 0);
    std::memcpy(record.data() + kRecordMagicOffset, kMagicPrefix, 3);
    record[kRecordMagicOffset + 3] = static_cast<std::uint8_t>(magicDigitOf(state));
    putText(record, kRecordLogoutIdOffset, intent.logoutId);
    putText(record, kRecordUserIdOffset, intent.userId);
    putText(record, kRecordDeviceIdOffset, intent.deviceId);
    std::memcpy(record.data() + kRecordReceiptSecretOffset, intent.receiptSecret.data(), kReceiptSecretLength);
    if (replaced) {
        putText(record, kRecordReplacementDeviceIdOffset, replacementDeviceId);
    }
    return record;
}

std::optional<LogoutIntent> decodeLogoutRecord(std::span<const std::uint8_t> record) {
    // This comes first because every later read uses a fixed offset within one of these two
    // lengths.
    if (record.size() != kLogoutRecordLength && record.size() != kReplacedRecordLength) {
        return std::nullopt;
    }
    if (std::memcmp(record.data() + kRecordMagicOffset, kMagicPrefix, 3) != 0) {
        return std::nullopt;
    }
    const std::optional<LogoutIntentState> state = stateOfDigit(static_cast<char>(record[kRecordMagicOffset + 3]));
    // Length and state must agree: 180 bytes with digit '5' fails, and so does 144 bytes with
    // digit '6'.
    if (!state || (record.size() == kReplacedRecordLength) != (*state == LogoutIntentState::replaced)) {
        return std::nullopt;
    }
    LogoutIntent intent(*state);
    intent.logoutId = textAt(record, kRecordLogoutIdOffset);
    intent.userId = textAt(record, kRecordUserIdOffset);
    intent.deviceId = textAt(record, kRecordDeviceIdOffset);
    const bool nilDeviceAllowed = *state != LogoutIntentState::admitted && *state != LogoutIntentState::committed;
    if (!isCanonicalUuidText(intent.logoutId) || !isCanonicalUuidText(intent.userId) ||
        !(isCanonicalUuidText(intent.deviceId) || (nilDeviceAllowed && intent.deviceId == kNilUuidText))) {
        return std::nullopt;
    }
    std::memcpy(intent.receiptSecret.data(), record.data() + kRecordReceiptSecretOffset, kReceiptSecretLength);
    if (*state == LogoutIntentState::replaced) {
        intent.replacementDeviceId = textAt(record, kRecordReplacementDeviceIdOffset);
        if (!isCanonicalUuidText(intent.replacementDeviceId) || intent.replacementDeviceId == intent.deviceId) {
            return std::nullopt;
        }
    }
    return intent;
}

bool newLogoutIntentId(LogoutIntent& intent) {
    crypto::CryptoCoreContext* context = crypto::cryptoCoreCreate();
    if (context == nullptr) {
        return false;
    }
    // Both values are drawn into locals and reach the intent only after both draws succeed, so a
    // failure cannot leave a new id beside an old secret.
    std::array<std::uint8_t, 16> id{};
    std::array<std::uint8_t, kReceiptSecretLength> secret{};
    crypto::WipeGuard secretGuard(secret);
    const bool drawn = crypto::cryptoRandomBytes(context, id.data(), id.size()) == crypto::kRandomOk &&
                       crypto::cryptoRandomBytes(context, secret.data(), secret.size()) == crypto::kRandomOk;
    crypto::cryptoCoreDestroy(context);
    if (!drawn) {
        return false;
    }
    // Sets the version nibble to 4 and the top two variant bits to binary 10, as a random UUID
    // requires: 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
    id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x40);
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    text.reserve(kUuidTextLength);
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Dashes before bytes 4, 6, 8 and 10 land at text positions 8, 13, 18 and 23, giving 32
        // digits + 4 dashes = 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text.push_back('-');
        }
        text.push_back(kHex[id[i] >> 4]);
        text.push_back(kHex[id[i] & 0x0F]);
    }
    intent.logoutId = std::move(text);
    intent.receiptSecret = secret;
    return true;
}

}  // namespace vesk::windows_platform
