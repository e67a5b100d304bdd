"""Device event streams: the durable records of each (user, device) and its open connection.

Invariants:
- Cursors of one stream are strictly rising integers, starting at 1, written as canonical
  decimal texts (hostile mode writes some with leading zeros); "0" never names a record. A
  cursor is known when it is 0..the last one issued.
- A durable record is retained until the device acknowledges a cursor at or above it; while
  acknowledgements are held (a test knob), acks are remembered but nothing is dropped.
- Frames go out through the device's one current `Link` (a queue the socket writer drains), so
  frames pushed by any handler leave in the order they were made. A link takes durable and
  ephemeral pushes only once its resume outcome is sent; records made before that reach it
  through the replay, which is cut at the same instant.
The stores hold plain data for the state digest; links live beside them in `Links`.
"""

from __future__ import annotations

import asyncio
from dataclasses import dataclass, field
from typing import Any, Callable


CURSOR_MAX_BYTES = 1024


def parse_cursor(value: object) -> int | None:
    """The number of a cursor text (canonical decimal or "0", ≤ 1,024 bytes); None otherwise."""
    if not isinstance(value, str) or len(value) > CURSOR_MAX_BYTES:
        return None
    if value == "0":
        return 0
    if value == "" or not value.isascii() or not value.isdigit() or value[0] == "0":
        return None
    return int(value)


@dataclass
class DeviceStream:
    last_cursor: int = 0
    records: list[tuple[int, dict]] = field(default_factory=list)
    acked: int = 0
    held: bool = False

    def append(self, frame: dict, written: Callable[[int], str] = str) -> dict:
        self.last_cursor += 1
        record = dict(frame, resumeCursor=written(self.last_cursor))
        self.records.append((self.last_cursor, record))
        return record

    def knows(self, cursor: int) -> bool:
        return 0 <= cursor <= self.last_cursor

    def after(self, cursor: int) -> list[dict]:
        return [record for number, record in self.records if number > cursor]

    def acknowledge(self, cursor: int) -> None:
        self.acked = max(self.acked, cursor)
        self.drop_acknowledged()

    def drop_acknowledged(self) -> None:
        if not self.held:
            self.records = [(number, record) for number, record in self.records if number > self.acked]


@dataclass
class StreamStore:
    streams: dict[str, DeviceStream] = field(default_factory=dict)

    def of(self, device_id: str) -> DeviceStream:
        return self.streams.setdefault(device_id, DeviceStream())


class Link:
    """One open WebSocket of a device: an ordered queue of outgoing frames."""

    def __init__(self, device_id: str, background: bool = False) -> None:
        self.device_id = device_id
        self.background = background  # opened with `X-Vesk-Activity: background`
        self.outgoing: asyncio.Queue = asyncio.Queue()
        self.live = False  # the resume outcome went out: pushes are delivered
        self.closing: int | None = None

    def send(self, frame: dict) -> None:
        if self.closing is None:
            self.outgoing.put_nowait(frame)

    def close(self, code: int) -> None:
        if self.closing is None:
            self.closing = code
            self.outgoing.put_nowait(None)


@dataclass
class Links:
    """The current link of each device (a newer connection replaces an older one).
    `on_change` is told the device id after every change of a device's current link."""
    current: dict[str, Link] = field(default_factory=dict)
    on_change: Callable[[str], None] | None = None

    def open(self, link: Link, code_for_older: int) -> None:
        older = self.current.get(link.device_id)
        if older is not None:
            older.close(code_for_older)
        self.current[link.device_id] = link
        self._changed(link.device_id)

    def forget(self, link: Link) -> None:
        if self.current.get(link.device_id) is link:
            del self.current[link.device_id]
            self._changed(link.device_id)

    def drop(self, device_id: str, code: int) -> bool:
        link = self.current.pop(device_id, None)
        if link is None:
            return False
        link.close(code)
        self._changed(device_id)
        return True

    def _changed(self, device_id: str) -> None:
        if self.on_change is not None:
            self.on_change(device_id)


class EventPusher:
    """Makes events for a user's devices: durable ones become stream records."""

    def __init__(self, streams: StreamStore, links: Links, identity) -> None:
        self.streams, self.links, self.identity = streams, links, identity

    def to_device(self, device_id: str, event_type: str, payload: dict[str, Any], durable: bool = True,
                  written: Callable[[int], str] = str) -> None:
        """`written` writes a durable record's cursor number as its text."""
        frame = {"type": event_type, "payload": payload}
        if durable:
            frame = self.streams.of(device_id).append(frame, written)
        link = self.links.current.get(device_id)
        if link is not None and link.live:
            link.send(frame)

    def to_user(self, user_id: str, event_type: str, payload: dict[str, Any], durable: bool = True) -> None:
        user = self.identity.users.get(user_id)
        if user is not None and user.active_device is not None:
            self.to_device(user.active_device, event_type, payload, durable)
