// The media cache entries through the C interface alone, on a handle opened by the test host with
// its attachment storage installed from the in-memory callback table: the shared body's field
// rules per selector, measure/clear/check over a published entry, reading and publishing, and
// the answers before storage is installed and on a stale generation.
#include "handle/media_cache_requests.h"

#include "runtime/handle/account_structs.h"
#include "runtime/support/c_attachment_storage_table.h"
#include "runtime/support/runtime_test_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime {
namespace {

using testing::CAttachmentStorageTable;
using testing::RuntimeTestHost;
using testing::viewOf;

// Starts a request or result from zero with a valid size and version. The entries check this
// header before the body, so tests of body rules need it correct, and tests of header faults
// change one field afterwards.
template <typename Struct>
Struct framed() {
    Struct value{};
    value.size = sizeof(Struct);
    value.version = 1;
    return value;
}

// Typed as 32-bit integers so that they compare directly with a result's status field, without a
// cast at each use.
constexpr std::uint32_t kDone = VESK_RUNTIME_MEDIA_CACHE_DONE;
constexpr std::uint32_t kNothing = VESK_RUNTIME_MEDIA_CACHE_NOTHING;
constexpr std::uint32_t kStale = VESK_RUNTIME_MEDIA_CACHE_STALE_GENERATION;
constexpr std::uint32_t kInvalid = VESK_RUNTIME_MEDIA_CACHE_INVALID;
constexpr std::uint32_t kFailed = VESK_RUNTIME_MEDIA_CACHE_FAILED;

using SharedEntry = std::uint32_t (*)(VeskRuntimeHandle*, const VeskRuntimeMediaCacheRequestV1*,
                                      VeskRuntimeMediaCacheResultV1*);

// Gives each test an open handle with a running generation and a photo on the host, but no
// attachment storage. Tests that need storage call install() themselves, which lets others check
// the answers given without it.
class MediaCacheEntriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(host_.open(&handle_).code, 0u);
        auto opened = framed<VeskRuntimeOpenGenerationResultV1>();
        ASSERT_EQ(vesk_runtime_handle_open_generation_v1(handle_, &opened), 0u);
        // The number is kept because the requests must name the running generation; tests derive
        // stale ones by adding 1.
        generation_ = opened.generation;
        // Puts the photo where the publish entry will look for it. Publishing passes only this
        // path, not the bytes.
        table_.storage.hostFiles[kPhotoPath] = photo_;
    }
    // Runs before the fixture's members are destroyed, so the host and the callback table still
    // exist while the handle closes.
    void TearDown() override { vesk_runtime_handle_close(&handle_); }

    // Installs the in-memory callback table as the handle's storage. Both the return code and the
    // status are checked, since the entry can run and still report that nothing was installed.
    void install() {
        const VeskRuntimeInstallAttachmentStorageRequestV3 request = table_.request();
        auto result = framed<VeskRuntimeInstallAttachmentStorageResultV1>();
        ASSERT_EQ(vesk_runtime_handle_install_attachment_storage_v3(handle_, &request, &result), 0u);
        ASSERT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_ATTACHMENT_STORAGE_INSTALLED));
    }

    // Fills in only the generation. Left like this, the body is already a valid measure or clear
    // request; the other selectors need more fields.
    VeskRuntimeMediaCacheRequestV1 shared() const {
        auto request = framed<VeskRuntimeMediaCacheRequestV1>();
        request.generation = generation_;
        return request;
    }
    VeskRuntimeMediaCacheResultV1 call(SharedEntry entry, const VeskRuntimeMediaCacheRequestV1& request) {
        auto result = framed<VeskRuntimeMediaCacheResultV1>();
        // A recognisable start value: a later check for 0 then proves that the entry wrote the
        // field and did not just leave it zero.
        result.value = 99;
        EXPECT_EQ(entry(handle_, &request, &result), 0u);
        return result;
    }
    // Clear takes the same bare request as measure, so tests pass the clear entry here too.
    VeskRuntimeMediaCacheResultV1 measure(SharedEntry entry = vesk_runtime_handle_measure_media_cache_v1) {
        return call(entry, shared());
    }

    // Generation 0 stands for "use the running one", so this helper cannot send a literal 0. Stale
    // tests pass generation_ + 1 instead.
    VeskRuntimeReadMediaCacheResultV1 read(std::string_view sourceIdentity, std::uint64_t generation = 0) {
        auto request = framed<VeskRuntimeReadMediaCacheRequestV1>();
        request.generation = generation == 0 ? generation_ : generation;
        request.sourceIdentity = viewOf(sourceIdentity);
        auto result = framed<VeskRuntimeReadMediaCacheResultV1>();
        // Fills everything after the first 16 bytes with garbage, keeping the header that framed()
        // set. A body field that reads as zero afterwards was written by the entry.
        std::memset(reinterpret_cast<char*>(&result) + 16, 0x5A, sizeof result - 16);
        EXPECT_EQ(vesk_runtime_handle_read_media_cache_v1(handle_, &request, &result), 0u);
        return result;
    }

    // Publishes the fixture's photo under the given source identity. The request only views the
    // identity and the metadata, so the caller's objects must live until the entry returns, which
    // temporaries in the call expression do.
    std::unique_ptr<VeskRuntimePublishMediaCacheResultV1> publish(std::string_view sourceIdentity,
                                                                  const std::vector<std::uint8_t>& metadata,
                                                                  std::uint64_t generation = 0) {
        auto request = framed<VeskRuntimePublishMediaCacheRequestV1>();
        request.generation = generation == 0 ? generation_ : generation;
        request.sourceIdentity = viewOf(sourceIdentity);
        request.filePath = viewOf(kPhotoPath);
        request.applicationMetadata = {metadata.data(), metadata.size()};
        // make_unique zeroes the struct, so only size and version are left to set by hand.
        auto result = std::make_unique<VeskRuntimePublishMediaCacheResultV1>();
        result->size = sizeof *result;
        result->version = 1;
        EXPECT_EQ(vesk_runtime_handle_publish_media_cache_v1(handle_, &request, result.get()), 0u);
        return result;
    }

    static constexpr char kPhotoPath[] = "/photos/picked.jpg";
    // Large enough to be split: the read test expects these 300000 bytes to be reported as 2
    // chunks.
    const std::vector<std::uint8_t> photo_ = std::vector<std::uint8_t>(300000, 0x42);
    RuntimeTestHost host_;
    CAttachmentStorageTable table_;
    VeskRuntimeHandle* handle_ = nullptr;
    std::uint64_t generation_ = 0;
};

TEST_F(MediaCacheEntriesTest, SharedRequestFieldsFollowTheirSelector) {
    // These strings are locals of the test because the requests built below only view them and are
    // sent after the lambdas have returned.
    const std::string transferId = "inbound-envelope:1";
    const std::string storageKey = "media-cache/" + std::string(64, 'a') + ".bin";
    const std::string identity(64, 'a');
    const std::string tooLong(129, 'c');
    using Change = std::function<void(VeskRuntimeMediaCacheRequestV1&)>;
    // A message download with its four fields filled in correctly. The cases that expect a refusal
    // apply it first and then spoil one field, so the refusal points at that field.
    const Change fullDownload = [&](auto& q) {
        q.transferId = viewOf(transferId);
        q.storageKey = viewOf(storageKey);
        q.contentIdentity = viewOf(identity);
        q.byteLength = 10;
    };
    // Invalid means the fields do not fit the selector; nothing means the request was well formed
    // but found no entry or hold. Storage is not installed here, and well-formed requests still
    // get that second answer. A stale generation is reported as stale by measure and transfer
    // download, but as failed by check.
    const struct {
        const char* name;
        SharedEntry entry;
        Change change;
        std::uint32_t status;
    } cases[] = {
        {"measure with a length", vesk_runtime_handle_measure_media_cache_v1, [](auto& q) { q.byteLength = 1; }, kInvalid},
        {"measure with a transfer id", vesk_runtime_handle_measure_media_cache_v1,
         [&](auto& q) { q.transferId = viewOf(transferId); }, kInvalid},
        {"clear with a storage key", vesk_runtime_handle_clear_media_cache_v1,
         [&](auto& q) { q.storageKey = viewOf(storageKey); }, kInvalid},
        {"message download complete, nothing stored", vesk_runtime_handle_request_message_download_v1, fullDownload,
         kNothing},
        {"message download of length 0", vesk_runtime_handle_request_message_download_v1,
         [&](auto& q) { fullDownload(q), q.byteLength = 0; }, kInvalid},
        {"message download with a 129-byte content identity", vesk_runtime_handle_request_message_download_v1,
         [&](auto& q) { fullDownload(q), q.contentIdentity = viewOf(tooLong); }, kInvalid},
        {"message download without a storage key", vesk_runtime_handle_request_message_download_v1,
         [&](auto& q) { fullDownload(q), q.storageKey = {}; }, kInvalid},
        {"message download with a NUL in its id", vesk_runtime_handle_request_message_download_v1,
         [&](auto& q) { fullDownload(q), q.transferId = {"a\0b", 3}; }, kInvalid},
        {"transfer download without a hold", vesk_runtime_handle_request_transfer_download_v1,
         [&](auto& q) { q.transferId = viewOf(transferId); }, kNothing},
        {"transfer download with a storage key", vesk_runtime_handle_request_transfer_download_v1,
         [&](auto& q) { q.transferId = viewOf(transferId), q.storageKey = {"k", 1}; }, kInvalid},
        {"transfer download of a 257-byte id", vesk_runtime_handle_request_transfer_download_v1,
         [&](auto& q) { q.transferId = {std::string(257, 't').c_str(), 257}; }, kInvalid},
        {"check an unknown key", vesk_runtime_handle_check_media_cache_entry_v1,
         [&](auto& q) { q.storageKey = viewOf(storageKey); }, kNothing},
        {"check without a key", vesk_runtime_handle_check_media_cache_entry_v1, [](auto&) {}, kInvalid},
        {"check on a stale generation", vesk_runtime_handle_check_media_cache_entry_v1,
         [&](auto& q) { q.storageKey = viewOf(storageKey), q.generation += 1; }, kFailed},
        {"measure on a stale generation", vesk_runtime_handle_measure_media_cache_v1,
         [](auto& q) { q.generation += 1; }, kStale},
        {"transfer download on a stale generation", vesk_runtime_handle_request_transfer_download_v1,
         [&](auto& q) { q.transferId = viewOf(transferId), q.generation = 0; }, kStale},
    };
    for (const auto& c : cases) {
        // A fresh request per case, so a field set by one change cannot carry over into the next.
        VeskRuntimeMediaCacheRequestV1 request = shared();
        c.change(request);
        const VeskRuntimeMediaCacheResultV1 result = call(c.entry, request);
        EXPECT_EQ(result.status, c.status) << c.name;
        EXPECT_EQ(result.reserved2, 0u) << c.name;
        // The helper preset this field to 99, so 0 shows that refusals and stale answers write the
        // value as well.
        EXPECT_EQ(result.value, 0u) << c.name;
    }
}

TEST_F(MediaCacheEntriesTest, FrameFaultsLeaveTheResultUntouched) {
    VeskRuntimeMediaCacheRequestV1 request = shared();
    auto result = framed<VeskRuntimeMediaCacheResultV1>();
    // The same result is passed to the next three calls. If one of them wrote a body despite a
    // faulty header, this number would be lost.
    result.status = 77;
    request.size = 79;
    EXPECT_EQ(vesk_runtime_handle_measure_media_cache_v1(handle_, &request, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL));
    // The request is rebuilt before each fault so that only one thing is wrong at a time.
    request = shared();
    request.reserved1 = 1;
    EXPECT_EQ(vesk_runtime_handle_measure_media_cache_v1(handle_, &request, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_RESERVED_NOT_ZERO));
    request = shared();
    // The request is good again and the fault now sits in the result's own header, which is
    // checked as well.
    result.version = 2;
    EXPECT_EQ(vesk_runtime_handle_measure_media_cache_v1(handle_, &request, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_VERSION_MISMATCH));
    EXPECT_EQ(result.status, 77u);
    // The result still carries version 2 from the step above, yet the answer is the null pointer
    // code: a missing handle is noticed before the header is judged.
    EXPECT_EQ(vesk_runtime_handle_measure_media_cache_v1(nullptr, &request, &result),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_NULL_POINTER));

    auto read = framed<VeskRuntimeReadMediaCacheRequestV1>();
    auto readResult = framed<VeskRuntimeReadMediaCacheResultV1>();
    // For the read entry the result's size is what is wrong. A caller's smaller struct must be
    // refused, because writing the full answer would run past its end.
    readResult.size = 271;
    EXPECT_EQ(vesk_runtime_handle_read_media_cache_v1(handle_, &read, &readResult),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_STRUCT_TOO_SMALL));
    auto publishRequest = framed<VeskRuntimePublishMediaCacheRequestV1>();
    // A missing result is reported only through the return code, as there is nowhere to write a
    // status.
    EXPECT_EQ(vesk_runtime_handle_publish_media_cache_v1(handle_, &publishRequest, nullptr),
              static_cast<std::uint32_t>(VESK_RUNTIME_RETURN_NULL_POINTER));
}

TEST_F(MediaCacheEntriesTest, NothingStoredMeasuresAndClearsAsEmpty) {
    const VeskRuntimeMediaCacheResultV1 measured = measure();
    EXPECT_EQ(measured.status, kNothing) << "a measure is never status 1";
    EXPECT_EQ(measured.value, 0u);
    // Clearing an empty cache removes nothing and says so with the nothing status; the done status
    // appears only in the test below, where bytes were removed.
    const VeskRuntimeMediaCacheResultV1 cleared = measure(vesk_runtime_handle_clear_media_cache_v1);
    EXPECT_EQ(cleared.status, kNothing);
    EXPECT_EQ(cleared.value, 0u);
}

TEST_F(MediaCacheEntriesTest, ReadAndPublishNeedInstalledStorage) {
    // install() is deliberately not called. The read reports the missing storage as a general
    // failure and names the cause in the reason text, whereas publish has a status of its own for
    // it.
    const VeskRuntimeReadMediaCacheResultV1 before = read("picked:1");
    EXPECT_EQ(before.status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_FAILED));
    EXPECT_EQ(std::string(before.reason, before.reasonLength), "attachment_storage_unavailable");
    EXPECT_EQ(before.found, 0u);
    EXPECT_EQ(before.byteLength, 0u) << "the body is zeroed";

    const auto published = publish("picked:1", {});
    EXPECT_EQ(published->status, static_cast<std::uint32_t>(VESK_RUNTIME_PUBLISH_MEDIA_STORAGE_UNAVAILABLE));
    EXPECT_EQ(std::string(published->reason, published->reasonLength), "attachment_storage_unavailable");
    // The table counts calls into the host's callbacks. Zero means that both entries gave up
    // before touching the host.
    EXPECT_EQ(table_.callbacks, 0);
}

TEST_F(MediaCacheEntriesTest, ReadRefusesIdentitiesOutOfBoundsAndMissesUnknownSources) {
    install();
    // One byte over the limit: 512 bytes pass below, 513 are refused here.
    const VeskRuntimeReadMediaCacheResultV1 tooLong = read(std::string(513, 's'));
    EXPECT_EQ(tooLong.status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_FAILED));
    // A badly shaped identity fails without a reason text, which sets it apart from the failure
    // for missing storage, where the reason is filled in.
    EXPECT_EQ(tooLong.reasonLength, 0u);
    // The explicit length keeps the NUL and the character after it inside the view; a plain
    // literal would end at the "a" and be a valid identity.
    EXPECT_EQ(read(std::string_view("a\0b", 3)).status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_FAILED));
    EXPECT_EQ(read("").status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_FAILED));

    // The longest accepted identity gets past the bounds check and reaches the lookup, so it ends
    // as a miss with a reason, not as a failure.
    const VeskRuntimeReadMediaCacheResultV1 miss = read(std::string(512, 's'));
    EXPECT_EQ(miss.status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_MISS));
    EXPECT_EQ(std::string(miss.reason, miss.reasonLength), "media_cache_miss");
    EXPECT_EQ(miss.found, 0u);

    // This source was never published either, but the answer is stale and not a miss: the
    // generation decides before the lookup result does.
    const VeskRuntimeReadMediaCacheResultV1 stale = read("picked:1", generation_ + 1);
    EXPECT_EQ(stale.status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_STALE_GENERATION));
    EXPECT_EQ(std::string(stale.reason, stale.reasonLength), "stale_generation");
}

TEST_F(MediaCacheEntriesTest, PublishedMediaIsReadCheckedMeasuredAndCleared) {
    install();
    // This publish and the next are refused. The measure further down equals the size of one
    // photo, so neither of them left bytes behind.
    EXPECT_EQ(publish("picked:1", std::vector<std::uint8_t>(16385, 1))->status,
              static_cast<std::uint32_t>(VESK_RUNTIME_PUBLISH_MEDIA_INVALID));
    EXPECT_EQ(publish("picked:1", {}, generation_ + 1)->status,
              static_cast<std::uint32_t>(VESK_RUNTIME_PUBLISH_MEDIA_STALE_GENERATION));

    // The metadata is returned byte for byte, compared over the length that the result reports.
    const std::vector<std::uint8_t> metadata = {'{', '}'};
    const auto published = publish("picked:1", metadata);
    ASSERT_EQ(published->status, static_cast<std::uint32_t>(VESK_RUNTIME_PUBLISH_MEDIA_PUBLISHED));
    EXPECT_EQ(published->byteLength, photo_.size());
    EXPECT_EQ(std::vector<std::uint8_t>(published->metadata, published->metadata + published->metadataLength), metadata);
    EXPECT_EQ(published->reasonLength, 0u);

    const VeskRuntimeReadMediaCacheResultV1 found = read("picked:1");
    ASSERT_EQ(found.status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_FOUND));
    EXPECT_EQ(found.found, 1u);
    EXPECT_EQ(found.byteLength, photo_.size());
    EXPECT_EQ(found.chunkCount, 2u);
    EXPECT_EQ(found.reuseIdentityLength, 64u);
    EXPECT_EQ(found.materialIdLength, 32u);
    // The material id is 32 lower-case hex characters. The string is built with its length given,
    // so the check does not rely on a terminator in the field.
    EXPECT_EQ(std::string(found.materialId, 32).find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(found.reasonLength, 0u);

    VeskRuntimeMediaCacheRequestV1 check = shared();
    std::string cachedKey;
    // The answers used here do not supply the storage key, so the test looks through the in-memory
    // files for the one whose bytes equal the photo.
    for (const auto& [key, file] : table_.storage.files) {
        // The key is copied, not referenced: the request views this string and is sent again after
        // the clear, when the map entry may be gone.
        if (file.bytes == photo_) cachedKey = key;
    }
    ASSERT_FALSE(cachedKey.empty());
    check.storageKey = viewOf(cachedKey);
    EXPECT_EQ(call(vesk_runtime_handle_check_media_cache_entry_v1, check).status, kDone);

    const VeskRuntimeMediaCacheResultV1 measured = measure();
    // A measure answers with the nothing status even when bytes are stored, so callers have to
    // read the size from the value.
    EXPECT_EQ(measured.status, kNothing);
    EXPECT_EQ(measured.value, photo_.size());
    const VeskRuntimeMediaCacheResultV1 cleared = measure(vesk_runtime_handle_clear_media_cache_v1);
    EXPECT_EQ(cleared.status, kDone);
    // Clear reports how many bytes it removed, here the 300000 of the photo, and switches to the
    // done status because something was there.
    EXPECT_EQ(cleared.value, photo_.size());
    EXPECT_EQ(measure().value, 0u);
    // The same request that answered done before the clear now answers nothing, so the entry
    // itself is gone and not just its measured size.
    EXPECT_EQ(call(vesk_runtime_handle_check_media_cache_entry_v1, check).status, kNothing);
}

// Reasons travel cut to the 128 bytes of the result's field.
TEST(MediaCacheAnswersTest, LongReasonsAreCut) {
    const std::string reason(200, 'r');
    VeskRuntimeReadMediaCacheResultV1 read{};
    // Calls the answer writer directly, without a handle, because a reason this long has to be
    // supplied by hand.
    writeReadMediaCacheAnswer({MediaCacheReadOutcome::kServiceFailed, std::nullopt, reason}, read);
    EXPECT_EQ(read.status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_SERVICE_FAILED));
    EXPECT_EQ(read.reasonLength, 128u);
    // The first 128 of the 200 characters are kept. They fill the field completely, so readers
    // must go by reasonLength and not look for a terminator.
    EXPECT_EQ(std::string(read.reason, 128), reason.substr(0, 128));

    auto publish = std::make_unique<VeskRuntimePublishMediaCacheResultV1>();
    writePublishMediaCacheAnswer({MediaCacheStatus::kStoreFailed, std::nullopt, reason}, *publish);
    // A failed store is reported as the general publish failure, and the same 128-character limit
    // applies to its reason.
    EXPECT_EQ(publish->status, static_cast<std::uint32_t>(VESK_RUNTIME_PUBLISH_MEDIA_FAILED));
    EXPECT_EQ(publish->reasonLength, 128u);
}

// A found answer whose texts do not fit is a failure, with its numbers still written.
TEST(MediaCacheAnswersTest, FoundMaterialWithOversizedTextsFails) {
    MediaReuseMaterial material;
    // One character more than the 64 that a published entry reports for this identity, so the text
    // cannot be written whole.
    material.accountReuseIdentity = std::string(65, 'a');
    material.plaintextSize = 7;
    material.chunkCount = 1;
    VeskRuntimeReadMediaCacheResultV1 read{};
    writeReadMediaCacheAnswer({MediaCacheReadOutcome::kFound, material, {}}, read);
    // Found stays 1 and the size 7 is still there, so a caller must trust the status and not the
    // found field to know whether the material is usable.
    EXPECT_EQ(read.status, static_cast<std::uint32_t>(VESK_RUNTIME_READ_MEDIA_CACHE_FAILED));
    EXPECT_EQ(read.byteLength, 7u);
    EXPECT_EQ(read.found, 1u);
}

}  // namespace
}  // namespace vesk::runtime
