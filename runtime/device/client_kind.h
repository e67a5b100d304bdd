// The stored names of ClientKind: "unknown", "runtime_cli", "ios", "android", "desktop",
// "windows". A record keeps the name, never the number.
#pragma once

#include "ports/client_kind.h"

#include <optional>
#include <string_view>

namespace vesk::runtime {

// "unknown" for kUnknown and for any number above kWindows.
std::string_view clientKindName(ClientKind kind) noexcept;
// The kind whose name is exactly `name` (kUnknown for "unknown"); empty for any other text.
std::optional<ClientKind> clientKindFromName(std::string_view name) noexcept;

}  // namespace vesk::runtime
