// ConversationProjection: read marking and the commands on an attachment's file (request, cancel,
// save, open). "earlier" is the dispatcher's: a refresh with one more page.
//
// Invariants:
// - readKey only grows: a "read" for an item at or before it makes no call (the runtime never
//   moves its read point back anyway); a failed mark leaves it, so the next "read" tries again.
// - A saved file is the person's own: after the service wrote it, it is given the owner's read
//   and write bits and nothing else, so no group or other access and no execute bit the umask or
//   an earlier file left survive. A file that cannot be given that mode is reported as not saved
//   (fileSaved is then not emitted, so it is never opened).
// - fileSaved echoes the command's sequence, the model's request generation, unchanged.
// - A download request always wakes the attachment work and the delivery work, whatever its answer.
#include "app/conversation/conversation_projection.h"

#include "app/peers/peer_projection.h"
#include "kit/conversation/conversation_service.h"
#include "kit/session/application_session.h"

#include "posix/descriptor.h"
#include "posix/owner_only.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk::app {
namespace {

// Gives the regular file at `path` (not a link, owned by this user) its owner-only mode: the
// owner's read and write bits only.
bool restrictToOwner(const QString& path) {
    const posix::Descriptor file(::open(path.toStdString().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!file.valid()) return false;
    struct stat status {};
    if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || !posix::ownerIsTrusted(status)) return false;
    return posix::hasOwnerOnlyMode(status) || ::fchmod(file.get(), posix::ownerOnlyModeFor(status)) == 0;
}

}  // namespace

void ConversationProjection::markRead(kit::LocalItem target) {
    if (target.direction != kit::ItemDirection::Incoming || target.messageState != kit::ItemState::Settled ||
        target.messageId.isEmpty()) {
        return;
    }
    if (readKey && kit::compareOrderKeys(target.orderKey, *readKey) <= 0) return;
    if (!session.conversations().recordMessageRead(chat, target.messageId).succeeded()) return;
    readKey = target.orderKey;
    peers.refreshPreviews();
    refresh(0);
}

void ConversationProjection::fileCommand(const QString& word, kit::LocalItem target, const QString& path,
                                         qulonglong sequence) {
    kit::ConversationService& service = session.conversations();
    if (word == QLatin1String("saveFile") || word == QLatin1String("openFile")) {
        const kit::RuntimeResult<bool> saved = service.saveFile(target, path);
        if (saved.succeeded() && *saved.value && restrictToOwner(path)) {
            emit fileSaved(view.selection, path, word == QLatin1String("openFile"), sequence);
        } else {
            emitNotice(ConversationNoticeCode::kFileSaveFailed);
        }
        refresh(0);
    } else if (word == QLatin1String("requestFile")) {
        if (!target.attachment->canRequestFile()) return;
        // Only a call that failed is reported: the item allowed a request on this fresh load, so an
        // answer of false means the runtime has the download under way already.
        if (!service.requestFile(target).succeeded()) emitNotice(ConversationNoticeCode::kFileFailed);
        session.scheduleAttachmentWork(true);
        session.requestDelivery();
        refresh(0);
    } else if (word == QLatin1String("cancelFile")) {
        if (!target.attachment->canCancelFile()) return;
        const kit::RuntimeResult<std::uint32_t> cancelled = session.cancelAttachment(target.attachment->transferId);
        const bool done = cancelled.succeeded() &&
                          (*cancelled.value == numberOf(kit::AttachmentCancelStatus::Cancelled) ||
                           *cancelled.value == numberOf(kit::AttachmentCancelStatus::AlreadyCancelled));
        if (!done) emitNotice(ConversationNoticeCode::kActionFailed);
        refresh(0);
    }
}

}  // namespace vesk::app
