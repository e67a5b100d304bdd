/*
 * Reads a named text or secret from the host in two calls: the first asks for the length without a
 * buffer, the second fills a buffer of that length. Both readers share readTwoCalls; a text is
 * then also refused if it holds a NUL, while a secret stays in SensitiveBytes. A value that no
 * longer fits at the second call is a failure and is not retried.
 */
#include "handle/host_value.h"

#include "crypto/wipe.h"
#include "handle/host_answer.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

// Runs both calls; on read, `out` holds exactly the copied bytes.
HostValueStatus readTwoCalls(VeskRuntimeHostValueCallback callback, void* userData, const VeskRuntimeText& name,
                             std::uint64_t maximumLength, SensitiveBytes& out) {
    if (callback == nullptr) {
        return HostValueStatus::failed;
    }
    std::uint64_t length = 0;
    VeskRuntimeHostBuffer sizing{nullptr, 0, &length};
    const std::int32_t sized = callback(userData, &name, &sizing);
    if (hostAnswered(sized, HostAnswer::notFound)) {
        return HostValueStatus::notFound;
    }
    // Even success is refused here, since a call with no buffer can only learn a length. The limit
    // is applied before that length sizes an allocation.
    if (!hostAnswered(sized, HostAnswer::bufferTooSmall) || length < 1 || length > maximumLength) {
        return HostValueStatus::failed;
    }

    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
    crypto::WipeGuard guard(nullptr, bytes.data(), bytes.size());
    // The callback overwrites `length`, so the buffer's real size is kept for the bounds check and
    // the tail wipe.
    const std::uint64_t capacity = length;
    VeskRuntimeHostBuffer filling{bytes.data(), capacity, &length};
    const std::int32_t filled = callback(userData, &name, &filling);
    if (!hostAnswered(filled, HostAnswer::success) || length < 1 || length > capacity) {
        return HostValueStatus::failed;
    }
    // A shorter copy: the tail is wiped before the vector forgets it.
    crypto::secureWipe(bytes.data() + length, static_cast<std::size_t>(capacity - length));
    // With a capacity of 32 and 20 bytes copied, bytes 20 to 31 are already wiped when the vector
    // shrinks.
    bytes.resize(static_cast<std::size_t>(length));
    // Released only after the last failure exit; otherwise the guard would wipe the bytes being
    // handed out.
    guard.release();
    out.replace(std::move(bytes));
    return HostValueStatus::read;
}

}  // namespace

HostTextValue readHostText(VeskRuntimeHostValueCallback callback, void* userData, const VeskRuntimeText& name,
                           std::uint64_t maximumLength) {
    HostTextValue value;
    SensitiveBytes bytes;
    value.status = readTwoCalls(callback, userData, name, maximumLength, bytes);
    if (value.status != HostValueStatus::read) {
        return value;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.find('\0') != std::string_view::npos) {
        value.status = HostValueStatus::failed;
        return value;
    }
    value.text.assign(text);
    return value;
}

HostSecretValue readHostSecret(VeskRuntimeHostValueCallback callback, void* userData, const VeskRuntimeText& name,
                               std::uint64_t maximumLength) {
    HostSecretValue value;
    value.status = readTwoCalls(callback, userData, name, maximumLength, value.bytes);
    return value;
}

}  // namespace vesk::runtime
