// Texts made through the facade as the account sync would send them, without a service: each text
// is recorded by the conversation service, sealed for the peer (the sender's own and the peer's
// capability bundle), dispatched, accepted by the test relay and completed with its acceptance,
// so the outbox's bound of unfinished rows never binds. The relay's recipient copies are handed
// back for the peer's runtime to adopt, when asked for.
//
// offlineConversations() is a conversation service over one open runtime with no network behind
// it: deliveries never settle and nothing is woken. Session thread only.
#pragma once

#include "kit/conversation/conversation_service.h"
#include "kit/support/account_road.h"

#include <QJsonObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::bench {

inline kit::Task<kit::Delivery> neverSettled() { co_return kit::Delivery::Unsettled; }

inline std::unique_ptr<kit::ConversationService> offlineConversations(const kit::LocalRuntime& local,
                                                                      const QString& userId,
                                                                      const QString& ownNumber) {
    kit::ConversationEnvironment environment;
    environment.localRuntime = [local] { return std::optional<kit::LocalRuntime>(local); };
    environment.ownNumber = [ownNumber] { return ownNumber; };
    environment.userId = userId;
    environment.requestDelivery = [] {};
    environment.reportReads = [] {};
    environment.deliveryEpoch = [] { return std::uint64_t{0}; };
    environment.awaitDelivery = [](QString, bool, std::uint64_t) { return neverSettled(); };
    environment.wakeAttachmentWork = [] {};
    return std::make_unique<kit::ConversationService>(std::move(environment));
}

// The sender's side of the road the texts take.
struct TextRoad {
    kit::ConversationService& service;
    kit::LocalRuntime local;
    QString ownBundle;
    QString peerBundle;
    kit::testing::AccountRelay& relay;
    kit::testing::RelaySender sender;
};

// Sends `count` texts numbered from 0 to `peerNumber` in `chat`, appending each recipient copy to
// `copies` when given. False (with the step in `error`) at the first text that did not complete.
inline bool sendTexts(const TextRoad& road, const QString& chat, const QString& peerNumber, int count,
                      std::vector<QJsonObject>* copies, std::string* error) {
    for (int index = 0; index < count; ++index) {
        const kit::SendOutcome sent = road.service.prepareText(
            chat, peerNumber, QStringLiteral("A text of ordinary length, number %1").arg(index), QString(),
            QUuid::createUuid().toString(QUuid::WithoutBraces));
        const kit::RuntimeResult<kit::AccountOutboundAnswer> open = road.local.runtime->runAccountOutbound(
            kit::AccountOutboundRequest::pending(QString()), road.local.generation);
        if (sent != kit::SendOutcome::Queued || !open.value || !open.value->row) {
            *error = "cannot record text " + std::to_string(index);
            return false;
        }
        const std::optional<kit::AccountOutboundRow> row = kit::testing::prepareAndDispatch(
            *road.local.runtime, road.local.generation, *open.value->row, road.ownBundle, road.peerBundle);
        const std::optional<kit::testing::RelayedSubmission> relayed =
            row ? road.relay.accept(row->payload, road.sender) : std::nullopt;
        const kit::RuntimeResult<kit::AccountOutboundAnswer> completed =
            relayed ? road.local.runtime->runAccountOutbound(
                          kit::AccountOutboundRequest::complete(*row, relayed->acceptance), road.local.generation)
                    : kit::RuntimeResult<kit::AccountOutboundAnswer>::failed(kit::RuntimeFailure{});
        if (!completed.value || !completed.value->row) {
            *error = "cannot send text " + std::to_string(index);
            return false;
        }
        if (copies != nullptr) copies->push_back(relayed->recipientCopy);
    }
    return true;
}

}  // namespace vesk::bench
