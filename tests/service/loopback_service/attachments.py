"""Attachment chunks: upload, download and reuse (contract section 8); bearer: a device token.

The service never opens a chunk. What it knows of the format: plaintext travels in chunks of
262,144 bytes (the last one shorter), each chunk's ciphertext is its plaintext + 29 bytes (a
format byte, a 12-byte nonce, a 16-byte tag), an attachment holds 1..2^31 plaintext bytes in
at most 8192 chunks, and its id is 16 random bytes written as 32 lower-case hex characters.

- PUT /v1/attachments/{id}/chunks/{index}: the headers X-Vesk-Device-Id (the caller's device),
  X-Vesk-Attachment-Protocol-Version (1), -Plaintext-Size, -Chunk-Count and
  X-Vesk-Ciphertext-SHA256 must agree with each other and with the body, else 400. A new chunk
  answers 201 "stored", the same bytes again 200 "alreadyStored"; other bytes at a stored
  index, an attachment id of another account, or one known with another size or count: 409.
- GET /v1/attachments/{id}/chunks/{index}: the stored bytes with their digest header; open to
  the uploader and to anyone who shares a direct chat with the uploader. Anything else is 404,
  so that a caller learns nothing about ids it may not read.
- POST v1/attachments/reuse/init: "reuseAvailable" only when the caller's own attachment of
  that id has the same size and count and all of its chunks; otherwise "uploadRequired".

Invariants: an attachment's owner, size and count never change once its first chunk is
stored; a stored chunk is never replaced. Every refusal happens before anything is stored.
"""

from __future__ import annotations

import hashlib
import re
from dataclasses import dataclass, field

from aiohttp import web

from . import wire_forms
from .identity import Caller, TokenKind
from .transport import ApiError, bearer_token, exact_members, invalid_input, json_answer, read_json_object

PROTOCOL_VERSION = 1
CHUNK_PLAINTEXT = 262_144
CHUNK_OVERHEAD = 29
MAX_PLAINTEXT = 2_147_483_648
MAX_CHUNKS = 8192
CONFLICT = "ATTACHMENT_CONFLICT"
NOT_FOUND = "ATTACHMENT_CHUNK_NOT_FOUND"
_ATTACHMENT_ID = re.compile(r"\A[0-9a-f]{32}\Z")
_DIGEST = re.compile(r"\A[0-9a-f]{64}\Z")


@dataclass
class Attachment:
    owner: str
    plaintext_size: int
    chunk_count: int
    chunks: dict[int, bytes] = field(default_factory=dict)


@dataclass
class AttachmentStore:
    attachments: dict[str, Attachment] = field(default_factory=dict)


def chunk_count_for(plaintext_size: int) -> int:
    return -(-plaintext_size // CHUNK_PLAINTEXT)


def chunk_length(plaintext_size: int, index: int) -> int:
    """The ciphertext length of chunk `index`."""
    return min(plaintext_size - index * CHUNK_PLAINTEXT, CHUNK_PLAINTEXT) + CHUNK_OVERHEAD


def _plan_valid(plaintext_size: object, chunk_count: object) -> bool:
    return (wire_forms.is_json_int(plaintext_size) and 1 <= plaintext_size <= MAX_PLAINTEXT
            and wire_forms.is_json_int(chunk_count) and chunk_count == chunk_count_for(plaintext_size))


def _decimal_header(request: web.Request, name: str) -> int:
    value = request.headers.get(name)
    if value is None or not wire_forms.is_canonical_decimal(value):
        raise invalid_input()
    return int(value)


def _path(request: web.Request) -> tuple[str, int]:
    attachment_id, index = request.match_info["attachmentId"], request.match_info["index"]
    if _ATTACHMENT_ID.match(attachment_id) is None:
        raise invalid_input()
    if index != "0" and not wire_forms.is_canonical_decimal(index):
        raise invalid_input()
    if int(index) >= MAX_CHUNKS:
        raise invalid_input()
    return attachment_id, int(index)


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity, chats = state.identity, state.chats
    store: AttachmentStore = state.attachments

    def caller_of(request: web.Request) -> Caller:
        caller = identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True)
        if request.headers.get("X-Vesk-Device-Id") != caller.token.device_id:
            raise invalid_input()
        return caller

    def readable(attachment: Attachment | None, user_id: str) -> bool:
        return attachment is not None and (
            attachment.owner == user_id or frozenset((attachment.owner, user_id)) in chats.by_pair)

    async def upload(request: web.Request) -> web.Response:
        caller = caller_of(request)
        attachment_id, index = _path(request)
        body = await request.read()
        if _decimal_header(request, "X-Vesk-Attachment-Protocol-Version") != PROTOCOL_VERSION:
            raise invalid_input()
        plaintext_size = _decimal_header(request, "X-Vesk-Attachment-Plaintext-Size")
        chunk_count = _decimal_header(request, "X-Vesk-Attachment-Chunk-Count")
        digest = request.headers.get("X-Vesk-Ciphertext-SHA256", "")
        if (not _plan_valid(plaintext_size, chunk_count) or index >= chunk_count
                or len(body) != chunk_length(plaintext_size, index) or _DIGEST.match(digest) is None
                or hashlib.sha256(body).hexdigest() != digest):
            raise invalid_input()
        attachment = store.attachments.get(attachment_id)
        if attachment is not None and (attachment.owner != caller.user.id or attachment.plaintext_size != plaintext_size
                                       or attachment.chunk_count != chunk_count):
            raise ApiError(409, CONFLICT)
        stored = attachment.chunks.get(index) if attachment is not None else None
        if stored is not None and stored != body:
            raise ApiError(409, CONFLICT)
        receipt = {"ciphertextIdentity": digest, "byteLength": len(body)}
        if stored is not None:
            return json_answer({"status": "alreadyStored", **receipt})
        if attachment is None:
            attachment = store.attachments[attachment_id] = Attachment(caller.user.id, plaintext_size, chunk_count)
        attachment.chunks[index] = body
        return json_answer({"status": "stored", **receipt}, status=201)

    async def download(request: web.Request) -> web.Response:
        caller = caller_of(request)
        attachment_id, index = _path(request)
        attachment = store.attachments.get(attachment_id)
        chunk = attachment.chunks.get(index) if readable(attachment, caller.user.id) else None
        if chunk is None:
            raise ApiError(404, NOT_FOUND)
        answer = web.Response(body=chunk, content_type="application/octet-stream")
        answer.headers["X-Vesk-Ciphertext-SHA256"] = hashlib.sha256(chunk).hexdigest()
        return answer

    async def reuse_init(request: web.Request) -> web.Response:
        caller = caller_of(request)
        body = await read_json_object(request)
        exact_members(body, ("attachmentId", "accountReuseIdentity", "protocolVersion", "plaintextSize", "chunkCount"))
        attachment_id, reuse_identity = body["attachmentId"], body["accountReuseIdentity"]
        if (not isinstance(attachment_id, str) or _ATTACHMENT_ID.match(attachment_id) is None
                or not isinstance(reuse_identity, str) or _DIGEST.match(reuse_identity) is None
                or not wire_forms.is_json_int(body["protocolVersion"]) or body["protocolVersion"] != PROTOCOL_VERSION
                or not _plan_valid(body["plaintextSize"], body["chunkCount"])):
            raise invalid_input()
        attachment = store.attachments.get(attachment_id)
        available = (attachment is not None and attachment.owner == caller.user.id
                     and attachment.plaintext_size == body["plaintextSize"]
                     and attachment.chunk_count == body["chunkCount"]
                     and len(attachment.chunks) == attachment.chunk_count)
        return json_answer({"attachmentId": attachment_id, "status": "reuseAvailable" if available else "uploadRequired"})

    return [
        web.put("/v1/attachments/{attachmentId}/chunks/{index}", upload),
        web.get("/v1/attachments/{attachmentId}/chunks/{index}", download),
        web.post("/v1/attachments/reuse/init", reuse_init),
    ]
