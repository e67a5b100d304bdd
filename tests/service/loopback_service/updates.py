"""The update feed under /updates/ (contract section 10, its Linux form): no Authorization, static
files.

- At start-up the service makes an Ed25519 key pair (the private key lives only in memory) and
  the test installer, `halvo-test-installer.run`: a small shell script that appends one line per
  start to `<state-dir>/installer-starts` ("start", then each argument, tab-separated) and
  installs nothing, followed after its `exit 0` by comment lines of random text, the shape of a
  self-contained installer, so that fetching it takes several ranged requests.
- Two signed descriptions of that installer (platform "linux-x64"): one at the client's own build
  2, served by default (nothing newer is offered), and one at build 3, served while the offer is
  on (a test control, or `scripts/run --offer-update`).
- GET /updates/latest.json: {"description": <Base64 of the description bytes>, "signature":
  <Base64 of the Ed25519 signature over the 16-byte update signature context followed by those
  bytes>}. The harness line prints the download page and the public key.
- GET /updates/<installer> with `Range: bytes=<first>-<last>`: 206, exactly those bytes, and
  `Content-Range: bytes <first>-<last>/<size>` (a last beyond the end is cut to the end, as in
  HTTP). A first at or beyond the end, first above last, or another range form: 416 with
  `Content-Range: bytes */<size>`. Without Range: 200 with the whole file.
- Test control: POST /_test/updates/offer {"offered": bool} turns the offer on or off and
  answers {"offered": bool}; GET /_test/updates/starts answers {"starts": [[argument, ...], ...]},
  the installer's recorded starts in order.
The feed holds a key object and a file of the state folder, so it lives beside the state,
outside its fingerprint.
"""

from __future__ import annotations

import hashlib
import os
import re
import shlex
from dataclasses import dataclass, field
from pathlib import Path

from aiohttp import web
from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey

from . import wire_forms
from .transport import ApiError, encode_json, exact_members, invalid_input, json_answer, read_json_object

PREFIX = "/updates/"
CLIENT_BUILD = 2
BUILD = 3
VERSIONS = {CLIENT_BUILD: "1.0.2", BUILD: "1.0.3"}
INSTALLER_NAME = "halvo-test-installer.run"
STARTS_NAME = "installer-starts"
# Three full 256 KiB ranges and a short one.
INSTALLER_SIZE = 3 * 262_144 + 12_345
_RANGE = re.compile(r"\Abytes=([0-9]{1,19})-([0-9]{1,19})\Z")


def test_installer(starts: Path | None) -> bytes:
    """The script, padded to INSTALLER_SIZE; without a state folder it records nothing."""
    record = (f"{{ printf 'start'; printf '\\t%s' \"$@\"; printf '\\n'; }} >> {shlex.quote(str(starts))}\n"
              if starts is not None else "")
    script = ("#!/bin/sh\n# The loopback service's test installer: records its start, installs nothing.\n"
              + record + "exit 0\n").encode()
    padding = bytearray()
    while len(script) + len(padding) < INSTALLER_SIZE:
        padding += b"# " + os.urandom(38).hex().encode() + b"\n"
    return script + bytes(padding[:INSTALLER_SIZE - len(script) - 1]) + b"\n"


@dataclass
class UpdateFeed:
    public_key: bytes
    installer: bytes
    starts: Path | None
    documents: dict[int, bytes]  # build -> latest.json
    offered: bool = field(default=False)

    @classmethod
    def publish(cls, context: bytes, state_dir: Path | None) -> "UpdateFeed":
        key = Ed25519PrivateKey.generate()
        starts = state_dir / STARTS_NAME if state_dir is not None else None
        installer = test_installer(starts)
        documents = {}
        for build, version in VERSIONS.items():
            description = encode_json({
                "format": 1, "platform": "linux-x64", "build": build, "version": version, "file": INSTALLER_NAME,
                "size": len(installer), "sha256": hashlib.sha256(installer).hexdigest()})
            documents[build] = encode_json({"description": wire_forms.encode_base64(description),
                                            "signature": wire_forms.encode_base64(key.sign(context + description))})
        public_key = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
        return cls(public_key, installer, starts, documents)

    @property
    def latest(self) -> bytes:
        return self.documents[BUILD if self.offered else CLIENT_BUILD]

    def recorded_starts(self) -> list[list[str]]:
        if self.starts is None or not self.starts.exists():
            return []
        lines = self.starts.read_text(encoding="utf-8", errors="replace").splitlines()
        return [line.split("\t")[1:] for line in lines if line.split("\t")[0] == "start"]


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


def control_routes(service, prefix: str, authorised) -> list[web.RouteDef]:
    feed: UpdateFeed = service.feed

    async def offer(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, {"offered"})
        if not isinstance(body["offered"], bool):
            raise invalid_input()
        feed.offered = body["offered"]
        return json_answer({"offered": feed.offered})

    async def starts(request: web.Request) -> web.Response:
        authorised(request)
        return json_answer({"starts": feed.recorded_starts()})

    return [
        web.post(prefix + "updates/offer", offer),
        web.get(prefix + "updates/starts", starts),
    ]
