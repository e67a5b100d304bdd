// The media cache command: measuring the cached media of the signed-in account, or clearing it
// and measuring again. Every call ends with exactly one cacheMeasured (-1 when nothing could be
// measured), after at most one cacheCleared; a clear refreshes the open conversation, whose
// photos and files may have lost their local copies.
#include "app/conversation/conversation_projection.h"
#include "app/session_worker/session_worker.h"

#include "kit/conversation/conversation_service.h"
#include "kit/session/application_session.h"

namespace vesk::app {

void SessionWorker::cacheCommand(bool clear) {
    qlonglong bytes = -1;
    if (session_ && snapshot_.is(AppModel::Root::Home)) {
        kit::ConversationService& conversations = session_->conversations();
        if (clear) {
            emit cacheCleared(conversations.clearMediaCache().succeeded());
            // The worker's own call: the open chat is refreshed whatever its selection.
            if (conversation_) conversation_->command(QStringLiteral("refresh"), QString(), QString(), 0);
        }
        const kit::RuntimeResult<std::int64_t> measured = conversations.mediaCacheCommand();
        if (measured.succeeded()) bytes = *measured.value;
    }
    emit cacheMeasured(bytes);
}

}  // namespace vesk::app
