// What a call of the runtime facade answers: a value, or a RuntimeFailure that says why there is
// none. Failures are values; nothing of the C interface (no struct, no raw status) leaves the facade
// any other way.
//
// Invariant: a RuntimeResult holds a value exactly when the call succeeded, and then its failure
// has all three fields 0. Calls without a value of their own answer an optional RuntimeFailure,
// empty on success.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace vesk::kit {

// Why a facade call gave no value. `code` and `detail` mean what the kind says.
enum class RuntimeFailureKind : std::uint32_t {
    InvalidInput = 0,         // an argument was refused before the runtime was called
    PlatformUnavailable = 1,  // openRuntime could not make the binding, database path or storage
    OpenRefused = 2,          // the open answered a status 2..11: code the status, detail its word
    InterfaceError = 3,       // an entry returned a non-zero code: code that return code
    UnexpectedStatus = 4,     // a status the wrapper does not accept: code the status
    MalformedAnswer = 5,      // a result that contradicts its request or its own bounds: code the status or 0
    StaleGeneration = 6,      // the caller's generation is not the current one, or the runtime said so
    NoRuntime = 7,            // the facade has no handle
    Refused = 8,              // the runtime did not produce what was asked for: code the status word
};

struct RuntimeFailure {
    RuntimeFailureKind kind = RuntimeFailureKind::InvalidInput;
    std::int32_t code = 0;
    std::uint32_t detail = 0;

    bool operator==(const RuntimeFailure&) const = default;
};

inline RuntimeFailure runtimeFailure(RuntimeFailureKind kind, std::int32_t code = 0, std::uint32_t detail = 0) {
    return RuntimeFailure{kind, code, detail};
}

template <typename T>
struct RuntimeResult {
    std::optional<T> value;
    RuntimeFailure failure;

    static RuntimeResult success(T result) { return RuntimeResult{std::optional<T>(std::move(result)), {}}; }
    static RuntimeResult failed(RuntimeFailure why) { return RuntimeResult{std::nullopt, why}; }

    bool succeeded() const noexcept { return value.has_value(); }
};

}  // namespace vesk::kit
