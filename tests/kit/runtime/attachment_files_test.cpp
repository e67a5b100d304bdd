// Reading and saving attachment files through the facade over the profile's real storage: a
// stored photo read back and saved atomically, blobs that do not match their file (read empty,
// a download asked for, the destination untouched), and the refused destinations.
#include "kit/runtime/attachment_files.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_fixture.h"

#include "platform_test_support.h"
#include "windows/attachment_storage.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace vesk::kit::testing {
namespace {

// A photo published through the runtime lands in the profile's media cache, and its key, digest
// and size make up the blob that the tests read and save. The tests alter copies of that blob or
// the destination, then look at the returned bytes, the file on disk and the number of download
// requests. That number tells a refusal made before the store was asked from a file that did not
// match. It is a global because the entry that counts is a plain function with no access to the
// fixture.
int filesDownloadRequests = 0;

// The runtime knows no message here; the scripted entry agrees to every download request.
std::uint32_t agreeingDownload(VeskRuntimeHandle*, const VeskRuntimeRequestMessageDownloadRequestV1*,
                               VeskRuntimeRequestMessageDownloadResultV1* result) {
    ++filesDownloadRequests;
    // The return value 0 reports that the call worked, and the status in the result carries the
    // agreement to download.
    result->status = VESK_RUNTIME_MEDIA_CACHE_DONE;
    return 0;
}

const QString kFilesMessage = QStringLiteral("0f0f0f0f-0000-4000-8000-00000000000f");

class AttachmentFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The counter outlives each fixture object, so it is reset here or a later test would
        // start with an earlier test's requests.
        filesDownloadRequests = 0;
        RuntimeEntries entries;
        // This entry has to be in place before the runtime is opened, because the entries are
        // handed over at opening.
        entries.requestMessageDownloadV1 = &agreeingDownload;
        runtime_ = folder_.openWithGeneration(generation_, entries);
        ASSERT_TRUE(runtime_);
        // The content is uniform but for one byte near the start, and long enough at 70000 bytes
        // that a cut-off read or save would show.
        photo_ = QByteArray(70000, 'q');
        photo_[5] = 'x';
        const RuntimeResult<bool> published =
            runtime_->publishPhoto(QStringLiteral("generated:1"), photo_, QByteArray(), generation_);
        // succeeded() tells that the call went through, and the value tells whether the photo was
        // published, so both are needed.
        ASSERT_TRUE(published.succeeded() && *published.value);
        // The storage key is chosen behind publishPhoto, so the cache is listed to learn it. The
        // check for exactly one key makes front() certain to be this photo.
        const auto storage = windows_platform::AttachmentStorage::open(folder_.profileFolder());
        ASSERT_TRUE(storage);
        const std::vector<std::string> keys = storage->listMediaCache();
        ASSERT_EQ(keys.size(), 1u);
        blob_ = {QString::fromStdString(keys.front()),
                 QString::fromLatin1(QCryptographicHash::hash(photo_, QCryptographicHash::Sha256).toHex()),
                 photo_.size()};
    }

    QByteArray read(const StoredBlob& blob, bool& requested) {
        const RuntimeResult<QByteArray> bytes = runtime_->readAttachmentFile(kFilesMessage, blob, &requested,
                                                                             generation_);
        EXPECT_TRUE(bytes.succeeded());
        // The fallback is not empty on purpose: a failed call must not pass as the empty read that
        // several tests expect.
        return bytes.value.value_or(QByteArray("failed"));
    }
    // A refused save is a successful call with the value false. A call that fails is reported here
    // and also yields false.
    bool save(const StoredBlob& blob, const QString& destination) {
        const RuntimeResult<bool> saved = runtime_->saveAttachmentFile(kFilesMessage, blob, destination, generation_);
        EXPECT_TRUE(saved.succeeded());
        return saved.value.value_or(false);
    }
    // The data folder: the parent of the layout's runtime root.
    QString dataFolder() const {
        // canonicalPath() resolves links in the root before its parent is taken, so later
        // comparisons start from the real folder.
        return QFileInfo(QDir(QString::fromStdString(folder_.layout().root())).canonicalPath()).absolutePath();
    }

    RuntimeProfileFolder folder_;
    windows_platform::testing::PlatformFolder outside_;
    // Declared after folder_, so the runtime is destroyed before the profile folder it works in.
    std::unique_ptr<Runtime> runtime_;
    RuntimeGeneration generation_;
    QByteArray photo_;
    StoredBlob blob_;
};

TEST_F(AttachmentFilesTest, AStoredFileIsReadAndSavedWhole) {
    // Starts as true so that the check below proves the read sets it to false.
    bool requested = true;
    EXPECT_EQ(read(blob_, requested), photo_);
    EXPECT_FALSE(requested);

    const std::string destination = outside_.path("saved.jpg");
    // The destination already exists, so the save has to replace old content and leave none of it
    // behind.
    windows_platform::testing::writeFile(destination, "old content");
    EXPECT_TRUE(save(blob_, QString::fromStdString(destination)));
    EXPECT_EQ(QByteArray::fromStdString(windows_platform::testing::contentOf(destination)), photo_);
    EXPECT_EQ(filesDownloadRequests, 0);
}

TEST_F(AttachmentFilesTest, BlobsThatDoNotMatchTheirFileReadEmptyAndAskForADownload) {
    bool requested = true;
    StoredBlob empty = blob_;
    // Size 0 is answered early, with requested set back to false and no download asked for.
    empty.size = 0;
    EXPECT_TRUE(read(empty, requested).isEmpty());
    EXPECT_FALSE(requested);
    EXPECT_EQ(filesDownloadRequests, 0) << "a blob of size 0 never reaches the store";

    StoredBlob shorter = blob_;
    shorter.size = photo_.size() - 1;
    // The digest is computed again for the first 69999 bytes, so size and digest agree with each
    // other and the extra byte in the file is the sole mismatch.
    shorter.digest = QString::fromLatin1(QCryptographicHash::hash(photo_.left(shorter.size), QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(read(shorter, requested).isEmpty());
    EXPECT_TRUE(requested) << "the file is one byte longer than its blob";
    EXPECT_EQ(filesDownloadRequests, 1);

    StoredBlob otherDigest = blob_;
    // Key and size are right here, so the mismatch can be found only by hashing the content.
    otherDigest.digest = QString(64, u'0');
    EXPECT_TRUE(read(otherDigest, requested).isEmpty());
    EXPECT_TRUE(requested);
    EXPECT_EQ(filesDownloadRequests, 2);

    const std::string destination = outside_.path("kept.jpg");
    windows_platform::testing::writeFile(destination, "old content");
    // A save that finds a mismatch also asks for a download, which takes the counter from 2 to 3,
    // and must leave the existing file as it was.
    EXPECT_FALSE(save(otherDigest, QString::fromStdString(destination)));
    EXPECT_EQ(windows_platform::testing::contentOf(destination), "old content");
    EXPECT_EQ(filesDownloadRequests, 3);

    // The unaltered blob is used, so the generation, one too high, is the reason for the failure.
    EXPECT_EQ(runtime_->readAttachmentFile(kFilesMessage, blob_, &requested, RuntimeGeneration{generation_.value + 1})
                  .failure.kind,
              RuntimeFailureKind::StaleGeneration);
}

TEST_F(AttachmentFilesTest, RefusedDestinationsAreNeverWritten) {
    const QString data = dataFolder();
    ASSERT_FALSE(data.isEmpty());
    // The data folder under another letter case: a different folder on Linux, refused all the same.
    const QString otherCase = QFileInfo(data).absolutePath() + u'/' + QFileInfo(data).fileName().toUpper();
    // A folder name without lower-case letters would be unchanged by toUpper(), and the case would
    // then test nothing new.
    ASSERT_NE(otherCase, data);
    ASSERT_TRUE(QDir().mkpath(otherCase));
    // The link lies outside the data folder but leads into it, so a comparison of the plain path
    // text would miss it.
    const QString linkToData = QString::fromStdString(outside_.path("data-link"));
    ASSERT_TRUE(QFile::link(data, linkToData));

    const QString outside = QString::fromStdString(outside_.root());
    // The first five are refused for the form of the path or a missing parent folder, the next
    // three lead into the data folder directly, by letter case or through the link, and the last
    // is the data folder itself.
    const QList<QString> refused = {
        QStringLiteral("relative.jpg"),
        outside + QStringLiteral("/a:b.jpg"),
        outside + QStringLiteral("/ends-with-dot."),
        outside + QStringLiteral("/ends-with-space "),
        outside + QStringLiteral("/missing-folder/file.jpg"),
        data + QStringLiteral("/inside.jpg"),
        otherCase + QStringLiteral("/inside.jpg"),
        linkToData + QStringLiteral("/through-link.jpg"),
        data,
    };
    for (const QString& destination : refused) {
        EXPECT_FALSE(save(blob_, destination)) << destination.toStdString();
        // The last destination is an existing folder, so existence alone would fail here, and the
        // check asks for a regular file.
        EXPECT_FALSE(QFileInfo::exists(destination) && QFileInfo(destination).isFile()) << destination.toStdString();
    }
    // The destination is acceptable this time, so the refusal comes from the size of 0, and not
    // even an empty file may appear.
    StoredBlob empty = blob_;
    empty.size = 0;
    EXPECT_FALSE(save(empty, outside + QStringLiteral("/empty.jpg")));
    EXPECT_FALSE(QFileInfo::exists(outside + QStringLiteral("/empty.jpg")));
    // This folder was made next to the data folder and not inside outside_, so the test removes it
    // itself.
    QDir(otherCase).removeRecursively();
}

}  // namespace
}  // namespace vesk::kit::testing
