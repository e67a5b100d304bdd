// The runtime's own durable key-value storage beside its database. The desktop host keeps its
// durable state elsewhere, so the runtime is given a port that only refuses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {

enum class DurableStorageStatus : std::uint32_t {
    found = 0,
    missing = 1,
    unavailable = 2,
};

struct DurableStorageResult {
    DurableStorageStatus status = DurableStorageStatus::unavailable;
    std::vector<std::uint8_t> bytes;
    std::string reason;
};

class DurableStoragePort {
public:
    virtual ~DurableStoragePort() = default;
    virtual DurableStorageResult read(std::string_view key) = 0;

protected:
    DurableStoragePort() = default;
    DurableStoragePort(const DurableStoragePort&) = default;
    DurableStoragePort& operator=(const DurableStoragePort&) = default;
};

}  // namespace vesk::runtime
