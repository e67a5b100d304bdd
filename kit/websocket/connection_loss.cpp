// The classification of a lost connection: which failure kind ends the attempt, whether the
// server ended it, and the transport hint left for the connect loop (never for a 401, never when
// the server ended the connection). A socket error whose text names no status and a disconnect
// after a local error count as the client's side.
#include "kit/websocket/websocket.h"

#include "kit/network/net_log.h"

#include <QRegularExpression>

namespace vesk::kit {
namespace {

constexpr std::int32_t kUnauthorizedStatus = 401;

QString flag(bool value) { return value ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

std::optional<std::int32_t> httpStatusFromError(const QString& text) {
    if (text.contains(QLatin1String("WWW-Authenticate"), Qt::CaseInsensitive)) return kUnauthorizedStatus;
    static const QRegularExpression statusCode(QStringLiteral("status code:? *(\\d{3})"),
                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = statusCode.match(text);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toInt();
}

void WebSocket::handleConnectionLoss(Connection* connection) {
    if (!isCurrent(connection)) return;
    const std::uint64_t id = connection->connectionId;
    if (state_.kind == WebSocketStateKind::Opening) {
        WebSocketFailureKind kind = WebSocketFailureKind::TransportUnavailable;
        if (connection->httpStatus == kUnauthorizedStatus) {
            netLog(QStringLiteral("ws connect refused status=401"));
            kind = WebSocketFailureKind::AuthenticationRequired;
        } else {
            const bool stalledNow = connection->stalled && !connection->frameReceived;
            netLog(QStringLiteral("ws connect failed stalled=%1 byServer=%2")
                       .arg(flag(stalledNow), flag(connection->byServer)));
            if (!connection->byServer) {
                transportHint_ = numberOf(stalledNow ? TransportHint::Stalled : TransportHint::TransportFailed);
            }
        }
        closeConnection(kind, id);
        if (openWait_) openWait_->complete(WebSocketFailure{kind, QString()});
        return;
    }
    netLog(QStringLiteral("ws dropped byServer=%1").arg(flag(connection->byServer)));
    if (!connection->byServer) transportHint_ = numberOf(TransportHint::TransportFailed);
    closeConnection(WebSocketFailureKind::TransportUnavailable, id);
}

}  // namespace vesk::kit
