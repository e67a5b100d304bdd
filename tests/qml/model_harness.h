// ModelHarness: what a QML test reaches as "harness": a real AppModel over a scripted worker, made
// afresh for each test, and the worker's side of the conversation (snapshots sent, calls seen).
#pragma once

#include "app/support/scripted_model.h"

#include <QObject>
#include <QString>
#include <QStringList>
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

    // ---- The settings ----
    // A new model that offers updates (the about part's update rows).
    Q_INVOKABLE QObject* freshModelOfferingUpdates();
    // Answers the model's open profile editor (the one of its last profile command) with `state`.
    Q_INVOKABLE bool sendProfile(const QVariantMap& state);
    // Answers the model's password dialog (the one of its last password request) with `state`.
    Q_INVOKABLE bool sendPassword(const QVariantMap& state);
    // The worker's cache answers: a measurement of `bytes` (-1 unknown), a clearing's result.
    Q_INVOKABLE bool sendCacheMeasured(double bytes);
    Q_INVOKABLE bool sendCacheCleared(bool done);
    // The update state with "kind" ("none", "fetching", "ready", "installing") and the flags.
    Q_INVOKABLE bool sendUpdate(const QVariantMap& state);
    // Waits until the worker has received every call the model queued so far.
    Q_INVOKABLE bool settle();

private:
    std::unique_ptr<ScriptedModel> model_;
};

}  // namespace vesk::app::testing
