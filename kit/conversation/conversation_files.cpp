// The file commands of ConversationService: reading a photo's bytes, asking for a download,
// saving a ready file, and the media cache's measurement and clearing. Each obtains the local
// runtime first; a command that may have made the runtime ask for a download wakes the attachment
// work so that it starts now. A file is read or saved only while the runtime still shows its
// message: a view may hold an item that a revoke (or a hide) has removed since.
#include "kit/conversation/conversation_service.h"

#include "kit/http/value_checks.h"
#include "kit/limits.h"

namespace vesk::kit {
namespace {

template <typename T>
RuntimeResult<T> withoutRuntime() {
    return RuntimeResult<T>::failed(runtimeFailure(RuntimeFailureKind::StaleGeneration));
}

bool removed(const LocalItem& item) { return item.messageState == ItemState::Removed; }

StoredBlob blobOf(const AttachmentArtifact& artifact) {
    return StoredBlob{artifact.storageKey, artifact.contentIdentity, static_cast<std::int64_t>(artifact.byteLength)};
}

AttachmentFileRead fileStatus(AttachmentFileStatus status) { return AttachmentFileRead{status, QString(), QByteArray()}; }

// Whether the runtime still shows the item's message (an item without a message id has nothing
// that could have removed it); nothing when the lookup failed.
std::optional<bool> stillShown(const LocalRuntime& local, const LocalItem& item) {
    if (!isUuidText(item.messageId)) return true;
    const RuntimeResult<std::optional<LocalMessageOrigin>> found =
        local.runtime->lookUpMessage(item.messageId, local.generation);
    if (!found.value) return std::nullopt;
    return found.value->has_value();
}

}  // namespace

AttachmentFileRead ConversationService::readFile(const LocalItem& item) {
    if (!item.attachment || item.attachment->metadata.kind != AttachmentKind::Image || removed(item)) {
        return fileStatus(AttachmentFileStatus::NotAvailable);
    }
    const LocalAttachment& attachment = *item.attachment;
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return fileStatus(AttachmentFileStatus::ReadFailed);
    const std::optional<bool> shown = stillShown(*local, item);
    if (!shown) return fileStatus(AttachmentFileStatus::ReadFailed);
    if (!*shown) return fileStatus(AttachmentFileStatus::NotAvailable);

    std::optional<StoredBlob> copy;
    if (attachment.artifact) {
        copy = blobOf(*attachment.artifact);
    } else if (attachment.state != LocalAttachmentState::Incoming) {
        // The sender's own copy lives in the media cache.
        RuntimeResult<std::optional<StoredBlob>> variant =
            local->runtime->mediaVariant(attachment.transferId, local->generation);
        if (!variant.value) return fileStatus(AttachmentFileStatus::ReadFailed);
        copy = std::move(*variant.value);
    }
    if (!copy) return fileStatus(AttachmentFileStatus::NotAvailable);
    if (copy->size > kMaxReadPhotoBytes) return fileStatus(AttachmentFileStatus::TooLarge);

    bool downloadRequested = false;
    RuntimeResult<QByteArray> read =
        local->runtime->readAttachmentFile(attachment.transferId, *copy, &downloadRequested, local->generation);
    if (downloadRequested) environment_.wakeAttachmentWork();
    if (!read.value || read.value->isEmpty()) return fileStatus(AttachmentFileStatus::ReadFailed);
    return AttachmentFileRead{AttachmentFileStatus::Ready, copy->digest, std::move(*read.value)};
}

RuntimeResult<bool> ConversationService::requestFile(const LocalItem& item) {
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return withoutRuntime<bool>();
    if (!item.attachment || removed(item) || !item.attachment->canRequestFile()) {
        return RuntimeResult<bool>::success(false);
    }
    RuntimeResult<bool> requested =
        local->runtime->requestAttachmentDownload(item.attachment->transferId, local->generation);
    if (requested.value) environment_.wakeAttachmentWork();
    return requested;
}

RuntimeResult<bool> ConversationService::saveFile(const LocalItem& item, const QString& destination) {
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return withoutRuntime<bool>();
    if (!item.attachment || !item.attachment->fileReady() || !item.attachment->artifact || removed(item)) {
        return RuntimeResult<bool>::success(false);
    }
    const std::optional<bool> shown = stillShown(*local, item);
    if (!shown || !*shown) return RuntimeResult<bool>::success(false);
    RuntimeResult<bool> saved = local->runtime->saveAttachmentFile(
        item.attachment->transferId, blobOf(*item.attachment->artifact), destination, local->generation);
    // A missing or damaged file made the facade ask for a new download.
    environment_.wakeAttachmentWork();
    return saved;
}

RuntimeResult<std::int64_t> ConversationService::mediaCacheCommand() {
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return withoutRuntime<std::int64_t>();
    return local->runtime->mediaCacheCommand(local->generation);
}

RuntimeResult<std::int64_t> ConversationService::clearMediaCache() {
    const std::optional<LocalRuntime> local = localRuntime();
    if (!local) return withoutRuntime<std::int64_t>();
    RuntimeResult<std::int64_t> cleared = local->runtime->clearMediaCache(local->generation);
    if (environment_.wakeAttachmentWork) environment_.wakeAttachmentWork();
    return cleared;
}

}  // namespace vesk::kit
