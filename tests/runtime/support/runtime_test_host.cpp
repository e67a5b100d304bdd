/*
 * Builds a runtime data folder on disk and a C host table whose callbacks lead back to one
 * RuntimeTestHost. The constructor makes the folders and the logout journal, table() captures the
 * settings, and open() passes such a table to the runtime. Apart from publish, the callbacks find
 * the host through userData, count themselves and answer from the override members, the folder
 * paths or the in-memory secrets. The table points into this object, so the object must stay alive
 * and in place while the table is used.
 */
#include "runtime/support/runtime_test_host.h"

#include <sys/stat.h>

#include <cstring>
#include <stdexcept>

namespace vesk::runtime::testing {
namespace {

RuntimeTestHost& hostOf(void* userData) { return *static_cast<RuntimeTestHost*>(userData); }

void makeFolder(const std::string& path) {
    // A path that already exists is accepted, so a repeated call does not throw. mkdir makes one
    // level only, so parents have to be made first.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) throw std::runtime_error("mkdir " + path);
}

}  // namespace

// The view borrows the string's characters: the string must outlive it and stay unchanged
// meanwhile.
VeskRuntimeText textView(const std::string& text) { return VeskRuntimeText{text.data(), text.size()}; }

std::int32_t answerHostText(const std::string& text, VeskRuntimeHostBuffer* buffer) {
    if (buffer == nullptr || buffer->length == nullptr) return VESK_RUNTIME_HOST_INVALID_ARGUMENT;
    *buffer->length = text.size();
    // The needed length is already written, so a first call with null data and capacity 0 learns
    // how much to allocate. Null data gets this answer even for an empty text.
    if (buffer->data == nullptr || buffer->capacity < text.size()) return VESK_RUNTIME_HOST_BUFFER_TOO_SMALL;
    // No terminating null is copied; the reported length alone marks the end.
    std::memcpy(buffer->data, text.data(), text.size());
    return VESK_RUNTIME_HOST_SUCCESS;
}


// Members are initialised in the order of their declaration, so profile has taken the name before
// profileView copies it, and folder_ exists before root_ reads its path.
RuntimeTestHost::RuntimeTestHost(std::string profileName)
    : profile(std::move(profileName)), profileView(profile), root_(folder_.path().string()) {
    makeFolder(logoutDirectory());
    makeFolder(root_ + "/profiles");
    const std::string journal = logoutDirectory() + "/logout.sqlite3";
    const VeskRuntimeText journalView = textView(journal);
    // The journal lies in the logout folder, which must therefore exist by now. Any answer but
    // done ends the construction with an exception.
    if (vesk_logout_journal_prepare(&journalView, VESK_LOGOUT_PREPARE_CREATE) != VESK_LOGOUT_PREPARE_DONE) {
        throw std::runtime_error("the logout journal could not be made");
    }
    makeFolder(profileDirectory());
}

void RuntimeTestHost::counted() {
    const std::lock_guard lock(callsMutex);
    ++callbacks;
}

VeskRuntimeHostV2 RuntimeTestHost::table() {
    VeskRuntimeHostV2 host{};
    host.size = sizeof host;
    host.version = 2;
    // The table borrows profileView, so set it before calling table() and leave it alone while the
    // table is in use. Giving it another value than profile makes the table name one profile while
    // the paths belong to the other.
    host.profileName = textView(profileView);
    VeskRuntimePlatformV1& platform = host.platform;
    platform.size = sizeof platform;
    platform.version = 1;
    platform.userData = this;
    platform.databasePath = &RuntimeTestHost::databasePath;
    platform.protectPath = &RuntimeTestHost::protectPath;
    platform.readSecret = &RuntimeTestHost::readSecret;
    platform.writeSecret = &RuntimeTestHost::writeSecret;
    platform.events = VeskRuntimeEventSinkV1{sizeof(VeskRuntimeEventSinkV1), 1, 0, 0, nullptr, &RuntimeTestHost::publish};
    // Whether the callback exists is settled here, so a label set later does not add it. The text
    // itself is read at each call.
    platform.storageLabel = storageLabel ? &RuntimeTestHost::storageLabelOf : nullptr;
    host.logoutDirectory = &RuntimeTestHost::logoutDirectoryOf;
    host.protectOwnerLock = &RuntimeTestHost::protectOwnerLock;
    host.ownerLockWaitMilliseconds = ownerLockWait;
    return host;
}

RuntimeTestHost::Opened RuntimeTestHost::open(VeskRuntimeHandle** handle) {
    const VeskRuntimeHostV2 host = table();
    return open(host, handle);
}

RuntimeTestHost::Opened RuntimeTestHost::open(const VeskRuntimeHostV2& host, VeskRuntimeHandle** handle) {
    Opened opened;
    opened.result.size = sizeof opened.result;
    opened.result.version = 1;
    opened.code = vesk_runtime_handle_open_v2(&host, handle, &opened.result);
    return opened;
}

std::int32_t RuntimeTestHost::databasePath(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer) {
    RuntimeTestHost& host = hostOf(userData);
    host.counted();
    // The string made by value_or lives until the end of this statement, long enough for
    // answerHostText to copy from it.
    return answerHostText(host.databasePathAnswer.value_or(host.databaseFile()), buffer);
}

std::int32_t RuntimeTestHost::logoutDirectoryOf(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer) {
    RuntimeTestHost& host = hostOf(userData);
    host.counted();
    return answerHostText(host.logoutDirectoryAnswer.value_or(host.logoutDirectory()), buffer);
}

std::int32_t RuntimeTestHost::storageLabelOf(void* userData, const VeskRuntimeText*, VeskRuntimeHostBuffer* buffer) {
    RuntimeTestHost& host = hostOf(userData);
    host.counted();
    // A label cleared after the table was built leaves the callback in place, which then answers
    // with an empty text.
    return answerHostText(host.storageLabel.value_or(std::string()), buffer);
}

std::int32_t RuntimeTestHost::protectPath(void* userData, const VeskRuntimeText*, std::uint32_t mode) {
    RuntimeTestHost& host = hostOf(userData);
    host.counted();
    // counted() has released callsMutex by now; the mutex is not recursive, so the two locks must
    // not overlap.
    const std::lock_guard lock(host.callsMutex);
    host.protectModes.push_back(mode);
    return host.protectAnswer;
}

std::int32_t RuntimeTestHost::protectOwnerLock(void* userData, const VeskRuntimeText*, std::uint32_t) {
    RuntimeTestHost& host = hostOf(userData);
    host.counted();
    return host.ownerLockAnswer;
}

std::int32_t RuntimeTestHost::readSecret(void* userData, const VeskRuntimeText* name, VeskRuntimeHostBuffer* buffer) {
    RuntimeTestHost& host = hostOf(userData);
    host.counted();
    // The secret callbacks are private to MemorySecretHost, so its own table is the way to them.
    // The userData must be swapped as well: the incoming one points to this host, not to the
    // secrets.
    const VeskRuntimePlatformV1 secrets = host.secrets.platform();
    return secrets.readSecret(secrets.userData, name, buffer);
}

std::int32_t RuntimeTestHost::writeSecret(void* userData, const VeskRuntimeText* name, const VeskRuntimeBytes* value,
                                          std::uint32_t mode) {
    RuntimeTestHost& host = hostOf(userData);
    host.counted();
    const VeskRuntimePlatformV1 secrets = host.secrets.platform();
    return secrets.writeSecret(secrets.userData, name, value, mode);
}

}  // namespace vesk::runtime::testing
