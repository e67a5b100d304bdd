// Limits and fixed values of the photo pipeline, named as the pipeline's contract names them.
#pragma once

#include <array>
#include <cstdint>

namespace vesk::app {

// A picture is accepted for encoding only with both sides above 0 and at most this many pixels.
inline constexpr std::int64_t kLargestAcceptedPixels = 120000000;
// Stored photo bytes are decoded (by the image provider or displaySize) up to this many pixels.
inline constexpr std::int64_t kLargestStoredPixels = 16000000;

// Chat photos: the longest-side bounds tried in order, the byte limit, and the quality search
// from the quality that must fit up to the highest, in this many halving steps.
inline constexpr std::array<int, 8> kChatPhotoBounds = {1600, 1440, 1280, 1152, 1024, 896, 768, 640};
inline constexpr std::int64_t kChatPhotoByteLimit = 245760;
inline constexpr int kChatPhotoBaseQuality = 42;
inline constexpr int kChatPhotoTopQuality = 85;
inline constexpr int kChatPhotoQualitySteps = 8;

// Thumbnails: bounds tried in order, each at these qualities in order, and the byte limit.
inline constexpr std::array<int, 7> kThumbnailBounds = {320, 256, 192, 160, 128, 96, 64};
inline constexpr std::array<int, 5> kThumbnailQualities = {62, 48, 36, 26, 18};
inline constexpr std::int64_t kThumbnailByteLimit = 8000;

// The own avatar picture: longest side and JPEG quality.
inline constexpr int kOwnAvatarSide = 1024;
inline constexpr int kOwnAvatarQuality = 90;

// The image provider and the inline thumbnail show at most this on their longer side.
inline constexpr int kShownLargestSide = 1280;

// The store of received photo bytes holds at most this many bytes (plus its newest photo).
inline constexpr std::int64_t kPhotoStoreByteBound = 134217728;

// Picture URLs of stored photos: this prefix, then the key; the provider's registered name.
inline constexpr char kPhotoUrlPrefix[] = "image://chat/";
inline constexpr char kPhotoProviderName[] = "chat";

// The image reader's allocation limit (MiB): a whole picture of kLargestAcceptedPixels in 32-bit
// pixels, for formats that cannot decode scaled.
inline constexpr int kImageReaderAllocationLimitMiB =
    static_cast<int>((kLargestAcceptedPixels * 4 + (1024 * 1024 - 1)) / (1024 * 1024));

}  // namespace vesk::app
