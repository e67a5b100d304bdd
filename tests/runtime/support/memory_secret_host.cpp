/*
 * Serves secret reads and writes from a map in memory through C callbacks. The table filled by
 * platform() carries this host's address as userData; the static callbacks check the raw
 * arguments, turn them into C++ values and pass them on to read or write. Those two share one
 * mutex with item, put and readsOf, count the call first, and let a forced answer decide before
 * the stored items do. The table holds a plain pointer, so the host must outlive it.
 */
#include "runtime/support/memory_secret_host.h"

#include <algorithm>
#include <cstring>

namespace vesk::runtime::testing {

VeskRuntimePlatformV1 MemorySecretHost::platform() {
    VeskRuntimePlatformV1 platform{};
    platform.size = sizeof platform;
    platform.version = 1;
    platform.userData = this;
    platform.readSecret = &MemorySecretHost::readSecret;
    platform.writeSecret = &MemorySecretHost::writeSecret;
    return platform;
}

std::optional<MemorySecretHost::Bytes> MemorySecretHost::item(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto found = items_.find(name);
    if (found == items_.end()) return std::nullopt;
    return found->second;
}

void MemorySecretHost::put(const std::string& name, Bytes value) {
    std::lock_guard lock(mutex_);
    items_[name] = std::move(value);
}

void MemorySecretHost::put(const std::string& name, const std::string& value) { put(name, Bytes(value.begin(), value.end())); }

std::int32_t MemorySecretHost::readSecret(void* userData, const VeskRuntimeText* name, VeskRuntimeHostBuffer* buffer) {
    // A null data pointer is accepted only with capacity 0, the form of call that just asks for
    // the length. Calls refused here never reach read, so they are not counted.
    if (userData == nullptr || name == nullptr || name->data == nullptr || name->length == 0 || buffer == nullptr ||
        buffer->length == nullptr || (buffer->data == nullptr && buffer->capacity != 0)) {
        return VESK_RUNTIME_HOST_INVALID_ARGUMENT;
    }
    return static_cast<MemorySecretHost*>(userData)->read(std::string(name->data, name->length), *buffer);
}

std::int32_t MemorySecretHost::writeSecret(void* userData, const VeskRuntimeText* name, const VeskRuntimeBytes* value,
                                           std::uint32_t mode) {
    if (userData == nullptr || name == nullptr || name->data == nullptr || name->length == 0 || value == nullptr ||
        (value->data == nullptr && value->length != 0)) {
        return VESK_RUNTIME_HOST_INVALID_ARGUMENT;
    }
    // Length 0 gives an empty vector even when data is null, so an empty value does reach write,
    // where the mode decides its answer.
    const Bytes bytes(value->data, value->data + value->length);
    return static_cast<MemorySecretHost*>(userData)->write(std::string(name->data, name->length), bytes, mode);
}

int MemorySecretHost::readsOf(const std::string& name) {
    std::lock_guard lock(mutex_);
    const auto found = readsByName_.find(name);
    return found == readsByName_.end() ? 0 : found->second;
}

std::int32_t MemorySecretHost::read(const std::string& name, VeskRuntimeHostBuffer& buffer) {
    std::lock_guard lock(mutex_);
    ++reads;
    ++readsByName_[name];
    // The counters have already moved, so readsOf includes reads with a forced answer and reads of
    // names that do not exist. Neither of these touches the buffer's length.
    if (readAnswer) return *readAnswer;
    const auto found = items_.find(name);
    if (found == items_.end()) return VESK_RUNTIME_HOST_NOT_FOUND;
    *buffer.length = found->second.size();
    // The needed length is written by now, so the caller can allocate and call again: a 32-byte
    // item with capacity 16 reports 32 and copies nothing. Null data gets this answer even for an
    // empty item.
    if (buffer.data == nullptr || buffer.capacity < found->second.size()) return VESK_RUNTIME_HOST_BUFFER_TOO_SMALL;
    std::memcpy(buffer.data, found->second.data(), found->second.size());
    return VESK_RUNTIME_HOST_SUCCESS;
}

std::int32_t MemorySecretHost::write(const std::string& name, const Bytes& value, std::uint32_t mode) {
    // A copy runs, so the hook may clear or replace itself.
    if (const auto hook = beforeWrite) hook(name, mode);
    // Locking only after the hook returns lets the hook call put or item on this host without
    // deadlock, and the lookup below then sees what it changed.
    std::lock_guard lock(mutex_);
    ++writes;
    writeModes.push_back(mode);
    if (writeAnswer) return *writeAnswer;
    const auto found = items_.find(name);
    switch (mode) {
        case VESK_RUNTIME_SECRET_CREATE:
            if (value.empty()) return VESK_RUNTIME_HOST_FAILURE;
            if (found != items_.end()) return VESK_RUNTIME_HOST_CONFLICT;
            items_.emplace(name, value);
            return VESK_RUNTIME_HOST_SUCCESS;
        case VESK_RUNTIME_SECRET_REPLACE:
            if (value.empty()) return VESK_RUNTIME_HOST_FAILURE;
            if (found == items_.end()) return VESK_RUNTIME_HOST_NOT_FOUND;
            found->second = value;
            return VESK_RUNTIME_HOST_SUCCESS;
        case VESK_RUNTIME_SECRET_COMPARE_AND_SWAP: {
            // In this mode the value packs three parts: an 8-byte length, the expected bytes, then
            // the new bytes.
            if (value.size() < 8) return VESK_RUNTIME_HOST_INVALID_ARGUMENT;
            std::uint64_t expectedLength = 0;
            // Going from index 7 down makes byte 0 the lowest, so the bytes 3, 0, 0, 0, 0, 0, 0, 0
            // give 3.
            for (int i = 7; i >= 0; --i) expectedLength = (expectedLength << 8) | value[static_cast<std::size_t>(i)];
            // Both parts need at least one byte. With 12 bytes in all, 4 follow the length, so 1
            // to 3 pass and 4 is refused because no new value would be left. This also keeps
            // nextBegin inside the value.
            if (expectedLength < 1 || expectedLength >= value.size() - 8) return VESK_RUNTIME_HOST_INVALID_ARGUMENT;
            const auto expectedBegin = value.begin() + 8;
            const auto nextBegin = expectedBegin + static_cast<std::ptrdiff_t>(expectedLength);
            // The four-iterator form compares lengths too, so a stored value that merely starts
            // with the expected bytes is a conflict. A missing item is a conflict here, unlike in
            // replace mode.
            if (found == items_.end() || !std::equal(expectedBegin, nextBegin, found->second.begin(), found->second.end())) {
                return VESK_RUNTIME_HOST_CONFLICT;
            }
            found->second.assign(nextBegin, value.end());
            return VESK_RUNTIME_HOST_SUCCESS;
        }
        default:
            return VESK_RUNTIME_HOST_INVALID_ARGUMENT;
    }
}

}  // namespace vesk::runtime::testing
