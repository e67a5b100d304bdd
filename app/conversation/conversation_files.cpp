// ConversationProjection: read marking and the commands on an attachment's file (request, cancel,
// save, open).
#include "app/conversation/conversation_projection.h"

namespace vesk::app {

void ConversationProjection::markRead(kit::LocalItem) {}

void ConversationProjection::fileCommand(const QString&, kit::LocalItem, const QString&, qulonglong) {}

}  // namespace vesk::app
