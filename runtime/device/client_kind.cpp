/*
 * Maps client kinds to names and back by scanning one shared table, so both directions agree.
 */
#include "device/client_kind.h"

#include <array>
#include <utility>

namespace vesk::runtime {
namespace {

// A kind without a row here is written as "unknown" and cannot be read back by name.
constexpr std::array<std::pair<ClientKind, std::string_view>, 6> kClientKindNames = {{
    {ClientKind::kUnknown, "unknown"},
    {ClientKind::kRuntimeCli, "runtime_cli"},
    {ClientKind::kIos, "ios"},
    {ClientKind::kAndroid, "android"},
    {ClientKind::kDesktop, "desktop"},
    {ClientKind::kWindows, "windows"},
}};

}  // namespace

std::string_view clientKindName(ClientKind kind) noexcept {
    for (const auto& [known, name] : kClientKindNames) {
        if (known == kind) return name;
    }
    // Relies on the kUnknown row staying first in the table.
    return kClientKindNames[0].second;
}

std::optional<ClientKind> clientKindFromName(std::string_view name) noexcept {
    for (const auto& [kind, known] : kClientKindNames) {
        if (known == name) return kind;
    }
    return std::nullopt;
}

}  // namespace vesk::runtime
