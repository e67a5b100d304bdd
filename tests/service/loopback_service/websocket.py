"""The WebSocket "v1/ws": upgrade, the resume handshake, commands and replies.

Contract:
- Upgrade: a device token of the account's active device, else a plain 401 with
  `WWW-Authenticate: Bearer` before any upgrade; subprotocol "vesk.v1"; no server heartbeat
  (the client pings, aiohttp answers pongs).
- The first client frame must be a well-formed "session.resume". The service answers exactly
  one outcome, then the replay of retained records above the resume point, then
  "session.ready". A rejected resume gets no "session.ready".
- After the outcome: "session.cursor.ack" and commands `{"type","requestId","payload"}`. A
  command's failure is an "error" reply to its requestId with `"retryable": false` (or the
  command's own retryable flag). Anything before the outcome, a malformed resume or cursor
  ack, a command without a usable requestId, or a binary frame closes the socket with 1008
  (policy violation): the client accepts no unsolicited "error" frame.
- A cursor is read back in any form the service wrote it (hostile mode writes some with leading
  zeros; `Mischief.read_cursor`).
- Every frame is compact JSON text ≤ 524,288 bytes.
Frames leave through the device's `Link` queue, so replies and pushed events keep the order
in which handlers made them (but for a reply a test control holds back, `ReplyHeld`, which
leaves later); command handlers never suspend, so each runs atomically.
"""

from __future__ import annotations

import asyncio
import contextlib
import logging
from typing import Any, Callable

from aiohttp import WSMsgType, web

from . import wire_forms
from .identity import TokenKind
from .presence import BACKGROUND
from .streams import Link
from .transport import ApiError, bearer_token, encode_json, parse_json

log = logging.getLogger("loopback_service.websocket")

SUBPROTOCOL = "vesk.v1"
POLICY_VIOLATION = 1008
REPLACED = 4000  # a newer connection of the same device, or a test drop
GOING_AWAY = 1001
INTERNAL_ERROR = 1011
MAX_SERVER_FRAME = 524_288
MAX_CLIENT_MESSAGE = 1 << 20
MINIMUM_CLIENT_BUILD = 2
# How long a close waits for the client's close frame: short, so that stopping the service
# never waits on a client that stopped reading.
CLOSE_REPLY_WAIT = 1.0
SERVER_CAPABILITIES = ("resume.explicit_outcome", "replay.boundary_before_ready", "replay.cursor_ack",
                       "ack.sender_commit", "runtime.single_active_owner")
_RESUME_MEMBERS = {"capabilities", "clientBuild", "requiredCapabilities"}


class CommandError(Exception):
    """A definite refusal of a command: its code and extra payload members."""

    def __init__(self, code: str, retryable: bool = False, **extra: Any) -> None:
        super().__init__(code)
        self.code, self.retryable, self.extra = code, retryable, extra


class ReplyHeld(Exception):
    """Raised by a command handler whose reply a test control holds back: the connection hands the
    reply frame, with its requestId, to `keep` in place of sending it, and whoever keeps it sends
    it later through the link (which drops it once the link is closing)."""

    def __init__(self, keep: Callable[[Link, dict], None], reply_type: str, reply: dict) -> None:
        super().__init__(reply_type)
        self.keep, self.reply_type, self.reply = keep, reply_type, reply


class Session:
    """One authenticated connection: the caller's user and device and its link."""

    def __init__(self, service, token_text: str, user_id: str, device_id: str, link: Link) -> None:
        self.service, self.token_text = service, token_text
        self.user_id, self.device_id, self.link = user_id, device_id, link
        self.outcome_sent = False

    @property
    def user(self):
        return self.service.state.identity.users[self.user_id]

    def still_authorised(self) -> bool:
        try:
            self.service.state.identity.authenticate(self.token_text, {TokenKind.DEVICE})
        except ApiError:
            return False
        return self.user.active_device == self.device_id


CommandHandler = Callable[[Session, dict], tuple[str, dict]]


def _string_list(value: object) -> bool:
    return isinstance(value, list) and all(isinstance(item, str) for item in value)


def _resume_request(frame: object, read_cursor: Callable[[object], int | None]) -> tuple[dict, int | None] | None:
    """The payload and offered cursor number of a well-formed "session.resume"; else None."""
    if not isinstance(frame, dict) or set(frame) != {"type", "payload"} or frame["type"] != "session.resume":
        return None
    payload = frame["payload"]
    if not isinstance(payload, dict) or not _RESUME_MEMBERS <= payload.keys() <= _RESUME_MEMBERS | {"resumeCursor"}:
        return None
    if (not _string_list(payload["capabilities"]) or not _string_list(payload["requiredCapabilities"])
            or not wire_forms.is_json_int(payload["clientBuild"])):
        return None
    if "resumeCursor" not in payload:
        return payload, None
    cursor = read_cursor(payload["resumeCursor"])
    return (payload, cursor) if cursor is not None else None


class Connection:
    def __init__(self, session: Session, commands: dict[str, CommandHandler]) -> None:
        self.session, self.commands = session, commands
        self.service = session.service

    def handle_text(self, text: str) -> None:
        """Handles one client frame; closes the link on a protocol violation."""
        try:
            frame = parse_json(text.encode("utf-8", "surrogatepass"))
        except (ValueError, RecursionError):
            frame = None
        if not self.session.outcome_sent:
            self.resume(frame)
        elif isinstance(frame, dict) and frame.get("type") == "session.cursor.ack" and "requestId" not in frame:
            self.cursor_ack(frame)
        else:
            self.command(frame)

    def violation(self) -> None:
        self.session.link.close(POLICY_VIOLATION)

    def resume(self, frame: object) -> None:
        request = _resume_request(frame, self.service.mischief.read_cursor)
        if request is None:
            return self.violation()
        payload, offered = request
        link, stream = self.session.link, self.service.state.streams.of(self.session.device_id)
        if not set(payload["requiredCapabilities"]) <= set(SERVER_CAPABILITIES):
            link.send({"type": "session.resume.rejected", "payload": {"code": "INCOMPATIBLE_CAPABILITIES"}})
            return None
        if payload["clientBuild"] < MINIMUM_CLIENT_BUILD:
            link.send({"type": "session.resume.rejected", "payload": {"code": "CLIENT_TOO_OLD"}})
            return None
        if offered is not None and not stream.knows(offered):
            link.send({"type": "session.resume.rejected", "payload": {"code": "RESUME_CURSOR_UNKNOWN"}})
            return None
        if offered is None:
            link.send({"type": "session.resume.complete", "payload": {"resumed": False}})
        else:
            link.send({"type": "session.resume.complete",
                       "payload": {"resumed": True, "resumeCursor": payload["resumeCursor"]}})
        for record in stream.after(offered if offered is not None else 0):
            link.send(record)
        link.send({"type": "session.ready", "payload": {"capabilities": list(SERVER_CAPABILITIES)}})
        self.session.outcome_sent = True
        link.live = True

    def cursor_ack(self, frame: dict) -> None:
        payload = frame.get("payload")
        stream = self.service.state.streams.of(self.session.device_id)
        cursor = self.service.mischief.read_cursor(payload.get("resumeCursor")) if isinstance(payload, dict) else None
        if cursor is None or set(frame) != {"type", "payload"} or set(payload) != {"resumeCursor"} \
                or not stream.knows(cursor):
            return self.violation()
        stream.acknowledge(cursor)

    def command(self, frame: object) -> None:
        request_id = frame.get("requestId") if isinstance(frame, dict) else None
        if not isinstance(request_id, str) or request_id == "" or "\0" in request_id:
            return self.violation()
        link = self.session.link
        command_type = frame.get("type")
        handler = self.commands.get(command_type) if isinstance(command_type, str) else None
        try:
            if set(frame) != {"type", "requestId", "payload"} or not isinstance(frame["payload"], dict) \
                    or not wire_forms.is_uuid_text(request_id) or handler is None:
                raise CommandError("INVALID_INPUT")
            if not self.session.still_authorised():
                raise CommandError("UNAUTHORIZED")
            reply_type, reply = handler(self.session, frame["payload"])
        except ReplyHeld as held:
            held.keep(link, {"type": held.reply_type, "requestId": request_id, "payload": held.reply})
            return None
        except CommandError as error:
            link.send({"type": "error", "requestId": request_id,
                       "payload": {"code": error.code, "retryable": error.retryable, **error.extra}})
            return None
        except Exception:  # every unexpected failure is reported, never hidden
            log.exception("unexpected failure in command %s", command_type)
            self.service.diagnostics.unexpected.append(f"WS {command_type}")
            link.send({"type": "error", "requestId": request_id,
                       "payload": {"code": "INTERNAL", "retryable": True}})
            return None
        link.send({"type": reply_type, "requestId": request_id, "payload": reply})


async def _write(ws: web.WebSocketResponse, link: Link, diagnostics) -> None:
    """Sends the link's frames in order until the link closes."""
    while True:
        frame = await link.outgoing.get()
        if frame is None:
            return
        data = encode_json(frame).decode("utf-8")
        if len(data.encode("utf-8")) > MAX_SERVER_FRAME:
            log.error("frame of type %s over the frame bound not sent", frame.get("type"))
            diagnostics.unexpected.append(f"WS frame {frame.get('type')} over the bound")
            continue
        try:
            await ws.send_str(data)
        except ConnectionError:
            link.close(GOING_AWAY)
            return


async def _read(ws: web.WebSocketResponse, link: Link, connection: Connection) -> None:
    async for message in ws:
        try:
            if message.type is WSMsgType.TEXT:
                connection.handle_text(message.data)
            else:
                connection.violation()
        except Exception:  # every unexpected failure is reported, never hidden
            log.exception("unexpected failure handling a client frame")
            connection.service.diagnostics.unexpected.append("WS frame")
            link.close(INTERNAL_ERROR)
        if link.closing is not None:
            return
    link.close(GOING_AWAY)


def refused_upgrade() -> web.Response:
    answer = web.Response(status=401, text="")
    answer.headers["WWW-Authenticate"] = "Bearer"
    return answer


def routes(service, commands: dict[str, CommandHandler]) -> list[web.RouteDef]:
    identity = service.state.identity

    async def upgrade(request: web.Request) -> web.StreamResponse:
        token_text = bearer_token(request)
        try:
            caller = identity.authenticate(token_text, {TokenKind.DEVICE})
        except ApiError as error:
            if error.status != 401:
                raise
            return refused_upgrade()
        device_id = caller.token.device_id
        if caller.user.active_device != device_id:
            return refused_upgrade()
        ws = web.WebSocketResponse(protocols=(SUBPROTOCOL,), heartbeat=None, max_msg_size=MAX_CLIENT_MESSAGE,
                                   timeout=CLOSE_REPLY_WAIT)
        if not ws.can_prepare(request).ok:
            raise ApiError(400, "WEBSOCKET_REQUIRED")
        await ws.prepare(request)
        link = Link(device_id, background=request.headers.get("X-Vesk-Activity") == BACKGROUND)
        service.links.open(link, REPLACED)
        connection = Connection(Session(service, token_text, caller.user.id, device_id, link), commands)
        # The writer ends when the link closes (a violation, a drop, the client's close); the
        # reader is then cancelled, so that close() below runs the full closing handshake.
        reader = asyncio.ensure_future(_read(ws, link, connection))
        try:
            await _write(ws, link, service.diagnostics)
        finally:
            service.links.forget(link)
            link.close(GOING_AWAY)
            reader.cancel()
            with contextlib.suppress(asyncio.CancelledError):
                await reader
        if not ws.closed:
            await ws.close(code=link.closing)
        return ws

    return [web.get("/v1/ws", upgrade)]
