// The account inbox drain against a scripted service: the receiving profile B (the ready
// session's profile, over a table of C entries whose account calls a test may answer itself) on
// a Ready WebSocket to the scripted WebSocket server, a sending profile A whose real envelopes
// reach B's inbox through the account relay, and a scripted HTTPS server for the chat capability
// lookups (answering A's published bundle unless a test sets another answer).
//
// The scripted service keeps B's inbox as the service contract says: "account.fetch" lists the
// copies not yet answered, "account.history" all of them, "account.ack" / "account.reject" mark
// a copy answered (an unknown id is refused with "ACCOUNT_ENVELOPE_NOT_FOUND"). pageScript, when
// set, answers a command first (true when it answered).
#pragma once

#include "kit/account_sync/account_inbox_drain.h"
#include "kit/support/account_relay.h"
#include "kit/support/scripted_https.h"
#include "kit/websocket/ready_session_fixture.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

namespace vesk::kit::testing {

// Answers a test gives in place of B's runtime: each queue is taken from the front, one element
// per call of that entry; an empty element (or an empty queue) lets the real entry answer.
struct InboxEntryAnswers {
    std::deque<std::optional<std::uint32_t>> adopt;         // the adoption's status (no entry is made)
    std::deque<std::optional<std::uint32_t>> confirm;       // the status of a confirmation (after the real one)
    std::deque<std::optional<std::uint32_t>> trustRead;     // the trust read's status (no read is made)
    std::deque<std::optional<std::uint32_t>> trustCommand;  // the trust command's status (no command is made)
    // The trust read answers status 1 with this revision in place of the real read.
    std::optional<std::uint64_t> trustReadRevision;
};

struct DrainEnd {
    std::optional<AccountInboxDrainOutcome> outcome;
    std::optional<WebSocketFailure> failure;
};

class InboxFixture : public ReadySessionFixture {
protected:
    InboxFixture();
    ~InboxFixture() override;

    void SetUp() override;
    void TearDown() override;

    // A sends `count` texts to B: B's copies join the service's inbox (answers the copies), A's
    // copies are kept in senderCopies.
    QList<QJsonObject> sendTexts(int count);
    // Runs one drain on the fixture's socket to its end, from and into `resume` (as the session
    // keeps it for B's runtime).
    DrainEnd drain(std::int32_t maxPages = 64, std::int32_t rounds = 64, std::int32_t batch = 32);

    // The command frames of a type the server received, in order.
    QList<QJsonObject> commandsOf(const QString& type) const;
    // True when B's inbox holds no copy to process and no answer due.
    bool nothingDueInB();
    // The reply frame to `command` of `type` with `payload`.
    static QByteArray replyTo(const QJsonObject& command, const char* type, const QByteArray& payload);
    static QByteArray pagePayload(const QList<QJsonObject>& envelopes, bool hasMore,
                                  std::optional<std::int64_t> nextAfterSeq = std::nullopt);

    RoadProfile sender{QStringLiteral("a1100000-0000-4000-8000-0000000000a1"), QStringLiteral("1041")};
    AccountRelay relay;
    QList<QJsonObject> inbox;  // B's copies, seq ascending
    QList<QJsonObject> senderCopies;
    QSet<QString> answeredIds;
    int pageSize = 32;
    std::function<bool(WebSocketPeer&, const QJsonObject&)> pageScript;
    InboxEntryAnswers answers;
    AccountInboxFetchResume resume;
    // The capability lookup's HTTP answer; empty: A's bundle of generation 1, active.
    QByteArray capabilityAnswer;
    ScriptedHttps https;

private:
    void serve(WebSocketPeer& peer, const QJsonObject& command);
};

// The payload of one capability answer.
QByteArray capabilityPayload(std::int64_t generation, const QString& bundle);

}  // namespace vesk::kit::testing
