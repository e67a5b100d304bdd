// PeerProjection: the removal of a chat from the service and the list.
//
// Invariants:
// - A chat id that is not a lower-case UUID text is refused before anything else: the catalogue
//   records a presumed removal in the local runtime before it calls the service, so an id the
//   list never held must not get that far.
// - The chat is marked removing exactly while its removal runs; the mark is dropped on every road.
// - While the removal runs the chats lifecycle is held, so no chats pass meets the chat client.
// - A removal the service accepted is never reported as a failure, whatever the refresh after it
//   answers; without a fresh list the row is dropped at once and the list is fetched again.
#include "app/peers/peer_projection.h"

#include "app/peers/action_exit.h"
#include "kit/http/value_checks.h"
#include "kit/session/application_session.h"

namespace vesk::app {

void PeerProjection::deleteChat(const QString& chatId) {
    if (!kit::isUuidText(chatId)) return raiseRefusal(PeerText::ChatDeleteFailed);
    if (const std::optional<PeerText> refusal = connectionRefusal()) return raiseRefusal(*refusal);
    if (busy) return raiseRefusal(PeerText::ActionBusy);
    takeBusy();
    removingChats.insert(chatId);
    publishChats();
    startAction(removeChat(chatId));
}

kit::Task<void> PeerProjection::removeChat(QString chatId) {
    const std::uint64_t epoch = connectionEpoch;
    const ActionExit exit([this, chatId] {
        removingChats.remove(chatId);
        if (alive) publishChats();
        busy = false;
        if (alive) emit busyChanged(false);
    });
    RefreshHold hold(chatsRefresh);
    kit::Task<kit::CatalogResult<kit::ChatCatalogSnapshot>> removal = session.chatCatalog().removeChat(chatId);
    const kit::CatalogResult<kit::ChatCatalogSnapshot> removed = co_await removal;
    hold.release();
    if (!alive) co_return;

    if (!removed.value) {
        const kit::CatalogFailure& failure = removed.failure;
        if (failure.source == kit::CatalogSource::ChatRequest &&
            (failure.chat == kit::ChatFailure::UnusableToken || failure.chat == kit::ChatFailure::Unauthorized)) {
            if (sessionCheck) sessionCheck();
            co_return;
        }
        const PeerText code =
            failure.source == kit::CatalogSource::Local ? PeerText::ChatDeleteUnavailable : PeerText::ChatDeleteFailed;
        emit notice(PeerNotice{true, code, PeerText::None});
        co_return;
    }
    if (removed.value->chats) {
        applyChats(*removed.value->chats, epoch);
        if (!removed.value->cacheCurrent) {
            chatsRefresh.want();
            chatsRefresh.kick(0);
        }
        co_return;
    }
    chatEntries.removeIf([&chatId](const kit::ChatSummary& entry) { return entry.chatId == chatId; });
    chatsRefresh.want();
    chatsRefresh.kick(0);
}

}  // namespace vesk::app
