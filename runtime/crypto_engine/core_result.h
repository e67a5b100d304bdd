// Scope owner of one of the crypto core's result records. The core's own release runs on every
// path out, and it wipes what the record holds (keys, plaintexts, masters) before freeing it.
#pragma once

namespace vesk::runtime {

template <typename Result, void (*Release)(Result*)>
struct CoreResult {
    Result value{};
    CoreResult() = default;
    CoreResult(const CoreResult&) = delete;
    CoreResult& operator=(const CoreResult&) = delete;
    ~CoreResult() { Release(&value); }
};

}  // namespace vesk::runtime
