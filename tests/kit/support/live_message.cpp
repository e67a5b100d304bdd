/*
 * Sends one text message over a WebSocket of its own and waits for the service's verdict. The
 * conversation is strictly ordered: upgrade, session.resume, session.ready, message.send, then
 * message.ack or an error. Incoming frames are gathered in one list by a signal handler, and each
 * wait runs the event loop until the list holds the wanted type. The socket lives only for the
 * call, so every message goes through a new session.
 */
#include "kit/support/live_message.h"

#include "kit/support/event_loop.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkRequest>
#include <QUuid>
#include <QWebSocket>
#include <QWebSocketHandshakeOptions>

#include <gtest/gtest.h>

namespace vesk::kit::testing {
namespace {

constexpr int kMessageStepDeadlineMs = 15000;

QString newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

// The ciphertext and nonce are constant filler of 32 and 12 bytes, which base64 turns into 44 and
// 16 characters. Nothing is encrypted, so a receiver cannot get a text out of such a copy; only
// the generation varies.
QJsonObject copyArtifact(int generation) {
    return QJsonObject{{QStringLiteral("generation"), generation},
                       {QStringLiteral("scheme"), QStringLiteral("vesk-account-v2")},
                       {QStringLiteral("cryptoVersion"), 2},
                       {QStringLiteral("ciphertext"), QString::fromLatin1(QByteArray(32, 'c').toBase64())},
                       {QStringLiteral("nonce"), QString::fromLatin1(QByteArray(12, 'n').toBase64())},
                       {QStringLiteral("header"), QStringLiteral("live-test")}};
}

QString frame(const QJsonObject& object) {
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

}  // namespace

std::optional<QString> sendLiveMessage(NetworkClient& client, const QUrl& baseUrl, const QString& deviceToken,
                                       const LiveMessageRoute& route) {
    QUrl url = baseUrl;
    // A plain http base gives ws, anything else gives wss. setPath below replaces the base URL's
    // whole path and does not append to it.
    url.setScheme(baseUrl.scheme() == QLatin1String("http") ? QStringLiteral("ws") : QStringLiteral("wss"));
    url.setPath(QStringLiteral("/v1/ws"));
    QNetworkRequest request(url);
    request.setRawHeader("Authorization", "Bearer " + deviceToken.toLatin1());
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("vesk.v1")});

    QWebSocket socket;
    // Has to be set before open(), since the TLS handshake starts there. The configuration comes
    // from the network client, so the socket uses the client's TLS settings for this URL.
    socket.setSslConfiguration(client.tlsConfigurationFor(url));
    QList<QJsonObject> frames;
    // Connected before open(), so no early frame is missed. Text that is not a JSON object becomes
    // an empty object, whose missing type matches nothing that is waited for.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&frames](const QString& text) {
        frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    // Searches every frame so far and removes none, so unrelated frames arriving in between do no
    // harm.
    const auto received = [&frames](const char* type) {
        for (const QJsonObject& f : frames) {
            if (f.value(QLatin1String("type")).toString() == QLatin1String(type)) return true;
        }
        return false;
    };
    socket.open(request, options);
    // Only the connected state ends this wait, so a refused upgrade shows up as a passed deadline
    // after 15 seconds.
    if (!runUntil([&socket] { return socket.state() == QAbstractSocket::ConnectedState; }, kMessageStepDeadlineMs,
                  "WebSocket upgrade")) {
        return std::nullopt;
    }
    socket.sendTextMessage(frame(QJsonObject{
        {QStringLiteral("type"), QStringLiteral("session.resume")},
        {QStringLiteral("payload"), QJsonObject{{QStringLiteral("capabilities"), QJsonArray{}},
                                                {QStringLiteral("clientBuild"), 2},
                                                {QStringLiteral("requiredCapabilities"), QJsonArray{}}}}}));
    // The message is sent only once the service has confirmed the session.
    if (!runUntil([&] { return received("session.ready"); }, kMessageStepDeadlineMs, "session ready")) {
        return std::nullopt;
    }

    // Chosen here and not by the service, so it can be returned as soon as the ack arrives. The
    // client message id and the request id are separate fresh UUIDs.
    const QString messageId = newId();
    // The sender's generation appears twice, as the signing generation and in the sender's copy,
    // while the recipient's is used only in the recipient's copy. With sender 3 and recipient 5,
    // the copies carry 3 and 5 and the signing generation is 3.
    const QJsonObject payload{
        {QStringLiteral("messageId"), messageId},
        {QStringLiteral("clientMessageId"), newId()},
        {QStringLiteral("chatId"), route.chatId},
        {QStringLiteral("kind"), QStringLiteral("text")},
        {QStringLiteral("senderSecurityAccountId"), route.senderNumber},
        {QStringLiteral("logicalRecipientUserId"), route.recipientUserId},
        {QStringLiteral("logicalRecipientSecurityAccountId"), route.recipientNumber},
        {QStringLiteral("senderSigningGeneration"), route.senderGeneration},
        {QStringLiteral("accountArtifact"),
         QJsonObject{{QStringLiteral("senderCopy"), copyArtifact(route.senderGeneration)},
                     {QStringLiteral("recipientCopy"), copyArtifact(route.recipientGeneration)}}}};
    socket.sendTextMessage(frame(QJsonObject{{QStringLiteral("type"), QStringLiteral("message.send")},
                                             {QStringLiteral("requestId"), newId()},
                                             {QStringLiteral("payload"), payload}}));
    // Waiting for an error as well lets a refusal end the wait at once and not run into the
    // deadline.
    const bool answered =
        runUntil([&] { return received("message.ack") || received("error"); }, kMessageStepDeadlineMs, "message.ack");
    socket.close();
    if (!answered) return std::nullopt;
    if (!received("message.ack")) {
        // frames.last() is valid here: the wait succeeded without an ack, so at least the error
        // frame is in the list.
        ADD_FAILURE() << "message.send refused: " << frame(frames.last()).toStdString();
        return std::nullopt;
    }
    return messageId;
}

}  // namespace vesk::kit::testing
