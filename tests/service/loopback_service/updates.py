"""The update feed under /updates/ (contract section 10): no Authorization, static files.

- At start-up the service makes an Ed25519 key pair (the private key lives only in memory),
  an installer of random bytes (not a program: nothing a client starts) and the description
  document of that installer, build 3, one above the client's build 2.
- GET /updates/latest.json: {"description": <Base64 of the description bytes>, "signature":
  <Base64 of the Ed25519 signature over the 16-byte update signature context followed by those
  bytes>}. The harness line prints the download page and the public key.
- GET /updates/<installer> with `Range: bytes=<first>-<last>`: 206, exactly those bytes, and
  `Content-Range: bytes <first>-<last>/<size>` (a last beyond the end is cut to the end, as in
  HTTP). A first at or beyond the end, first above last, or another range form: 416 with
  `Content-Range: bytes */<size>`. Without Range: 200 with the whole file.
The feed is fixed for the run and holds a key object, so it lives beside the state, outside
its fingerprint.
"""

from __future__ import annotations

import hashlib
import os
import re
from dataclasses import dataclass

from aiohttp import web
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from . import wire_forms
from .transport import ApiError, encode_json

PREFIX = "/updates/"
BUILD = 3
VERSION = "1.0.3"
INSTALLER_NAME = "halvo-setup-3.exe"
# Three full 256 KiB ranges and a short one.
INSTALLER_SIZE = 3 * 262_144 + 12_345
_RANGE = re.compile(r"\Abytes=([0-9]{1,19})-([0-9]{1,19})\Z")


@dataclass(frozen=True)
class UpdateFeed:
    public_key: bytes
    latest: bytes
    description: bytes
    installer: bytes

    @classmethod
    def publish(cls, context: bytes) -> "UpdateFeed":
        key = Ed25519PrivateKey.generate()
        installer = os.urandom(INSTALLER_SIZE)
        description = encode_json({
            "format": 1, "platform": "windows-x64", "build": BUILD, "version": VERSION, "file": INSTALLER_NAME,
            "size": len(installer), "sha256": hashlib.sha256(installer).hexdigest()})
        latest = encode_json({"description": wire_forms.encode_base64(description),
                              "signature": wire_forms.encode_base64(key.sign(context + description))})
        public_key = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        return cls(public_key, latest, description, installer)


def _unsatisfiable(size: int) -> web.Response:
    answer = web.Response(status=416, body=encode_json({"error": {"code": "RANGE_NOT_SATISFIABLE"}}),
                          content_type="application/json")
    answer.headers["Content-Range"] = f"bytes */{size}"
    return answer


def routes(service) -> list[web.RouteDef]:
    feed: UpdateFeed = service.feed

    async def latest(_request: web.Request) -> web.Response:
        return web.Response(body=feed.latest, content_type="application/json")

    async def installer(request: web.Request) -> web.Response:
        if request.match_info["file"] != INSTALLER_NAME:
            raise ApiError(404, "NOT_FOUND")
        data, size = feed.installer, len(feed.installer)
        wanted = request.headers.get("Range")
        if wanted is None:
            return web.Response(body=data, content_type="application/octet-stream")
        matched = _RANGE.match(wanted.strip())
        if matched is None:
            return _unsatisfiable(size)
        first, last = int(matched.group(1)), min(int(matched.group(2)), size - 1)
        if first >= size or first > last:
            return _unsatisfiable(size)
        answer = web.Response(status=206, body=data[first:last + 1], content_type="application/octet-stream")
        answer.headers["Content-Range"] = f"bytes {first}-{last}/{size}"
        return answer

    return [
        web.get(PREFIX + "latest.json", latest),
        web.get(PREFIX + "{file}", installer),
    ]
