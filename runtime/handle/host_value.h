// Reading a value of variable length from the host: the two-call protocol.
//
// 1. A sizing call with a null buffer and capacity 0; the host must answer "buffer too small"
//    with the length (a secret's host may answer "not found"). Any other answer, a sizing call
//    answered "success" included, fails.
// 2. The length must lie in 1..the call's bound.
// 3. A call with exactly that many zeroed bytes; the host must answer "success" with a copied
//    length between 1 and the capacity. A value that grew between the calls fails: there is never
//    a third call.
// Texts (paths, labels) are then refused when they hold a NUL byte; secrets may hold any byte.
// The bytes the host wrote are wiped on every failure, and a secret is handed out only in a
// wiping buffer.
#pragma once

#include <vesk/runtime.h>

#include "core/sensitive_bytes.h"

#include <cstdint>
#include <string>

namespace vesk::runtime {

enum class HostValueStatus : std::uint32_t {
    read = 0,
    notFound = 1,  // the sizing call answered "not found"
    failed = 2,
};

struct HostTextValue {
    HostValueStatus status = HostValueStatus::failed;
    std::string text;  // empty unless read
};

struct HostSecretValue {
    HostValueStatus status = HostValueStatus::failed;
    SensitiveBytes bytes;  // empty unless read
};

// `callback` (null fails) is called with `userData`, a pointer to `name` and the buffer. Throws
// only when the value's buffer cannot be allocated.
HostTextValue readHostText(VeskRuntimeHostValueCallback callback, void* userData, const VeskRuntimeText& name,
                           std::uint64_t maximumLength);
HostSecretValue readHostSecret(VeskRuntimeHostValueCallback callback, void* userData, const VeskRuntimeText& name,
                               std::uint64_t maximumLength);

}  // namespace vesk::runtime
