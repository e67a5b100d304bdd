// ModelHarness: what a QML test reaches as "harness": a real AppModel over a scripted worker, made
// afresh for each test, and the worker's side of the conversation (snapshots sent, calls seen).
#pragma once

#include "app/support/scripted_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <memory>

namespace vesk::app::testing {

class ModelHarness : public QObject {
    Q_OBJECT

public:
    ModelHarness();
    ~ModelHarness() override;

    // A new model (the previous one, and its session thread, go first).
    Q_INVOKABLE QObject* freshModel();
    // Sends a snapshot with `root` from the worker; true once the model has applied it.
    Q_INVOKABLE bool sendRoot(int root);
    // How many calls of the worker slot `slot` the model has queued so far.
    Q_INVOKABLE int calls(const QString& slot) const;

    // ---- The pages before Home ----
    // A new model whose secret clipboard clears after `clearMs`.
    Q_INVOKABLE QObject* freshModelClearingAfter(int clearMs);
    // Sends a snapshot built from `fields` ("root", "busy", "message", "displayName", "userNumber",
    // "registrationKey", "resetOffered"; the rest default); true once the model has applied it.
    Q_INVOKABLE bool sendSnapshot(const QVariantMap& fields);
    // The arguments of the last call of `slot` the worker received (empty when none).
    Q_INVOKABLE QVariantList lastCall(const QString& slot) const;
    // The system clipboard: its text, the value of its MIME type `format`, and a plain text put on it.
    Q_INVOKABLE QString clipboardText() const;
    Q_INVOKABLE QString clipboardData(const QString& format) const;
    Q_INVOKABLE void setClipboardText(const QString& text);
    // Sends a ready contacts view whose incoming requests come from the people numbered `numbers`.
    Q_INVOKABLE bool sendRequests(const QStringList& numbers);

    // ---- The open conversation ----
    // Signs in (root Home), opens `chat` through the model and waits until the worker received it.
    Q_INVOKABLE bool openChat(const QString& chat, const QString& title, const QString& peer);
    // Sends a view of the open chat: its header `fields`, the rows `rows` (maps of the row roles)
    // and the last command `sequence` it includes; true once the model has applied it.
    Q_INVOKABLE bool sendConversation(const QVariantMap& fields, const QVariantList& rows, qulonglong sequence);
    // The worker asks the open chat's timeline to go to its end; true once the model has passed it on.
    Q_INVOKABLE bool sendScroll();
    // Returns once the worker has received every call the model queued before (true then).
    Q_INVOKABLE bool settle();
    // The sequence of the last conversation command the worker received (0 when none).
    Q_INVOKABLE qulonglong lastSequence() const;
    // The text of every "draft" command the worker received, in order.
    Q_INVOKABLE QStringList drafts() const;
    // The (command, item, text) of every conversation command other than "draft", in order.
    Q_INVOKABLE QVariantList commands() const;
    // Puts an image of `width` x `height` pixels on the clipboard, with `text` beside it unless empty.
    Q_INVOKABLE void setClipboardImage(int width, int height, const QString& text);
    // The URL of a new small regular file `name` in a folder that lives as long as the harness.
    Q_INVOKABLE QUrl localFile(const QString& name);

private:
    std::unique_ptr<ScriptedModel> model_;
    QTemporaryDir files_;
};

}  // namespace vesk::app::testing
