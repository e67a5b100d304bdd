"""The message relay over the WebSocket: the client's golden submissions become two copies,
7.2-style refusals, fetch/history paging, ack and reject, hide."""

from __future__ import annotations

import base64
import json
import uuid
from pathlib import Path

import pytest

from support.accounts import seed

FIXTURES = Path(__file__).resolve().parents[1] / "runtime" / "account" / "fixtures"
GOLDEN = ["submission_text_relation7.json", "submission_escaped.json", "submission_edit.json",
          "submission_revoke.json"]
FRAME_BOUND = 524_288


def golden(name: str) -> dict:
    return json.loads((FIXTURES / name).read_text(encoding="utf-8"))


def new_id() -> str:
    return str(uuid.uuid4())


class Pair:
    """A sender and a recipient with the key generations the golden submissions name, their
    direct chat with an "allowed" decision, and a ready socket each."""

    def __init__(self, client, sockets, relation_revision: int = 7, generations=None) -> None:
        self.sender = seed(client, {3: "active"})
        self.recipient = seed(client, generations or {5: "active"})
        self.chat_id = client.control("POST", "chats", {
            "members": [self.sender.user_id, self.recipient.user_id], "decision": "allowed",
            "relationRevision": relation_revision}).json()["chatId"]
        self.relation_revision = relation_revision
        self.sender_socket, _ = sockets.ready(self.sender.token)
        self.recipient_socket, _ = sockets.ready(self.recipient.token)

    def submission(self, name: str = "submission_text_relation7.json", **members) -> dict:
        """The golden payload with this pair's identities and fresh client ids; its order and
        every other member as written by the client."""
        payload = golden(name)
        client_id = "clientMutationId" if "clientMutationId" in payload else "clientMessageId"
        payload.update({"messageId": new_id(), client_id: new_id(), "chatId": self.chat_id,
                        "senderSecurityAccountId": self.sender.number,
                        "logicalRecipientUserId": self.recipient.user_id,
                        "logicalRecipientSecurityAccountId": self.recipient.number})
        payload.update(members)
        return payload

    def send(self, payload: dict, socket=None) -> dict:
        command = "message.mutate" if "clientMutationId" in payload else "message.send"
        return (socket or self.sender_socket).command(command, payload)

    def close(self) -> None:
        self.sender_socket.close()
        self.recipient_socket.close()


@pytest.fixture
def pair(client, sockets):
    made = Pair(client, sockets)
    yield made
    made.close()


def every_envelope(socket, command: str = "account.history") -> list[dict]:
    envelopes, after = [], 0
    while True:
        reply = socket.command(command, {"afterSeq": after, "limit": 32})
        payload = reply["payload"]
        assert len(json.dumps(reply, separators=(",", ":")).encode()) <= FRAME_BOUND
        assert len(payload["envelopes"]) <= 32
        seqs = [envelope["seq"] for envelope in payload["envelopes"]]
        assert seqs == sorted(seqs) and all(seq > after for seq in seqs)
        envelopes += payload["envelopes"]
        if not payload["hasMore"]:
            return envelopes
        after = seqs[-1]


def mutation_target(pair: Pair, name: str) -> str:
    """A sent text, edited up to the revision the golden mutation expects; its message id."""
    target = pair.submission(relationRevision=pair.relation_revision)
    assert pair.send(target)["type"] == "message.ack"
    expected = golden(name).get("expectedRevision", 1)
    for revision in range(1, expected):
        edit = pair.submission("submission_edit.json", messageId=target["messageId"], expectedRevision=revision,
                               relationRevision=pair.relation_revision)
        assert pair.send(edit)["payload"]["revision"] == revision + 1
    return target["messageId"]


@pytest.mark.parametrize("name", GOLDEN)
def test_a_golden_submission_becomes_two_copies(client, sockets, name):
    pair = Pair(client, sockets, golden(name).get("relationRevision", 7))
    mutation = "clientMutationId" in golden(name)
    members = {"messageId": mutation_target(pair, name)} if mutation else {}
    payload = pair.submission(name, **members)
    reply = pair.send(payload)
    ack = reply["payload"]
    assert reply["type"] == ("message.mutation.ack" if mutation else "message.ack"), reply
    created = ack["mutatedAt" if mutation else "createdAt"]
    assert len(created) == 27 and created.endswith("Z")
    client_id = payload["clientMutationId" if mutation else "clientMessageId"]
    assert ack["status"] == "sent" and ack["messageId"] == payload["messageId"] and ack["chatId"] == pair.chat_id
    if payload["kind"] == "edit":
        assert (ack["kind"], ack["revision"]) == ("edit", payload["expectedRevision"] + 1)
    assert ack["senderAccountEnvelopeId"] != ack["recipientAccountEnvelopeId"]

    artifact = golden(name)["accountArtifact"]
    for socket, owner, role, envelope_id, copy in (
            (pair.sender_socket, pair.sender, 1, ack["senderAccountEnvelopeId"], artifact["senderCopy"]),
            (pair.recipient_socket, pair.recipient, 2, ack["recipientAccountEnvelopeId"], artifact["recipientCopy"])):
        [envelope] = [e for e in every_envelope(socket, "account.fetch") if e["accountEnvelopeId"] == envelope_id]
        assert envelope == {
            "accountEnvelopeId": envelope_id, "messageId": payload["messageId"], "clientMessageId": client_id,
            "chatId": pair.chat_id, "kind": payload["kind"], "senderUserId": pair.sender.user_id,
            "senderSecurityAccountId": pair.sender.number, "senderDeviceId": pair.sender.device_id,
            "logicalRecipientUserId": pair.recipient.user_id,
            "logicalRecipientSecurityAccountId": pair.recipient.number,
            "copyOwnerUserId": owner.user_id, "copyOwnerSecurityAccountId": owner.number,
            "recipientUserId": owner.user_id, "copyRole": role,
            "senderSigningGeneration": payload["senderSigningGeneration"], "generation": copy["generation"],
            "header": copy["header"], "ciphertext": copy["ciphertext"], "nonce": copy["nonce"],
            "scheme": "vesk-account-v2", "cryptoVersion": 2, "seq": envelope["seq"], "createdAt": created,
            "deliveryState": "pending"}

    before = every_envelope(pair.recipient_socket)
    repeated = pair.send(payload)
    assert (repeated["type"], repeated["payload"]) == (reply["type"], ack)
    assert every_envelope(pair.recipient_socket) == before
    other_bytes = json.loads(json.dumps(payload))
    other_bytes["accountArtifact"]["recipientCopy"]["nonce"] = base64.b64encode(bytes(12)).decode()
    conflict = pair.send(other_bytes)
    assert conflict["payload"] == {"code": "IDEMPOTENCY_CONFLICT", "retryable": False}
    pair.close()


def test_a_send_announces_itself_and_an_ack_of_the_recipient_copy_reports_delivery(pair):
    ack = pair.send(pair.submission())["payload"]
    announced = pair.sender_socket.receive()
    assert announced["type"] == "account.message.new" and "resumeCursor" in announced
    assert {pair.recipient_socket.receive()["type"] for _ in range(2)} == {"account.message.new", "chat.unread"}
    assert pair.recipient_socket.command("account.ack", {"accountEnvelopeId": ack["recipientAccountEnvelopeId"]}) \
        ["payload"] == {"accountEnvelopeId": ack["recipientAccountEnvelopeId"], "status": "accepted"}
    delivered = pair.sender_socket.receive()
    assert delivered["type"] == "message.delivered"
    assert (delivered["payload"]["chatId"], delivered["payload"]["messageId"]) == (pair.chat_id, ack["messageId"])
    assert int(delivered["resumeCursor"]) > int(announced["resumeCursor"])
