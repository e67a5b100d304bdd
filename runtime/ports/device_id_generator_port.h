// Fresh device identifiers: lower-case UUID version 4 texts.
#pragma once

#include <optional>
#include <string>

namespace vesk::runtime {

class DeviceIdGeneratorPort {
public:
    virtual ~DeviceIdGeneratorPort() = default;
    // Nothing when no random bytes are available.
    virtual std::optional<std::string> generate() = 0;
};

}  // namespace vesk::runtime
