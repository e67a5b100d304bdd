/*
 * Copies the sign-in record out of the store and sorts it into a pending entry, a profile or
 * neither. loadSignInRecord fills at most one of its two outputs, and its result tells a
 * signed-out state from a failed load.
 */
#include "kit/auth/sign_in_record.h"

#include "kit/wipe_bytes.h"

#include <vector>

namespace vesk::kit {

using windows_platform::AuthRecordReadResult;

SignInRecordBytes readSignInRecordBytes(const windows_platform::AuthRecordStore& store) {
    std::vector<std::uint8_t> buffer;
    SignInRecordBytes read;
    read.status = store.read(buffer);
    if (read.status == AuthRecordReadResult::present) {
        read.bytes = QByteArray(reinterpret_cast<const char*>(buffer.data()), static_cast<qsizetype>(buffer.size()));
    }
    // The QByteArray constructor made a deep copy, so wiping this buffer leaves read.bytes intact.
    wipeBytes(buffer);
    return read;
}

bool loadSignInRecord(const windows_platform::AuthRecordStore& store, std::optional<StoredProfile>& profile,
                      std::optional<SignInEntry>& entry) {
    // Cleared first, so that the early returns below cannot leave a value from a former load.
    profile.reset();
    entry.reset();
    SignInRecordBytes read = readSignInRecordBytes(store);
    if (read.status == AuthRecordReadResult::absent) return true;
    if (read.status != AuthRecordReadResult::present) return false;

    bool loaded = false;
    if (std::optional<SignInEntry> decoded = decodeSignInEntry(read.bytes)) {
        loaded = isValidSignInEntry(*decoded);
        if (loaded) entry = std::move(decoded);
    } else if (std::optional<StoredProfile> stored = decodeStoredProfile(read.bytes)) {
        loaded = isValidStoredProfile(*stored);
        if (loaded) profile = std::move(stored);
    }
    wipeBytes(read.bytes);
    return loaded;
}

}  // namespace vesk::kit
