// The media cache entries' requests over whatever a C caller may pass, and the answers they write.
// The first byte picks the case: the shared request under each of its five selectors, the read
// request's source identity, the publish request, or an answer written into a result. Every view
// points at fuzzer-chosen bytes (or is a null pointer with a length); every number is the input's.
// Properties: no crash, sanitizer report or hang; a shared request is accepted only when the
// fields its selector takes fit their bounds with a pointer and no NUL and the others are empty
// (byteLength above 0 exactly for the message download), and what is accepted holds exactly the
// caller's bytes; a publish request is accepted only within its bounds; a written answer keeps
// its texts within their fields and its status within the entry's numbers.
#include "handle/media_cache_requests.h"

#include "fuzz_check.h"
#include "fuzz_input.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

using namespace vesk::runtime;

namespace {

struct ViewSource {
    FuzzInput& in;
    std::deque<std::string> texts;

    VeskRuntimeText text(std::size_t limit) {
        const std::uint8_t shape = in.u8();
        texts.push_back(in.bytes(limit + 2));
        const std::string& bytes = texts.back();
        if (shape % 8 == 0) return {nullptr, bytes.size() + (shape >> 3)};
        if (shape % 8 == 1) return {bytes.data(), 0};
        return {bytes.data(), bytes.size()};
    }
};

std::string_view bytesOf(const VeskRuntimeText& view) {
    return view.length == 0 || view.data == nullptr ? std::string_view{} : std::string_view(view.data, view.length);
}

void checkTaken(const VeskRuntimeText& view, std::uint64_t bound, std::string_view copied) {
    FUZZ_CHECK(view.length >= 1 && view.length <= bound && view.data != nullptr);
    FUZZ_CHECK(copied == bytesOf(view));
    FUZZ_CHECK(copied.find('\0') == std::string_view::npos);
}

void sharedCase(MediaCacheSelector selector, FuzzInput& in) {
    ViewSource source{in, {}};
    VeskRuntimeMediaCacheRequestV1 request{};
    request.generation = static_cast<std::uint64_t>(in.i64());
    request.byteLength = in.u8() % 4 == 0 ? 0 : static_cast<std::uint64_t>(in.i64());
    request.transferId = source.text(300);
    request.storageKey = source.text(600);
    request.contentIdentity = source.text(200);
    const std::optional<MediaCacheCommand> command = readMediaCacheRequest(selector, request);
    if (!command) return;
    using Selector = MediaCacheSelector;
    const bool transfer = selector == Selector::requestMessageDownload || selector == Selector::requestTransferDownload;
    const bool key = selector == Selector::requestMessageDownload || selector == Selector::checkEntry;
    const bool content = selector == Selector::requestMessageDownload;
    FUZZ_CHECK(command->generation == request.generation);
    FUZZ_CHECK(content ? request.byteLength != 0 : request.byteLength == 0);
    FUZZ_CHECK(command->blob.byteLength == request.byteLength);
    if (transfer) checkTaken(request.transferId, 256, command->transferId);
    else FUZZ_CHECK(request.transferId.length == 0 && command->transferId.empty());
    if (key) checkTaken(request.storageKey, 512, command->blob.storageKey);
    else FUZZ_CHECK(request.storageKey.length == 0 && command->blob.storageKey.empty());
    if (content) checkTaken(request.contentIdentity, 128, command->blob.contentIdentity);
    else FUZZ_CHECK(request.contentIdentity.length == 0 && command->blob.contentIdentity.empty());
}

void readCase(FuzzInput& in) {
    ViewSource source{in, {}};
    const VeskRuntimeText view = source.text(600);
    const std::optional<std::string> identity = readSourceIdentity(view);
    if (identity) checkTaken(view, 512, *identity);
}

void publishCase(FuzzInput& in) {
    ViewSource source{in, {}};
    VeskRuntimePublishMediaCacheRequestV1 request{};
    request.generation = static_cast<std::uint64_t>(in.i64());
    request.sourceIdentity = source.text(600);
    request.filePath = source.text(4200);
    const VeskRuntimeText metadata = source.text(16500);
    request.applicationMetadata = {reinterpret_cast<const std::uint8_t*>(metadata.data), metadata.length};
    const std::optional<MediaPublishCommand> command = readPublishMediaCacheRequest(request);
    if (!command) return;
    checkTaken(request.sourceIdentity, 512, command->sourceIdentity);
    checkTaken(request.filePath, 4096, command->filePath);
    FUZZ_CHECK(request.applicationMetadata.length <= 16384);
    FUZZ_CHECK(std::string_view(reinterpret_cast<const char*>(command->applicationMetadata.data()),
                                command->applicationMetadata.size()) == bytesOf(metadata));
}

void answerCase(FuzzInput& in) {
    MediaCacheReadResult read;
    read.outcome = static_cast<MediaCacheReadOutcome>(in.u8() % 6);
    read.reason = in.bytes(300);
    if (in.u8() % 2 == 0) {
        MediaReuseMaterial material;
        material.accountReuseIdentity = in.bytes(100);
        material.plaintextSize = static_cast<std::uint64_t>(in.i64());
        material.chunkCount = in.u32();
        read.material = material;
    }
    VeskRuntimeReadMediaCacheResultV1 readResult{};
    writeReadMediaCacheAnswer(read, readResult);
    FUZZ_CHECK(readResult.status >= 1 && readResult.status <= 5);
    FUZZ_CHECK(readResult.reasonLength <= 128 && readResult.reuseIdentityLength <= 64 &&
               readResult.materialIdLength <= 32);
    FUZZ_CHECK(readResult.status != VESK_RUNTIME_READ_MEDIA_CACHE_FOUND || readResult.found == 1);

    MediaCacheResult published;
    published.status = static_cast<MediaCacheStatus>(in.u8() % 7);
    published.reason = in.bytes(300);
    if (in.u8() % 2 == 0) {
        MediaCacheEntry entry;
        entry.applicationMetadata.resize(in.u16() % 16500);
        entry.byteLength = static_cast<std::uint64_t>(in.i64());
        published.entry = entry;
    }
    auto publishResult = std::make_unique<VeskRuntimePublishMediaCacheResultV1>();
    writePublishMediaCacheAnswer(published, *publishResult);
    FUZZ_CHECK(publishResult->status >= 1 && publishResult->status <= 6);
    FUZZ_CHECK(publishResult->reasonLength <= 128 && publishResult->metadataLength <= 16384);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    const std::uint8_t pick = in.u8() % 8;
    if (pick <= 4) sharedCase(static_cast<MediaCacheSelector>(pick), in);
    else if (pick == 5) readCase(in);
    else if (pick == 6) publishCase(in);
    else answerCase(in);
    return 0;
}
