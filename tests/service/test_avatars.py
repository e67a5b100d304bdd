"""Avatars: upload, conditional download (ETag / If-None-Match / 304), removal."""

from __future__ import annotations

import os
import re

import pytest

from support.accounts import seed

JPEG = b"\xff\xd8\xff\xe0" + os.urandom(1000)
UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")


def put(client, account, picture: bytes, content_type: str = "image/jpeg"):
    return client.call("PUT", "v1/me/avatar", raw=picture, token=account.token,
                       headers={"Content-Type": content_type})


def fetch(client, viewer, number: str, tag: str | None = None):
    headers = {"Accept": "image/jpeg"}
    if tag is not None:
        headers["If-None-Match"] = tag
    return client.call("GET", f"v1/users/by-number/{number}/avatar", token=viewer.token, headers=headers)


def test_upload_download_with_and_without_a_matching_tag_and_removal(client):
    owner, viewer = seed(client), seed(client)
    first = put(client, owner, JPEG)
    assert first.status == 200
    reference = first.json()
    assert set(reference) == {"avatarId", "avatarRevision", "avatarUpdatedAt"}
    assert UUID.fullmatch(reference["avatarId"]) and reference["avatarRevision"] == 1
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z", reference["avatarUpdatedAt"])
    assert {k: v for k, v in client.call("GET", "v1/me", token=owner.token).json().items()
            if k.startswith("avatar")} == reference
    tag = f'"{reference["avatarId"]}:1"'

    for asked, status, body in ((None, 200, JPEG), (tag, 304, b""), ('"other:1"', 200, JPEG)):
        answer = fetch(client, viewer, owner.number, asked)
        assert (answer.status, answer.body, answer.header("ETag")) == (status, body, tag)
        if status == 200:
            assert answer.header("Content-Type") == "image/jpeg"

    second = put(client, owner, JPEG[:3]).json()
    assert second["avatarRevision"] == 2 and second["avatarId"] != reference["avatarId"]
    answer = fetch(client, viewer, owner.number, tag)
    assert (answer.status, answer.body, answer.header("ETag")) == (200, JPEG[:3], f'"{second["avatarId"]}:2"')

    for _ in range(2):
        assert client.call("DELETE", "v1/me/avatar", token=owner.token).status == 204
    gone = fetch(client, viewer, owner.number)
    assert (gone.status, gone.code) == (404, "AVATAR_NOT_FOUND")
    assert not any(k.startswith("avatar") for k in client.call("GET", "v1/me", token=owner.token).json())
    assert put(client, owner, JPEG).json()["avatarRevision"] == 3


@pytest.mark.parametrize("picture, content_type", [
    (JPEG, "image/png"),
    (JPEG, "application/octet-stream"),
    (b"\x89PNG\r\n\x1a\n" + os.urandom(100), "image/jpeg"),
    (b"\xff\xd8", "image/jpeg"),
    (b"", "image/jpeg"),
    (JPEG[:3] + bytes(524_286), "image/jpeg"),
], ids=["png-type", "other-type", "png-bytes", "two-bytes", "empty", "beyond-download-bound"])
def test_a_refused_picture_is_400_and_changes_nothing(client, unchanged, picture, content_type):
    owner = seed(client)
    with unchanged():
        answer = put(client, owner, picture, content_type)
        assert (answer.status, answer.code) == (400, "INVALID_INPUT")


@pytest.mark.parametrize("number, status", [("1", 404), ("0123", 400), ("99999999999999999999", 400)])
def test_download_of_no_picture(client, number, status):
    viewer = seed(client)
    assert fetch(client, viewer, number).status == status
    assert fetch(client, viewer, viewer.number).status == 404


def test_the_lists_carry_the_peers_current_reference(client):
    owner, viewer = seed(client), seed(client)
    client.control("POST", "chats", {"members": [owner.user_id, viewer.user_id], "decision": "allowed"})

    def listed() -> tuple[dict, dict]:
        contact, = client.call("GET", "v1/contacts", token=viewer.token).json()["items"]
        chat, = client.call("GET", "v1/chats", token=viewer.token).json()["items"]
        return ({k: v for k, v in contact.items() if k.startswith("avatar")},
                {k: v for k, v in chat["peer"].items() if k.startswith("avatar")})

    assert listed() == ({}, {})
    reference = put(client, owner, JPEG).json()
    assert listed() == (reference, reference)
    assert client.call("DELETE", "v1/me/avatar", token=owner.token).status == 204
    assert listed() == ({}, {})
