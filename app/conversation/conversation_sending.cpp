// ConversationProjection: sending and changing messages (the composer's text, files, photos,
// hiding and revoking) and the notices their answers give.
#include "app/conversation/conversation_projection.h"

namespace vesk::app {

kit::Task<> ConversationProjection::sendDraft() { co_return; }

kit::Task<> ConversationProjection::removeMessage(kit::LocalItem, bool) { co_return; }

void ConversationProjection::sendFile(const QString&) {}

void ConversationProjection::sendPhoto(const QString&, const QImage&) {}

void ConversationProjection::attachmentSubmitted(kit::AttachmentSendOutcome) {}

void ConversationProjection::mutationAnswered(kit::MutationOutcome) {}

}  // namespace vesk::app
