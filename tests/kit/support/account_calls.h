// What the tests of the account calls share: the held profiles they start from (a bound device,
// with or without a pending deletion) and the one read back, a scripted server that gives one
// answer to every request, and running one call to its end.
#pragma once

#include "kit/auth/stored_profile.h"
#include "kit/coroutine/task.h"
#include "kit/support/event_loop.h"
#include "kit/support/scripted_auth.h"
#include "kit/support/scripted_server.h"
#include "kit/support/sign_in_store_folder.h"

#include <QByteArray>

#include <optional>
#include <string>

namespace vesk::kit::testing {

// sampleProfile() with kDeviceA bound.
inline StoredProfile boundProfile() {
    StoredProfile profile = sampleProfile();
    profile.deviceID = QString::fromLatin1(kDeviceA);
    return profile;
}

// boundProfile() with the deletion kDeletionA pending, marked unanswered or not.
inline StoredProfile deletingProfile(bool unanswered) {
    StoredProfile profile = boundProfile();
    profile.pendingAccountDeletionID = QString::fromLatin1(kDeletionA);
    profile.pendingAccountDeletionUnanswered = unanswered;
    return profile;
}

// Every request is answered `status` with `body`.
inline ScriptedServer::Script answering(int status, QByteArray body = {}) {
    return [status, body](const RecordedRequest&) { return httpResponse(status, body); };
}

// The scripted folder holds `held` as the signed-in session.
inline void hold(const ScriptedAuthentication& scripted, const StoredProfile& held = boundProfile()) {
    scripted.folder().storeBytes(encodeStoredProfile(held));
}

// The profile the scripted folder holds, or nothing when none is stored or it does not decode.
inline std::optional<StoredProfile> storedProfile(const ScriptedAuthentication& scripted) {
    return decodeStoredProfile(scripted.folder().stored().value_or(QByteArray()));
}

// {"error":{"code":`code`}}
inline QByteArray errorBody(const char* code) { return QByteArray("{\"error\":{\"code\":\"") + code + "\"}}"; }

// A body over the default answer bound: the exchange gives no answer.
inline QByteArray overTheBound() { return QByteArray(65537, 'x'); }

// Runs `task` to its end; its result, or (with a gtest failure) T's default past the deadline.
template <typename T>
T finish(Task<T>& task, const std::string& step, int deadlineMs = 10000) {
    if (!runTask(task, deadlineMs, step)) return T{};
    return *task.result();
}

}  // namespace vesk::kit::testing
