// MessageAlerts fed with chat views as the people projection publishes them, reading each chat's
// setting through a read the test answers when it chooses (the service's side of that port), so
// that views, dialog answers and forgotten states can arrive while a read is in flight.
#include "app/alerts/message_alerts.h"

#include "kit/coroutine/completion.h"
#include "kit/support/event_loop.h"

#include <gtest/gtest.h>

#include <QHash>
#include <QList>
#include <QSignalSpy>

#include <memory>
#include <stdexcept>
#include <utility>

namespace vesk::app {
namespace {

using kit::NotificationFailure;
using kit::NotificationResult;
using kit::NotificationSetting;
using kit::testing::runFor;
using kit::testing::runUntil;

constexpr int kAlertDeadlineMs = 10000;
const QString kAlertChatA = QStringLiteral("0a0a0a0a-0000-4000-8000-00000000000a");
const QString kAlertChatB = QStringLiteral("0b0b0b0b-0000-4000-8000-00000000000b");

ChatRow row(const QString& chat, const char* key, std::int64_t unread, const QString& text = QStringLiteral("hi")) {
    ChatRow row;
    row.conversationId = chat;
    row.title = QStringLiteral("Title ") + chat.left(2);
    row.preview = static_cast<int>(Peer::Preview::Text);
    row.previewText = text;
    row.unread = unread;
    if (key != nullptr) row.latestKey = QByteArray(key);
    return row;
}

// A row whose newest item is the message `id` at `newest`; `key` (the received unread one's) may
// be absent, as for an own message.
ChatRow itemRow(const char* key, const char* newest, const char* id, std::int64_t unread, const QString& text) {
    ChatRow made = row(kAlertChatA, key, unread, text);
    if (newest != nullptr) made.newestKey = QByteArray(newest);
    made.newestMessageId = QString::fromLatin1(id);
    return made;
}

ChatsView view(QList<ChatRow> rows, Peer::ListKind kind = Peer::ListKind::Ready) {
    ChatsView view;
    view.kind = kind;
    view.rows = kind == Peer::ListKind::Ready ? std::move(rows) : QList<ChatRow>{};
    return view;
}

NotificationResult setting(const QString& chat, bool muted, std::int64_t revision) {
    return NotificationResult{NotificationSetting{chat, muted, revision}, NotificationFailure::Invalid};
}

// The alerts with a settings read that waits until the test answers it.
class MessageAlertsTest : public ::testing::Test {
public:
    MessageAlertsTest() { makeAlerts(); }

    void makeAlerts() {
        alerts = std::make_unique<MessageAlerts>(
            [this](const QString& chat) -> kit::Task<NotificationResult> {
                reads.append(chat);
                kit::Completion<NotificationResult> answer;
                answers.append(answer);
                if (std::exchange(failNextRead, false)) return failing();
                return waitFor(answer);
            },
            [this] { ++afterReads; });
        spy = std::make_unique<QSignalSpy>(alerts.get(), &MessageAlerts::alert);
    }

    static kit::Task<NotificationResult> waitFor(kit::Completion<NotificationResult> answer) {
        co_return co_await answer;
    }
    static kit::Task<NotificationResult> failing() {
        throw std::runtime_error("the read failed");
        co_return NotificationResult{};
    }

    // Answers read `index` and lets the alerts take the answer.
    void answer(qsizetype index, NotificationResult result) {
        ASSERT_LT(index, answers.size());
        answers[index].complete(std::move(result));
        const int before = afterReads;
        ASSERT_TRUE(runUntil([&] { return afterReads > before; }, kAlertDeadlineMs, "the read's answer"));
    }

    QList<MessageAlert> alerted() const {
        QList<MessageAlert> out;
        for (const QList<QVariant>& arguments : *spy) out.append(arguments.at(0).value<MessageAlert>());
        return out;
    }

    QStringList reads;
    QList<kit::Completion<NotificationResult>> answers;
    bool failNextRead = false;
    int afterReads = 0;
    std::unique_ptr<MessageAlerts> alerts;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(MessageAlertsTest, TheFirstReadyViewIsTheBaseline) {
    // Views of another kind change nothing, not even the baseline.
    alerts->observeChats(view({}, Peer::ListKind::Loading));
    alerts->observeChats(view({}, Peer::ListKind::NotCached));
    alerts->observeChats(view({}, Peer::ListKind::Failed));
    alerts->observeChats(view({row(kAlertChatA, "k1", 4), row(kAlertChatB, "k1", 2)}));
    alerts->observeChats(view({row(kAlertChatA, "k1", 4), row(kAlertChatB, "k1", 2)}));
    EXPECT_TRUE(reads.isEmpty());
    EXPECT_EQ(spy->count(), 0);

    // The next message after the baseline alerts, with the row's own fields.
    alerts->observeChats(view({row(kAlertChatA, "k2", 5, QStringLiteral("second")), row(kAlertChatB, "k1", 2)}));
    ASSERT_EQ(reads, QStringList{kAlertChatA});
    answer(0, setting(kAlertChatA, false, 0));
    ASSERT_EQ(spy->count(), 1);
    const MessageAlert alert = alerted().front();
    EXPECT_EQ(alert.chat, kAlertChatA);
    EXPECT_EQ(alert.title, row(kAlertChatA, "k2", 5).title);
    EXPECT_EQ(alert.preview, static_cast<int>(Peer::Preview::Text));
    EXPECT_EQ(alert.text, QStringLiteral("second"));
}

TEST_F(MessageAlertsTest, OneAlertPerMessageWhateverTheRepublishes) {
    alerts->observeChats(view({row(kAlertChatA, "k1", 0)}));
    alerts->observeChats(view({row(kAlertChatA, "k2", 1)}));
    answer(0, setting(kAlertChatA, false, 3));
    EXPECT_EQ(spy->count(), 1);

    // The same, an older or an equal key, however often published, alerts nothing more; the state
    // is known now, so a new message alerts at once without a read.
    alerts->observeChats(view({row(kAlertChatA, "k2", 1)}));
    alerts->observeChats(view({row(kAlertChatA, "k1", 1)}));
    alerts->observeChats(view({row(kAlertChatA, "k2", 1)}));
    EXPECT_EQ(spy->count(), 1);
    alerts->observeChats(view({row(kAlertChatA, "k3", 2)}));
    EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(reads.size(), 1);

    // A new key without unread messages, a row without a key and a row being removed only record
    // or skip; none of them alerts or reads.
    alerts->observeChats(view({row(kAlertChatA, "k4", 0)}));
    ChatRow removing = row(kAlertChatB, "k9", 3);
    removing.removing = true;
    alerts->observeChats(view({row(kAlertChatA, nullptr, 3), removing}));
    alerts->observeChats(view({row(kAlertChatA, "k4", 3)}));
    EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(reads.size(), 1);
}

TEST_F(MessageAlertsTest, MessagesBeforeTheStateIsKnownGiveOneAlertForTheNewest) {
    alerts->observeChats(view({row(kAlertChatA, "k1", 0), row(kAlertChatB, "k1", 0)}));
    alerts->observeChats(view({row(kAlertChatA, "k2", 1, QStringLiteral("older")), row(kAlertChatB, "k2", 1)}));
    alerts->observeChats(view({row(kAlertChatA, "k3", 2, QStringLiteral("newer")), row(kAlertChatB, "k2", 1)}));
    // One read at a time, in order; the chat being read is not queued again.
    EXPECT_EQ(reads, QStringList{kAlertChatA});
    answer(0, setting(kAlertChatA, false, 0));
    ASSERT_EQ(spy->count(), 1);
    EXPECT_EQ(alerted().front().text, QStringLiteral("newer"));

    ASSERT_EQ(reads, (QStringList{kAlertChatA, kAlertChatB}));
    answer(1, setting(kAlertChatB, true, 1));  // muted: its waiting alert goes
    EXPECT_EQ(spy->count(), 1);
    alerts->observeChats(view({row(kAlertChatA, "k3", 2), row(kAlertChatB, "k3", 2)}));
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(reads.size(), 2);
    EXPECT_EQ(afterReads, 2);
}

TEST_F(MessageAlertsTest, AWaitingAlertFollowsItsRow) {
    alerts->observeChats(view({row(kAlertChatA, "k1", 0), row(kAlertChatB, "k1", 0)}));
    alerts->observeChats(view({row(kAlertChatA, "k2", 1), row(kAlertChatB, "k2", 1)}));
    ASSERT_EQ(reads, QStringList{kAlertChatA});

    // B's latest item became an own message (no key) before its state was known: its waiting
    // alert is dropped although its read still runs.
    alerts->observeChats(view({row(kAlertChatA, "k2", 1, QStringLiteral("renamed")), row(kAlertChatB, nullptr, 0)}));
    answer(0, setting(kAlertChatA, false, 0));
    answer(1, setting(kAlertChatB, false, 0));
    ASSERT_EQ(spy->count(), 1);
    EXPECT_EQ(alerted().front().chat, kAlertChatA);
    EXPECT_EQ(alerted().front().text, QStringLiteral("renamed"));
}

TEST_F(MessageAlertsTest, TheNewestKnownStateDecides) {
    alerts->observeChats(view({row(kAlertChatA, "k1", 0)}));

    // A read that gives no setting drops the alert; the next message reads again.
    alerts->observeChats(view({row(kAlertChatA, "k2", 1)}));
    answer(0, NotificationResult{std::nullopt, NotificationFailure::NoAnswer});
    EXPECT_EQ(spy->count(), 0);

    // The dialog muted the chat at revision 2 while an older read (revision 1, not muted) ran:
    // the read's answer does not overwrite it, and the alert follows the newer state.
    alerts->observeChats(view({row(kAlertChatA, "k3", 1)}));
    ASSERT_EQ(reads.size(), 2);
    alerts->noteMuteState(NotificationSetting{kAlertChatA, true, 2});
    answer(1, setting(kAlertChatA, false, 1));
    EXPECT_EQ(spy->count(), 0);
    alerts->observeChats(view({row(kAlertChatA, "k4", 1)}));
    EXPECT_EQ(spy->count(), 0);

    // An older dialog answer changes nothing either; an equal or newer one does.
    alerts->noteMuteState(NotificationSetting{kAlertChatA, false, 1});
    alerts->observeChats(view({row(kAlertChatA, "k5", 1)}));
    EXPECT_EQ(spy->count(), 0);
    alerts->noteMuteState(NotificationSetting{kAlertChatA, false, 3});
    alerts->observeChats(view({row(kAlertChatA, "k6", 1)}));
    EXPECT_EQ(spy->count(), 1);
    EXPECT_EQ(reads.size(), 2);
}

TEST_F(MessageAlertsTest, AStateForgottenDuringItsReadIsNotStored) {
    alerts->observeChats(view({row(kAlertChatA, "k1", 0)}));
    alerts->noteMuteState(NotificationSetting{kAlertChatA, false, 4});
    alerts->forgetMuteState(kAlertChatA);  // the state is unknown again: the next message reads it
    alerts->observeChats(view({row(kAlertChatA, "k2", 1)}));
    ASSERT_EQ(reads.size(), 1);

    alerts->forgetMuteState(kAlertChatA);
    answer(0, setting(kAlertChatA, false, 5));
    EXPECT_EQ(spy->count(), 0);  // the waiting alert went with the answer

    // Nothing was stored: the next message reads again, and that answer is kept.
    alerts->observeChats(view({row(kAlertChatA, "k3", 1)}));
    ASSERT_EQ(reads.size(), 2);
    answer(1, setting(kAlertChatA, false, 5));
    EXPECT_EQ(spy->count(), 1);
    alerts->observeChats(view({row(kAlertChatA, "k4", 1)}));
    EXPECT_EQ(spy->count(), 2);
    EXPECT_EQ(reads.size(), 2);
}

TEST_F(MessageAlertsTest, AReadThatThrowsDoesNotKeepItsChatFromTheNextRead) {
    alerts->observeChats(view({row(kAlertChatA, "k1", 0)}));
    failNextRead = true;
    alerts->observeChats(view({row(kAlertChatA, "k2", 1)}));
    ASSERT_EQ(reads.size(), 1);
    EXPECT_EQ(spy->count(), 0);

    alerts->observeChats(view({row(kAlertChatA, "k3", 1)}));
    ASSERT_EQ(reads.size(), 2) << "the chat is read again";
    answer(1, setting(kAlertChatA, false, 0));
    EXPECT_EQ(spy->count(), 1);
}

TEST_F(MessageAlertsTest, DestroyedWhileReadingEmitsNothingMore) {
    alerts->observeChats(view({row(kAlertChatA, "k1", 0)}));
    alerts->observeChats(view({row(kAlertChatA, "k2", 1)}));
    ASSERT_EQ(reads.size(), 1);
    spy.reset();
    alerts.reset();
    answers[0].complete(setting(kAlertChatA, false, 0));
    runFor(20);
    EXPECT_EQ(afterReads, 0);
}

TEST_F(MessageAlertsTest, AnAlertWhoseMessageTheRowNoLongerShowsIsTakenBack) {
    struct Case {
        const char* name;
        ChatRow after;        // the row once the alerted message ("m2" at "k2") changed or went
        bool mutedSince;
        bool takenBack;
        const char* shows;    // the message the take-back shows; "" when it closes
    };
    const Case cases[] = {
        {"revoked, the unread text before it shows", itemRow("k1", "k1", "m1", 1, QStringLiteral("first")), false,
         true, "m1"},
        {"revoked, the text before it was read", itemRow("k1", "k1", "m1", 0, QStringLiteral("first")), false, true,
         ""},
        {"revoked, nothing left", itemRow(nullptr, nullptr, "", 0, QString()), false, true, ""},
        {"revoked, an own message before it", itemRow(nullptr, "k0", "m0", 1, QStringLiteral("mine")), false, true,
         ""},
        {"revoked, the chat muted since", itemRow("k1", "k1", "m1", 1, QStringLiteral("first")), true, true, ""},
        {"edited, its new words show", itemRow("k2", "k2", "m2", 2, QStringLiteral("second, edited")), false, true,
         "m2"},
        {"edited after it was read", itemRow("k2", "k2", "m2", 0, QStringLiteral("second, edited")), false, false, ""},
        {"edited, the chat muted since", itemRow("k2", "k2", "m2", 2, QStringLiteral("second, edited")), true, false,
         ""},
        {"an own answer after it", itemRow(nullptr, "k3", "m3", 0, QStringLiteral("mine")), false, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        makeAlerts();
        alerts->noteMuteState(NotificationSetting{kAlertChatA, false, 1});
        alerts->observeChats(view({itemRow("k1", "k1", "m1", 0, QStringLiteral("first"))}));
        alerts->observeChats(view({itemRow("k2", "k2", "m2", 2, QStringLiteral("second"))}));
        ASSERT_EQ(spy->count(), 1);
        EXPECT_EQ(alerted().front().messageId, QStringLiteral("m2"));
        EXPECT_TRUE(alerted().front().withdraws.isEmpty());
        if (c.mutedSince) alerts->noteMuteState(NotificationSetting{kAlertChatA, true, 2});

        alerts->observeChats(view({c.after}));
        alerts->observeChats(view({c.after}));  // republished: taken back once
        ASSERT_EQ(spy->count(), c.takenBack ? 2 : 1);
        if (!c.takenBack) continue;
        const MessageAlert back = alerted().last();
        EXPECT_EQ(back.chat, kAlertChatA);
        EXPECT_EQ(back.withdraws, QStringLiteral("m2"));
        EXPECT_EQ(back.messageId, QString::fromLatin1(c.shows));
        if (back.messageId.isEmpty()) {
            EXPECT_EQ(back.preview, static_cast<int>(Peer::Preview::NoPreview));
        } else {
            EXPECT_EQ(back.text, c.after.previewText);
        }
    }

    // The text shown instead is watched in turn: its own revoke closes the notification. A watch
    // ended by a newer item takes nothing back later.
    makeAlerts();
    alerts->noteMuteState(NotificationSetting{kAlertChatA, false, 1});
    alerts->observeChats(view({itemRow("k1", "k1", "m1", 0, QStringLiteral("first"))}));
    alerts->observeChats(view({itemRow("k2", "k2", "m2", 2, QStringLiteral("second"))}));
    alerts->observeChats(view({itemRow("k1", "k1", "m1", 1, QStringLiteral("first"))}));
    alerts->observeChats(view({itemRow(nullptr, nullptr, "", 0, QString())}));
    ASSERT_EQ(spy->count(), 3);
    EXPECT_EQ(alerted().last().withdraws, QStringLiteral("m1"));
    EXPECT_TRUE(alerted().last().messageId.isEmpty());
    alerts->observeChats(view({itemRow("k4", "k4", "m4", 1, QStringLiteral("fourth"))}));
    alerts->observeChats(view({itemRow(nullptr, "k5", "m5", 0, QStringLiteral("mine"))}));
    alerts->observeChats(view({itemRow(nullptr, "k3", "m3", 0, QStringLiteral("older"))}));
    ASSERT_EQ(spy->count(), 4);
    EXPECT_EQ(alerted().last().messageId, QStringLiteral("m4"));
}

}  // namespace
}  // namespace vesk::app
