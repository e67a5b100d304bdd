"""Attachment chunks: upload receipts, refused uploads, download with its digest header, reuse."""

from __future__ import annotations

import hashlib
import os
from types import SimpleNamespace

import pytest

from support.accounts import register, seed

CHUNK = 262_144
SIZE = CHUNK + 1  # two chunks: 262,173 and 30 bytes of ciphertext


def new_attachment_id() -> str:
    return os.urandom(16).hex()


def chunk_bytes(size: int, index: int) -> bytes:
    return os.urandom(min(size - index * CHUNK, CHUNK) + 29)


def upload(client, account, attachment_id: str, index, body: bytes, size: int = SIZE, count: int | None = None,
           **changed):
    headers = {"Content-Type": "application/octet-stream", "X-Vesk-Device-Id": account.device_id,
               "X-Vesk-Attachment-Protocol-Version": "1", "X-Vesk-Attachment-Plaintext-Size": str(size),
               "X-Vesk-Attachment-Chunk-Count": str(count if count is not None else -(-size // CHUNK)),
               "X-Vesk-Ciphertext-SHA256": hashlib.sha256(body).hexdigest()}
    for name, value in changed.items():
        name = "X-Vesk-" + name.replace("_", "-")
        if value is None:
            headers.pop(name)
        else:
            headers[name] = value
    return client.call("PUT", f"v1/attachments/{attachment_id}/chunks/{index}", raw=body, token=account.token,
                       headers=headers)


def download(client, account, attachment_id: str, index: int):
    return client.call("GET", f"v1/attachments/{attachment_id}/chunks/{index}", token=account.token,
                       headers={"Accept": "application/octet-stream", "X-Vesk-Device-Id": account.device_id})


def reuse(client, account, attachment_id: str, size: int = SIZE, count: int | None = None, **members):
    body = {"attachmentId": attachment_id, "accountReuseIdentity": "ab" * 32, "protocolVersion": 1,
            "plaintextSize": size, "chunkCount": count if count is not None else -(-size // CHUNK), **members}
    return client.call("POST", "v1/attachments/reuse/init", body, token=account.token,
                       headers={"X-Vesk-Device-Id": account.device_id})


def test_upload_receipts_and_download_by_the_chat_partner(client):
    owner, partner, stranger = seed(client), seed(client), seed(client)
    client.control("POST", "chats", {"members": [owner.user_id, partner.user_id]})
    attachment_id = new_attachment_id()
    chunks = [chunk_bytes(SIZE, 0), chunk_bytes(SIZE, 1)]
    assert [len(c) for c in chunks] == [262_173, 30]
    for index, body in enumerate(chunks):
        digest = hashlib.sha256(body).hexdigest()
        for status, word in ((201, "stored"), (200, "alreadyStored")):
            answer = upload(client, owner, attachment_id, index, body)
            assert answer.status == status, answer.body
            assert answer.header("Content-Type").startswith("application/json")
            assert answer.json() == {"status": word, "ciphertextIdentity": digest, "byteLength": len(body)}

    for reader in (owner, partner):
        for index, body in enumerate(chunks):
            answer = download(client, reader, attachment_id, index)
            assert answer.status == 200 and answer.body == body
            assert answer.header("Content-Type") == "application/octet-stream"
            assert answer.header("X-Vesk-Ciphertext-SHA256") == hashlib.sha256(body).hexdigest()
    for reader, index in ((stranger, 0), (owner, 2), (owner, 8191)):
        answer = download(client, reader, attachment_id, index)
        assert (answer.status, answer.code) == (404, "ATTACHMENT_CHUNK_NOT_FOUND")
    assert download(client, owner, new_attachment_id(), 0).status == 404


def upper_digest(body: bytes) -> dict:
    return {"Ciphertext_SHA256": hashlib.sha256(body).hexdigest().upper()}


@pytest.mark.parametrize("index, body_length, changes", [
    (0, None, {"Ciphertext_SHA256": "00" * 32}),
    (0, None, upper_digest),
    (0, None, {"Ciphertext_SHA256": None}),
    (0, 262_172, {}),
    (1, 31, {}),
    (2, 30, {}),
    (0, None, {"Attachment_Chunk_Count": "3"}),
    (0, None, {"Attachment_Plaintext_Size": "0", "Attachment_Chunk_Count": "0"}),
    (0, None, {"Attachment_Plaintext_Size": "2147483649", "Attachment_Chunk_Count": "8193"}),
    (0, None, {"Attachment_Plaintext_Size": "0262145"}),
    (0, None, {"Attachment_Protocol_Version": "2"}),
    (0, None, {"Attachment_Protocol_Version": None}),
    (0, None, {"Device_Id": None}),
    (0, None, {"Device_Id": "00000000-0000-4000-8000-000000000000"}),
    ("01", 30, {}),
    (8192, 30, {}),
], ids=["wrong-digest", "upper-digest", "no-digest", "short-body", "long-last", "index-past-count",
        "count-disagrees", "empty-size", "size-too-large", "size-not-canonical", "protocol-2", "no-protocol",
        "no-device", "other-device", "index-not-canonical", "index-8192"])
def test_a_refused_upload_is_400_and_stores_nothing(client, unchanged, index, body_length, changes):
    owner = seed(client)
    body = os.urandom(body_length) if body_length is not None else chunk_bytes(SIZE, 0)
    with unchanged():
        answer = upload(client, owner, new_attachment_id(), index, body,
                        **(changes(body) if callable(changes) else changes))
        assert (answer.status, answer.code) == (400, "INVALID_INPUT")


def test_upload_needs_a_bound_device_and_a_lower_case_id(client, unchanged):
    owner, pending = seed(client), register(client)
    body = chunk_bytes(SIZE, 0)
    with unchanged():
        for token, status in ((pending.token, 403), ("unknown", 401)):
            caller = SimpleNamespace(token=token, device_id=owner.device_id)
            assert upload(client, caller, new_attachment_id(), 0, body).status == status
        answer = upload(client, owner, new_attachment_id().upper(), 0, body)
        assert (answer.status, answer.code) == (400, "INVALID_INPUT")


@pytest.mark.parametrize("conflict", ["other-bytes", "other-size", "other-account"])
def test_a_conflicting_upload_is_409_and_keeps_the_first(client, unchanged, conflict):
    owner, other = seed(client), seed(client)
    attachment_id, first = new_attachment_id(), chunk_bytes(SIZE, 0)
    assert upload(client, owner, attachment_id, 0, first).status == 201
    uploader, body, size = {
        "other-bytes": (owner, chunk_bytes(SIZE, 0), SIZE),
        "other-size": (owner, chunk_bytes(2 * CHUNK, 0), 2 * CHUNK),
        "other-account": (other, first, SIZE),
    }[conflict]
    with unchanged():
        answer = upload(client, uploader, attachment_id, 0, body, size=size)
        assert (answer.status, answer.code) == (409, "ATTACHMENT_CONFLICT")
    assert download(client, owner, attachment_id, 0).body == first


@pytest.mark.parametrize("asker, size, uploaded, status", [
    ("owner", SIZE, 2, "reuseAvailable"),
    ("owner", SIZE, 1, "uploadRequired"),
    ("owner", SIZE + 1, 2, "uploadRequired"),
    ("other", SIZE, 2, "uploadRequired"),
    ("owner", None, 0, "uploadRequired"),
])
def test_reuse_is_available_only_for_the_same_account_size_and_count(client, asker, size, uploaded, status):
    owner, other = seed(client), seed(client)
    attachment_id = new_attachment_id()
    for index in range(uploaded):
        assert upload(client, owner, attachment_id, index, chunk_bytes(SIZE, index)).status == 201
    asked = attachment_id if size is not None else new_attachment_id()
    answer = reuse(client, owner if asker == "owner" else other, asked, size or SIZE)
    assert answer.status == 200 and answer.header("Content-Type").startswith("application/json")
    assert answer.json() == {"attachmentId": asked, "status": status}


@pytest.mark.parametrize("members", [
    {"attachmentId": "AB" * 16}, {"accountReuseIdentity": "ab" * 31}, {"protocolVersion": 2},
    {"protocolVersion": 1.0}, {"plaintextSize": 0, "chunkCount": 0}, {"chunkCount": 3}, {"extra": 1},
])
def test_a_malformed_reuse_init_is_400(client, unchanged, members):
    owner = seed(client)
    with unchanged():
        answer = reuse(client, owner, new_attachment_id(), **members)
        assert (answer.status, answer.code) == (400, "INVALID_INPUT")
