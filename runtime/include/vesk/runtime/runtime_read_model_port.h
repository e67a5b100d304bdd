// Read-only view of the outbox, inbound and projection records for the client's read model.
#pragma once

namespace vesk::runtime {

class RuntimeReadModelPort {
public:
    virtual ~RuntimeReadModelPort() = default;

protected:
    RuntimeReadModelPort() = default;
    RuntimeReadModelPort(const RuntimeReadModelPort&) = default;
    RuntimeReadModelPort& operator=(const RuntimeReadModelPort&) = default;
};

}  // namespace vesk::runtime
