// UpdateState: what the update checker publishes, a value passed across threads. Two states are
// equal when all seven fields are equal; the initial state is all zero (kind None).
#pragma once

#include <QMetaType>
#include <QString>

#include <cstdint>

namespace vesk::kit {

// What the update checker is doing (UpdateState::kind); the interface reads the words "none",
// "fetching", "ready", "installing".
enum class UpdateKind : std::uint32_t {
    None = 0,        // nothing to offer
    Fetching = 1,    // a newer build is being downloaded
    Ready = 2,       // the installer is complete and verified
    Installing = 3,  // the installer was started; final
};

struct UpdateState {
    UpdateKind kind = UpdateKind::None;
    QString version;             // of the build being fetched or ready; empty in None
    std::int64_t received = 0;   // installer bytes present (Fetching); the full size (Ready)
    std::int64_t size = 0;       // installer size from the manifest; 0 in None
    bool asking = false;         // a check of the feed is under way
    bool failed = false;         // None: the last check failed; Fetching: interrupted, resumes by itself
    bool installFailed = false;  // the last attempt to start the installer failed

    bool operator==(const UpdateState&) const = default;
};

}  // namespace vesk::kit

Q_DECLARE_METATYPE(vesk::kit::UpdateState)
