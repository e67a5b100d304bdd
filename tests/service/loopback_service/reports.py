"""Abuse reports: POST v1/reports (contract 9.4); bearer: a device token.

Body: exactly {"clientReportId": uuid, "reportedNumber": number, "reason": one of six words,
"comment": at most 1000 code points, "messages": [{"accountEnvelopeId", "contentKey"}]} with
at most 20 items and no envelope id twice; anything else is 400. Checked in this order, each
refusal storing nothing:
1. a clientReportId already filed by anyone: 409 REPORT_ID_CONFLICT (the client counts it as
   filed, so a repeat after a lost answer is safe);
2. an unknown or deleted number: 404 USER_NOT_FOUND; the caller's own number: 403
   REPORT_NOT_ALLOWED;
3. every item names a recipient copy (copyRole 2) in the reporter's own inbox sent by the
   reported account, and its contentKey (the copy's 32-byte AES-256-GCM message key) opens the
   copy's ciphertext with the copy's binding text as associated data; else 422
   REPORT_EVIDENCE_INVALID.
Then 201 {"reportId": <new uuid>}. Filed reports are only kept, without their content keys.
"""

from __future__ import annotations

import base64
import struct
from dataclasses import dataclass, field

from aiohttp import web
from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from . import wire_forms
from .identity import AccountState, TokenKind
from .transport import ApiError, bearer_token, exact_members, invalid_input, json_answer, read_json_object

REASONS = frozenset({"spam", "harassment", "sexual", "violence", "scam", "other"})
COMMENT_MAX = 1000
ITEMS_MAX = 20
CONTENT_KEY_LENGTH = 32
EVIDENCE_INVALID = "REPORT_EVIDENCE_INVALID"
CRYPTO_VERSION = 2
# The envelope members of the binding text, in order, after the scheme (each length-prefixed).
_BOUND_TEXTS = ("chatId", "messageId", "clientMessageId", "kind", "senderUserId", "senderSecurityAccountId",
                "senderDeviceId", "logicalRecipientUserId", "logicalRecipientSecurityAccountId", "copyOwnerUserId",
                "copyOwnerSecurityAccountId")
_BOUND_NUMBERS = ("copyRole", "senderSigningGeneration", "generation")


@dataclass
class Report:
    report_id: str
    reporter: str
    reported: str
    reason: str
    comment: str
    envelope_ids: list[str]  # the content keys are checked, never kept


@dataclass
class ReportStore:
    reports: dict[str, Report] = field(default_factory=dict)  # clientReportId -> report


def _u32(value: int) -> bytes:
    return struct.pack(">I", value)


def binding_text(label: bytes, envelope: dict) -> bytes:
    """The associated data an account copy was sealed with, built from its envelope."""
    parts = [_u32(len(label)), label, _u32(CRYPTO_VERSION)]
    for text in (envelope["scheme"], *(envelope[name] for name in _BOUND_TEXTS)):
        data = text.encode("utf-8")
        parts += [_u32(len(data)), data]
    parts += [_u32(envelope[name]) for name in _BOUND_NUMBERS]
    return b"".join(parts)


def _comment_valid(value: object) -> bool:
    if not isinstance(value, str) or "\0" in value or len(value) > COMMENT_MAX:
        return False
    try:
        value.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return True


def _items(value: object) -> list[tuple[str, bytes]] | None:
    if not isinstance(value, list) or len(value) > ITEMS_MAX:
        return None
    items = []
    for item in value:
        if not isinstance(item, dict) or set(item) != {"accountEnvelopeId", "contentKey"}:
            return None
        key = wire_forms.decode_base64(item["contentKey"], CONTENT_KEY_LENGTH)
        if not wire_forms.is_uuid_text(item["accountEnvelopeId"]) or key is None:
            return None
        items.append((item["accountEnvelopeId"], key))
    if len({envelope_id for envelope_id, _ in items}) != len(items):
        return None
    return items


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity, inboxes = state.identity, state.inboxes
    store: ReportStore = state.reports
    binding_label = service.labels.account_binding

    def opens(envelope: dict, key: bytes) -> bool:
        if binding_label is None:
            return True
        ciphertext = base64.b64decode(envelope["ciphertext"])
        nonce = base64.b64decode(envelope["nonce"])
        try:
            AESGCM(key).decrypt(nonce, ciphertext, binding_text(binding_label, envelope))
        except InvalidTag:
            return False
        return True

    def evidence_valid(reporter: str, reported_number: str, items: list[tuple[str, bytes]]) -> bool:
        for envelope_id, key in items:
            envelope = inboxes.owned(reporter, envelope_id)
            if (envelope is None or envelope.members["copyRole"] != 2
                    or envelope.members["senderSecurityAccountId"] != reported_number
                    or not opens(envelope.members, key)):
                return False
        return True

    async def report(request: web.Request) -> web.Response:
        caller = identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True)
        body = await read_json_object(request)
        exact_members(body, ("clientReportId", "reportedNumber", "reason", "comment", "messages"))
        client_report_id, number = body["clientReportId"], body["reportedNumber"]
        items = _items(body["messages"])
        if (not wire_forms.is_uuid_text(client_report_id) or not wire_forms.is_canonical_decimal(number)
                or not isinstance(body["reason"], str) or body["reason"] not in REASONS
                or not _comment_valid(body["comment"]) or items is None):
            raise invalid_input()
        if client_report_id in store.reports:
            raise ApiError(409, "REPORT_ID_CONFLICT")
        reported = identity.users.get(identity.by_number.get(number, ""))
        if reported is None or reported.state is AccountState.DELETED:
            raise ApiError(404, "USER_NOT_FOUND")
        if reported.id == caller.user.id:
            raise ApiError(403, "REPORT_NOT_ALLOWED")
        if not evidence_valid(caller.user.id, number, items):
            raise ApiError(422, EVIDENCE_INVALID)
        filed = store.reports[client_report_id] = Report(wire_forms.new_uuid(), caller.user.id, reported.id,
                                                         body["reason"], body["comment"], [e for e, _ in items])
        return json_answer({"reportId": filed.report_id}, status=201)

    return [web.post("/v1/reports", report)]
