// The item rules and the row map of the open conversation (see conversation_rows.h).
#include "app/conversation/conversation_rows.h"

namespace vesk::app {

namespace {

using kit::ItemDirection;
using kit::ItemState;
using kit::LocalAttachmentState;
using kit::SendDecisionCode;

// Decides which actions an item allows and flattens the item into the map of one row. Each rule
// combines the message id, direction and state with the send decision and, where it applies, the
// attachment's own flags. conversationRow asks every rule under the same decision, and the
// projection gates its reply, edit, hide and revoke commands with the same functions, so a rule
// changed here changes both the menu and what a command accepts. Nothing is kept between calls
// except the shared role names.
bool allowed(SendDecision decision) { return decision == SendDecisionCode::Allowed; }
// An empty optional equals no value, so with an unknown decision both this and `allowed` are
// false: reply and edit are off, while hide and revoke stay possible.
bool accountDeleted(SendDecision decision) { return decision == SendDecisionCode::AccountDeleted; }
bool outgoing(const kit::LocalItem& item) { return item.direction == ItemDirection::Outgoing; }

// The runtime gives an incoming file's size from its material until the file is stored, and the
// stored copy's length after; a copy whose size came as 0 still shows its own length.
std::int64_t fileSize(const kit::LocalAttachment& file) {
    // With a length of 0 and a stored copy of 2048 bytes the result is 2048; with 0 and no copy it
    // stays 0; a positive length wins even when a copy exists.
    if (file.byteLength > 0 || !file.artifact) return file.byteLength;
    return static_cast<std::int64_t>(file.artifact->byteLength);
}

// The role names, made once so that every row shares their text.
struct RoleNames {
    // These strings are the keys the interface binds to, so a changed spelling breaks a binding
    // without a compile error. Each name has one matching insert in conversationRow, and a new
    // role needs both.
    const QString itemId = QStringLiteral("itemId");
    const QString messageId = QStringLiteral("messageId");
    const QString body = QStringLiteral("body");
    const QString outgoing = QStringLiteral("outgoing");
    const QString messageState = QStringLiteral("messageState");
    const QString timestamp = QStringLiteral("timestamp");
    const QString edited = QStringLiteral("edited");
    const QString retryPending = QStringLiteral("retryPending");
    const QString kind = QStringLiteral("kind");
    const QString fileName = QStringLiteral("fileName");
    const QString attachment = QStringLiteral("attachment");
    const QString fileBytes = QStringLiteral("fileBytes");
    const QString fileReady = QStringLiteral("fileReady");
    const QString fileFailed = QStringLiteral("fileFailed");
    const QString fileRetryPending = QStringLiteral("fileRetryPending");
    const QString canRequestFile = QStringLiteral("canRequestFile");
    const QString canCancel = QStringLiteral("canCancel");
    const QString thumbnail = QStringLiteral("thumbnail");
    const QString photo = QStringLiteral("photo");
    const QString photoAspect = QStringLiteral("photoAspect");
    const QString replyId = QStringLiteral("replyId");
    const QString replyText = QStringLiteral("replyText");
    const QString replyDeleted = QStringLiteral("replyDeleted");
    const QString canReply = QStringLiteral("canReply");
    const QString canEdit = QStringLiteral("canEdit");
    const QString canHide = QStringLiteral("canHide");
    const QString canRevoke = QStringLiteral("canRevoke");
    const QString canReport = QStringLiteral("canReport");
};

const RoleNames& roles() {
    // Built on the first call. C++ makes the initialization of a local static thread-safe, which
    // lets rows be built on any thread.
    static const RoleNames names;
    return names;
}

}  // namespace

bool itemCanReply(const kit::LocalItem& item, SendDecision decision) {
    // A reply names its target by message id, so an item without one cannot be answered.
    if (item.messageId.isEmpty() || !allowed(decision) || item.messageState == ItemState::Removed) return false;
    // Only the person's own failed message is ruled out here; the Failed state does not bar a
    // reply to an incoming item.
    if (outgoing(item) && item.messageState == ItemState::Failed) return false;
    return !item.attachment || item.attachment->canReply();
}

bool itemCanEdit(const kit::LocalItem& item, SendDecision decision) {
    // The strictest rule: own settled text only, and the decision must be known and Allowed.
    // Attachments are excluded outright, without asking their flags.
    return !item.messageId.isEmpty() && !item.attachment && outgoing(item) &&
           item.messageState == ItemState::Settled && allowed(decision);
}

bool itemCanHide(const kit::LocalItem& item, SendDecision decision) {
    if (item.messageId.isEmpty()) return false;
    // Comes before the deleted-account case, so an attachment that refuses hiding stays put even
    // if it is an own failed message there.
    if (item.attachment && !item.attachment->canHide()) return false;
    // With the peer's account gone only the person's own failed messages can be tidied away.
    if (accountDeleted(decision)) return outgoing(item) && item.messageState == ItemState::Failed;
    // Reached by incoming and outgoing items in any message state, and also when the decision is
    // unknown or forbids sending.
    return true;
}

bool itemCanRevoke(const kit::LocalItem& item, SendDecision decision) {
    // Needs only that the account is not deleted, not that sending is allowed: under an unknown
    // decision an own settled text can be revoked but not edited.
    return !item.messageId.isEmpty() && outgoing(item) && item.messageState == ItemState::Settled &&
           !accountDeleted(decision) && (!item.attachment || item.attachment->canRevoke());
}

bool itemCanReport(const kit::LocalItem& item, SendDecision decision) {
    // Text and images can be reported, other attachments cannot. No action flag of the attachment
    // is asked, unlike for reply, hide and revoke.
    return item.direction == ItemDirection::Incoming && item.messageState == ItemState::Settled &&
           !item.messageId.isEmpty() && !accountDeleted(decision) &&
           (!item.attachment || item.attachment->metadata.kind == kit::AttachmentKind::Image);
}

Peer::Preview rowKind(const kit::LocalItem& item) {
    if (!item.attachment) return Peer::Preview::Text;
    return item.attachment->metadata.kind == kit::AttachmentKind::Image ? Peer::Preview::Photo : Peer::Preview::File;
}

QString quotedText(const kit::LocalItem& item) {
    return item.attachment ? item.attachment->metadata.fileName : item.body;
}

QVariantMap conversationRow(const kit::LocalItem& item, const kit::LocalItem* replied, const PhotoState* photo,
                            SendDecision decision) {
    const RoleNames& name = roles();
    // Points into `item` and is null for a text item, so each file role below tests it before use.
    const kit::LocalAttachment* file = item.attachment ? &*item.attachment : nullptr;
    const bool removed = item.messageState == ItemState::Removed;

    QVariantMap row;
    row.insert(name.itemId, item.itemId);
    row.insert(name.messageId, item.messageId);
    row.insert(name.body, item.body);
    row.insert(name.outgoing, outgoing(item));
    row.insert(name.messageState, static_cast<int>(kit::numberOf(item.messageState)));
    row.insert(name.timestamp, item.createdAt);
    // Revision 1 counts as unedited; from 2 on the row is marked edited.
    row.insert(name.edited, item.revision > 1);
    row.insert(name.retryPending, item.retryPending);
    row.insert(name.kind, static_cast<int>(kit::numberOf(rowKind(item))));
    row.insert(name.fileName, file ? file->metadata.fileName : QString());
    row.insert(name.attachment, file != nullptr);
    // On some platforms int64_t is `long`, a different type from qlonglong. The conversion gives
    // the variant one type everywhere, and the braces reject a narrowing.
    row.insert(name.fileBytes, qlonglong{file ? fileSize(*file) : 0});
    // Needs the stored copy as well as the ready state, and a removed message never offers its
    // file.
    row.insert(name.fileReady, file && !removed && file->fileReady() && file->artifact.has_value());
    // A file waiting for a retry sets this role and fileRetryPending together, so the second is
    // what tells it from a final failure. `terminal` counts whatever the state is.
    row.insert(name.fileFailed, file && (file->terminal || file->state == LocalAttachmentState::RetryPending ||
                                         file->state == LocalAttachmentState::Failed));
    row.insert(name.fileRetryPending, file && file->state == LocalAttachmentState::RetryPending);
    row.insert(name.canRequestFile, file && !removed && file->canRequestFile());
    row.insert(name.canCancel, file && file->canCancelFile());
    row.insert(name.thumbnail, photo ? photo->thumbnail : QString());
    row.insert(name.photo, photo ? photo->photo : QString());
    // An aspect of 0.0 stands for an item without photo state, so it must not be used as a divisor
    // unchecked.
    row.insert(name.photoAspect, photo ? photo->aspect : 0.0);
    row.insert(name.replyId, item.replyToMessageId);
    // A removed message is never quoted: its words do not outlive a revoke in the replies to it.
    const bool repliedRemoved = replied && replied->messageState == ItemState::Removed;
    // The text is empty both for a target that is not loaded and for a removed one. replyDeleted
    // tells them apart: false for the first, true for the second.
    row.insert(name.replyText, replied && !repliedRemoved ? quotedText(*replied) : QString());
    row.insert(name.replyDeleted, repliedRemoved);
    // The action roles are a snapshot. The dispatcher asks the reply, edit, hide and revoke rules
    // again when a command arrives, since the item or the decision may have changed after the row
    // was published.
    row.insert(name.canReply, itemCanReply(item, decision));
    row.insert(name.canEdit, itemCanEdit(item, decision));
    row.insert(name.canHide, itemCanHide(item, decision));
    row.insert(name.canRevoke, itemCanRevoke(item, decision));
    row.insert(name.canReport, itemCanReport(item, decision));
    return row;
}

}  // namespace vesk::app
