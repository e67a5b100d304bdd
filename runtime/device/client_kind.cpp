#include "device/client_kind.h"

#include <array>
#include <utility>

namespace vesk::runtime {
namespace {

constexpr std::array<std::pair<ClientKind, std::string_view>, 6> kNames = {{
    {ClientKind::kUnknown, "unknown"},
    {ClientKind::kRuntimeCli, "runtime_cli"},
    {ClientKind::kIos, "ios"},
    {ClientKind::kAndroid, "android"},
    {ClientKind::kDesktop, "desktop"},
    {ClientKind::kWindows, "windows"},
}};

}  // namespace

std::string_view clientKindName(ClientKind kind) noexcept {
    for (const auto& [known, name] : kNames) {
        if (known == kind) return name;
    }
    return kNames[0].second;
}

std::optional<ClientKind> clientKindFromName(std::string_view name) noexcept {
    for (const auto& [kind, known] : kNames) {
        if (known == name) return kind;
    }
    return std::nullopt;
}

}  // namespace vesk::runtime
