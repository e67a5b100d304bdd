"""Abuse reports: filing, idempotency by clientReportId, who may be reported, and evidence: a
recipient copy of the reporter's inbox, sent by the reported account, opened by its message key."""

from __future__ import annotations

import os
import struct
import uuid
from dataclasses import dataclass

import pytest
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from support.account_material import LABELS, b64
from support.accounts import SeededAccount, register, seed


def new_id() -> str:
    return str(uuid.uuid4())


def length_prefixed(*texts: str) -> bytes:
    return b"".join(struct.pack(">I", len(t.encode())) + t.encode() for t in texts)


def sealed_copy(key: bytes, chat_id: str, message_id: str, client_id: str, sender: SeededAccount,
                owner: SeededAccount, recipient: SeededAccount, role: int) -> dict:
    """A copy encrypted as the client's account seal encrypts one: AES-256-GCM under the message
    key, the binding text of the copy's routing fields as associated data."""
    binding = (struct.pack(">I", len(LABELS.account_binding)) + LABELS.account_binding + struct.pack(">I", 2)
               + length_prefixed("vesk-account-v2", chat_id, message_id, client_id, "text", sender.user_id,
                                 sender.number, sender.device_id, recipient.user_id, recipient.number,
                                 owner.user_id, owner.number)
               + struct.pack(">III", role, 1, 1))
    nonce = os.urandom(12)
    return {"generation": 1, "scheme": "vesk-account-v2", "cryptoVersion": 2,
            "ciphertext": b64(AESGCM(key).encrypt(nonce, b"reported words", binding)), "nonce": b64(nonce),
            "header": '{"ephemeralPublicKey":"x","senderSignature":"y"}'}


@dataclass
class Sent:
    recipient_copy: str
    sender_copy: str
    key: str  # the recipient copy's message key, Base64


def send(client, sockets, sender: SeededAccount, recipient: SeededAccount) -> Sent:
    chat_id = client.control("POST", "chats", {"members": [sender.user_id, recipient.user_id],
                                               "decision": "allowed"}).json()["chatId"]
    message_id, client_id, key = new_id(), new_id(), os.urandom(32)
    socket, _ = sockets.ready(sender.token)
    reply = socket.command("message.send", {
        "messageId": message_id, "clientMessageId": client_id, "chatId": chat_id, "kind": "text",
        "senderSecurityAccountId": sender.number, "logicalRecipientUserId": recipient.user_id,
        "logicalRecipientSecurityAccountId": recipient.number, "senderSigningGeneration": 1,
        "accountArtifact": {
            "senderCopy": sealed_copy(os.urandom(32), chat_id, message_id, client_id, sender, sender, recipient, 1),
            "recipientCopy": sealed_copy(key, chat_id, message_id, client_id, sender, recipient, recipient, 2)}})
    socket.close()
    assert reply["type"] == "message.ack", reply
    return Sent(reply["payload"]["recipientAccountEnvelopeId"], reply["payload"]["senderAccountEnvelopeId"], b64(key))


@dataclass
class Scene:
    reporter: SeededAccount
    sender: SeededAccount
    bystander: SeededAccount
    received: Sent  # from the sender to the reporter
    sent: Sent  # from the reporter to the sender


@pytest.fixture(scope="module")
def scene(client, sockets) -> Scene:
    reporter, sender, bystander = seed(client), seed(client), seed(client)
    return Scene(reporter, sender, bystander, send(client, sockets, sender, reporter),
                 send(client, sockets, reporter, sender))


def file(client, scene: Scene, **members):
    body = {"clientReportId": new_id(), "reportedNumber": scene.sender.number, "reason": "spam", "comment": "",
            "messages": [], **members}
    return client.call("POST", "v1/reports", body, token=scene.reporter.token)


def item(envelope_id: str, key: str) -> dict:
    return {"accountEnvelopeId": envelope_id, "contentKey": key}


@pytest.mark.parametrize("messages", [
    lambda s: [],
    lambda s: [item(s.received.recipient_copy, s.received.key)],
], ids=["about-a-person", "with-evidence"])
def test_a_report_is_filed_once(client, unchanged, scene, messages):
    report_id = new_id()
    answer = file(client, scene, clientReportId=report_id, reason="harassment", comment="🙂" * 1000,
                  messages=messages(scene))
    assert answer.status == 201
    assert uuid.UUID(answer.json()["reportId"]).version == 4
    with unchanged():
        repeat = file(client, scene, clientReportId=report_id, messages=messages(scene))
        assert (repeat.status, repeat.code) == (409, "REPORT_ID_CONFLICT")


WRONG_KEY = b64(bytes(32))


@pytest.mark.parametrize("members, status, code", [
    (lambda s: {"messages": [item(s.sent.sender_copy, s.sent.key)]}, 422, "REPORT_EVIDENCE_INVALID"),
    (lambda s: {"messages": [item(s.received.sender_copy, s.received.key)]}, 422, "REPORT_EVIDENCE_INVALID"),
    (lambda s: {"messages": [item(s.received.recipient_copy, WRONG_KEY)]}, 422, "REPORT_EVIDENCE_INVALID"),
    (lambda s: {"messages": [item(new_id(), s.received.key)]}, 422, "REPORT_EVIDENCE_INVALID"),
    (lambda s: {"reportedNumber": s.bystander.number, "messages": [item(s.received.recipient_copy, s.received.key)]},
     422, "REPORT_EVIDENCE_INVALID"),
    (lambda s: {"reportedNumber": s.reporter.number}, 403, "REPORT_NOT_ALLOWED"),
    (lambda s: {"reportedNumber": "1"}, 404, "USER_NOT_FOUND"),
    (lambda s: {"reportedNumber": "01"}, 400, "INVALID_INPUT"),
    (lambda s: {"reason": "rude"}, 400, "INVALID_INPUT"),
    (lambda s: {"comment": "x" * 1001}, 400, "INVALID_INPUT"),
    (lambda s: {"comment": "a\0b"}, 400, "INVALID_INPUT"),
    (lambda s: {"clientReportId": new_id().upper()}, 400, "INVALID_INPUT"),
    (lambda s: {"messages": [item(new_id(), WRONG_KEY) for _ in range(21)]}, 400, "INVALID_INPUT"),
    (lambda s: {"messages": [item(s.received.recipient_copy, s.received.key)] * 2}, 400, "INVALID_INPUT"),
    (lambda s: {"messages": [item(s.received.recipient_copy, b64(bytes(31)))]}, 400, "INVALID_INPUT"),
    (lambda s: {"messages": [{**item(s.received.recipient_copy, s.received.key), "extra": 1}]}, 400, "INVALID_INPUT"),
    (lambda s: {"extra": 1}, 400, "INVALID_INPUT"),
], ids=["own-sender-copy", "sender-copy-of-another-inbox", "wrong-key", "unknown-envelope", "other-sender",
        "oneself", "unknown-number", "non-canonical-number", "unknown-reason", "long-comment", "nul-in-comment",
        "upper-case-report-id", "21-items", "same-envelope-twice", "short-key", "extra-item-member",
        "extra-member"])
def test_a_refused_report_changes_nothing(client, unchanged, scene, members, status, code):
    with unchanged():
        answer = file(client, scene, **members(scene))
        assert (answer.status, answer.code) == (status, code)


def test_a_report_needs_a_bound_device(client, unchanged, scene):
    body = {"clientReportId": new_id(), "reportedNumber": scene.sender.number, "reason": "spam", "comment": "",
            "messages": []}
    pending = register(client)
    with unchanged():
        answer = client.call("POST", "v1/reports", body, token=pending.token)
        assert (answer.status, answer.code) == (403, "DEVICE_NOT_BOUND")
        assert client.call("POST", "v1/reports", body, token="unknown").status == 401
