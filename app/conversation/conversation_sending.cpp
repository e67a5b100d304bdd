// ConversationProjection: sending and changing messages (the composer's text, files, photos,
// hiding and revoking) and the notices their answers give.
//
// Invariants:
// - Every submission carries a fresh lower-case UUID (client message id or mutation id), so a
//   retried command is a new submission, never a replay of an old id.
// - The text sent is the trimmed draft as it stood when the coroutine started; the composer is
//   cleared only while no newer context command (a higher view sequence) arrived meanwhile, so
//   text typed during a slow edit survives its completion.
// - A failed text keeps the draft and the context; a file or photo clears the context only when
//   it was admitted, and never the draft.
// - busy is held by a BusyHold from the first step to the last of sendDraft and removeMessage,
//   released before the closing refresh so that the refresh publishes it cleared.
// - An edit or revoke of this chat answered "pending" and given up by a later round while the chat
//   is open gives the notice of a refusal once (the session tells, deferredMutationRefused); one
//   given up while another chat or none was open is not told when this one opens.
#include "app/conversation/conversation_notices.h"
#include "app/conversation/conversation_projection.h"

#include "app/peers/peer_projection.h"
#include "app/photos/photo_encoder.h"
#include "kit/conversation/conversation_service.h"
#include "kit/session/application_session.h"

namespace vesk::app {

kit::Task<> ConversationProjection::sendDraft() {
    BusyHold hold(*this);
    const qulonglong sequence = view.sequence;
    const QString target = replyTarget();
    const QString text = draft.trimmed();
    kit::ConversationService& service = session.conversations();

    if (editRevision >= 1) {
        const kit::MutationOutcome code = co_await service.editText(chat, peer, target,
                                                                    static_cast<std::int32_t>(editRevision), text,
                                                                    newSubmissionId());
        const bool accepted = code == kit::MutationOutcome::Applied || code == kit::MutationOutcome::Pending;
        if (accepted && view.sequence == sequence) {
            draft.clear();
            context.clear();
            editRevision = 0;
        }
        mutationAnswered(code);
    } else {
        const kit::SendOutcome outcome = service.prepareText(chat, peer, text, target, newSubmissionId());
        if (outcome == kit::SendOutcome::Queued) {
            if (view.sequence == sequence) {
                draft.clear();
                context.clear();
                editRevision = 0;
            }
            emit scrollToBottom(view.selection);
        } else {
            emitNotice(textNotice(outcome));
        }
    }

    hold.release();
    refresh(0);
    // Only this chat's newest item changed: its preview, not the lists or their pictures.
    peers.refreshPreviews();
}

kit::Task<> ConversationProjection::removeMessage(kit::LocalItem item, bool revoke) {
    BusyHold hold(*this);
    kit::ConversationService& service = session.conversations();
    const kit::MutationOutcome code = revoke
                                          ? co_await service.revokeMessage(chat, peer, item.messageId, newSubmissionId())
                                          : co_await service.hideMessage(chat, item.messageId, newSubmissionId());
    mutationAnswered(code);
    hold.release();
    refresh(0);
    // Only this chat's newest item changed: its preview, not the lists or their pictures.
    peers.refreshPreviews();
}

void ConversationProjection::sendFile(const QString& path) {
    refresh(0);
    if (failed) {
        emitNotice(ConversationNoticeCode::kFileFailed);
        return;
    }
    attachmentSubmitted(session.conversations().sendFile(chat, peer, path, replyTarget(), newSubmissionId()));
}

void ConversationProjection::sendPhoto(const QString& path, const QImage& image) {
    if (busy || editRevision != 0 || !ready) return;
    refresh(0);
    if (failed || decision != kit::SendDecisionCode::Allowed) {
        emitNotice(ConversationNoticeCode::kFileFailed);
        return;
    }
    const ChatPhoto photo = path.isEmpty() ? PhotoEncoder::chatPhoto(image) : PhotoEncoder::chatPhotoFromFile(path);
    if (!photo.ok) {
        emitNotice(ConversationNoticeCode::kPhotoFailed);
        return;
    }
    attachmentSubmitted(session.conversations().sendPhoto(chat, peer, photo.photoBytes, photo.thumbnailBytes,
                                                          replyTarget(), newSubmissionId()));
}

void ConversationProjection::attachmentSubmitted(kit::AttachmentSendOutcome result) {
    if (result == kit::AttachmentSendOutcome::Queued) {
        context.clear();
        editRevision = 0;
        emit scrollToBottom(view.selection);
    } else {
        emitNotice(attachmentNotice(result));
    }
    refresh(0);
    peers.refreshPreviews();
}

void ConversationProjection::mutationAnswered(kit::MutationOutcome code) {
    if (const char* word = mutationNotice(code)) emitNotice(word);
}

void ConversationProjection::deferredRefused(const QString& chatId) {
    if (chatId == chat) mutationAnswered(kit::MutationOutcome::Refused);
}

}  // namespace vesk::app
