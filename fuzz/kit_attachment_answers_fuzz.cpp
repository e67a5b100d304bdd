// The service's answers to the three attachment calls over arbitrary bytes: the first byte picks
// the status, the next ones the Content-Type and the digest header, the rest is the body.
// Properties: a Downloaded chunk holds 1..262173 bytes whose lower-case SHA-256 is the digest
// header, and only for 200; a Stored or AlreadyStored receipt names the chunk's digest and its
// byte count, and only for 201 or 200; every failure carries its code; a reuse answer is
// ReuseAvailable or UploadRequired only for 200; nothing throws.
#include "fuzz_check.h"
#include "kit/attachment/attachment_answers.h"
#include "kit/limits.h"

#include <cstddef>
#include <cstdint>

using namespace vesk::kit;

namespace {

constexpr int kStatuses[] = {200, 201, 400, 401, 403, 404, 408, 409, 425, 429, 500, 503, 302};
const QByteArray kTypes[] = {"application/octet-stream", "application/json", " Application/JSON ; charset=utf-8",
                             "APPLICATION/OCTET-STREAM;x=1", "text/plain", ""};

AttachmentUploadChunk fuzzChunk() {
    AttachmentUploadChunk chunk;
    chunk.bytes = QByteArray(30, 'c');
    chunk.ciphertextSha256 = QString::fromLatin1(lowerHexSha256(chunk.bytes));
    chunk.attachmentId = QStringLiteral("00112233445566778899aabbccddeeff");
    return chunk;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static const AttachmentUploadChunk chunk = fuzzChunk();
    static const AttachmentReuseRequest reuse{QString(64, u'e'), chunk.attachmentId, 1, 1, 10};
    HttpAnswer answer;
    answer.status = kStatuses[data[0] % std::size(kStatuses)];
    answer.headers.append({"Content-Type", kTypes[data[1] % std::size(kTypes)]});
    const QByteArray rest(reinterpret_cast<const char*>(data + 3), static_cast<qsizetype>(size - 3));
    // The digest header: the body's own digest, its upper-case form, or the first 64 bytes given.
    const QByteArray own = lowerHexSha256(rest);
    switch (data[2] % 3) {
    case 0: answer.headers.append({"x-vesk-ciphertext-sha256", own}); break;
    case 1: answer.headers.append({"X-Vesk-Ciphertext-SHA256", own.toUpper()}); break;
    default: answer.headers.append({"X-Vesk-Ciphertext-SHA256", rest.left(64)}); break;
    }
    answer.body = rest;

    const ChunkDownloadResult downloaded = readChunkDownloadAnswer(answer);
    if (downloaded.kind == ChunkDownloadResult::Kind::Downloaded) {
        FUZZ_CHECK(answer.status == 200 && !downloaded.bytes.isEmpty());
        FUZZ_CHECK(static_cast<std::uint64_t>(downloaded.bytes.size()) <= kAttachmentEncryptedChunkBytes);
        FUZZ_CHECK(lowerHexSha256(downloaded.bytes) == answer.header("X-Vesk-Ciphertext-SHA256"));
        FUZZ_CHECK(downloaded.code.isEmpty());
    } else {
        FUZZ_CHECK(downloaded.bytes.isEmpty() && !downloaded.code.isEmpty());
    }

    const ChunkUploadResult uploaded = readChunkUploadAnswer(answer, chunk);
    if (uploaded.kind == ChunkUploadResult::Kind::Stored || uploaded.kind == ChunkUploadResult::Kind::AlreadyStored) {
        FUZZ_CHECK(answer.status == (uploaded.kind == ChunkUploadResult::Kind::Stored ? 201 : 200));
        FUZZ_CHECK(uploaded.ciphertextIdentity == chunk.ciphertextSha256 && uploaded.byteLength == chunk.bytes.size());
        FUZZ_CHECK(uploaded.code.isEmpty());
    } else {
        FUZZ_CHECK(uploaded.ciphertextIdentity.isEmpty() && uploaded.byteLength == 0 && !uploaded.code.isEmpty());
    }

    const ReuseInitOutcome outcome = readReuseInitAnswer(answer, reuse);
    if (outcome == ReuseInitOutcome::ReuseAvailable || outcome == ReuseInitOutcome::UploadRequired) {
        FUZZ_CHECK(answer.status == 200);
    }
    FUZZ_CHECK(static_cast<int>(outcome) >= 0 && static_cast<int>(outcome) <= 5);
    return 0;
}
