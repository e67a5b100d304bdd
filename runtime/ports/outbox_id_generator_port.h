// Fresh identifiers for account outbox records: lower-case UUID version 4 texts.
#pragma once

#include <optional>
#include <string>

namespace vesk::runtime {

class OutboxIdGeneratorPort {
public:
    virtual ~OutboxIdGeneratorPort() = default;
    // Nothing when no random bytes are available. The first names records and messages, the
    // second the client ids of messages and mutations.
    virtual std::optional<std::string> nextId() = 0;
    virtual std::optional<std::string> nextClientId() = 0;
};

}  // namespace vesk::runtime
