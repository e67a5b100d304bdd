// The conversation slots: opening a chat and passing the interface's commands to its projection.
#include "app/session_worker/session_worker.h"

namespace vesk::app {

void SessionWorker::openConversation(qulonglong, QString, QString, QString, std::optional<kit::TimelineOrderKey>) {}
void SessionWorker::conversationCommand(qulonglong, QString, QString, QString, qulonglong) {}
void SessionWorker::conversationPhoto(qulonglong, QImage) {}

}  // namespace vesk::app
