// MessageAlerts: decides which changes of the chat list mean that a message arrived that deserves
// a desktop alert, and emits one MessageAlert for each. Its only inputs are the chat rows the
// people projection publishes and each chat's muted flag, read from the service on demand.
//
// Contract:
// - The first Ready chats view is the baseline: it records every chat's latest key and alerts
//   nothing. Views of another kind change nothing, not even the baseline.
// - A row alerts at most once per key: only a key greater (bytewise) than the one recorded for
//   its chat, on a row that is not being removed and has unread above 0. A recorded key never
//   moves back.
// - An alert waits for its chat's mute state when none is known: one read per chat at a time, in
//   the order asked for; a newer key replaces the waiting alert, so messages that arrive before the
//   state is known give one alert, for the newest. A read without a setting drops the alert.
// - A stored mute state's revision never decreases; a state forgotten while its chat's read runs
//   is not stored by that read's late answer.
// - An alert shown for a message (one with a message id) is taken back once the chat's row no longer
//   shows that message and nothing newer took its place (a revoke or hide of it was applied): the
//   take-back names the message and carries the row's text when the row's newest item is still an
//   unread received message of a chat not known muted, or nothing, so its notification closes. A
//   newer item in the row ends the watch; a new message's alert replaces the notification anyway.
//   While the row still shows that message, a change of its preview (an edit) gives the same
//   take-back naming the message, with the row's new text, under the same conditions; otherwise
//   nothing (the notification keeps its words).
// - At most one read coroutine runs. Destruction destroys it first: no alert and no afterRead
//   call can follow.
//
// Session thread only; no lock. The settings read's function object keeps its client alive.
#pragma once

#include "app/model/chats_view.h"
#include "app/model/message_alert.h"

// moc cannot read the standard coroutine header; the generated code needs neither.
#ifndef Q_MOC_RUN
#include "kit/account/conversation_notifications.h"
#include "kit/coroutine/task.h"
#endif

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace vesk::app {

class MessageAlerts final : public QObject {
    Q_OBJECT

public:
    // Reads one chat's notification setting from the service.
    using ReadSettings = std::function<kit::Task<kit::NotificationResult>(const QString& chatId)>;

    // `afterRead` (may be empty) is called after every settings read.
    MessageAlerts(ReadSettings readSettings, std::function<void()> afterRead, QObject* parent = nullptr);
    ~MessageAlerts() override;
    MessageAlerts(const MessageAlerts&) = delete;
    MessageAlerts& operator=(const MessageAlerts&) = delete;

    // Fed by the people projection's chatsChanged (same thread, called directly).
    void observeChats(const ChatsView& view);
    // A read or a change of the setting answered with a setting (the settings dialog).
    void noteMuteState(const kit::NotificationSetting& setting);
    // The service's state of the chat is no longer known (a change answered without a setting,
    // or a change cancelled while in flight).
    void forgetMuteState(const QString& chatId);

signals:
    void alert(vesk::app::MessageAlert alert);

private:
    struct MuteState {
        bool muted = false;
        std::int64_t revision = 0;
    };
    struct PendingAlert {
        MessageAlert alert;
        QByteArray key;  // the latest key that raised it
    };
    // The message of the last alert emitted for a chat, while its row still shows it, and the
    // preview that alert carried.
    struct ShownAlert {
        QString messageId;
        QByteArray key;
        int preview = 0;
        QString text;
    };

    kit::Task<void> drainQueue();
    void startDrain();
    void emitAlert(const MessageAlert& alert, const QByteArray& key);
    // Takes back the shown alerts whose messages the rows no longer show, and carries an edit of
    // a shown message to its alert.
    void followShown(const ChatsView& view);

    ReadSettings readSettings_;
    std::function<void()> afterRead_;
    bool primed_ = false;
    QHash<QString, QByteArray> seenKeys_;
    QHash<QString, MuteState> muteStates_;
    QHash<QString, PendingAlert> pendingAlerts_;
    QHash<QString, ShownAlert> shownAlerts_;
    QStringList readQueue_;
    QString readingChat_;
    bool readInvalidated_ = false;
    kit::Task<void> drainTask_;  // empty until the first read
};

}  // namespace vesk::app
