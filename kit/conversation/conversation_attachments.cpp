// sendFile and sendPhoto of ConversationService. The checks run in a fixed order, each before
// anything is written: the local runtime, the chat's send decision, then the file (or the photo
// bytes). The admission is the only write for a file; a photo is published to the media cache
// first, and that copy stays when a later step fails (the cache clearing removes it).
#include "kit/conversation/conversation_service.h"

#include "kit/conversation/photo_source_key.h"
#include "kit/json/json_document.h"
#include "kit/limits.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeDatabase>

namespace vesk::kit {
namespace {

// Whether the chat's stored send decision was read and is allowed.
bool mayWrite(const LocalRuntime& local, const QString& chatId) {
    // A failed read, an outcome other than Found and a decision other than Allowed all give false,
    // so both senders answer NotAllowed for any of them; dispatchOutbound keeps these cases apart.
    const RuntimeResult<DirectRelationDecisionRead> read =
        local.runtime->readDirectRelationDecision(chatId, local.generation);
    return read.value && read.value->outcome == numberOf(DecisionReadOutcome::Found) &&
           read.value->decision == numberOf(SendDecisionCode::Allowed);
}

// True when `path` or any folder above it is a symbolic link.
bool crossesSymbolicLink(const QString& path) {
    // Walks from the cleaned path up to the root: for /a/b/c it tests /a/b/c, /a/b, /a and then /.
    // The folders count too, because a linked folder redirects the file just as a linked file
    // does.
    QString current = QDir::cleanPath(path);
    for (;;) {
        if (QFileInfo(current).isSymLink()) return true;
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, so this comparison is what ends the walk for an absolute
        // path.
        if (parent == current || parent.isEmpty()) return false;
        current = parent;
    }
}

}  // namespace

AttachmentSendOutcome ConversationService::sendFile(const QString& chatId, const QString& recipientNumber,
                                                    const QString& path, const QString& replyToMessageId,
                                                    const QString& clientMessageId) {
    const std::optional<LocalRuntime> local = localRuntime();
    const std::optional<LocalRuntime> deciding = localRuntime();
    if (!local || !deciding || !mayWrite(*deciding, chatId)) return AttachmentSendOutcome::NotAllowed;

    // A relative path would depend on the process's working directory, so it is refused. The order
    // of the tests means that the link walk sees only absolute paths.
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || crossesSymbolicLink(path)) {
        return AttachmentSendOutcome::InvalidFile;
    }
    const QFileInfo info(path);
    const QString fileName = info.fileName();
    // Folders, missing paths and empty files are all refused here. The name is measured in UTF-8
    // bytes, not characters: "é" counts as 2.
    if (!info.isFile() || info.size() <= 0 || fileName.isEmpty() || fileName.toUtf8().size() > kMaxSendFileNameBytes) {
        return AttachmentSendOutcome::InvalidFile;
    }
    // Tested after the rules above, so TooLarge is answered only for an existing file with an
    // acceptable name.
    if (info.size() > kMaxSendFileBytes) return AttachmentSendOutcome::TooLarge;

    // The type by the name alone: the content is the runtime's to read, not ours.
    const QMimeDatabase mimeTypes;
    QJsonObject metadata;
    metadata.insert(QStringLiteral("kind"), QStringLiteral("file"));
    metadata.insert(QStringLiteral("fileName"), fileName);
    // An extension the database does not know gives Qt's default type, application/octet-stream,
    // so the field is filled in that case too.
    metadata.insert(QStringLiteral("contentType"), mimeTypes.mimeTypeForFile(info, QMimeDatabase::MatchExtension).name());

    // A file is admitted by its path and size, with no source identity and no cached material;
    // sendPhoto passes the reverse.
    return admitAttachment(*local, chatId, recipientNumber, replyToMessageId, clientMessageId, compactJson(metadata),
                           path, static_cast<std::uint64_t>(info.size()), QString(), std::nullopt);
}

AttachmentSendOutcome ConversationService::sendPhoto(const QString& chatId, const QString& recipientNumber,
                                                     const QByteArray& jpeg, const QByteArray& thumbnail,
                                                     const QString& replyToMessageId,
                                                     const QString& clientMessageId) {
    const std::optional<LocalRuntime> local = localRuntime();
    const std::optional<LocalRuntime> deciding = localRuntime();
    if (!local || !deciding || !mayWrite(*deciding, chatId)) return AttachmentSendOutcome::NotAllowed;
    // A photo needs both its bytes and a thumbnail. Unlike in sendFile, a photo above its limit
    // answers InvalidFile, not TooLarge.
    if (jpeg.isEmpty() || jpeg.size() > kMaxGeneratedPhotoBytes || thumbnail.isEmpty() ||
        thumbnail.size() > kMaxThumbnailBytes) {
        return AttachmentSendOutcome::InvalidFile;
    }

    // The one key ties three steps together: the photo is published under it, read back by it, and
    // admitted with it as the source identity.
    const QString sourceKey = photoSourceKey(jpeg);
    QJsonObject object;
    object.insert(QStringLiteral("contentType"), QStringLiteral("image/jpeg"));
    object.insert(QStringLiteral("fileName"), QStringLiteral("photo.jpg"));
    object.insert(QStringLiteral("kind"), QStringLiteral("image"));
    // Base64 turns each 3 bytes into 4 characters: a thumbnail of 8000 bytes, the most a reader
    // keeps, becomes 10668 characters, which still fits the 16384-byte record.
    object.insert(QStringLiteral("thumbnailJPEGBase64"), QString::fromLatin1(thumbnail.toBase64()));
    const QByteArray metadata = compactJson(object);

    const RuntimeResult<bool> published = local->runtime->publishPhoto(sourceKey, jpeg, metadata, local->generation);
    // The call can fail to answer (no value) or answer false; either way there is no published
    // copy to admit.
    if (!published.value || !*published.value) return AttachmentSendOutcome::Failed;
    // Reading the entry back yields the reuse request that the admission takes in place of a file
    // path, so this must follow the publishing. The outer optional is empty when the read failed,
    // the inner one when the cache has no entry.
    const RuntimeResult<std::optional<AttachmentReuseRequest>> cached =
        local->runtime->readMediaCache(sourceKey, local->generation);
    if (!cached.value || !*cached.value) return AttachmentSendOutcome::Failed;

    return admitAttachment(*local, chatId, recipientNumber, replyToMessageId, clientMessageId, metadata, QString(), 0,
                           sourceKey, **cached.value);
}

// The shared last step of both senders: builds the route, submits it and turns the runtime's
// answer into an outcome. The source is either a path with its size or a cache identity with its
// material; the unused pair is passed empty.
AttachmentSendOutcome ConversationService::admitAttachment(const LocalRuntime& local, const QString& chatId,
                                                           const QString& recipientNumber,
                                                           const QString& replyToMessageId,
                                                           const QString& clientMessageId, const QByteArray& metadata,
                                                           const QString& sourcePath, std::uint64_t sourceSize,
                                                           const QString& sourceIdentity,
                                                           const std::optional<AttachmentReuseRequest>& material) {
    OutboundAttachmentRoute route;
    // The caller's client message id doubles as the transfer id, so a caller that repeats a send
    // with the same id names the same transfer.
    route.transferId = clientMessageId;
    route.chatId = chatId;
    route.senderId = environment_.userId;
    route.senderNumber = environment_.ownNumber();
    route.senderDevice = local.deviceId;
    route.recipientNumber = recipientNumber;
    route.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
    route.replyId = replyToMessageId;
    route.metadata = metadata;

    const RuntimeResult<AttachmentAdmission> admitted = local.runtime->admitAccountAttachment(
        route, sourcePath, sourceSize, sourceIdentity, material, local.generation);
    // Without an answer it is unknown whether the admission was recorded, so this is Unconfirmed
    // and not Failed.
    if (!admitted.value) return AttachmentSendOutcome::Unconfirmed;
    const AttachmentAdmission& admission = *admitted.value;
    const bool accepted = admission.status == numberOf(AttachmentAdmissionStatus::Prepared) ||
                          admission.status == numberOf(AttachmentAdmissionStatus::AlreadyPrepared) ||
                          admission.status == numberOf(AttachmentAdmissionStatus::NotReadyYet);
    // Both conditions are needed. NotReadyYet with ready set is Queued, and without it Unconfirmed
    // below; Prepared without ready ends as Failed.
    if (admission.ready && accepted) {
        environment_.wakeAttachmentWork();
        return AttachmentSendOutcome::Queued;
    }
    return admission.status == numberOf(AttachmentAdmissionStatus::NotReadyYet) ? AttachmentSendOutcome::Unconfirmed
                                                     : AttachmentSendOutcome::Failed;
}

}  // namespace vesk::kit
