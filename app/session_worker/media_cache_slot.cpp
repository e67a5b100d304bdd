// The media cache command: measuring and clearing the cached media of the signed-in account.
#include "app/session_worker/session_worker.h"

namespace vesk::app {

void SessionWorker::cacheCommand(bool) {
    emit cacheMeasured(-1);
}

}  // namespace vesk::app
