// Reading the one sign-in record of the data folder: the bytes, then the rule that turns them into
// a held profile or a pending entry. Writing is the callers' (Authentication): copy, change,
// validate, encode, write, then replace the in-memory value.
#pragma once

#include "kit/auth/sign_in_entry.h"
#include "kit/auth/stored_profile.h"

#include "windows/auth_record_store.h"

#include <QByteArray>

#include <optional>

namespace vesk::kit {

struct SignInRecordBytes {
    windows_platform::AuthRecordReadResult status = windows_platform::AuthRecordReadResult::failed;
    QByteArray bytes;  // with present only
};

// The store's answer with the bytes copied out; the store's buffer is wiped before it goes.
SignInRecordBytes readSignInRecordBytes(const windows_platform::AuthRecordStore& store);

// Clears both values, then: nothing stored gives true (signed out); a store failure false; bytes
// that decode as an entry must pass isValidSignInEntry (true, the entry kept) or the load is
// false; otherwise they must decode as a valid profile (true, kept) or the load is false. A
// failed load keeps the file and leaves both values empty. The bytes read are wiped afterwards.
bool loadSignInRecord(const windows_platform::AuthRecordStore& store, std::optional<StoredProfile>& profile,
                      std::optional<SignInEntry>& entry);

}  // namespace vesk::kit
