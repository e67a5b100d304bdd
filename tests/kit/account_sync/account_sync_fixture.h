// The sending half of the account sync against scripted servers: the ready WebSocket of
// ReadySessionFixture (its profile is the sender, A), a second real profile (the recipient, B), a
// scripted TLS server answering the two key lookups, and a WebSocket command script that relays
// every "message.send" and "message.mutate" through the test relay and acknowledges it.
//
// - The lookups answer A's own bundle as generation 1 and B's bundle as the chat's capability,
//   unless a test sets keysResponse or capabilityResponse.
// - The relay is idempotent per client id, as the service is: a row sent again gets the
//   acceptance of its first submission. replyFor, when set, answers a command instead (none:
//   fall back to the relay's acknowledgement).
#pragma once

#include "kit/account_sync/outbound_transport.h"
#include "kit/account_sync/outbox_dispatch.h"
#include "kit/support/account_relay.h"
#include "kit/support/account_road.h"
#include "kit/support/scripted_https.h"
#include "kit/websocket/ready_session_fixture.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::kit::testing {

inline constexpr int kPassDeadlineMs = 20000;

// How a pass (or any task of the account sync) ended.
template <typename T>
struct Ended {
    std::optional<T> value;
    std::optional<WebSocketFailure> failure;  // a WebSocketFailure it raised
    bool otherException = false;              // anything else it raised
};

template <typename T>
Ended<T> endOf(Task<T>& task) {
    Ended<T> ended;
    if (!task.exception()) {
        if constexpr (!std::is_void_v<T>) ended.value = task.result();
        return ended;
    }
    try {
        std::rethrow_exception(task.exception());
    } catch (const WebSocketFailure& failure) {
        ended.failure = failure;
    } catch (...) {
        ended.otherException = true;
    }
    return ended;
}

class AccountSyncFixture : public ReadySessionFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    KeyLookupContext lookups() { return KeyLookupContext{&https_.endpoints(), https_.client()}; }

    // A's intent to B: a text (0), revoke (1) or edit (2).
    OutboundIntent intent(std::int32_t kind = 0, const QString& text = QStringLiteral("hello"),
                          const QString& target = QString(), std::int32_t expectedRevision = 0) {
        return profile.intentTo(peer, kind, text, target, expectedRevision);
    }
    // Creates the row (state 1); answers it.
    AccountOutboundRow createRow(const OutboundIntent& intent);
    // Creates the row and prepares it with both bundles (state 3), as the pass would.
    AccountOutboundRow preparedRow(const OutboundIntent& intent);
    // The row as the runtime lists it now (none once completed or given up).
    std::optional<AccountOutboundRow> listedRow(const QString& outboxId);
    // The row's stored state, read from A's database file (0 when there is no such row): the
    // listing shows live rows only, so it cannot tell a given-up row from a completed one.
    std::int32_t storedRowState(const QString& outboxId) const;

    // Runs one outbox pass to its end.
    Ended<bool> runOutbox(int rounds = 64, int rowsPerRound = 32);

    // A transport over the ready connection, for driving single rounds.
    std::unique_ptr<OutboundTransport> transport();

    // The ack frame the relay gives for a command (message.ack or message.mutation.ack).
    QByteArray relayAck(const QJsonObject& command);
    // An "error" reply with `code`, not retryable.
    static QByteArray refusal(const QJsonObject& command, const QByteArray& code);
    // The reply frame with this type and payload object.
    static QByteArray reply(const QJsonObject& command, const char* type, const QJsonObject& payload);

    // Own key list and capability answers.
    QByteArray ownKeys(const QList<QJsonObject>& generations) const;
    QJsonObject ownGeneration(std::int64_t generation, const QString& status, const QString& bundle) const;
    QByteArray peerCapability(const QString& status = QStringLiteral("active"), const QString& bundle = QString()) const;

    // Commands of a type the server received.
    QList<QJsonObject> commandsOf(const char* type) const;
    qsizetype lookupsOf(const QByteArray& pathStart) const;

    RoadProfile peer{QStringLiteral("a1100000-0000-4000-8000-00000000000a"), QStringLiteral("1001")};
    // What the lookup server answers a request.
    QByteArray lookupAnswer(const RecordedRequest& request);

    ScriptedHttps https_{[this](const RecordedRequest& request) { return lookupAnswer(request); }};
    std::optional<QByteArray> keysResponse;
    std::optional<QByteArray> capabilityResponse;
    std::function<std::optional<QByteArray>(WebSocketPeer&, const QJsonObject&)> replyFor;
    AccountRelay relay;
    QHash<QString, RelayedSubmission> accepted;  // by client id
    int relayed = 0;                             // submissions the relay took (repeats included)
};

}  // namespace vesk::kit::testing
