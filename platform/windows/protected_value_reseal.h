// The data folder's start step after the data-protection key changed (moved into the keyring,
// or a racing first use's key kept): every value of this data folder that only a previous key
// opens — the sign-in record and each profile's runtime secret files (the device items, the
// account's media identity secret and registration key, its master keys per generation, the
// ownership markers) — is sealed again under the current key. One key serves every data folder
// of the configuration folder and a process holds only its own data folder's lock, so each data
// folder is done when it is next opened, under its instance lock.
//
// A step of its own, never inside the key's loading: the key's mutex is taken under the secret
// store's, and this step takes the stores' mutexes after the keys are loaded. Every file is
// replaced atomically, and the previous keys stay, so a kill at any point leaves every value
// openable; the next open finishes the work. Nothing is done when there is no previous key.
#pragma once

#include "windows/data_directory.h"

namespace vesk::windows_platform {

// True when every value that needed it was sealed again (or none needed it); false when the key
// could not be had or a file could not be read or replaced (what remains opens as before).
bool resealProtectedValues(const DataDirectoryLayout& layout);

}  // namespace vesk::windows_platform
