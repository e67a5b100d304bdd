"""A synchronous WebSocket client for the tests: aiohttp's client over TLS on a background loop.

`Sockets.open(token)` upgrades "v1/ws" with subprotocol vesk.v1 and the printed CA; a refused
upgrade raises `aiohttp.WSServerHandshakeError` (its `status` and `headers`). Frames are JSON
objects; `receive()` returns the next one, or None once the server closed (then `close_code`).
Presence frames come whenever a peer connects or leaves, so they are set aside in `presence`
(read them with `next_presence()`) and never returned by `receive()` or `command()`.
"""

from __future__ import annotations

import asyncio
import json
import threading
import uuid
from typing import Any

import aiohttp

from .client import tls_context

CAPABILITIES = ["resume.explicit_outcome", "replay.boundary_before_ready", "replay.cursor_ack",
                "ack.sender_commit", "runtime.single_active_owner"]
WAIT = 10.0


def resume_frame(cursor: str | None = None, required: list[str] | None = None, build: int = 2) -> dict:
    payload = {"capabilities": ["replay.quarantine_unknown_records"], "clientBuild": build,
               "requiredCapabilities": CAPABILITIES if required is None else required}
    if cursor is not None:
        payload["resumeCursor"] = cursor
    return {"payload": payload, "type": "session.resume"}


class Socket:
    def __init__(self, owner: "Sockets", ws: aiohttp.ClientWebSocketResponse) -> None:
        self.owner, self.ws = owner, ws
        self.skipped: list[dict] = []  # frames passed over while waiting for a reply
        self.presence: list[dict] = []  # presence frames, oldest first

    @property
    def close_code(self) -> int | None:
        return self.ws.close_code

    def send(self, frame: Any) -> None:
        text = frame if isinstance(frame, str) else json.dumps(frame, separators=(",", ":"))
        self.owner.run(self.ws.send_str(text))

    def send_bytes(self, data: bytes) -> None:
        self.owner.run(self.ws.send_bytes(data))

    def receive(self, timeout: float = WAIT) -> dict | None:
        if self.skipped:
            return self.skipped.pop(0)
        return self._next(timeout)

    def _any(self, timeout: float) -> dict | None:
        message = self.owner.run(self.ws.receive(timeout))
        if message.type is aiohttp.WSMsgType.TEXT:
            return json.loads(message.data)
        assert message.type in (aiohttp.WSMsgType.CLOSE, aiohttp.WSMsgType.CLOSED, aiohttp.WSMsgType.CLOSING), message
        return None

    def _next(self, timeout: float) -> dict | None:
        while True:
            frame = self._any(timeout)
            if frame is None or not str(frame.get("type")).startswith("presence."):
                return frame
            self.presence.append(frame)

    def next_presence(self, timeout: float = WAIT) -> dict:
        """The oldest presence frame not read yet; other frames wait in `skipped`."""
        while not self.presence:
            frame = self._any(timeout)
            assert frame is not None, f"closed ({self.close_code}) before a presence frame"
            (self.presence if str(frame.get("type")).startswith("presence.") else self.skipped).append(frame)
        return self.presence.pop(0)

    def nothing_within(self, seconds: float) -> bool:
        try:
            self._next(seconds)
        except asyncio.TimeoutError:
            return True
        return False

    def command(self, command_type: str, payload: Any, request_id: str | None = None) -> dict:
        """Sends a command and answers its reply; frames before it wait in `skipped`."""
        request_id = request_id or str(uuid.uuid4())
        self.send({"type": command_type, "requestId": request_id, "payload": payload})
        while True:
            frame = self._next(WAIT)
            assert frame is not None, f"closed ({self.close_code}) before the reply to {command_type}"
            if frame.get("requestId") == request_id:
                return frame
            self.skipped.append(frame)

    def ready(self, cursor: str | None = None) -> list[dict]:
        """Resumes and answers the frames up to and including "session.ready"."""
        self.send(resume_frame(cursor))
        frames = []
        while not frames or frames[-1]["type"] != "session.ready":
            frame = self.receive()
            assert frame is not None, f"closed ({self.close_code}) during the handshake: {frames}"
            frames.append(frame)
        return frames

    def close(self) -> None:
        self.owner.run(self.ws.close())


class Sockets:
    """One event loop thread and one aiohttp session for every socket of the test session."""

    def __init__(self, base_url: str, ca_file: str) -> None:
        self.url = base_url + "v1/ws"
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self.loop.run_forever, name="sockets", daemon=True)
        self.thread.start()
        self.ssl = tls_context(ca_file)
        self.session = self.run(self._session())
        self.opened: list[Socket] = []

    async def _session(self) -> aiohttp.ClientSession:
        return aiohttp.ClientSession()

    def run(self, coroutine):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(WAIT + 5)

    def open(self, token: str, headers: dict[str, str] | None = None) -> Socket:
        ws = self.run(self.session.ws_connect(self.url, protocols=("vesk.v1",), ssl=self.ssl, autoping=True,
                                              headers={"Authorization": f"Bearer {token}", **(headers or {})},
                                              max_msg_size=1 << 20))
        self.opened.append(Socket(self, ws))
        return self.opened[-1]

    def ready(self, token: str, cursor: str | None = None,
              headers: dict[str, str] | None = None) -> tuple[Socket, list[dict]]:
        socket = self.open(token, headers)
        return socket, socket.ready(cursor)

    def close(self) -> None:
        for socket in self.opened:
            if not socket.ws.closed:
                socket.close()
        self.run(self.session.close())
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(5)


MARKER = "test.marker"


def pushed_so_far(client, socket: Socket, user_id: str) -> list[dict]:
    """The frames pushed to the user's live socket up to now (presence frames aside): an
    ephemeral marker is pushed behind them, and everything before it is answered."""
    assert client.control("POST", "events", {"userId": user_id, "type": MARKER, "payload": {},
                                             "durable": False}).status == 200
    frames = []
    while True:
        frame = socket.receive()
        assert frame is not None, f"closed ({socket.close_code}) before the marker"
        if frame["type"] == MARKER:
            return frames
        frames.append(frame)
