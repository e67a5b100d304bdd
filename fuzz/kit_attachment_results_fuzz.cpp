// The facade's readers of the runtime's attachment answers over arbitrary result bytes (the first
// byte picks the reader, the rest fills the struct). Properties: a download chunk, an upload
// chunk, a reuse decision and cached material are handed out only when they pass the record rules
// (an upload chunk also its digest, with exactly the bytes the entry reported); a stored variant
// has a key of 1..512 bytes, a lower-case 64-digit digest and a size above 0; nothing throws.
#include "fuzz_check.h"
#include "kit/attachment/attachment_records.h"
#include "kit/limits.h"
#include "kit/runtime/attachment_transfer_steps.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace vesk::kit;

namespace {

template <typename Struct>
std::unique_ptr<Struct> filled(const std::uint8_t* data, std::size_t size) {
    auto value = std::make_unique<Struct>();
    std::memset(value.get(), 0, sizeof(Struct));
    std::memcpy(value.get(), data, std::min(size, sizeof(Struct)));
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t which = data[0];
    ++data;
    --size;
    switch (which % 5) {
    case 0: {
        const auto result = filled<VeskRuntimeAdvanceAttachmentDownloadResultV1>(data, size);
        const RuntimeResult<DownloadStep> step = readAdvanceDownloadResult(0, *result);
        if (step.value && step.value->chunk) FUZZ_CHECK(isValidDownloadChunk(*step.value->chunk));
        break;
    }
    case 1: {
        const auto result = filled<VeskRuntimeNextUploadChunkResultV2>(data, size);
        // The chunk bytes follow the struct in the input.
        const std::size_t taken = std::min(size, sizeof(VeskRuntimeNextUploadChunkResultV2));
        const QByteArray bytes(reinterpret_cast<const char*>(data + taken), static_cast<qsizetype>(size - taken));
        QByteArray buffer(static_cast<qsizetype>(kAttachmentEncryptedChunkBytes), '\0');
        std::memcpy(buffer.data(), bytes.constData(),
                    static_cast<std::size_t>(std::min<qsizetype>(bytes.size(), buffer.size())));
        const std::uint64_t written = (which & 0x80) != 0 ? result->ciphertextSize : static_cast<std::uint64_t>(bytes.size());
        const RuntimeResult<UploadStep> step = readNextUploadResult(0, *result, buffer, written);
        if (step.value && step.value->chunk) {
            FUZZ_CHECK(isValidUploadChunk(*step.value->chunk));
            FUZZ_CHECK(static_cast<std::uint64_t>(step.value->chunk->bytes.size()) == written);
        }
        break;
    }
    case 2: {
        const auto result = filled<VeskRuntimeNextReuseDecisionResultV1>(data, size);
        const auto decision = readReuseDecisionResult(0, *result);
        if (decision.value && *decision.value) FUZZ_CHECK(isValidReuseDecision(**decision.value));
        break;
    }
    case 3: {
        const auto result = filled<VeskRuntimeFindMediaVariantResultV1>(data, size);
        const RuntimeResult<std::optional<StoredBlob>> variant = readMediaVariantResult(0, *result);
        if (variant.value && *variant.value) {
            const StoredBlob& blob = **variant.value;
            const qsizetype keyBytes = blob.key.toUtf8().size();
            FUZZ_CHECK(keyBytes >= 1 && keyBytes <= 512 && isLowerHexText(blob.digest, 64) && blob.size > 0);
        }
        break;
    }
    default: {
        const auto result = filled<VeskRuntimeReadMediaCacheResultV1>(data, size);
        const auto material = readMediaCacheResult(0, *result);
        if (material.value && *material.value) FUZZ_CHECK(isValidReuseRequest(**material.value));
        break;
    }
    }
    return 0;
}
