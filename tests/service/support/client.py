"""A small synchronous HTTPS client for the service's tests (keeps one connection alive)."""

from __future__ import annotations

import http.client
import json
import ssl
import urllib.parse
from dataclasses import dataclass
from typing import Any


@dataclass
class Answer:
    status: int
    headers: list[tuple[str, str]]
    body: bytes

    def json(self) -> Any:
        return json.loads(self.body)

    @property
    def code(self) -> str | None:
        try:
            return self.json()["error"]["code"]
        except (ValueError, KeyError, TypeError):
            return None

    def header(self, name: str) -> str | None:
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None


def tls_context(ca_file: str | None) -> ssl.SSLContext:
    """Trusts exactly `ca_file` (nothing at all when None)."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    if ca_file is not None:
        context.load_verify_locations(ca_file)
    return context


class Client:
    def __init__(self, base_url: str, ca_file: str | None, control_token: str | None = None) -> None:
        parsed = urllib.parse.urlsplit(base_url)
        self.host, self.port = parsed.hostname, parsed.port
        self.context = tls_context(ca_file)
        self.control_token = control_token
        self._connection: http.client.HTTPSConnection | None = None

    def close(self) -> None:
        if self._connection is not None:
            self._connection.close()
            self._connection = None

    def _send(self, method: str, path: str, body: bytes | None, headers: dict[str, str]) -> Answer:
        if self._connection is None:
            self._connection = http.client.HTTPSConnection(self.host, self.port, context=self.context, timeout=30)
        self._connection.request(method, path, body=body, headers=headers)
        response = self._connection.getresponse()
        data = response.read()
        if response.will_close:
            self.close()
        return Answer(response.status, response.getheaders(), data)

    def call(self, method: str, path: str, body: Any = None, *, raw: bytes | None = None,
             token: str | None = None, headers: dict[str, str] | None = None) -> Answer:
        """`path` relative to the base ("v1/me"); `body` as JSON unless `raw` bytes are given."""
        all_headers = {"Accept": "application/json", "Cache-Control": "no-store"}
        if token is not None:
            all_headers["Authorization"] = f"Bearer {token}"
        if body is not None:
            raw = json.dumps(body, separators=(",", ":")).encode("utf-8")
        if raw is not None:
            all_headers["Content-Type"] = "application/json"
        elif method in ("POST", "PUT", "PATCH"):
            raw = b""
        all_headers.update(headers or {})
        target = "/" + path
        try:
            return self._send(method, target, raw, all_headers)
        except (http.client.RemoteDisconnected, ConnectionResetError, BrokenPipeError):
            self.close()  # a kept-alive connection the server closed meanwhile
            return self._send(method, target, raw, all_headers)

    def control(self, method: str, path: str, body: Any = None) -> Answer:
        return self.call(method, "_test/" + path, body, token=self.control_token)
