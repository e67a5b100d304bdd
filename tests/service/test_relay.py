"""The message relay over the WebSocket: the client's golden submissions become two copies,
refused submissions, fetch and history paging, ack and reject, hide."""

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


def _to_undecided_chat(payload: dict, client, pair: Pair) -> dict:
    """The payload re-addressed to a new chat in which nobody has a send decision yet."""
    stranger = seed(client, {5: "active"})
    chat_id = client.control("POST", "chats", {"members": [pair.sender.user_id, stranger.user_id]}).json()["chatId"]
    return payload | {"chatId": chat_id, "logicalRecipientUserId": stranger.user_id,
                      "logicalRecipientSecurityAccountId": stranger.number}


def _nested(payload: dict, role: str, **members) -> dict:
    payload["accountArtifact"][role].update(members)
    return payload


SEND_REFUSALS = [
    ("kind of a mutation", lambda p, c, pair: p | {"kind": "edit"}, "INVALID_INPUT"),
    ("kind not a text", lambda p, c, pair: p | {"kind": ["text"]}, "INVALID_INPUT"),
    ("upper-case id", lambda p, c, pair: p | {"messageId": new_id().upper()}, "INVALID_INPUT"),
    ("extra member", lambda p, c, pair: p | {"senderUserId": pair.sender.user_id}, "INVALID_INPUT"),
    ("short nonce", lambda p, c, pair: _nested(p, "senderCopy", nonce=base64.b64encode(bytes(11)).decode()),
     "INVALID_INPUT"),
    ("short ciphertext", lambda p, c, pair: _nested(p, "recipientCopy", ciphertext=base64.b64encode(bytes(15)).decode()),
     "INVALID_INPUT"),
    ("long text ciphertext", lambda p, c, pair: _nested(p, "recipientCopy",
                                                       ciphertext=base64.b64encode(bytes(5017)).decode()),
     "INVALID_INPUT"),
    ("other scheme", lambda p, c, pair: _nested(p, "senderCopy", scheme="vesk-account-v1"), "INVALID_INPUT"),
    ("generation as text", lambda p, c, pair: _nested(p, "senderCopy", generation="3"), "INVALID_INPUT"),
    ("foreign sender number", lambda p, c, pair: p | {"senderSecurityAccountId": pair.recipient.number},
     "INVALID_INPUT"),
    ("wrong recipient", lambda p, c, pair: p | {"logicalRecipientUserId": pair.sender.user_id}, "INVALID_INPUT"),
    ("wrong recipient number", lambda p, c, pair: p | {"logicalRecipientSecurityAccountId": pair.sender.number},
     "INVALID_INPUT"),
    ("chat of others", lambda p, c, pair: p | {"chatId": new_id()}, "CHAT_ACCESS_DENIED"),
    ("unknown signing generation", lambda p, c, pair: p | {"senderSigningGeneration": 4},
     "ACCOUNT_GENERATION_WITHDRAWN"),
    ("withdrawn recipient generation", lambda p, c, pair: _nested(p, "recipientCopy", generation=4),
     "ACCOUNT_GENERATION_WITHDRAWN"),
    ("stale relation revision", lambda p, c, pair: p | {"relationRevision": 6}, "RELATION_REVISION_CONFLICT"),
    ("no decision yet", _to_undecided_chat, "NOT_AUTHORIZED"),
]


@pytest.mark.parametrize("label, change, code", SEND_REFUSALS, ids=[case[0] for case in SEND_REFUSALS])
def test_refused_sends_change_nothing(client, sockets, unchanged, label, change, code):
    pair = Pair(client, sockets, generations={5: "active", 4: "withdrawn"})
    payload = change(pair.submission(), client, pair)
    with unchanged():
        reply = pair.send(payload)
    assert reply["type"] == "error"
    assert (reply["payload"]["code"], reply["payload"]["retryable"]) == (code, False)
    if code == "RELATION_REVISION_CONFLICT":
        assert reply["payload"]["chatId"] == pair.chat_id
        assert reply["payload"]["messageSendDecision"]["code"] == "allowed"
    pair.close()


def test_refused_mutations(client, pair):
    sent = pair.submission(relationRevision=7)
    attachment = pair.submission(kind="attachment", relationRevision=7)
    assert pair.send(sent)["type"] == pair.send(attachment)["type"] == "message.ack"
    from_recipient = pair.submission("submission_edit.json", messageId=sent["messageId"], expectedRevision=1,
                                     relationRevision=7, senderSecurityAccountId=pair.recipient.number,
                                     logicalRecipientUserId=pair.sender.user_id,
                                     logicalRecipientSecurityAccountId=pair.sender.number)
    from_recipient["accountArtifact"]["senderCopy"]["generation"] = 5
    from_recipient["accountArtifact"]["recipientCopy"]["generation"] = 3
    from_recipient["senderSigningGeneration"] = 5
    cases = [
        (pair.submission("submission_revoke.json", relationRevision=7), "MESSAGE_NOT_FOUND"),
        (pair.submission("submission_edit.json", messageId=sent["messageId"], expectedRevision=2,
                         relationRevision=7), "REVISION_CONFLICT"),
        (pair.submission("submission_edit.json", messageId=attachment["messageId"], expectedRevision=1,
                         relationRevision=7), "MESSAGE_NOT_EDITABLE"),
    ]
    for payload, code in cases:
        assert pair.send(payload)["payload"] == {"code": code, "retryable": False}, code
    assert pair.send(from_recipient, pair.recipient_socket)["payload"]["code"] == "MESSAGE_MUTATION_FORBIDDEN"
    revoke = pair.submission("submission_revoke.json", messageId=sent["messageId"], relationRevision=7)
    assert pair.send(revoke)["type"] == "message.mutation.ack"
    again = pair.submission("submission_revoke.json", messageId=sent["messageId"], relationRevision=7)
    assert pair.send(again)["payload"] == {"code": "MESSAGE_REVOKED", "retryable": False}


@pytest.mark.parametrize("kind, size, count", [("text", 18, 34), ("attachment", 16_603, 30)])
def test_pages_hold_at_most_32_envelopes_within_the_frame_bound(client, sockets, kind, size, count):
    pair = Pair(client, sockets)
    ciphertext = base64.b64encode(bytes(size)).decode()
    for _ in range(count):
        payload = pair.submission(kind=kind, relationRevision=7)
        _nested(payload, "senderCopy", ciphertext=ciphertext)
        _nested(payload, "recipientCopy", ciphertext=ciphertext)
        assert pair.send(payload)["type"] == "message.ack"
    first = pair.recipient_socket.command("account.fetch", {"afterSeq": 0, "limit": 32})["payload"]
    assert first["hasMore"] and len(first["envelopes"]) < count
    fetched = every_envelope(pair.recipient_socket, "account.fetch")
    assert [envelope["seq"] for envelope in fetched] == list(range(1, count + 1))
    history = pair.recipient_socket.command("account.history", {"afterSeq": 0, "limit": 32})["payload"]
    assert history["nextAfterSeq"] == history["envelopes"][-1]["seq"] and history["hasMore"]
    last = pair.recipient_socket.command("account.history", {"afterSeq": count, "limit": 32})["payload"]
    assert last == {"envelopes": [], "nextAfterSeq": count, "hasMore": False}
    pair.close()


def test_ack_and_reject_settle_envelopes(pair):
    acks = [pair.send(pair.submission(relationRevision=7))["payload"] for _ in range(3)]
    first, second, third = (ack["recipientAccountEnvelopeId"] for ack in acks)
    socket = pair.recipient_socket
    cases = [
        ("account.ack", {"accountEnvelopeId": first}, "account.acknowledged", "accepted"),
        ("account.ack", {"accountEnvelopeId": first}, "account.acknowledged", "accepted"),
        ("account.reject", {"accountEnvelopeId": first, "reason": "content_rejected"}, "account.rejected", "delivered"),
        ("account.reject", {"accountEnvelopeId": second, "reason": "signature_rejected"}, "account.rejected",
         "rejected"),
    ]
    for command, payload, reply_type, status in cases:
        reply = socket.command(command, payload)
        assert (reply["type"], reply["payload"]) == (reply_type, {"accountEnvelopeId": payload["accountEnvelopeId"],
                                                                   "status": status})
    pending = [e["accountEnvelopeId"] for e in every_envelope(socket, "account.fetch")]
    assert pending == [third]
    states = {e["accountEnvelopeId"]: e["deliveryState"] for e in every_envelope(socket)}
    assert states == {first: "delivered", second: "rejected", third: "pending"}
    for command, payload in [("account.ack", {"accountEnvelopeId": new_id()}),
                             ("account.ack", {"accountEnvelopeId": acks[2]["senderAccountEnvelopeId"]}),
                             ("account.reject", {"accountEnvelopeId": new_id(), "reason": "content_rejected"})]:
        assert socket.command(command, payload)["payload"] == {"code": "ACCOUNT_ENVELOPE_NOT_FOUND",
                                                                "retryable": False}
    for reason in ("bored", ["content_rejected"]):
        reply = socket.command("account.reject", {"accountEnvelopeId": third, "reason": reason})
        assert reply["payload"]["code"] == "INVALID_INPUT"


def test_hide_is_idempotent_per_mutation_id(pair):
    sent = pair.submission(relationRevision=7)
    pair.send(sent)
    hide = {"chatId": pair.chat_id, "clientMutationId": new_id(), "messageId": sent["messageId"]}
    first = pair.recipient_socket.command("message.hide", hide)
    assert first["type"] == "message.hide.ack" and first["payload"]["messageId"] == sent["messageId"]
    assert pair.recipient_socket.command("message.hide", hide)["payload"] == first["payload"]
    unknown = hide | {"clientMutationId": new_id(), "messageId": new_id()}
    assert pair.recipient_socket.command("message.hide", unknown)["payload"] == {"code": "MESSAGE_NOT_FOUND",
                                                                                 "retryable": False}


def test_walkthrough_text_edit_revoke_hide(pair):
    """Steps 3 to 6 of the walkthrough at protocol level, the golden submissions as payloads."""
    a, b = pair.sender_socket, pair.recipient_socket

    def drain(socket, settle: bool) -> list[dict]:
        envelopes = every_envelope(socket, "account.fetch")
        for envelope in envelopes if settle else []:
            assert socket.command("account.ack", {"accountEnvelopeId": envelope["accountEnvelopeId"]})["type"] == \
                "account.acknowledged"
        return envelopes

    text = pair.submission()
    sent = pair.send(text)["payload"]
    assert [e["kind"] for e in drain(b, True)] == ["text"]
    assert [e["accountEnvelopeId"] for e in drain(a, True)] == [sent["senderAccountEnvelopeId"]]
    events = [a.receive()["type"] for _ in range(2)]
    assert events == ["account.message.new", "message.delivered"]

    edit = pair.submission("submission_edit.json", messageId=text["messageId"], expectedRevision=1,
                           relationRevision=7)
    assert pair.send(edit)["payload"]["revision"] == 2
    revoke = pair.submission("submission_revoke.json", messageId=text["messageId"], relationRevision=7)
    assert pair.send(revoke)["type"] == "message.mutation.ack"
    copies = drain(b, True)
    assert [(e["kind"], e["messageId"]) for e in copies] == [("edit", text["messageId"]), ("revoke", text["messageId"])]
    assert [e["clientMessageId"] for e in copies] == [edit["clientMutationId"], revoke["clientMutationId"]]
    assert drain(b, False) == [] and len(drain(a, True)) == 2

    hide = {"chatId": pair.chat_id, "clientMutationId": new_id(), "messageId": text["messageId"]}
    assert b.command("message.hide", hide)["type"] == "message.hide.ack"
    history = every_envelope(b)
    assert [e["deliveryState"] for e in history] == ["delivered"] * 3
