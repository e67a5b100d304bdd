// The file commands of the conversation service over A's real profile and attachment store: an
// own photo read back from the media cache, stored copies at the 4 MiB bound, a missing incoming
// file, download requests, saving, and the media cache forwarders. The runtime knows none of the
// crafted items' messages, so the two download-request entries are scripted to agree and counted.
#include "kit/conversation/attachment_service_fixture.h"
#include "kit/conversation/photo_source_key.h"
#include "kit/limits.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/conversation_pair.h"

#include "platform_test_support.h"
#include "windows/attachment_storage.h"

#include <QCryptographicHash>
#include <QFile>

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

// Global because the entries are plain function pointers without a context. Both entries add to
// it, so it tells that a download was requested but not by which of the two.
int conversationDownloadRequests = 0;

std::uint32_t agreeingMessageDownload(VeskRuntimeHandle*, const VeskRuntimeRequestMessageDownloadRequestV1*,
                                      VeskRuntimeRequestMessageDownloadResultV1* result) {
    ++conversationDownloadRequests;
    // Agreement takes both parts: the status in the result and the return code 0.
    result->status = VESK_RUNTIME_MEDIA_CACHE_DONE;
    return 0;
}

std::uint32_t agreeingTransferDownload(VeskRuntimeHandle*, const VeskRuntimeRequestTransferDownloadRequestV1*,
                                       VeskRuntimeRequestTransferDownloadResultV1* result) {
    ++conversationDownloadRequests;
    result->status = VESK_RUNTIME_MEDIA_CACHE_DONE;
    return 0;
}

RuntimeEntries agreeingEntries() {
    RuntimeEntries entries;
    entries.requestMessageDownloadV1 = &agreeingMessageDownload;
    entries.requestTransferDownloadV1 = &agreeingTransferDownload;
    return entries;
}

// The lowercase hex form in which artifacts state their digest and file reads their content
// identity.
QString sha256Text(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// An attachment item of the chat: a settled photo (kind Image) unless changed.
LocalItem attachmentItem(LocalAttachmentState state, std::optional<AttachmentArtifact> artifact = std::nullopt) {
    LocalItem item;
    item.itemId = QStringLiteral("item-1");
    item.orderKey = QByteArrayLiteral("k1");
    item.messageId = uuidText('m', 1);
    item.conversationId = QString::fromLatin1(kRoadChatId);
    // Every state other than Incoming makes an outgoing item, so a test chooses the direction
    // through the state.
    item.direction = state == LocalAttachmentState::Incoming ? ItemDirection::Incoming : ItemDirection::Outgoing;
    item.messageState = ItemState::Settled;
    LocalAttachment attachment;
    attachment.transferId = uuidText('t', 1);
    attachment.metadata.kind = AttachmentKind::Image;
    attachment.metadata.fileName = QStringLiteral("photo.jpg");
    attachment.metadata.contentType = QStringLiteral("image/jpeg");
    attachment.state = state;
    attachment.artifact = std::move(artifact);
    // The parameter has been moved from, so the copy in the attachment is the one to ask. An
    // artifact brings its length and the file-ready action with it; without one both keep their
    // defaults, which stands for a file that is not there yet.
    if (attachment.artifact) {
        attachment.byteLength = static_cast<std::int64_t>(attachment.artifact->byteLength);
        attachment.actions = kAttachmentActionFileReady;
    }
    item.attachment = attachment;
    return item;
}

class ConversationFilesTest : public AttachmentServiceTest {
protected:
    ConversationFilesTest() : AttachmentServiceTest(agreeingEntries()) {}

    void SetUp() override {
        // The counter outlives a test, so it starts again from zero here.
        conversationDownloadRequests = 0;
        AttachmentServiceTest::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        // Opened after the base SetUp, which opens the profile. It is a second way into the folder
        // the runtime works on, so the service finds what a test stores here and misses what a
        // test removes.
        storage_ = windows_platform::AttachmentStorage::open(alice_.profileFolder());
        ASSERT_TRUE(storage_);
    }

    // `bytes` stored in the profile's media cache as a file the store keeps.
    AttachmentArtifact stored(const QByteArray& bytes) {
        // The numbered name keeps a second call in one test from overwriting the first source
        // file. The bytes are written outside the profile and reach it through cacheMedia.
        const std::string path = outside_.path("stored-" + std::to_string(++files_));
        windows_platform::testing::writeFile(path, bytes.toStdString());
        const runtime::AttachmentLocalStorageResult cached = storage_->cacheMedia(path);
        // ASSERT cannot be used in a function that returns a value, so a failure is recorded here
        // and an empty artifact is returned.
        EXPECT_TRUE(cached.succeededWithBlob()) << cached.reason;
        if (!cached.blob) return {};
        return AttachmentArtifact{QString::fromStdString(cached.blob->storageKey), sha256Text(bytes),
                                  cached.blob->byteLength};
    }

    windows_platform::testing::PlatformFolder outside_;
    std::unique_ptr<windows_platform::AttachmentStorage> storage_;
    int files_ = 0;
};

TEST_F(ConversationFilesTest, AnOwnPhotoIsReadBackFromTheMediaCache) {
    // Needed before the send because this class's SetUp stores no decision, and a chat without one
    // may not be written to.
    decide(SendDecisionCode::Allowed);
    const QByteArray photo(120000, 'p');
    ASSERT_EQ(service_->sendPhoto(QString::fromLatin1(kRoadChatId), QStringLiteral("4200002"), photo,
                                  QByteArray(50, 't'), QString(), uuidText('e', 1)),
              AttachmentSendOutcome::Queued);
    const RuntimeResult<LocalItemPage> page =
        alice_.runtime().readHistoryPage(QString::fromLatin1(kRoadChatId), QString(), alice_.generation());
    ASSERT_TRUE(page.value);
    ASSERT_EQ(page.value->items.size(), 1u);
    // The item comes from the runtime's history and is not crafted, so the read below depends on
    // what the send really stored.
    const LocalItem& item = page.value->items.front();
    ASSERT_TRUE(item.attachment);
    // The item names no stored file, so the bytes read below can only be found through the photo's
    // entry in the media cache.
    EXPECT_FALSE(item.attachment->artifact);

    const AttachmentFileRead read = service_->readFile(item);
    EXPECT_EQ(read.status, AttachmentFileStatus::Ready);
    EXPECT_EQ(read.bytes, photo);
    EXPECT_EQ(read.contentIdentity, sha256Text(photo));
    EXPECT_EQ(wakes_, 1) << "only the send woke the work";
}

TEST_F(ConversationFilesTest, PhotoReadsFollowTheKindTheStateAndThe4MiBBound) {
    const QByteArray largest(static_cast<qsizetype>(kMaxReadPhotoBytes), 'b');
    const AttachmentArtifact atBound = stored(largest);
    AttachmentArtifact overBound = atBound;
    // The stored file stays the same and only the stated length grows, to 4 MiB + 1 = 4194305
    // bytes. TooLarge therefore follows from the length the item states.
    overBound.byteLength = static_cast<std::uint64_t>(kMaxReadPhotoBytes) + 1;

    LocalItem file = attachmentItem(LocalAttachmentState::Incoming, atBound);
    // This item and the removed one below carry the artifact that is readable as a photo. What
    // refuses them is the kind in one case and the message state in the other.
    file.attachment->metadata.kind = AttachmentKind::File;
    LocalItem removed = attachmentItem(LocalAttachmentState::Incoming, atBound);
    removed.messageState = ItemState::Removed;
    struct Case {
        const char* name;
        LocalItem item;
        AttachmentFileStatus status;
    };
    const Case cases[] = {
        {"photo of 4 MiB", attachmentItem(LocalAttachmentState::Incoming, atBound), AttachmentFileStatus::Ready},
        {"photo over 4 MiB", attachmentItem(LocalAttachmentState::Incoming, overBound), AttachmentFileStatus::TooLarge},
        {"incoming photo not downloaded yet", attachmentItem(LocalAttachmentState::Incoming),
         AttachmentFileStatus::NotAvailable},
        {"own photo without a cached copy", attachmentItem(LocalAttachmentState::Sent),
         AttachmentFileStatus::NotAvailable},
    };
    for (const Case& c : cases) {
        const AttachmentFileRead read = service_->readFile(c.item);
        EXPECT_EQ(read.status, c.status) << c.name;
        // Bytes come with Ready and with no other status, so a caller never gets part of a photo.
        EXPECT_EQ(read.bytes.isEmpty(), c.status != AttachmentFileStatus::Ready) << c.name;
    }
    EXPECT_EQ(service_->readFile(attachmentItem(LocalAttachmentState::Incoming, atBound)).bytes, largest);
    // Reading a photo that was never downloaded does not start its download; that takes
    // requestFile, or an artifact whose file has gone.
    EXPECT_EQ(conversationDownloadRequests, 0);
    EXPECT_EQ(wakes_, 0);

    // Not a readable photo: answered without asking for the runtime.
    const int lookups = runtimeLookups_;
    EXPECT_EQ(service_->readFile(file).status, AttachmentFileStatus::NotAvailable);
    EXPECT_EQ(service_->readFile(removed).status, AttachmentFileStatus::NotAvailable);
    EXPECT_EQ(runtimeLookups_, lookups);

    local_.reset();
    // A photo that could be read does need the runtime, and without one the answer is ReadFailed
    // and not NotAvailable.
    EXPECT_EQ(service_->readFile(attachmentItem(LocalAttachmentState::Incoming, atBound)).status,
              AttachmentFileStatus::ReadFailed);
}

TEST_F(ConversationFilesTest, AMissingIncomingFileAsksForTheDownloadAndWakesTheWork) {
    AttachmentArtifact gone = stored(QByteArray(3000, 'g'));
    // The item goes on naming the storage key after the file has been removed, which is how a lost
    // file differs from one that was never downloaded.
    ASSERT_TRUE(storage_->removeMediaCacheEntry(gone.storageKey.toStdString()));
    const AttachmentFileRead read = service_->readFile(attachmentItem(LocalAttachmentState::Incoming, gone));
    // The download is requested as a side effect. This read still reports the failure, and the
    // photo can be had from a later read at the earliest.
    EXPECT_EQ(read.status, AttachmentFileStatus::ReadFailed);
    EXPECT_TRUE(read.bytes.isEmpty());
    EXPECT_TRUE(read.contentIdentity.isEmpty());
    EXPECT_EQ(conversationDownloadRequests, 1);
    EXPECT_EQ(wakes_, 1);
}

TEST_F(ConversationFilesTest, RequestFileAsksOnlyForFilesThatCanBeRequested) {
    // Each item in the loop misses one condition: it is the user's own, removed, without an
    // attachment, ended for good, or already stored. The plain incoming item after the loop misses
    // none and is requested.
    LocalItem removed = attachmentItem(LocalAttachmentState::Incoming);
    removed.messageState = ItemState::Removed;
    LocalItem text = attachmentItem(LocalAttachmentState::Incoming);
    text.attachment.reset();
    LocalItem ended = attachmentItem(LocalAttachmentState::Incoming);
    ended.attachment->terminal = true;
    for (const LocalItem& item : {attachmentItem(LocalAttachmentState::Sent), removed, text, ended,
                                  attachmentItem(LocalAttachmentState::Incoming, stored("x"))}) {
        const RuntimeResult<bool> requested = service_->requestFile(item);
        // Having nothing to request is an answer of false and not a failure, so the value has to
        // be present before it is read.
        ASSERT_TRUE(requested.value);
        EXPECT_FALSE(*requested.value);
    }
    EXPECT_EQ(conversationDownloadRequests, 0);
    EXPECT_EQ(wakes_, 0);

    const RuntimeResult<bool> requested = service_->requestFile(attachmentItem(LocalAttachmentState::Incoming));
    ASSERT_TRUE(requested.value);
    EXPECT_TRUE(*requested.value);
    EXPECT_EQ(conversationDownloadRequests, 1);
    EXPECT_EQ(wakes_, 1);

    local_.reset();
    // Without a runtime the same item gives a failure instead of false, so a caller can tell
    // "cannot be requested" from "could not ask".
    EXPECT_EQ(service_->requestFile(attachmentItem(LocalAttachmentState::Incoming)).failure.kind,
              RuntimeFailureKind::StaleGeneration);
    EXPECT_EQ(wakes_, 1);
}

TEST_F(ConversationFilesTest, SaveFileWritesOnlyAReadyFileOfAMessageStillThere) {
    const QByteArray bytes(9000, 's');
    const AttachmentArtifact artifact = stored(bytes);
    const QString destination = QString::fromStdString(outside_.path("saved.bin"));
    // The destination already holds other bytes. A refused save has to leave them alone, and the
    // accepted one has to replace them completely.
    windows_platform::testing::writeFile(destination.toStdString(), "before");
    // Opens the file anew on each call, so it sees the current content. A file that cannot be
    // opened reads as empty, which matches neither expected content.
    const auto destinationBytes = [&] {
        QFile file(destination);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    LocalItem removed = attachmentItem(LocalAttachmentState::Incoming, artifact);
    removed.messageState = ItemState::Removed;
    LocalItem notReady = attachmentItem(LocalAttachmentState::Incoming, artifact);
    // The artifact stays in place and only the action is taken away: a file counts as ready by its
    // actions, not because an artifact is named.
    notReady.attachment->actions = 0;
    for (const LocalItem& item : {removed, notReady, attachmentItem(LocalAttachmentState::Incoming)}) {
        const RuntimeResult<bool> saved = service_->saveFile(item, destination);
        ASSERT_TRUE(saved.value);
        EXPECT_FALSE(*saved.value);
        EXPECT_EQ(destinationBytes(), QByteArray("before"));
    }
    EXPECT_EQ(wakes_, 0);

    const RuntimeResult<bool> saved = service_->saveFile(attachmentItem(LocalAttachmentState::Incoming, artifact),
                                                         destination);
    ASSERT_TRUE(saved.value);
    EXPECT_TRUE(*saved.value);
    EXPECT_EQ(destinationBytes(), bytes);
    // The finished save is the one that wakes the work; the three refused ones left the count at
    // 0.
    EXPECT_EQ(wakes_, 1);

    local_.reset();
    EXPECT_EQ(service_->saveFile(attachmentItem(LocalAttachmentState::Incoming, artifact), destination).failure.kind,
              RuntimeFailureKind::StaleGeneration);
    EXPECT_EQ(wakes_, 1);
}

TEST_F(ConversationFilesTest, TheMediaCacheIsMeasuredAndClearedThroughTheRuntime) {
    // Published straight through the runtime and not by a send, so no wake is counted before the
    // service is used.
    const RuntimeResult<bool> published = alice_.runtime().publishPhoto(photoSourceKey("photo"), QByteArray(4000, 'c'),
                                                                        QByteArray(), alice_.generation());
    ASSERT_TRUE(published.value && *published.value);
    const RuntimeResult<std::int64_t> measured = service_->mediaCacheCommand();
    ASSERT_TRUE(measured.value);
    // A lower bound, because the measured size may take in more than the 4000 bytes of the photo.
    EXPECT_GE(*measured.value, 4000);
    const RuntimeResult<std::int64_t> cleared = service_->clearMediaCache();
    ASSERT_TRUE(cleared.value);
    // Clearing returns the number of bytes it removed. Nothing is stored between the two calls, so
    // it equals the measured size.
    EXPECT_EQ(*cleared.value, *measured.value);
    // Measuring and clearing together wake the work once.
    EXPECT_EQ(wakes_, 1);

    local_.reset();
    EXPECT_EQ(service_->mediaCacheCommand().failure.kind, RuntimeFailureKind::StaleGeneration);
    EXPECT_EQ(service_->clearMediaCache().failure.kind, RuntimeFailureKind::StaleGeneration);
    EXPECT_EQ(wakes_, 1);
}

}  // namespace
}  // namespace vesk::kit::testing
