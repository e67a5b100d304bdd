/*
 * Drives one profile's outbound rows through the real runtime against scripted servers, then reads
 * back what was sent and stored. A command arriving on the socket goes first to the test's
 * replyFor hook and, when that declines, a send or mutation goes to relayAck, which remembers each
 * acceptance by client id. Key lookups take a separate path through lookupAnswer, where a preset
 * response wins over one built from the profiles' bundles. A test can move a row step by step with
 * createRow and preparedRow, or let runOutbox run a whole pass. SetUp has to open the peer first,
 * since its bundle and ids feed both paths.
 */
#include "kit/account_sync/account_sync_fixture.h"

#include "kit/support/event_loop.h"
#include "platform/posix/paths.h"
#include "platform/windows/local_store_limits.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QJsonArray>
#include <QJsonDocument>

namespace vesk::kit::testing {

void AccountSyncFixture::SetUp() {
    ReadySessionFixture::SetUp();
    // A fatal assertion in a called function only leaves that function, so each step is checked
    // before the next one builds on it.
    if (HasFatalFailure()) return;
    peer.open();
    if (HasFatalFailure()) return;
    commandScript = [this](WebSocketPeer& socketPeer, const QJsonObject& command) {
        if (replyFor) {
            // The hook has three outcomes: no value falls through to the relay, an empty array
            // swallows the command without a reply, and other bytes are sent as they are.
            if (const std::optional<QByteArray> frame = replyFor(socketPeer, command)) {
                if (!frame->isEmpty()) socketPeer.sendText(*frame);
                return;
            }
        }
        const QString type = command.value(QLatin1String("type")).toString();
        if (type == QLatin1String("message.send") || type == QLatin1String("message.mutate")) {
            socketPeer.sendText(relayAck(command));
        }
    };
}

void AccountSyncFixture::TearDown() {
    // The hook may capture locals of the test body, which are gone by now. Clearing it first keeps
    // a command that arrives during the base teardown from calling into them.
    replyFor = nullptr;
    ReadySessionFixture::TearDown();
}

// Answers are built at the time of the request, so a preset assigned in the middle of a test
// applies from the next lookup on. The own-keys path must match exactly, the chat path only by its
// start, so the same capability answers for every chat. Other paths get a 404.
QByteArray AccountSyncFixture::lookupAnswer(const RecordedRequest& request) {
    if (request.target == "/v1/account/keys") {
        if (keysResponse) return *keysResponse;
        return httpResponse(200, ownKeys({ownGeneration(1, QStringLiteral("active"), profile.bundle())}));
    }
    if (request.target.startsWith("/v1/chats/")) {
        if (capabilityResponse) return *capabilityResponse;
        return httpResponse(200, peerCapability());
    }
    return httpResponse(404, "{}");
}

// The public key is the same filler of 65 equal bytes each time, so two generations differ only in
// number, status and bundle.
QJsonObject AccountSyncFixture::ownGeneration(std::int64_t generation, const QString& status, const QString& bundle) const {
    return QJsonObject{{QStringLiteral("generation"), static_cast<qint64>(generation)},
                       {QStringLiteral("status"), status},
                       {QStringLiteral("capabilityBundle"), bundle},
                       {QStringLiteral("publicKey"), QString::fromLatin1(QByteArray(65, '\x04').toBase64())}};
}

QByteArray AccountSyncFixture::ownKeys(const QList<QJsonObject>& generations) const {
    QJsonArray list;
    for (const QJsonObject& generation : generations) list.append(generation);
    return QJsonDocument(QJsonObject{{QStringLiteral("generations"), list}}).toJson(QJsonDocument::Compact);
}

// An empty bundle means the peer's real one, so a test that needs an empty bundle in the answer
// has to set capabilityResponse itself.
QByteArray AccountSyncFixture::peerCapability(const QString& status, const QString& bundle) const {
    return QJsonDocument(QJsonObject{{QStringLiteral("generation"), 1},
                                     {QStringLiteral("status"), status},
                                     {QStringLiteral("capabilityBundle"), bundle.isEmpty() ? peer.bundle() : bundle}})
        .toJson(QJsonDocument::Compact);
}

AccountOutboundRow AccountSyncFixture::createRow(const OutboundIntent& intent) {
    const RuntimeResult<AccountOutboundAnswer> created =
        profile.runtime().runAccountOutbound(AccountOutboundRequest::create(intent), profile.generation());
    EXPECT_TRUE(created.value && created.value->row)
        << "create " << numberOf(created.failure.kind) << "/" << created.failure.code;
    // EXPECT_TRUE records the failure but does not stop, so this guard keeps the missing row from
    // being dereferenced. The caller then goes on with a default row.
    if (!created.value || !created.value->row) return {};
    return *created.value->row;
}

// Takes a row through create, trust and prepare. When a later step fails, the failure is recorded
// and the row as created comes back, so a caller that depends on the prepared state should check
// for failures first.
AccountOutboundRow AccountSyncFixture::preparedRow(const OutboundIntent& intent) {
    const AccountOutboundRow row = createRow(intent);
    if (!row.preparation) {
        ADD_FAILURE() << "no preparation part";
        return row;
    }
    Runtime& runtime = profile.runtime();
    RuntimeResult<AccountTrustAnswer> trust =
        runtime.readAccountTrust(row.preparation->recipientUserId, row.preparation->recipientNumber, profile.generation());
    // Revision 0 is taken as no trust recorded yet. The command's answer replaces the one read, so
    // the prepare step below uses the new revision. A second row for the same peer finds a
    // non-zero revision and skips this.
    if (trust.value && trust.value->trustRevision == 0) {
        trust = runtime.commandAccountTrust(peer.userId(), peer.number(), peer.bundle(), 1, 0, 0, profile.generation());
    }
    EXPECT_TRUE(trust.value && trust.value->trustRevision != 0) << "trust";
    if (!trust.value) return row;
    const RuntimeResult<AccountOutboundAnswer> prepared = runtime.runAccountOutbound(
        AccountOutboundRequest::prepare(row, profile.bundle(), peer.bundle(), true, true, trust.value->trustRevision),
        profile.generation());
    EXPECT_TRUE(prepared.value && prepared.value->row) << "prepare";
    if (!prepared.value || !prepared.value->row) return row;
    EXPECT_EQ(prepared.value->row->state, static_cast<std::int32_t>(AccountOutboundState::Prepared));
    return *prepared.value->row;
}

// Each call lists one row, and its outboxId becomes the cursor for the next. Looking for b among
// a, b and c: the empty cursor gives a, cursor a gives b, which is returned. The walk ends at the
// first answer without a row, and a failed call gives none as well, so none alone does not prove
// that the row has gone.
std::optional<AccountOutboundRow> AccountSyncFixture::listedRow(const QString& outboxId) {
    QString cursor;
    for (;;) {
        const RuntimeResult<AccountOutboundAnswer> listed =
            profile.runtime().runAccountOutbound(AccountOutboundRequest::pending(cursor), profile.generation());
        if (!listed.value || !listed.value->row) return std::nullopt;
        if (listed.value->row->outboxId == outboxId) return listed.value->row;
        cursor = listed.value->row->outboxId;
    }
}

std::int32_t AccountSyncFixture::storedRowState(const QString& outboxId) const {
    const std::string file = posix::joinPath(profile.profileFolder(), windows_platform::kRuntimeDatabaseName);
    sqlite3* db = nullptr;
    std::int32_t state = 0;
    // Opened read-only, so looking at the state cannot change the database or create a missing
    // file. If the open or the prepare fails, state stays 0, the same as for an absent row.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* select = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT state FROM account_security_outbox WHERE outbox_id=?1", -1, &select,
                               nullptr) == SQLITE_OK) {
            const QByteArray id = outboxId.toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the text, because id is destroyed at the end of
            // this block while the statement lives on until the finalize.
            sqlite3_bind_text(select, 1, id.constData(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
            if (sqlite3_step(select) == SQLITE_ROW) state = sqlite3_column_int(select, 0);
        }
        // Finalize comes before the close, as sqlite3_close refuses a connection that still has
        // open statements. After a failed prepare the pointer is null, which finalize accepts.
        sqlite3_finalize(select);
    }
    EXPECT_NE(db, nullptr) << file;
    // SQLite usually hands out a handle even when opening fails, so the close stands outside the
    // success branch.
    sqlite3_close(db);
    return state;
}

// The task stays in a local while runTask drives it, under a limit of kPassDeadlineMs. endOf then
// turns a raised exception into a field of Ended, so a test can check a failing pass without a try
// block.
Ended<bool> AccountSyncFixture::runOutbox(int rounds, int rowsPerRound) {
    Task<bool> pass = dispatchAccountOutbox(profile.runtime(), *socket_, profile.generation(), lookups(), rounds, rowsPerRound);
    EXPECT_TRUE(runTask(pass, kPassDeadlineMs, "outbox pass"));
    return endOf(pass);
}

std::unique_ptr<OutboundTransport> AccountSyncFixture::transport() {
    // The lease comes first because the transport holds it and the bearer token is asked for under
    // that same lease.
    const ConnectionLease lease = socket_->acquireLease();
    return std::unique_ptr<OutboundTransport>(new OutboundTransport{
        0, profile.runtime(), *socket_, lease, profile.generation(), lookups(), socket_->leaseBearerToken(lease), {}});
}

// The command's requestId is copied into the frame, which ties the reply to the command it
// answers.
QByteArray AccountSyncFixture::reply(const QJsonObject& command, const char* type, const QJsonObject& payload) {
    return serverFrame(type, QJsonDocument(payload).toJson(QJsonDocument::Compact), nullptr,
                       command.value(QLatin1String("requestId")).toString());
}

// The code is spliced into the JSON text without escaping, so it must not contain a quote or a
// backslash.
QByteArray AccountSyncFixture::refusal(const QJsonObject& command, const QByteArray& code) {
    return serverFrame("error", "{\"code\":\"" + code + "\",\"retryable\":false}", nullptr,
                       command.value(QLatin1String("requestId")).toString());
}

QByteArray AccountSyncFixture::relayAck(const QJsonObject& command) {
    const QJsonObject payload = command.value(QLatin1String("payload")).toObject();
    const QByteArray bytes = QJsonDocument(payload).toJson(QJsonDocument::Compact);
    const QString kind = payload.value(QLatin1String("kind")).toString();
    const bool mutation = kind == QLatin1String("edit") || kind == QLatin1String("revoke");
    // An edit or revoke is keyed by its clientMutationId, any other kind by its clientMessageId.
    // Both share the one accepted table.
    const QString clientId =
        payload.value(QLatin1String(mutation ? "clientMutationId" : "clientMessageId")).toString();
    // Counted before the lookup, so a row sent twice gives relayed 2 but one entry in accepted.
    // Tests can tell a resend from a new submission by this.
    ++relayed;
    // Only the first submission reaches the relay. A repeat is answered from the table, so its
    // message id, envelope ids and times are the same as before.
    if (!accepted.contains(clientId)) {
        const std::optional<RelayedSubmission> submission = relay.accept(bytes, profile.sender());
        EXPECT_TRUE(submission) << "the payload is a submission";
        if (!submission) return QByteArray();
        accepted.insert(clientId, *submission);
    }
    // value() returns a copy, whose life this reference extends to the end of the function. The
    // reference a below points into that copy.
    const RelayedSubmission& submission = accepted.value(clientId);
    const OutboundMessageRecord& a = submission.acceptance;
    QJsonObject ack{{QStringLiteral("messageId"), a.messageId},
                    {QStringLiteral("chatId"), a.chatId},
                    {QStringLiteral("senderAccountEnvelopeId"), a.senderAccountEnvelopeId},
                    {QStringLiteral("recipientAccountEnvelopeId"), a.recipientAccountEnvelopeId},
                    {QStringLiteral("status"), a.status}};
    if (!mutation) {
        ack.insert(QStringLiteral("clientMessageId"), a.clientMessageId);
        ack.insert(QStringLiteral("createdAt"), a.createdAt);
        return reply(command, "message.ack", ack);
    }
    // The acceptance record has one set of fields for both kinds, so for a mutation its
    // clientMessageId and createdAt go out under the mutation names.
    ack.insert(QStringLiteral("clientMutationId"), a.clientMessageId);
    ack.insert(QStringLiteral("mutatedAt"), a.createdAt);
    ack.insert(QStringLiteral("kind"), kind);
    // A revoke sends revision as an explicit null, not as a missing key; only an edit carries a
    // number.
    ack.insert(QStringLiteral("revision"), kind == QLatin1String("edit") ? QJsonValue(submission.revision) : QJsonValue());
    return reply(command, "message.mutation.ack", ack);
}

QList<QJsonObject> AccountSyncFixture::commandsOf(const char* type) const {
    QList<QJsonObject> found;
    for (const QJsonObject& command : commands()) {
        if (command.value(QLatin1String("type")).toString() == QLatin1String(type)) found.append(command);
    }
    return found;
}

// Counts every request whose target begins with pathStart, repeats included, so "/v1/chats/"
// covers all chats together. The const_cast only reaches server() from this const method; the
// requests are just read.
qsizetype AccountSyncFixture::lookupsOf(const QByteArray& pathStart) const {
    qsizetype count = 0;
    for (const RecordedRequest& request : const_cast<ScriptedHttps&>(https_).server().requests()) {
        if (request.target.startsWith(pathStart)) ++count;
    }
    return count;
}

}  // namespace vesk::kit::testing
