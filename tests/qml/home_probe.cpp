/*
 * Lets QML tests play the worker behind an AppModel and look at what the model asked of it.
 * freshModel comes first: it builds the ScriptedModel that the other methods share through model_,
 * and without it the senders return false and the readers give 0 or an empty list. The senders
 * turn QML maps, lists and numbers into the app's view types and emit the matching worker signal
 * through ScriptedModel::send. In the other direction, the log of worker calls serves calls and
 * lastArguments. It also supplies the ids that conversation, notification and report answers must
 * carry, so those depend on what the model has called before.
 */
#include "qml/home_probe.h"

#include "app/model/chats_view.h"
#include "app/model/contacts_view.h"
#include "app/model/conversation_view.h"
#include "app/model/lookup_view.h"
#include "app/model/peer_notice.h"
#include "app/session_worker/app_snapshot.h"
#include "kit/updates/update_state.h"

#include <QQmlEngine>
#include <QVariantMap>

namespace vesk::app::testing {

namespace {

// A key that is not in the map gives an empty string, false or 0, so a test need only name the
// fields it cares about. A misspelt key gives the same defaults without an error.
ChatRow chatRowOf(const QVariantMap& map) {
    ChatRow row;
    row.conversationId = map.value(QStringLiteral("conversationId")).toString();
    row.userNumber = map.value(QStringLiteral("userNumber")).toString();
    row.title = map.value(QStringLiteral("title")).toString();
    row.online = map.value(QStringLiteral("online")).toBool();
    row.deleted = map.value(QStringLiteral("deleted")).toBool();
    row.preview = map.value(QStringLiteral("preview")).toInt();
    row.previewText = map.value(QStringLiteral("previewText")).toString();
    // Read as 64-bit, as is the unread count, so a number above 2147483647 keeps its value, which
    // toInt could not give.
    row.activity = map.value(QStringLiteral("activity")).toLongLong();
    row.unread = map.value(QStringLiteral("unread")).toLongLong();
    row.removing = map.value(QStringLiteral("removing")).toBool();
    row.avatarSource = map.value(QStringLiteral("avatarSource")).toString();
    return row;
}

RequestRow requestRowOf(const QVariantMap& map) {
    RequestRow row;
    row.userNumber = map.value(QStringLiteral("userNumber")).toString();
    row.title = map.value(QStringLiteral("title")).toString();
    row.online = map.value(QStringLiteral("online")).toBool();
    row.actionable = map.value(QStringLiteral("actionable")).toBool();
    return row;
}

ContactRow contactRowOf(const QVariantMap& map) {
    ContactRow row;
    row.userNumber = map.value(QStringLiteral("userNumber")).toString();
    row.title = map.value(QStringLiteral("title")).toString();
    row.online = map.value(QStringLiteral("online")).toBool();
    row.decision = map.value(QStringLiteral("decision")).toInt();
    row.conversationId = map.value(QStringLiteral("conversationId")).toString();
    row.section = map.value(QStringLiteral("section")).toString();
    row.avatarSource = map.value(QStringLiteral("avatarSource")).toString();
    return row;
}

BlockedRow blockedRowOf(const QVariantMap& map) {
    BlockedRow row;
    row.userNumber = map.value(QStringLiteral("userNumber")).toString();
    row.title = map.value(QStringLiteral("title")).toString();
    return row;
}

}  // namespace

HomeProbe::HomeProbe() = default;
HomeProbe::~HomeProbe() = default;

QObject* HomeProbe::freshModel() {
    // The old model is gone before the new one is built. Assigning alone would build the new one
    // first and have both alive for a moment.
    model_.reset();
    model_ = std::make_unique<ScriptedModel>();
    // An object without a parent returned to QML would be the engine's to collect.
    QQmlEngine::setObjectOwnership(&model_->model(), QQmlEngine::CppOwnership);
    // On failure the caller gets null, but model_ stays set, so the other methods would still act
    // on this model.
    if (!model_->sendRoot(AppModel::Root::Home)) return nullptr;
    return &model_->model();
}

bool HomeProbe::sendHome(int connection, const QString& displayName, const QString& email,
                         const QString& userNumber) {
    if (!model_) return false;
    AppSnapshot snapshot;
    // The snapshot carries the root along with the connection and profile, so Home is named again
    // here and not left to the default of AppSnapshot.
    snapshot.root = numberIn(AppModel::Root::Home);
    snapshot.connection = connection;
    snapshot.profile.displayName = displayName;
    snapshot.profile.email = email;
    snapshot.profile.userNumber = userNumber;
    // The lambda holds its own copy of the snapshot, so it does not depend on this function's
    // locals whenever send runs it. The other senders capture their views the same way.
    return model_->send([snapshot](ScriptedWorker& worker) { emit worker.snapshotChanged(snapshot); });
}

bool HomeProbe::sendChats(int kind, const QVariantList& rows, int message) {
    if (!model_) return false;
    ChatsView view;
    // QML passes enum values as plain numbers, and the cast does not check their range, so the
    // test must pass numbers that ListKind and PeerText define.
    view.kind = static_cast<Peer::ListKind>(kind);
    view.message = static_cast<PeerText>(message);
    // Rows keep the order of the QML list, and each call sends a whole new view: an empty list
    // sends a view without rows, not a change to the previous one.
    for (const QVariant& row : rows) view.rows.append(chatRowOf(row.toMap()));
    return model_->send([view](ScriptedWorker& worker) { emit worker.chatsChanged(view); });
}

bool HomeProbe::sendPeerBusy(bool busy) {
    return model_ && model_->send([busy](ScriptedWorker& worker) { emit worker.peerBusyChanged(busy); });
}

bool HomeProbe::sendPeerNotice(bool error, int code) {
    if (!model_) return false;
    PeerNotice notice;
    notice.error = error;
    notice.code = static_cast<PeerText>(code);
    return model_->send([notice](ScriptedWorker& worker) { emit worker.peerNotice(notice); });
}

bool HomeProbe::sendConversationNotice(const QString& code, bool error) {
    if (!model_) return false;
    const QList<WorkerCall> opened = model_->log().callsOf(QStringLiteral("openConversation"));
    // The notice carries the selection of the latest openConversation call: after calls with
    // selections 1 and 2 it is 2. With no such call it is still sent, with selection 0, unlike
    // sendConversationHeader, which returns false.
    const qulonglong selection = opened.isEmpty() ? 0 : opened.last().arguments.value(0).toULongLong();
    return model_->send(
        [selection, code, error](ScriptedWorker& worker) { emit worker.conversationNotice(selection, code, error); });
}

bool HomeProbe::sendUpdate(int kind, const QString& version) {
    if (!model_) return false;
    kit::UpdateState state;
    state.kind = static_cast<kit::UpdateKind>(kind);
    state.version = version;
    return model_->send([state](ScriptedWorker& worker) { emit worker.updateChanged(state); });
}

void HomeProbe::requestChat(const QString& conversationId) {
    // This one goes to the model directly, as the interface would, and not through the worker. Any
    // worker call it leads to can then be read with calls and lastArguments.
    if (model_) model_->model().requestChat(conversationId);
}

int HomeProbe::calls(const QString& slot) const {
    // 0 also means that there is no model yet, so a check that a slot was not called proves
    // something only after freshModel.
    return model_ ? static_cast<int>(model_->log().count(slot)) : 0;
}

QVariantList HomeProbe::lastArguments(const QString& slot) const {
    if (!model_) return {};
    const QList<WorkerCall> calls = model_->log().callsOf(slot);
    // An empty list can mean no call or a call without arguments; calls tells the two apart.
    return calls.isEmpty() ? QVariantList() : calls.last().arguments;
}

bool HomeProbe::sendContacts(int kind, const QVariantList& requests, const QVariantList& contacts,
                             const QVariantList& blocked, int message) {
    if (!model_) return false;
    ContactsView view;
    view.kind = static_cast<Peer::ListKind>(kind);
    view.message = static_cast<PeerText>(message);
    for (const QVariant& row : requests) view.requests.append(requestRowOf(row.toMap()));
    for (const QVariant& row : contacts) view.contacts.append(contactRowOf(row.toMap()));
    for (const QVariant& row : blocked) view.blocked.append(blockedRowOf(row.toMap()));
    return model_->send([view](ScriptedWorker& worker) { emit worker.contactsChanged(view); });
}

// ---- The add-contact, report and person dialogs ----

bool HomeProbe::sendLookup(const QVariantMap& fields) {
    if (!model_) return false;
    LookupView view;
    view.kind = static_cast<Peer::LookupKind>(fields.value(QStringLiteral("kind")).toInt());
    view.query = fields.value(QStringLiteral("query")).toString();
    view.message = static_cast<PeerText>(fields.value(QStringLiteral("message")).toInt());
    view.title = fields.value(QStringLiteral("title")).toString();
    view.online = fields.value(QStringLiteral("online")).toBool();
    // A map without a relation means Stranger, not whatever entry has the number 0. The default
    // applies only when the key is missing: a value that is present but not a number still becomes
    // 0.
    view.relation = static_cast<Peer::Relation>(
        fields.value(QStringLiteral("relation"), numberIn(Peer::Relation::Stranger)).toInt());
    view.conversationId = fields.value(QStringLiteral("conversationId")).toString();
    view.actionable = fields.value(QStringLiteral("actionable")).toBool();
    return model_->send([view](ScriptedWorker& worker) { emit worker.lookupChanged(view); });
}

bool HomeProbe::answerNotifications(const QVariantMap& state) {
    if (!model_) return false;
    const QList<WorkerCall> commands = model_->log().callsOf(QStringLiteral("notificationCommand"));
    // An answer needs a question: with no notificationCommand logged there is no dialog id to
    // answer, and the test gets false.
    if (commands.isEmpty()) return false;
    const qulonglong dialog = commands.last().arguments.value(0).toULongLong();
    return model_->send([dialog, state](ScriptedWorker& worker) { emit worker.notificationAnswer(dialog, state); });
}

bool HomeProbe::answerReport(const QString& error) {
    if (!model_) return false;
    const QList<WorkerCall> commands = model_->log().callsOf(QStringLiteral("reportCommand"));
    if (commands.isEmpty()) return false;
    // The first argument of the latest reportCommand is the dialog's id, so after several commands
    // the answer goes to the last one, not to an earlier dialog.
    const qulonglong dialog = commands.last().arguments.value(0).toULongLong();
    return model_->send([dialog, error](ScriptedWorker& worker) { emit worker.reportAnswer(dialog, error); });
}

bool HomeProbe::sendRoot(int root) {
    return model_ && model_->sendRoot(static_cast<AppModel::Root>(root));
}

bool HomeProbe::sendConversationHeader(const QVariantMap& fields) {
    if (!model_) return false;
    const QList<WorkerCall> openings = model_->log().callsOf(QStringLiteral("openConversation"));
    if (openings.isEmpty()) return false;
    ConversationView view;
    view.selection = openings.last().arguments.value(0).toULongLong();
    // The sequence is 1 on every call, so a second header for the same selection carries the same
    // sequence as the first.
    view.sequence = 1;
    view.header = fields;
    return model_->send([view](ScriptedWorker& worker) { emit worker.conversationChanged(view); });
}

}  // namespace vesk::app::testing
