// Logout states for the runtime handle's tests, in a RuntimeTestHost's logout journal: the first
// intent is written through the journal's own operations (a device logout is admitted by the
// client's sign-out, which has no C entry), the later states through the journal's C entries.
#pragma once

#include "runtime/support/runtime_test_host.h"

#include <string>

namespace vesk::runtime::testing {

// Starts the profile's logout: the intent is then admitted. Answers the intent's logout id.
std::string admitLogout(RuntimeTestHost& host, const std::string& userId = kTestUserId);
// Takes an admitted logout on to replacementPending (committed, cleared, replaced).
void replaceDevice(RuntimeTestHost& host, const std::string& logoutId, const std::string& userId = kTestUserId);

}  // namespace vesk::runtime::testing
