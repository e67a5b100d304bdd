// Limits of the people's pictures as the interface shows them.
#pragma once

namespace vesk::app {

// A downloaded or cached picture is drawn only when neither side exceeds this (pixels).
inline constexpr int kAvatarLargestSide = 1024;
// The round picture's canvas: a square of this side (pixels).
inline constexpr int kRoundAvatarSide = 128;

}  // namespace vesk::app
