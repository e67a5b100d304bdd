// sendFile and sendPhoto over A's real profile: picked files on a temporary folder (sizes at the
// bound, a folder, links), send decisions written through the facade, admissions made by the real
// runtime. The admission entry is counted and can answer a scripted status, so tests see what
// reached the runtime and how every answer maps.
#include "kit/conversation/attachment_service_fixture.h"
#include "kit/conversation/photo_source_key.h"
#include "kit/limits.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/conversation_pair.h"

#include "platform_test_support.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <filesystem>

namespace vesk::kit::testing {
namespace {

// What the admission entry saw, and an optional scripted answer.
struct Admissions {
    int calls = 0;
    QByteArray metadata;
    QString createdAt;
    QString transferId;
    QString sourcePath;
    QString sourceIdentity;
    std::optional<std::uint32_t> status;  // none: the real entry answers
    std::uint32_t durable = 1;
    std::uint32_t returnCode = 0;
};
// The entry table holds plain function pointers, which cannot capture a fixture, so the record is
// a global. It outlives a test and therefore has to be reset before each one.
Admissions admissions;

// The length is passed along, so the text needs no terminator. Null data becomes an empty string.
QString textOf(const VeskRuntimeText& text) {
    return text.data == nullptr ? QString() : QString::fromUtf8(text.data, static_cast<qsizetype>(text.length));
}

std::uint32_t countedAdmission(VeskRuntimeHandle* handle, const VeskRuntimePrepareAccountAttachmentRequestV2* request,
                               VeskRuntimePrepareAccountAttachmentResultV2* result) {
    ++admissions.calls;
    // The request is copied before the branch below, so real and scripted answers leave the same
    // record. Each call overwrites the previous one: after several sends only calls adds up, and
    // the other fields describe the last request.
    admissions.metadata = QByteArray(reinterpret_cast<const char*>(request->route.metadata.data),
                                     static_cast<qsizetype>(request->route.metadata.length));
    admissions.createdAt = textOf(request->route.createdAt);
    admissions.transferId = textOf(request->route.transferId);
    admissions.sourcePath = textOf(request->sourcePath);
    admissions.sourceIdentity = textOf(request->sourceIdentity);
    // A scripted answer returns without calling the runtime, so such an admission stores nothing
    // there.
    if (!admissions.status) return vesk_runtime_handle_prepare_account_attachment_v2(handle, request, result);
    result->durableSource = admissions.durable;
    result->outcome.status = *admissions.status;
    return admissions.returnCode;
}

RuntimeEntries countingAdmissionEntries() {
    RuntimeEntries entries;
    entries.prepareAccountAttachmentV2 = &countedAdmission;
    return entries;
}

// Metadata that does not parse gives an empty object, whose values read as empty strings, so the
// comparisons in the tests fail instead of crashing.
QJsonObject metadataObject() { return QJsonDocument::fromJson(admissions.metadata).object(); }

class ConversationAttachmentsTest : public AttachmentServiceTest {
protected:
    ConversationAttachmentsTest() : AttachmentServiceTest(countingAdmissionEntries()) {}

    void SetUp() override {
        admissions = Admissions{};
        AttachmentServiceTest::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone. Without this check
        // decide would go on to use a profile that may not have opened.
        ASSERT_FALSE(HasFatalFailure());
        // Every test starts with a chat that may be written to; a test about refusals stores
        // another decision over this one.
        decide(SendDecisionCode::Allowed);
    }

    // A file of `size` bytes (sparse) named `name` in the picked folder.
    QString picked(const std::string& name, std::int64_t size) {
        // The name may hold a folder, as in "folder/inside.txt", but that folder has to exist
        // already. Growing an empty file sets its size without writing the bytes, which keeps
        // files at the size bound cheap.
        const std::string path = folder_.path(name);
        windows_platform::testing::writeFile(path, std::string());
        std::filesystem::resize_file(path, static_cast<std::uintmax_t>(size));
        return QString::fromStdString(path);
    }

    AttachmentSendOutcome sendFile(const QString& path) {
        // Files and photos share one counter and differ in the letter, so each send of a test has
        // its own transfer id: a file sent first gets uuidText('f', 1), a photo sent next gets
        // uuidText('e', 2).
        return service_->sendFile(chat_, QStringLiteral("4200002"), path, QString(), uuidText('f', ++ids_));
    }
    AttachmentSendOutcome sendPhoto(const QByteArray& jpeg, const QByteArray& thumbnail) {
        return service_->sendPhoto(chat_, QStringLiteral("4200002"), jpeg, thumbnail, QString(), uuidText('e', ++ids_));
    }

    windows_platform::testing::PlatformFolder folder_;
    int ids_ = 0;
};

TEST_F(ConversationAttachmentsTest, AFileAtTheSizeBoundIsAdmittedWithItsRouteAndMetadata) {
    // The bound itself is still allowed: kMaxSendFileBytes is queued here and kMaxSendFileBytes +
    // 1 is refused below.
    const QString path = picked("report.pdf", kMaxSendFileBytes);
    EXPECT_EQ(sendFile(path), AttachmentSendOutcome::Queued);
    EXPECT_EQ(wakes_, 1);
    EXPECT_EQ(admissions.calls, 1);
    EXPECT_EQ(admissions.transferId, uuidText('f', 1));
    EXPECT_EQ(admissions.sourcePath, path);
    // A picked file is named by its path alone; the source identity is filled for photos.
    EXPECT_TRUE(admissions.sourceIdentity.isEmpty());
    // The time differs on each run, so its form is checked: UTC with exactly three digits of
    // milliseconds and a closing Z.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z$"))
                    .match(admissions.createdAt)
                    .hasMatch())
        << admissions.createdAt.toStdString();
    // Compared as bytes, so the order of the keys and the lack of spaces are part of what is
    // checked, as is the absence of a thumbnail key for a file.
    EXPECT_EQ(admissions.metadata,
              QByteArray("{\"contentType\":\"application/pdf\",\"fileName\":\"report.pdf\",\"kind\":\"file\"}"));

    // One byte more is refused before the runtime is asked.
    EXPECT_EQ(sendFile(picked("large.bin", kMaxSendFileBytes + 1)), AttachmentSendOutcome::TooLarge);
    EXPECT_EQ(admissions.calls, 1);
    EXPECT_EQ(wakes_, 1);
}

TEST_F(ConversationAttachmentsTest, AFileWhoseExtensionIsUnknownIsAnOctetStreamAndALinkFileIsOrdinary) {
    for (const char* name : {"notes.zzqqxx", "no-extension"}) {
        // Fatal, because after a refused send the metadata read below would still be that of an
        // earlier admission.
        ASSERT_EQ(sendFile(picked(name, 10)), AttachmentSendOutcome::Queued) << name;
        EXPECT_EQ(metadataObject().value(QLatin1String("fileName")).toString(), QLatin1String(name));
        EXPECT_EQ(metadataObject().value(QLatin1String("contentType")).toString(),
                  QLatin1String("application/octet-stream"))
            << name;
    }
    // There are no shortcuts to follow here: a ".lnk" file is sent as the file it is.
    EXPECT_EQ(sendFile(picked("shortcut.lnk", 10)), AttachmentSendOutcome::Queued);
    EXPECT_EQ(metadataObject().value(QLatin1String("fileName")).toString(), QLatin1String("shortcut.lnk"));
    EXPECT_EQ(admissions.sourcePath, QString::fromStdString(folder_.path("shortcut.lnk")));
}

TEST_F(ConversationAttachmentsTest, PathsThatAreNotAPlainPickedFileAreInvalid) {
    const QString real = picked("real.txt", 10);
    std::filesystem::create_directory(folder_.path("folder"));
    std::filesystem::create_symlink(real.toStdString(), folder_.path("link.txt"));
    // The folder link is made before inside.txt exists, but the file is then written through the
    // real folder. The path through the link therefore leads to an existing file of 10 bytes, and
    // the link is the one thing left to refuse. The same holds for link.txt, whose target real.txt
    // is a file that could be sent.
    std::filesystem::create_directory_symlink(folder_.path("folder"), folder_.path("linked-folder"));
    picked("folder/inside.txt", 10);
    const QList<QPair<const char*, QString>> cases = {
        {"empty file", picked("empty.txt", 0)},
        {"folder", QString::fromStdString(folder_.path("folder"))},
        {"relative path", QStringLiteral("real.txt")},
        {"empty path", QString()},
        {"missing file", QString::fromStdString(folder_.path("missing.txt"))},
        {"symbolic link", QString::fromStdString(folder_.path("link.txt"))},
        {"link on the way", QString::fromStdString(folder_.path("linked-folder/inside.txt"))},
    };
    for (const auto& [name, path] : cases) EXPECT_EQ(sendFile(path), AttachmentSendOutcome::InvalidFile) << name;
    // One check after the loop covers all the cases, since the counters are never reset in
    // between.
    EXPECT_EQ(admissions.calls, 0);
    EXPECT_EQ(wakes_, 0);
}

TEST_F(ConversationAttachmentsTest, AChatThatMayNotBeWrittenToLeavesNoTrace) {
    const QString path = picked("a.txt", 10);
    const QByteArray photo(100, 'j');
    for (const SendDecisionCode code : {SendDecisionCode::RequestPending, SendDecisionCode::NotAuthorized,
                                        SendDecisionCode::Blocked, SendDecisionCode::AccountDeleted}) {
        // Each decision has a higher version than the one before, so the four codes take effect
        // one after the other over the Allowed stored by SetUp.
        decide(code);
        EXPECT_EQ(sendFile(path), AttachmentSendOutcome::NotAllowed) << numberOf(code);
        // Photo and thumbnail are within their bounds, so the refusal comes from the decision and
        // not from the sizes.
        EXPECT_EQ(sendPhoto(photo, QByteArray(10, 't')), AttachmentSendOutcome::NotAllowed) << numberOf(code);
    }
    // No decision stored for the chat, and no local runtime.
    EXPECT_EQ(service_->sendFile(uuidText('c', 9), QStringLiteral("4200002"), path, QString(), uuidText('f', 99)),
              AttachmentSendOutcome::NotAllowed);
    local_.reset();
    // The path is invalid as well, yet the answer is NotAllowed and not InvalidFile: whether the
    // chat may be written to is settled before the path is looked at.
    EXPECT_EQ(sendFile(QStringLiteral("relative")), AttachmentSendOutcome::NotAllowed);
    EXPECT_EQ(admissions.calls, 0);
    EXPECT_EQ(wakes_, 0);
    // Read through alice_ because local_ is already empty; the runtime itself is still open. The
    // same photo bytes were refused four times above, so an entry under their key would show that
    // a refused send had published them.
    const RuntimeResult<std::optional<AttachmentReuseRequest>> cached =
        alice_.runtime().readMediaCache(photoSourceKey(photo), alice_.generation());
    ASSERT_TRUE(cached.value);
    EXPECT_FALSE(*cached.value) << "the photo was not published";
}

TEST_F(ConversationAttachmentsTest, AdmissionAnswersMapAndOnlyAcceptedOnesWake) {
    const QString path = picked("a.txt", 10);
    struct Case {
        std::uint32_t status;
        std::uint32_t durable;
        std::uint32_t returnCode;
        AttachmentSendOutcome outcome;
    };
    // The columns are status, durable source, return code and expected outcome. A nonzero return
    // code outweighs the rest: {1, 1, 7} is Unconfirmed although {1, 1, 0} is Queued. Without a
    // durable source status 3 becomes Unconfirmed, while status 1 becomes Failed. Statuses 4 and 9
    // fail even with a durable source.
    const Case cases[] = {
        {1, 1, 0, AttachmentSendOutcome::Queued},      {2, 1, 0, AttachmentSendOutcome::Queued},
        {3, 1, 0, AttachmentSendOutcome::Queued},      {3, 0, 0, AttachmentSendOutcome::Unconfirmed},
        {1, 0, 0, AttachmentSendOutcome::Failed},      {4, 1, 0, AttachmentSendOutcome::Failed},
        {9, 1, 0, AttachmentSendOutcome::Failed},      {1, 1, 7, AttachmentSendOutcome::Unconfirmed},
    };
    for (const Case& c : cases) {
        // With a status set the real runtime is not reached, so one path can be sent again for
        // every row without earlier rows affecting the answer.
        admissions.status = c.status;
        admissions.durable = c.durable;
        admissions.returnCode = c.returnCode;
        // wakes_ keeps adding up over the rows, so each row is judged by its difference: 1 for
        // Queued and 0 for Failed or Unconfirmed.
        const int wakesBefore = wakes_;
        EXPECT_EQ(sendFile(path), c.outcome) << c.status << "/" << c.durable << "/" << c.returnCode;
        EXPECT_EQ(wakes_ - wakesBefore, c.outcome == AttachmentSendOutcome::Queued ? 1 : 0) << c.status;
    }
}

TEST_F(ConversationAttachmentsTest, PhotoAndThumbnailBoundsAreCheckedBeforeAnythingIsWritten) {
    const QByteArray thumbnail(kMaxThumbnailBytes, 't');
    struct Case {
        const char* name;
        qsizetype photo;
        qsizetype thumbnail;
        AttachmentSendOutcome outcome;
    };
    // Each refused row breaks a single bound and keeps the other part valid, so the row shows
    // which check refused it. Too large and empty both map to InvalidFile here, unlike a picked
    // file over its bound, which is TooLarge.
    const Case cases[] = {
        {"largest photo and thumbnail", kMaxGeneratedPhotoBytes, kMaxThumbnailBytes, AttachmentSendOutcome::Queued},
        {"photo one byte over", kMaxGeneratedPhotoBytes + 1, 10, AttachmentSendOutcome::InvalidFile},
        {"empty photo", 0, 10, AttachmentSendOutcome::InvalidFile},
        {"thumbnail one byte over", 100, kMaxThumbnailBytes + 1, AttachmentSendOutcome::InvalidFile},
        {"empty thumbnail", 100, 0, AttachmentSendOutcome::InvalidFile},
    };
    for (const Case& c : cases) {
        // The accepted photo differs in length from the refused ones and so has another source
        // key. Its cache entry cannot be mistaken for one left by a refused row.
        const QByteArray photo(c.photo, 'j');
        EXPECT_EQ(sendPhoto(photo, QByteArray(c.thumbnail, 't')), c.outcome) << c.name;
        const RuntimeResult<std::optional<AttachmentReuseRequest>> cached =
            alice_.runtime().readMediaCache(photoSourceKey(photo), alice_.generation());
        ASSERT_TRUE(cached.value) << c.name;
        EXPECT_EQ(cached.value->has_value(), c.outcome == AttachmentSendOutcome::Queued) << c.name;
    }
    // The first row is the one that reached the runtime, so the metadata below is still that of
    // the largest photo and thumbnail, although four more sends followed it.
    EXPECT_EQ(admissions.calls, 1);
    EXPECT_EQ(wakes_, 1);
    const QJsonObject metadata = metadataObject();
    // QJsonObject returns its keys sorted, so the list can be compared in this order. A photo
    // carries one key more than a file: the thumbnail.
    EXPECT_EQ(metadata.keys(), (QStringList{QStringLiteral("contentType"), QStringLiteral("fileName"),
                                            QStringLiteral("kind"), QStringLiteral("thumbnailJPEGBase64")}));
    EXPECT_EQ(metadata.value(QLatin1String("kind")).toString(), QLatin1String("image"));
    EXPECT_EQ(metadata.value(QLatin1String("fileName")).toString(), QLatin1String("photo.jpg"));
    EXPECT_EQ(metadata.value(QLatin1String("contentType")).toString(), QLatin1String("image/jpeg"));
    // The Base64 text has to decode to the full kMaxThumbnailBytes bytes, which shows that a
    // thumbnail at its bound is not cut.
    EXPECT_EQ(QByteArray::fromBase64(metadata.value(QLatin1String("thumbnailJPEGBase64")).toString().toLatin1()),
              thumbnail);
}

TEST_F(ConversationAttachmentsTest, TheSamePhotoSentTwiceHasOneSourceKey) {
    const QByteArray photo(5000, 'k');
    // The key is written out in full, a fixed prefix and the 64 lowercase hex digits of the
    // SHA-256 of the photo. A change to either part gives the same photo another key and fails
    // here.
    const QString expected = QStringLiteral("windows-photo:chat-jpeg-1600-240k-v1:") +
                             QString::fromLatin1(QCryptographicHash::hash(photo, QCryptographicHash::Sha256).toHex());
    EXPECT_EQ(photoSourceKey(photo), expected);
    EXPECT_NE(photoSourceKey(QByteArray(5000, 'l')), expected);

    ASSERT_EQ(sendPhoto(photo, QByteArray(10, 't')), AttachmentSendOutcome::Queued);
    EXPECT_EQ(admissions.sourceIdentity, expected);
    // The reverse of a picked file: a photo is named by its identity and has no path.
    EXPECT_TRUE(admissions.sourcePath.isEmpty());
    ASSERT_EQ(sendPhoto(photo, QByteArray(10, 't')), AttachmentSendOutcome::Queued);
    EXPECT_EQ(admissions.sourceIdentity, expected);
    // One source key does not merge the sends. Each has its own transfer id, uuidText('e', 1) and
    // then uuidText('e', 2), and is admitted on its own.
    EXPECT_EQ(admissions.calls, 2);
}

}  // namespace
}  // namespace vesk::kit::testing
