/*
 * Lets a QML test play the worker against a live model. Some methods build a view and emit it as a
 * worker signal through the scripted model's send; others read the recorded worker calls back from
 * its log. All of these need model_, which stays null until freshModel or freshModelClearingAfter
 * has run: before that the senders return false and the readers give empty lists or 0. A
 * conversation view also needs an openConversation call in the log, because it must carry the
 * selection number found there. The clipboard methods and localFile work without a model.
 */
#include "qml/model_harness.h"

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QQmlEngine>

namespace vesk::app::testing {

ModelHarness::ModelHarness() = default;
ModelHarness::~ModelHarness() = default;

// Reads the default from a temporary AppTimings, so the plain fresh model follows that default if
// it changes.
QObject* ModelHarness::freshModel() { return freshModelClearingAfter(AppTimings{}.secretClipboardClearMs); }

QObject* ModelHarness::freshModelClearingAfter(int clearMs) {
    // Destroying the old model first matters: assigning the new one directly would build it while
    // the old one was still alive. A test must not go on using the object it got from an earlier
    // call.
    model_.reset();
    AppTimings timings;
    timings.secretClipboardClearMs = clearMs;
    model_ = std::make_unique<ScriptedModel>(false, timings);
    // An object without a parent returned to QML would be the engine's to collect.
    QQmlEngine::setObjectOwnership(&model_->model(), QQmlEngine::CppOwnership);
    return &model_->model();
}

bool ModelHarness::sendRoot(int root) {
    return model_ && model_->sendRoot(static_cast<AppModel::Root>(root));
}

int ModelHarness::calls(const QString& slot) const {
    return model_ ? static_cast<int>(model_->log().count(slot)) : 0;
}

bool ModelHarness::sendSnapshot(const QVariantMap& fields) {
    if (!model_) return false;
    AppSnapshot snapshot;
    // A key that is absent keeps the default of AppSnapshot, so {busy: true} changes busy and
    // nothing else. The text fields below become empty when absent.
    snapshot.root = fields.value(QStringLiteral("root"), snapshot.root).toInt();
    snapshot.busy = fields.value(QStringLiteral("busy"), snapshot.busy).toBool();
    snapshot.message = fields.value(QStringLiteral("message"), snapshot.message).toInt();
    snapshot.profile.displayName = fields.value(QStringLiteral("displayName")).toString();
    snapshot.profile.userNumber = fields.value(QStringLiteral("userNumber")).toString();
    snapshot.registrationKey = fields.value(QStringLiteral("registrationKey")).toString();
    snapshot.resetOffered = fields.value(QStringLiteral("resetOffered"), snapshot.resetOffered).toBool();
    // The snapshot is captured by value, so the action does not depend on this frame's local.
    return model_->send([snapshot](ScriptedWorker& worker) { emit worker.snapshotChanged(snapshot); });
}

QVariantList ModelHarness::lastCall(const QString& slot) const {
    if (!model_) return {};
    const QList<WorkerCall> calls = model_->log().callsOf(slot);
    // last() requires a list that is not empty, hence the test before it.
    return calls.isEmpty() ? QVariantList() : calls.last().arguments;
}

QString ModelHarness::clipboardText() const { return QGuiApplication::clipboard()->text(); }

QString ModelHarness::clipboardData(const QString& format) const {
    const QMimeData* content = QGuiApplication::clipboard()->mimeData();
    return content ? QString::fromUtf8(content->data(format)) : QString();
}

void ModelHarness::setClipboardText(const QString& text) { QGuiApplication::clipboard()->setText(text); }

bool ModelHarness::sendRequests(const QStringList& numbers) {
    if (!model_) return false;
    ContactsView view;
    view.kind = Peer::ListKind::Ready;
    for (const QString& number : numbers) {
        RequestRow row;
        // The number doubles as the title, so a test can find a row by either role. Rows keep the
        // order of `numbers`, duplicates included.
        row.userNumber = number;
        row.title = number;
        view.requests.append(row);
    }
    return model_->send([view](ScriptedWorker& worker) { emit worker.contactsChanged(view); });
}

bool ModelHarness::openChat(const QString& chat, const QString& title, const QString& peer) {
    if (!model_ || !model_->sendRoot(AppModel::Root::Home)) return false;
    // Counted before the call, so that an earlier opening cannot satisfy the wait: with one
    // opening already in the log, the method waits for the second.
    const qsizetype before = model_->log().count(QStringLiteral("openConversation"));
    model_->model().openConversation(chat, title, peer);
    return model_->waitForCalls(QStringLiteral("openConversation"), before + 1);
}

bool ModelHarness::sendConversation(const QVariantMap& fields, const QVariantList& rows, qulonglong sequence) {
    if (!model_) return false;
    const QList<WorkerCall> openings = model_->log().callsOf(QStringLiteral("openConversation"));
    if (openings.isEmpty()) return false;
    ConversationView view;
    // The worker's slot gets the selection as its first argument, ahead of what openConversation
    // was given here. Taking it from the last opening makes the view belong to the chat opened
    // most recently.
    view.selection = openings.last().arguments.value(0).toULongLong();
    view.sequence = sequence;
    view.header = fields;
    for (const QVariant& row : rows) view.rows.append(row.toMap());
    return model_->send([view](ScriptedWorker& worker) { emit worker.conversationChanged(view); });
}

bool ModelHarness::sendScroll() {
    if (!model_) return false;
    const QList<WorkerCall> openings = model_->log().callsOf(QStringLiteral("openConversation"));
    if (openings.isEmpty()) return false;
    const qulonglong selection = openings.last().arguments.value(0).toULongLong();
    return model_->send([selection](ScriptedWorker& worker) { emit worker.conversationScroll(selection); });
}

bool ModelHarness::settle() {
    // An action that does nothing still takes its turn on the worker, which is what makes this a
    // barrier.
    return model_ && model_->send([](ScriptedWorker&) {});
}

qulonglong ModelHarness::lastSequence() const {
    const QVariantList last = lastCall(QStringLiteral("conversationCommand"));
    // The sequence is the fifth argument, at index 4, so a shorter or missing call gives 0.
    return last.size() > 4 ? last.at(4).toULongLong() : 0;
}

QStringList ModelHarness::drafts() const {
    QStringList texts;
    if (!model_) return texts;
    for (const WorkerCall& call : model_->log().callsOf(QStringLiteral("conversationCommand"))) {
        // Argument 1 is the command and argument 3 its text. value() returns an invalid variant
        // past the end, so a short call is skipped rather than read out of bounds.
        if (call.arguments.value(1).toString() == QLatin1String("draft")) texts.append(call.arguments.value(3).toString());
    }
    return texts;
}

QVariantList ModelHarness::commands() const {
    QVariantList seen;
    if (!model_) return seen;
    for (const WorkerCall& call : model_->log().callsOf(QStringLiteral("conversationCommand"))) {
        if (call.arguments.value(1).toString() == QLatin1String("draft")) continue;
        // The explicit QVariant keeps each command as one nested entry. Appending the bare list
        // would join its elements instead: two commands would give six flat values and not two
        // triples.
        seen.append(QVariant(QVariantList{call.arguments.value(1), call.arguments.value(2), call.arguments.value(3)}));
    }
    return seen;
}

void ModelHarness::setClipboardImage(int width, int height, const QString& text) {
    QImage image(width, height, QImage::Format_RGB32);
    // A new QImage has undefined pixels until it is filled.
    image.fill(Qt::darkCyan);
    auto* content = new QMimeData;
    content->setImageData(image);
    if (!text.isEmpty()) content->setText(text);
    // The clipboard takes ownership of the data object, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(content);
}

QUrl ModelHarness::localFile(const QString& name) {
    const QString path = files_.filePath(name);
    QFile file(path);
    // WriteOnly truncates, so a name used twice gives the same path with its content written anew.
    // The file is closed when it leaves scope, before the caller can open the URL. A failed open
    // or write gives an empty URL.
    if (!file.open(QIODevice::WriteOnly) || file.write("contents") < 0) return {};
    return QUrl::fromLocalFile(path);
}

}  // namespace vesk::app::testing
