// What the inbox drain's benchmarks drain through the kit: a pair of real profiles who trust each other with the
// receiver's copies of `count` texts (sealed, relayed and completed while no timer runs), and a scripted service on
// loopback that serves "account.fetch" pages of 32 of the copies not yet answered, answers "account.history" with an
// empty page (nothing older exists) and every "account.ack" with "accepted".
//
// The service's knobs: `replyDelayMs` holds each reply back that long (as a network's round trip would; 0 sends it at
// once), and `forgets` leaves answered copies listed (as a service that lost its answers would).
//
// Session thread only; the service outlives every connection to it (InboxDrainFixture holds it with what else a drain
// benchmark keeps for the run).
#pragma once

#include "fixed_authorization.h"

#include "kit/json/json_document.h"
#include "kit/runtime/account_status.h"
#include "kit/support/account_road.h"
#include "kit/support/scripted_websocket.h"

#include "platform_test_support.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QTimer>

#include <cstdint>
#include <cstdio>
#include <optional>

namespace vesk::bench {

inline constexpr int kInboxServicePage = 32;

// A sender and a receiver who trust each other, and the receiver's copies of `count` texts.
struct InboxPair {
    explicit InboxPair(int count)
        : sender(QStringLiteral("a1100000-0000-4000-8000-0000000000a1"), QStringLiteral("1041")),
          receiver(QStringLiteral("b2200000-0000-4000-8000-0000000000c1"), QStringLiteral("2041")), count_(count) {
        receiver.open();
        sender.open();
        if (receiver.deviceId().isEmpty() || sender.deviceId().isEmpty()) return;
        sender.trust(receiver);
        receiver.trust(sender);
        for (int i = 0; i < count; ++i) {
            const std::optional<kit::AccountOutboundRow> row =
                sender.send(sender.intentTo(receiver, 0, QStringLiteral("text %1").arg(i)), receiver);
            if (!row) return;
            const std::optional<kit::testing::RelayedSubmission> relayed = relay.accept(row->payload, sender.sender());
            if (!relayed) return;
            // Completed, as the sender's acknowledgement would: the outbox keeps few rows unanswered.
            const kit::RuntimeResult<kit::AccountOutboundAnswer> completed = sender.runtime().runAccountOutbound(
                kit::AccountOutboundRequest::complete(*row, relayed->acceptance), sender.generation());
            if (!completed.value || completed.value->status != kit::numberOf(kit::AccountStatus::Done)) {
                std::fprintf(stderr, "send %d: completion %u\n", i, completed.value ? completed.value->status : 0u);
                return;
            }
            copies.append(relayed->recipientCopy);
        }
    }

    bool ready() const { return copies.size() == count_; }

    kit::testing::RoadProfile sender;
    kit::testing::RoadProfile receiver;
    kit::testing::AccountRelay relay;
    QList<QJsonObject> copies;

private:
    qsizetype count_;
};

// The scripted service of the kit's drain: pages of the current pair's copies not yet answered.
struct InboxService {
    InboxService() {
        server.onText([this](kit::testing::WebSocketPeer& peer, const QString& text) { serve(peer, text); });
    }

    void serve(kit::testing::WebSocketPeer& peer, const QString& text) {
        const QJsonObject frame = kit::parseJsonObject(text.toUtf8()).value_or(QJsonObject());
        const QString type = frame.value(QLatin1String("type")).toString();
        const QJsonValue requestId = frame.value(QLatin1String("requestId"));
        const QJsonObject payload = frame.value(QLatin1String("payload")).toObject();
        const auto reply = [&](const char* replyType, const QJsonObject& body) {
            const QByteArray bytes = QJsonDocument(QJsonObject{{"type", replyType}, {"requestId", requestId},
                                                               {"payload", body}})
                                         .toJson(QJsonDocument::Compact);
            if (replyDelayMs <= 0) {
                peer.sendText(bytes);
                return;
            }
            QTimer::singleShot(replyDelayMs, Qt::PreciseTimer, &server, [&peer, bytes] { peer.sendText(bytes); });
        };
        if (type == QLatin1String("session.resume")) {
            for (const QByteArray& handshake : kit::testing::completingHandshake(text)) peer.sendText(handshake);
        } else if (type == QLatin1String("account.fetch")) {
            const std::int64_t afterSeq = payload.value(QLatin1String("afterSeq")).toInteger();
            QJsonArray page;
            bool more = false;
            for (const QJsonObject& copy : copies) {
                if (copy.value(QLatin1String("seq")).toInteger() <= afterSeq ||
                    answered.contains(copy.value(QLatin1String("accountEnvelopeId")).toString())) {
                    continue;
                }
                if (page.size() == kInboxServicePage) {
                    more = true;
                    break;
                }
                page.append(copy);
            }
            reply("account.fetched", QJsonObject{{"envelopes", page}, {"hasMore", more}});
        } else if (type == QLatin1String("account.history")) {
            reply("account.history", QJsonObject{{"envelopes", QJsonArray()},
                                                 {"nextAfterSeq", payload.value(QLatin1String("afterSeq"))},
                                                 {"hasMore", false}});
        } else if (type == QLatin1String("account.ack")) {
            const QJsonValue id = payload.value(QLatin1String("accountEnvelopeId"));
            ++acknowledgements;
            if (!forgets) answered.insert(id.toString());
            reply("account.acknowledged", QJsonObject{{"accountEnvelopeId", id}, {"status", "accepted"}});
        }
    }

    kit::testing::ScriptedWebSocketServer server;
    QList<QJsonObject> copies;
    QSet<QString> answered;
    int acknowledgements = 0;  // every "account.ack" received
    int replyDelayMs = 0;
    bool forgets = false;
};

// A drain benchmark's lasting parts: the protection key's folder (never the real home), the authorization and the
// service. Made once (bench::applicationScoped).
struct InboxDrainFixture {
    windows_platform::testing::ProtectionKeyHome home;
    FixedAuthorization authorization;
    InboxService service;
};

}  // namespace vesk::bench
