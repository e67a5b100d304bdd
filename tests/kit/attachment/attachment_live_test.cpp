// The attachment transfers against the loopback service with an enrolled device: a three-chunk
// attachment is uploaded with its receipts checked, uploaded again chunk by chunk as
// "alreadyStored", downloaded byte for byte, and a second admission of the same content is
// answered "reuse" while the first one before the upload was "upload".
#include "kit/attachment/attachment_test_records.h"
#include "kit/attachment/attachment_transfers.h"
#include "kit/limits.h"
#include "kit/support/enrolled_account.h"
#include "kit/support/event_loop.h"
#include "kit/support/live_fixture.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

constexpr int kLiveAttachmentDeadlineMs = 30000;
// Two whole chunks and a short third one.
constexpr std::uint64_t kPlaintextSize = 2 * kAttachmentChunkPlaintextBytes + 1000;

class AttachmentLiveTest : public testing::LiveServiceTest {
protected:
    template <typename T>
    T run(Task<T> task) {
        if (!testing::runTask(task, kLiveAttachmentDeadlineMs, "attachment transfer") || !task.result()) return T{};
        return *task.result();
    }
};

QString freshAttachmentId() {
    QByteArray bytes(16, Qt::Uninitialized);
    for (char& byte : bytes) byte = static_cast<char>(QRandomGenerator::global()->bounded(256));
    return QString::fromLatin1(bytes.toHex());
}

TEST_F(AttachmentLiveTest, AThreeChunkAttachmentUploadsDownloadsAndIsThenReused) {
    const std::unique_ptr<testing::EnrolledAccount> account =
        testing::EnrolledAccount::create(endpoints(), client(), uniqueEmail(), QStringLiteral("Uploader"));
    ASSERT_TRUE(account);
    AttachmentHttpContext context{&endpoints(), client(), account->authentication()};
    const QString attachmentId = freshAttachmentId();
    const QString deviceId = account->deviceId();

    AttachmentReuseRequest reuse = testing::reuseRequest(kPlaintextSize, attachmentId);
    reuse.reuseIdentity = QString::fromLatin1(lowerHexSha256(attachmentId.toLatin1()));
    EXPECT_EQ(run(initAttachmentReuse(&context, reuse, deviceId)), ReuseInitOutcome::UploadRequired);

    QList<AttachmentUploadChunk> chunks;
    for (std::uint32_t index = 0; index < 3; ++index) {
        AttachmentUploadChunk chunk = testing::uploadChunk(kPlaintextSize, index, attachmentId);
        chunk.deviceId = deviceId;
        chunks.append(chunk);
        const ChunkUploadResult stored = run(uploadAttachmentChunk(&context, chunk));
        EXPECT_EQ(stored.kind, ChunkUploadResult::Kind::Stored) << index << " " << stored.code.toStdString();
        EXPECT_EQ(stored.ciphertextIdentity, chunk.ciphertextSha256);
        EXPECT_EQ(stored.byteLength, chunk.bytes.size());
    }
    EXPECT_EQ(chunks.back().bytes.size(), 1029);
    EXPECT_EQ(run(uploadAttachmentChunk(&context, chunks.front())).kind, ChunkUploadResult::Kind::AlreadyStored);

    for (std::uint32_t index = 0; index < 3; ++index) {
        AttachmentDownloadChunk wanted = testing::downloadChunk(index, attachmentId);
        wanted.deviceId = deviceId;
        const ChunkDownloadResult downloaded = run(downloadAttachmentChunk(&context, wanted));
        EXPECT_EQ(downloaded.kind, ChunkDownloadResult::Kind::Downloaded) << index << " " << downloaded.code.toStdString();
        EXPECT_TRUE(downloaded.bytes == chunks.at(static_cast<qsizetype>(index)).bytes) << index;
    }

    EXPECT_EQ(run(initAttachmentReuse(&context, reuse, deviceId)), ReuseInitOutcome::ReuseAvailable);
}

}  // namespace
}  // namespace vesk::kit
