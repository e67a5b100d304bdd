// The kind of client a device runs. The numbers are stored and cross the C interface; the
// device identity record keeps the kind by its name (runtime/device/client_kind.h).
#pragma once

#include <cstdint>

namespace vesk::runtime {

enum class ClientKind : std::uint32_t {
    kUnknown = 0,
    kRuntimeCli = 1,
    kIos = 2,
    kAndroid = 3,
    kDesktop = 4,
    kWindows = 5,
};

}  // namespace vesk::runtime
