"""The update feed: the signed description of latest.json and ranged installer downloads."""

from __future__ import annotations

import base64
import hashlib
import json
import re
import subprocess

import pytest
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey

from support.account_material import LABELS
from support.client import Client

CHUNK = 262_144


def signed_description(service, client) -> dict:
    answer = client.call("GET", "updates/latest.json")
    assert answer.status == 200 and answer.header("Content-Type").startswith("application/json")
    assert len(answer.body) <= 16_384
    feed = answer.json()
    described = base64.b64decode(feed["description"], validate=True)
    signature = base64.b64decode(feed["signature"], validate=True)
    assert base64.b64encode(described).decode() == feed["description"] and len(signature) == 64
    key = Ed25519PublicKey.from_public_bytes(base64.b64decode(service.update_public_key, validate=True))
    assert len(LABELS.update_signature_context) == 16
    key.verify(signature, LABELS.update_signature_context + described)
    with pytest.raises(InvalidSignature):
        key.verify(signature, described)
    return json.loads(described)


def offer(client, offered: bool) -> None:
    answer = client.control("POST", "updates/offer", {"offered": offered})
    assert (answer.status, answer.json()) == (200, {"offered": offered})


@pytest.fixture(scope="module")
def description(service, client) -> dict:
    assert service.update_source == service.base_url + "updates/"
    offer(client, True)
    yield signed_description(service, client)
    offer(client, False)


def fetch(client, name: str, first: int | None = None, last: int | None = None, text: str | None = None):
    headers = {"Accept": "application/octet-stream"}
    if text is not None or first is not None:
        headers["Range"] = text or f"bytes={first}-{last}"
    return client.call("GET", "updates/" + name, headers=headers)


def test_by_default_the_feed_offers_the_clients_own_build(service, client):
    offer(client, False)  # the start-up state, whichever test ran before
    default = signed_description(service, client)
    assert (default["build"], default["platform"]) == (2, "linux-x64")
    offer(client, True)
    try:
        offered = signed_description(service, client)
    finally:
        offer(client, False)
    assert offered["build"] == 3
    assert {k: v for k, v in default.items() if k not in ("build", "version")} == \
        {k: v for k, v in offered.items() if k not in ("build", "version")}
    assert signed_description(service, client) == default


def test_the_offer_control_takes_only_a_flag_with_the_token(service, client):
    before = signed_description(service, client)["build"]
    for body in ({"offered": "yes"}, {"offered": 1}, {}, {"offered": True, "build": 4}):
        assert client.control("POST", "updates/offer", body).status == 400
    stranger = Client(service.base_url, service.ca_file, "not-the-token")
    try:
        assert stranger.control("POST", "updates/offer", {"offered": True}).status == 401
        assert stranger.control("GET", "updates/starts").status == 401
    finally:
        stranger.close()
    assert signed_description(service, client)["build"] == before


def test_the_signed_description_names_a_newer_linux_installer(description):
    assert set(description) == {"format", "platform", "build", "version", "file", "size", "sha256"}
    assert (description["format"], description["platform"]) == (1, "linux-x64")
    assert 2 < description["build"] <= 2_147_483_647
    assert re.fullmatch(r"[0-9A-Za-z][0-9A-Za-z.+-]{0,31}", description["version"])
    assert re.fullmatch(r"[0-9A-Za-z][0-9A-Za-z._-]{0,95}\.run", description["file"]) and ".." not in description["file"]
    assert 1 <= description["size"] <= 536_870_912 and re.fullmatch(r"[0-9a-f]{64}", description["sha256"])


def test_the_installer_is_a_script_that_records_its_starts(client, description, tmp_path):
    whole = fetch(client, description["file"])
    assert whole.status == 200 and hashlib.sha256(whole.body).hexdigest() == description["sha256"]
    assert whole.body.startswith(b"#!/bin/sh\n")
    installer = tmp_path / description["file"]
    installer.write_bytes(whole.body)
    installer.chmod(0o700)
    before = client.control("GET", "updates/starts").json()["starts"]
    arguments = ["--silent", "--no-restart", "two words"]
    subprocess.run([str(installer), *arguments], check=True, timeout=30, cwd=tmp_path)
    assert client.control("GET", "updates/starts").json()["starts"] == [*before, arguments]
    assert sorted(path.name for path in tmp_path.iterdir()) == [description["file"]]  # installs nothing


def test_the_installer_downloads_in_ranges_with_exact_content_range(client, description):
    size, pieces = description["size"], []
    assert size > 2 * CHUNK
    for first in range(0, size, CHUNK):
        last = min(first + CHUNK, size) - 1
        answer = fetch(client, description["file"], first, last)
        assert answer.status == 206 and answer.header("Content-Range") == f"bytes {first}-{last}/{size}"
        assert len(answer.body) == last - first + 1
        pieces.append(answer.body)
    assert hashlib.sha256(b"".join(pieces)).hexdigest() == description["sha256"]


@pytest.mark.parametrize("wanted, status, content_range", [
    (lambda s: "bytes=0-0", 206, lambda s: f"bytes 0-0/{s}"),
    (lambda s: f"bytes={s - 1}-{s - 1}", 206, lambda s: f"bytes {s - 1}-{s - 1}/{s}"),
    (lambda s: f"bytes={s - 2}-{s + 100}", 206, lambda s: f"bytes {s - 2}-{s - 1}/{s}"),
    (lambda s: f"bytes={s}-{s}", 416, lambda s: f"bytes */{s}"),
    (lambda s: f"bytes={s + 10}-{s + 20}", 416, lambda s: f"bytes */{s}"),
    (lambda s: "bytes=5-4", 416, lambda s: f"bytes */{s}"),
    (lambda s: "bytes=-5", 416, lambda s: f"bytes */{s}"),
    (lambda s: "bytes=0-1,4-5", 416, lambda s: f"bytes */{s}"),
    (lambda s: "bytes 0-1", 416, lambda s: f"bytes */{s}"),
], ids=["first-byte", "last-byte", "last-cut-to-the-end", "at-the-end", "past-the-end", "reversed", "suffix",
        "two-ranges", "no-equals"])
def test_ranges(client, description, wanted, status, content_range):
    size = description["size"]
    answer = fetch(client, description["file"], text=wanted(size))
    assert (answer.status, answer.header("Content-Range")) == (status, content_range(size))


def test_no_range_gives_the_whole_file_and_other_names_are_404(client, description):
    whole = fetch(client, description["file"])
    assert whole.status == 200 and hashlib.sha256(whole.body).hexdigest() == description["sha256"]
    for name in ("other.run", description["file"].upper()):
        assert fetch(client, name, 0, 0).status == 404
