// The frame rows and the command channel this WebSocket does not carry yet. A frame whose type
// has no row fails the connection with ProtocolViolation: nothing is acknowledged or quarantined,
// so the service delivers it again. No command can be waiting, so there is none to fail.
#include "kit/websocket/websocket.h"

namespace vesk::kit {

bool WebSocket::dispatchFrame(const ServerFrame&) { throwFailure(WebSocketFailureKind::ProtocolViolation); }

void WebSocket::failWaitingCommands(WebSocketFailureKind) {}

}  // namespace vesk::kit
