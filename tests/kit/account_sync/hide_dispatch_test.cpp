// The hide pass against the scripted WebSocket server and a real profile holding messages it
// received and hid: what is sent, how each acknowledgement or refusal is settled, the skip set,
// and where a pass stops.
#include "kit/account_sync/account_sync_fixture.h"
#include "kit/account_sync/hide_dispatch.h"
#include "kit/support/conversation_pair.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace vesk::kit::testing {
namespace {

constexpr char kHiddenAt[] = "2026-12-18T03:00:00.000Z";

// The profile under test is the hiding side and the peer is the sender. A test steers the server
// through ack; while ack is unset, the server echoes the command's payload with a mutatedAt added,
// which is an acknowledgement that fits.
class HideDispatch : public AccountSyncFixture {
protected:
    void SetUp() override {
        AccountSyncFixture::SetUp();
        // An ASSERT that fails in the base SetUp only leaves that function, so without this check
        // the lines below would run on a half-built fixture.
        if (HasFatalFailure()) return;
        profile.trust(peer);
        peer.trust(profile);
        ASSERT_TRUE(connectReady());
        // The handler looks at ack each time a command arrives, so a test may replace ack between
        // two passes without installing a new handler. It hands ack its own copy of the payload to
        // change and send back.
        replyFor = [this](WebSocketPeer&, const QJsonObject& command) -> std::optional<QByteArray> {
            QJsonObject payload = command.value(QLatin1String("payload")).toObject();
            return ack ? ack(command, payload) : reply(command, "message.hide.ack", withMutatedAt(payload));
        };
    }

    static QJsonObject withMutatedAt(QJsonObject payload) {
        // One second after kHiddenAt. Without this field an acknowledgement settles nothing, which
        // the acknowledgement test relies on when it calls reply without this helper.
        payload.insert(QStringLiteral("mutatedAt"), QStringLiteral("2026-12-18T03:00:01.000000Z"));
        return payload;
    }

    // The acknowledgement of `payload` padded to a frame of exactly `frameBytes` bytes.
    static QByteArray paddedAck(const QJsonObject& command, QJsonObject payload, qsizetype frameBytes) {
        payload = withMutatedAt(payload);
        payload.insert(QStringLiteral("pad"), QString());
        // Measures the frame with an empty pad, then fills the difference with a letter that takes
        // one byte and needs no escape. If the unpadded frame were 300 bytes, a target of 2304
        // would need 2004 letters. The target must not be smaller than the unpadded frame, and the
        // two reply calls must differ in nothing but the pad.
        const qsizetype size = reply(command, "message.hide.ack", payload).size();
        payload.insert(QStringLiteral("pad"), QString(frameBytes - size, QLatin1Char('p')));
        return reply(command, "message.hide.ack", payload);
    }

    // B sends a text to A, who adopts it and hides it; answers the hide's mutation id.
    QString receivedAndHidden() {
        const std::optional<AccountOutboundRow> row = peer.send(peer.intentTo(profile, 0, QStringLiteral("hide me")), profile);
        EXPECT_TRUE(row);
        // ASSERT macros need a void function, so each step here records a failure with EXPECT and
        // leaves with an empty id. A caller that needs every hide must check for failures itself.
        if (!row) return {};
        const std::optional<RelayedSubmission> relayed = relay.accept(row->payload, peer.sender());
        EXPECT_TRUE(relayed);
        if (!relayed) return {};
        const std::optional<AccountInboxEntry> entry = profile.receive(relayed->recipientCopy);
        EXPECT_TRUE(entry);
        if (!entry) return {};
        // The counter starts again with each test, since GoogleTest builds a new fixture object
        // for each, and it gives every hide in a test an id of its own.
        const QString mutationId = uuidText('f', ++hides_);
        const RuntimeResult<std::uint32_t> hidden = profile.runtime().hideMessage(
            QString::fromLatin1(kRoadChatId), entry->messageId, mutationId, QString::fromLatin1(kHiddenAt),
            profile.generation());
        // The hide is only queued in the profile at this point; nothing is sent until a pass runs.
        // An empty value also compares unequal, so a failed call is reported here too.
        EXPECT_EQ(hidden.value, numberOf(HideOutcome::Queued));
        return mutationId;
    }

    // Runs one pass to its end under a deadline. The result carries either the settlements by
    // mutation id or the failure that ended the pass, so tests check value or failure first.
    Ended<HideSettlements> runHides(const QSet<QString>& skip = {}) {
        Task<HideSettlements> pass = dispatchMessageHides(profile.runtime(), *socket_, profile.generation(), skip);
        EXPECT_TRUE(runTask(pass, kPassDeadlineMs, "hide pass"));
        return endOf(pass);
    }

    // The next hide ready to send after `cursor`, if any.
    std::optional<OutboundMessageMutation> readyAfter(const QString& cursor) {
        // The outer optional tells whether the call worked, the inner one whether a hide was
        // found. A failed call also answers nullopt, but it fails the test as well, so it can't
        // pass for an empty list. An empty cursor starts from the first ready hide.
        const RuntimeResult<std::optional<OutboundMessageMutation>> listed =
            profile.runtime().listOutboundMessageMutations(cursor, profile.generation());
        EXPECT_TRUE(listed.value);
        return listed.value ? *listed.value : std::nullopt;
    }

    std::function<std::optional<QByteArray>(const QJsonObject&, QJsonObject)> ack;
    int hides_ = 0;

    // Settlements hold signed numbers, so the completion codes are converted once here. The tests
    // write a plain 0 for a hide that was sent but whose reply settled nothing.
    static constexpr std::int32_t kApplied = static_cast<std::int32_t>(numberOf(MutationCompletion::Applied));
    static constexpr std::int32_t kRetryKept = static_cast<std::int32_t>(numberOf(MutationCompletion::RetryKept));
    static constexpr std::int32_t kMarkedFailed = static_cast<std::int32_t>(numberOf(MutationCompletion::MarkedFailed));
};

TEST_F(HideDispatch, NothingReadyGivesAnEmptyResult) {
    const Ended<HideSettlements> pass = runHides();
    ASSERT_TRUE(pass.value);
    EXPECT_TRUE(pass.value->isEmpty());
    EXPECT_TRUE(commandsOf("message.hide").isEmpty());
}

TEST_F(HideDispatch, AHideIsSentAndAppliedButOneInTheSkipSetIsNot) {
    const QString skipped = receivedAndHidden();
    const QString sent = receivedAndHidden();
    // Read before the pass, because the message id is needed for the payload check and an applied
    // hide is no longer listed. It also proves that the skipped hide comes first, so the pass has
    // to step over it to reach the other.
    const std::optional<OutboundMessageMutation> mutation = readyAfter(skipped);
    ASSERT_TRUE(mutation);
    ASSERT_EQ(mutation->mutationId, sent);

    const Ended<HideSettlements> pass = runHides({skipped});
    ASSERT_TRUE(pass.value);
    EXPECT_EQ(*pass.value, (HideSettlements{{sent, kApplied}}));
    const QList<QJsonObject> commands = commandsOf("message.hide");
    ASSERT_EQ(commands.size(), 1);
    // QJsonObject keeps its keys sorted, so this comparison pins the exact set of fields and their
    // values, not the order they had on the wire.
    EXPECT_EQ(QJsonDocument(commands.front().value(QLatin1String("payload")).toObject()).toJson(QJsonDocument::Compact),
              QStringLiteral("{\"chatId\":\"%1\",\"clientMutationId\":\"%2\",\"messageId\":\"%3\"}")
                  .arg(QLatin1String(kRoadChatId), sent, mutation->messageId)
                  .toUtf8());
    EXPECT_EQ(readyAfter(QString())->mutationId, skipped) << "the skipped hide stays ready";
}

TEST_F(HideDispatch, AcknowledgementsAreComparedLowerCasedAndMustCarryTheirTime) {
    const QString upper = receivedAndHidden();
    ack = [&](const QJsonObject& command, QJsonObject payload) -> std::optional<QByteArray> {
        payload.insert(QStringLiteral("chatId"), payload.value(QLatin1String("chatId")).toString().toUpper());
        return reply(command, "message.hide.ack", withMutatedAt(payload));
    };
    EXPECT_EQ(runHides().value, (HideSettlements{{upper, kApplied}}));

    // Acknowledgements that do not fit settle nothing; two in a row end the pass.
    const QString emptyTime = receivedAndHidden();
    const QString noTime = receivedAndHidden();
    const QString waiting = receivedAndHidden();
    int replies = 0;
    // The payload goes back without the added time, so the first reply has an empty mutatedAt and
    // the second has none at all. The third hide gets no settlement, because the pass has ended by
    // then.
    ack = [&](const QJsonObject& command, QJsonObject payload) -> std::optional<QByteArray> {
        if (replies++ == 0) payload.insert(QStringLiteral("mutatedAt"), QString());
        return reply(command, "message.hide.ack", payload);
    };
    EXPECT_EQ(runHides().value, (HideSettlements{{emptyTime, 0}, {noTime, 0}}));
    EXPECT_EQ(readyAfter(QString())->mutationId, emptyTime) << "unsettled hides stay ready";
    EXPECT_EQ(readyAfter(noTime)->mutationId, waiting);

    // The bound of the reply frame, and the ids of another hide.
    const struct {
        // Each row changes one thing in an otherwise fitting acknowledgement. The two padded rows
        // sit on either side of the size bound: a frame of 2304 bytes is applied and one of 2305
        // settles nothing.
        const char* name;
        std::function<QByteArray(const QJsonObject&, QJsonObject)> frame;
        std::int32_t status;
    } cases[] = {
        {"2304 bytes", [](const QJsonObject& command, QJsonObject payload) { return paddedAck(command, payload, 2304); },
         kApplied},
        {"2305 bytes", [](const QJsonObject& command, QJsonObject payload) { return paddedAck(command, payload, 2305); },
         0},
        {"another message",
         [](const QJsonObject& command, QJsonObject payload) {
             payload.insert(QStringLiteral("messageId"), uuidText('d', 99));
             return reply(command, "message.hide.ack", withMutatedAt(payload));
         },
         0},
        {"another type",
         [](const QJsonObject& command, QJsonObject payload) {
             return reply(command, "message.mutation.ack", withMutatedAt(payload));
         },
         0},
    };
    // The three earlier hides are still ready and would be visited first. Skipping them, and each
    // row's hide after its turn, leaves one hide per pass, so a row's result can't be mixed with
    // another's.
    QSet<QString> unsettled{emptyTime, noTime, waiting};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString id = receivedAndHidden();
        ack = [&](const QJsonObject& command, QJsonObject payload) -> std::optional<QByteArray> {
            return c.frame(command, payload);
        };
        const Ended<HideSettlements> pass = runHides(unsettled);
        ASSERT_TRUE(pass.value);
        EXPECT_EQ(*pass.value, (HideSettlements{{id, c.status}}));
        unsettled.insert(id);
    }
}

TEST_F(HideDispatch, RefusalsAreSettledDeferredOrRejectedWithTheirCode) {
    const QString deferred = receivedAndHidden();
    const QString later = receivedAndHidden();
    QByteArray code = "ACCOUNT_FEATURE_DISABLED";
    // The code is captured by reference, so assigning to it below changes what the server answers
    // in the next pass.
    ack = [&](const QJsonObject& command, QJsonObject) -> std::optional<QByteArray> { return refusal(command, code); };
    EXPECT_EQ(runHides().value, (HideSettlements{{deferred, kRetryKept}})) << "a kept retry ends the pass at once";
    EXPECT_EQ(commandsOf("message.hide").size(), 1);

    // A code longer than the runtime keeps is cut to its first 64 characters and recorded.
    code = QByteArray(70, 'X');
    const OutboundMessageMutation first = *readyAfter(QString());
    // Hands the full code straight to the runtime to show why it has to be cut. The refused call
    // leaves the hide ready, since the next pass still settles it.
    const RuntimeResult<std::uint32_t> whole = profile.runtime().completeOutboundMessageMutation(
        first, numberOf(MutationResult::Refused), QString::fromLatin1(code), profile.generation());
    EXPECT_FALSE(whole.value) << "the runtime refuses a 70-character code";
    const Ended<HideSettlements> pass = runHides();
    ASSERT_TRUE(pass.value);
    // Unlike a kept retry, a hide marked as failed doesn't end the pass, so both hides are settled
    // in one run.
    EXPECT_EQ(*pass.value, (HideSettlements{{deferred, kMarkedFailed}, {later, kMarkedFailed}}));
    EXPECT_FALSE(readyAfter(QString())) << "both failed for good";

    EXPECT_EQ(hideRefusalCode(QString()), QStringLiteral("UNKNOWN"));
    EXPECT_EQ(hideRefusalCode(QString(64, QLatin1Char('A'))), QString(64, QLatin1Char('A')));
    EXPECT_EQ(hideRefusalCode(QString::fromLatin1(code)), QString(64, QLatin1Char('X')));
}

TEST_F(HideDispatch, AnyOtherCommandFailureEndsThePassWithIt) {
    const QString id = receivedAndHidden();
    ack = [&](const QJsonObject& command, QJsonObject) -> std::optional<QByteArray> {
        // A retryable error tied to the command by its request id. It is not a refusal of the
        // hide, so the pass ends with a failure and gives no settlements.
        return serverFrame("error", "{\"code\":\"TRY_AGAIN\",\"retryable\":true}", nullptr,
                           command.value(QLatin1String("requestId")).toString());
    };
    const Ended<HideSettlements> pass = runHides();
    ASSERT_TRUE(pass.failure);
    EXPECT_EQ(pass.failure->kind, WebSocketFailureKind::TransportUnavailable);
    EXPECT_EQ(readyAfter(QString())->mutationId, id) << "still ready to send";
}

TEST_F(HideDispatch, APassVisitsAtMostSixtyFourHides) {
    QStringList ids;
    for (int i = 0; i < 65; ++i) ids.append(receivedAndHidden());
    // The helper only records failures, so the test stops here rather than count a pass over fewer
    // than 65 hides.
    ASSERT_FALSE(HasFailure());
    const Ended<HideSettlements> pass = runHides();
    ASSERT_TRUE(pass.value);
    EXPECT_EQ(pass.value->size(), 64);
    for (const std::int32_t status : *pass.value) EXPECT_EQ(status, kApplied);
    const std::optional<OutboundMessageMutation> waiting = readyAfter(QString());
    ASSERT_TRUE(waiting);
    EXPECT_FALSE(pass.value->contains(waiting->mutationId)) << "the 65th waits for the next cycle";
    // The limit counts per pass, so a second pass takes up the one hide that was left and settles
    // it alone.
    EXPECT_EQ(runHides().value, (HideSettlements{{waiting->mutationId, kApplied}}));
}

}  // namespace
}  // namespace vesk::kit::testing
