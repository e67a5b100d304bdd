// The numbering spaces of the client layer, one definition each, with their numbers written out.
// A number crosses a boundary (a signal argument, a log line) only through `numberOf`; code
// compares names.
#pragma once

#include <cstdint>
#include <type_traits>

namespace vesk::kit {

template <typename Enum>
    requires std::is_enum_v<Enum>
constexpr std::underlying_type_t<Enum> numberOf(Enum value) noexcept {
    return static_cast<std::underlying_type_t<Enum>>(value);
}

// How the network path changed after its first known state (NetworkPathMonitor::changed).
enum class NetworkPathChange : std::uint32_t {
    Restored = 0,  // the path was unusable and is usable again
    Switched = 1,  // the path stayed usable but its transport medium changed
    Lost = 2,      // the path became unusable
};
static_assert(numberOf(NetworkPathChange::Restored) == 0);
static_assert(numberOf(NetworkPathChange::Switched) == 1);
static_assert(numberOf(NetworkPathChange::Lost) == 2);

// Reachability as the platform reports it; the values are those of
// QNetworkInformation::Reachability, which the platform source converts with one function.
enum class Reachability : std::uint32_t {
    Unknown = 0,
    Disconnected = 1,
    Local = 2,
    Site = 3,
    Online = 4,
};
static_assert(numberOf(Reachability::Unknown) == 0);
static_assert(numberOf(Reachability::Disconnected) == 1);
static_assert(numberOf(Reachability::Local) == 2);
static_assert(numberOf(Reachability::Site) == 3);
static_assert(numberOf(Reachability::Online) == 4);

// What the update checker is doing (UpdateState::kind); the interface reads the words "none",
// "fetching", "ready", "installing".
enum class UpdateKind : std::uint32_t {
    None = 0,        // nothing to offer
    Fetching = 1,    // a newer build is being downloaded
    Ready = 2,       // the installer is complete and verified
    Installing = 3,  // the installer was started; final
};
static_assert(numberOf(UpdateKind::None) == 0);
static_assert(numberOf(UpdateKind::Fetching) == 1);
static_assert(numberOf(UpdateKind::Ready) == 2);
static_assert(numberOf(UpdateKind::Installing) == 3);

// The verdict on a downloaded installer file against its signed description.
enum class InstallerCheck : std::uint32_t {
    Valid = 0,       // size and SHA-256 match
    Mismatch = 1,    // the size or the digest differs
    Unreadable = 2,  // the size cannot be determined or a piece cannot be read
};
static_assert(numberOf(InstallerCheck::Valid) == 0);
static_assert(numberOf(InstallerCheck::Mismatch) == 1);
static_assert(numberOf(InstallerCheck::Unreadable) == 2);

}  // namespace vesk::kit
