// End to end: a facade opened on a temporary profile with the real attachment storage installed,
// and one media-cache round trip through the runtime's C entries that reaches that storage through
// the attachment store callbacks. The test reaches the facade's handle through a pass-through
// entry that only records it.
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_fixture.h"

#include "platform_test_support.h"
#include "windows/attachment_storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace vesk::kit::testing {
namespace {

VeskRuntimeHandle* recordedHandle = nullptr;

std::uint32_t recordingOpenGeneration(VeskRuntimeHandle* handle, VeskRuntimeOpenGenerationResultV1* result) {
    recordedHandle = handle;
    return vesk_runtime_handle_open_generation_v1(handle, result);
}

template <typename Struct>
Struct framedStruct() {
    Struct value{};
    value.size = sizeof value;
    value.version = 1;
    return value;
}

VeskRuntimeText mediaTextView(const std::string& text) {
    return VeskRuntimeText{text.data(), text.size()};
}

TEST(RuntimeMediaCache, APublishedFileReachesTheProfilesAttachmentStorage) {
    RuntimeProfileFolder folder;
    RuntimeEntries entries;
    entries.openGenerationV1 = &recordingOpenGeneration;
    RuntimeGeneration opened;
    const std::unique_ptr<Runtime> runtime = folder.openWithGeneration(opened, entries);
    ASSERT_TRUE(runtime);
    const std::uint64_t generation = opened.value;
    VeskRuntimeHandle* handle = recordedHandle;
    ASSERT_NE(handle, nullptr);

    // A picked photo of two chunks' worth of bytes, outside the profile.
    windows_platform::testing::PlatformFolder picked;
    const std::string photoPath = picked.path("picked.jpg");
    const std::string photo(300000, 'p');
    windows_platform::testing::writeFile(photoPath, photo);

    const std::string identity = "picked:1";
    auto publish = framedStruct<VeskRuntimePublishMediaCacheRequestV1>();
    publish.generation = generation;
    publish.sourceIdentity = mediaTextView(identity);
    publish.filePath = mediaTextView(photoPath);
    auto published = std::make_unique<VeskRuntimePublishMediaCacheResultV1>();
    *published = framedStruct<VeskRuntimePublishMediaCacheResultV1>();
    ASSERT_EQ(vesk_runtime_handle_publish_media_cache_v1(handle, &publish, published.get()), 0u);
    ASSERT_EQ(published->status, static_cast<std::uint32_t>(VESK_RUNTIME_PUBLISH_MEDIA_PUBLISHED));
    EXPECT_EQ(published->byteLength, photo.size());

    // The file lies in the profile's real storage, and the runtime reads it back through it.
    const auto storage = windows_platform::AttachmentStorage::open(folder.profileFolder());
    ASSERT_TRUE(storage);
    const std::vector<std::string> cached = storage->listMediaCache();
    ASSERT_EQ(cached.size(), 1u);

    auto read = framedStruct<VeskRuntimeReadMediaCacheRequestV1>();
    read.generation = generation;
    read.sourceIdentity = mediaTextView(identity);
    auto material = framedStruct<VeskRuntimeReadMediaCacheResultV1>();
    ASSERT_EQ(vesk_runtime_handle_read_media_cache_v1(handle, &read, &material), 0u);
    EXPECT_EQ(material.status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_FOUND));
    EXPECT_EQ(material.byteLength, photo.size());
    EXPECT_EQ(material.chunkCount, 2u);

    auto check = framedStruct<VeskRuntimeMediaCacheRequestV1>();
    check.generation = generation;
    check.storageKey = mediaTextView(cached.front());
    auto checked = framedStruct<VeskRuntimeMediaCacheResultV1>();
    ASSERT_EQ(vesk_runtime_handle_check_media_cache_entry_v1(handle, &check, &checked), 0u);
    EXPECT_EQ(checked.status, static_cast<std::uint32_t>(VESK_RUNTIME_MEDIA_CACHE_DONE));

    auto clear = framedStruct<VeskRuntimeMediaCacheRequestV1>();
    clear.generation = generation;
    auto cleared = framedStruct<VeskRuntimeMediaCacheResultV1>();
    ASSERT_EQ(vesk_runtime_handle_clear_media_cache_v1(handle, &clear, &cleared), 0u);
    EXPECT_EQ(cleared.status, static_cast<std::uint32_t>(VESK_RUNTIME_MEDIA_CACHE_DONE));
    EXPECT_EQ(cleared.value, photo.size());
    ASSERT_EQ(vesk_runtime_handle_check_media_cache_entry_v1(handle, &check, &checked), 0u);
    EXPECT_EQ(checked.status, static_cast<std::uint32_t>(VESK_RUNTIME_MEDIA_CACHE_NOTHING));
    recordedHandle = nullptr;
}

}  // namespace
}  // namespace vesk::kit::testing
