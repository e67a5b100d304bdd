// PhotoState: how far the open conversation has got with loading one received or sent photo
// (keyed by the attachment's transfer id in ConversationProjection::photoStates).
//
// Invariants: `photo`, when not empty, is a picture URL the PhotoStore answered; once `settled`
// no further file reads are made for the photo; `attempts` counts failed reads since the last
// reset by a pending download and never exceeds the read limit.
#pragma once

#include <QString>

#include <cstdint>

namespace vesk::app {

// A photo file that cannot be read now is tried this many times (and at most once per successful
// load); a pending download may reset the count this many times before the photo is given up.
inline constexpr int kPhotoReadAttempts = 3;
inline constexpr int kPhotoAttemptResets = 3;
// File reads one photo pass may spend, so one pass never holds the session thread long.
inline constexpr int kPhotoReadsPerPass = 4;

struct PhotoState {
    QString thumbnail;        // data URL of the embedded thumbnail; empty when it has none
    bool prepared = false;    // thumbnail and the first aspect were computed
    QString photo;            // the PhotoStore picture URL of the full photo; empty until loaded
    double aspect = 0.0;      // width / height: the thumbnail's first, the full photo's once loaded
    bool settled = false;     // no further reads
    bool requested = false;   // a download was asked for and not yet followed by a read
    int attempts = 0;         // failed reads since the last reset
    std::int64_t attemptGeneration = 0;  // the load generation of the last failed read
    int resets = 0;           // how often a pending download reset `attempts`

    friend bool operator==(const PhotoState&, const PhotoState&) = default;
};

}  // namespace vesk::app
