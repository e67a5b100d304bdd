// HomeProbe: what the home shell's QML tests reach as "home": a real AppModel over a scripted
// worker of its own, made afresh per test, and the worker's side: the signed-in snapshot, chat
// lists, notices, update states and desktop-alert requests it sends, and the calls it saw.
#pragma once

#include "app/support/scripted_model.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <memory>

namespace vesk::app::testing {

class HomeProbe : public QObject {
    Q_OBJECT

public:
    HomeProbe();
    ~HomeProbe() override;

    // A new model at root Home (the previous one, and its session thread, go first).
    Q_INVOKABLE QObject* freshModel();
    // Sends a Home snapshot with this connection state and person.
    Q_INVOKABLE bool sendHome(int connection, const QString& displayName, const QString& email,
                              const QString& userNumber);
    // Sends a chat list: `rows` are maps named like the list's roles (missing ones default).
    Q_INVOKABLE bool sendChats(int kind, const QVariantList& rows, int message = 0);
    Q_INVOKABLE bool sendPeerBusy(bool busy);
    Q_INVOKABLE bool sendPeerNotice(bool error, int code);
    // A notice of the conversation that is open now.
    Q_INVOKABLE bool sendConversationNotice(const QString& code, bool error);
    // An update state; kind as the update service numbers it (2 ready, 3 installing).
    Q_INVOKABLE bool sendUpdate(int kind, const QString& version);
    // The desktop shell's way in: a chosen alert of this chat.
    Q_INVOKABLE void requestChat(const QString& conversationId);
    // How many calls of the worker slot `slot` the model has queued so far, and the last one's
    // arguments (empty when none).
    Q_INVOKABLE int calls(const QString& slot) const;
    Q_INVOKABLE QVariantList lastArguments(const QString& slot) const;

    // ---- The contacts tab ----
    // Sends the three people lists at once: `requests`, `contacts` and `blocked` are maps named
    // like their lists' roles (missing ones default).
    Q_INVOKABLE bool sendContacts(int kind, const QVariantList& requests, const QVariantList& contacts,
                                  const QVariantList& blocked, int message = 0);

    // ---- The add-contact, report and person dialogs ----
    // Publishes a lookup view: `fields` named like LookupView's members (kind, query, message,
    // title, online, relation, conversationId, actionable).
    Q_INVOKABLE bool sendLookup(const QVariantMap& fields);
    // Answers the model's latest notification command with this state (keys chat, revision,
    // muted, busy, failure).
    Q_INVOKABLE bool answerNotifications(const QVariantMap& state);
    // Answers the model's latest report command; "" reports it sent.
    Q_INVOKABLE bool answerReport(const QString& error);
    // Replaces the open conversation's header (chatId, title, peer, peerDeleted...).
    Q_INVOKABLE bool sendConversationHeader(const QVariantMap& fields);
    // Moves the model to another root page.
    Q_INVOKABLE bool sendRoot(int root);
    // ---- end dialogs ----

private:
    std::unique_ptr<ScriptedModel> model_;
};

}  // namespace vesk::app::testing
