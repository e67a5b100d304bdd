// An in-memory host behind the secret callbacks of the host table (readSecret, writeSecret),
// answering as the desktop host does: 1 success, 2 not found, 3 buffer too small (the needed
// length written), 7 invalid argument, 8 conflict; writes in the create, replace and
// compare-and-swap modes. One mutex serialises each call, as the desktop host's secret store
// does. Switches force answers and let a test act just before a write lands (a racing writer).
#pragma once

#include <vesk/runtime.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing {

class MemorySecretHost {
public:
    using Bytes = std::vector<std::uint8_t>;

    // A platform table whose userData is this host and whose readSecret and writeSecret answer
    // from `items`; the other callbacks are null.
    VeskRuntimePlatformV1 platform();

    // The stored value, if any (under the host's lock).
    std::optional<Bytes> item(const std::string& name);
    void put(const std::string& name, Bytes value);
    void put(const std::string& name, const std::string& value);

    // Set: every read (both calls) or every write answers this and changes nothing.
    std::optional<std::int32_t> readAnswer;
    std::optional<std::int32_t> writeAnswer;
    // Called, without the host's lock, before each write is applied: (name, mode).
    std::function<void(const std::string&, std::uint32_t)> beforeWrite;

    // Every read call (both calls of the two-call protocol), and of one item.
    int reads = 0;
    int readsOf(const std::string& name);
    int writes = 0;
    std::vector<std::uint32_t> writeModes;

private:
    static std::int32_t readSecret(void* userData, const VeskRuntimeText* name, VeskRuntimeHostBuffer* buffer);
    static std::int32_t writeSecret(void* userData, const VeskRuntimeText* name, const VeskRuntimeBytes* value,
                                    std::uint32_t mode);
    std::int32_t read(const std::string& name, VeskRuntimeHostBuffer& buffer);
    std::int32_t write(const std::string& name, const Bytes& value, std::uint32_t mode);

    std::mutex mutex_;
    std::map<std::string, Bytes> items_;
    std::map<std::string, int> readsByName_;
};

}  // namespace vesk::runtime::testing
