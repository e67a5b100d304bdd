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

private:
    std::unique_ptr<ScriptedModel> model_;
};

}  // namespace vesk::app::testing
