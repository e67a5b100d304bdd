"""What the test harness sees and steers of the traffic: the received log, injected answers,
rate limits and the count of unexpected failures.

None of this is service state: injecting an answer or reading the log never changes an account.
A route key is "<METHOD> <path pattern>", e.g. "POST /v1/devices/enroll" or
"GET /v1/chats/{chatId}/account-capability".

Invariants:
- Injected answers for a route are used first-in, first-out, each for `count` requests.
- A rate limit counts every request of its route (before any injected answer) in a sliding
  window; requests past the limit are answered 429 with Retry-After and reach no handler.
"""

from __future__ import annotations

import base64
import collections
import time
from dataclasses import dataclass, field


@dataclass
class ReceivedRequest:
    seq: int
    method: str
    path: str
    query: str
    route: str | None
    headers: list[tuple[str, str]]
    body: bytes
    status: int | None = None

    def describe(self) -> dict:
        item = {
            "seq": self.seq,
            "method": self.method,
            "path": self.path,
            "query": self.query,
            "route": self.route,
            "headers": [[name, value] for name, value in self.headers],
            "bodyBase64": base64.b64encode(self.body).decode("ascii"),
            "status": self.status,
        }
        try:
            item["bodyText"] = self.body.decode("utf-8")
        except UnicodeDecodeError:
            pass
        return item


class ReceivedLog:
    def __init__(self) -> None:
        self._items: list[ReceivedRequest] = []

    def add(self, method: str, path: str, query: str, route: str | None,
            headers: list[tuple[str, str]], body: bytes) -> ReceivedRequest:
        item = ReceivedRequest(len(self._items) + 1, method, path, query, route, headers, body)
        self._items.append(item)
        return item

    def after(self, seq: int) -> list[ReceivedRequest]:
        return self._items[max(seq, 0):]

    @property
    def last_seq(self) -> int:
        return len(self._items)


@dataclass(frozen=True)
class InjectedAnswer:
    status: int
    code: str | None
    retry_after: int | None


@dataclass
class _Planned:
    answer: InjectedAnswer
    remaining: int


@dataclass
class RateLimit:
    limit: int
    window_seconds: float
    retry_after: int
    seen: collections.deque = field(default_factory=collections.deque)


class TrafficKnobs:
    def __init__(self) -> None:
        self._planned: dict[str, collections.deque[_Planned]] = {}
        self._limits: dict[str, RateLimit] = {}

    def inject(self, route: str, answer: InjectedAnswer, count: int) -> None:
        self._planned.setdefault(route, collections.deque()).append(_Planned(answer, count))

    def limit(self, route: str, limit: RateLimit) -> None:
        self._limits[route] = limit

    def clear(self) -> None:
        self._planned.clear()
        self._limits.clear()

    def answer_for(self, route: str) -> InjectedAnswer | None:
        """The answer to give instead of the handler's, if any; counts the request."""
        limit = self._limits.get(route)
        if limit is not None:
            now = time.monotonic()
            while limit.seen and now - limit.seen[0] >= limit.window_seconds:
                limit.seen.popleft()
            if len(limit.seen) >= limit.limit:
                return InjectedAnswer(429, "RATE_LIMITED", limit.retry_after)
            limit.seen.append(now)
        queue = self._planned.get(route)
        if not queue:
            return None
        planned = queue[0]
        planned.remaining -= 1
        if planned.remaining <= 0:
            queue.popleft()
        return planned.answer


class Diagnostics:
    """Unexpected exceptions answered 500: the service's tests fail on any."""

    def __init__(self) -> None:
        self.unexpected: list[str] = []
