"""Chats: the chat list, removal and read points, with the unread counts and read events they
give."""

from __future__ import annotations

import pytest

from support.accounts import seed
from support.websocket_client import pushed_so_far
from test_relay import Pair, new_id


def from_recipient(pair: Pair) -> dict:
    """A text of the pair's recipient to the sender."""
    payload = pair.submission(senderSecurityAccountId=pair.recipient.number, senderSigningGeneration=5,
                              logicalRecipientUserId=pair.sender.user_id,
                              logicalRecipientSecurityAccountId=pair.sender.number)
    payload["accountArtifact"]["senderCopy"]["generation"] = 5
    payload["accountArtifact"]["recipientCopy"]["generation"] = 3
    return payload


def text(pair: Pair, by_recipient: bool = False) -> dict:
    """Sends a text; its acceptance."""
    if by_recipient:
        reply = pair.send(from_recipient(pair), pair.recipient_socket)
    else:
        reply = pair.send(pair.submission())
    assert reply["type"] == "message.ack", reply
    return reply["payload"]


def chat_items(client, account) -> list[dict]:
    answer = client.call("GET", "v1/chats", token=account.token)
    assert answer.status == 200
    return answer.json()["items"]


def read(client, account, chat_id: str, message_id: str, device_id: str | None = None, body=None):
    return client.call("POST", f"v1/chats/{chat_id}/read", body or {"readUpToMessageId": message_id},
                       token=account.token, headers={"X-Vesk-Device-Id": device_id or account.device_id})


@pytest.fixture
def pair(client, sockets):
    made = Pair(client, sockets)
    yield made
    made.close()


def test_list_items_are_complete(client, pair):
    first, second, revoked, hidden = (text(pair) for _ in range(4))
    revoke = pair.submission("submission_revoke.json", messageId=revoked["messageId"])
    assert pair.send(revoke)["type"] == "message.mutation.ack"
    hide = {"chatId": pair.chat_id, "clientMutationId": new_id(), "messageId": hidden["messageId"]}
    assert pair.recipient_socket.command("message.hide", hide)["type"] == "message.hide.ack"
    last = text(pair, by_recipient=True)
    decision = {"code": "allowed", "relationRevision": 7, "decisionVersion": 1}
    for account, peer, unread in ((pair.recipient, pair.sender, 2), (pair.sender, pair.recipient, 1)):
        assert chat_items(client, account) == [{
            "chatId": pair.chat_id, "peer": {"number": peer.number, "displayName": peer.number, "online": True},
            "unreadCount": unread, "lastMessageAt": last["createdAt"], "readUpTo": None,
            "messageSendDecision": decision}]
    assert [f for f in pushed_so_far(client, pair.recipient_socket, pair.recipient.user_id)
            if f["type"] == "chat.unread"][-1]["payload"] == {"chatId": pair.chat_id, "unreadCount": 2}


def test_a_read_point_never_moves_back(client, pair):
    """The recipient reads; each row: the message read up to, the unread count answered, the
    read point after it, and whether "chat.unread" and "message.read" were pushed."""
    s1, s2, r1, s3 = text(pair), text(pair), text(pair, by_recipient=True), text(pair)
    for account, socket in ((pair.sender, pair.sender_socket), (pair.recipient, pair.recipient_socket)):
        pushed_so_far(client, socket, account.user_id)
    rows = [(s2, 1, s2, True, True), (s1, 1, s2, False, False), (s2, 1, s2, False, False),
            (r1, 1, r1, True, False), (s3, 0, s3, True, True), (s1, 0, s3, False, False)]
    for message, unread, point, unread_pushed, read_pushed in rows:
        answer = read(client, pair.recipient, pair.chat_id, message["messageId"])
        assert (answer.status, answer.json()) == (200, {"chatId": pair.chat_id, "unreadCount": unread})
        [item] = chat_items(client, pair.recipient)
        assert item["readUpTo"] == {"messageId": point["messageId"], "at": point["createdAt"]}
        assert item["unreadCount"] == unread
        to_reader = pushed_so_far(client, pair.recipient_socket, pair.recipient.user_id)
        assert [(f["type"], f["payload"]) for f in to_reader] == \
            [("chat.unread", {"chatId": pair.chat_id, "unreadCount": unread})] * unread_pushed
        to_author = pushed_so_far(client, pair.sender_socket, pair.sender.user_id)
        assert [(f["type"], f["payload"]["chatId"], f["payload"]["messageId"]) for f in to_author] == \
            [("message.read", pair.chat_id, message["messageId"])] * read_pushed
        assert all("resumeCursor" in f and len(f["payload"].get("at", "x" * 27)) == 27 for f in to_reader + to_author)


def test_removal_gives_the_point_it_removed_up_to(client, pair):
    empty = client.call("DELETE", f"v1/chats/{pair.chat_id}", token=pair.sender.token)
    assert (empty.status, empty.json()) == (200, {"chatId": pair.chat_id})
    assert chat_items(client, pair.sender) == [] and len(chat_items(client, pair.recipient)) == 1
    first = text(pair)
    assert [item["chatId"] for item in chat_items(client, pair.sender)] == [pair.chat_id]
    for account in (pair.sender, pair.recipient):
        removed = client.call("DELETE", f"v1/chats/{pair.chat_id}", token=account.token)
        assert (removed.status, removed.json()) == (200, {"chatId": pair.chat_id, "removedUpToAt": first["createdAt"],
                                                          "removedUpToMessageId": first["messageId"]})
        assert chat_items(client, account) == []
    newer = text(pair)
    [item] = chat_items(client, pair.recipient)
    assert (item["unreadCount"], item["lastMessageAt"]) == (1, newer["createdAt"])


def _path(pair: Pair, chat_id: str | None = None, action: str = "/read") -> str:
    return f"v1/chats/{chat_id or pair.chat_id}{action}"


REFUSALS = [
    ("read an unknown chat", lambda c, p, m, o: read(c, p.recipient, new_id(), m), 404, "CHAT_NOT_FOUND"),
    ("read a chat of others", lambda c, p, m, o: read(c, o, p.chat_id, m), 403, "CHAT_ACCESS_DENIED"),
    ("read an unknown message", lambda c, p, m, o: read(c, p.recipient, p.chat_id, new_id()), 404,
     "MESSAGE_NOT_FOUND"),
    ("read with another device id", lambda c, p, m, o: read(c, p.recipient, p.chat_id, m, p.sender.device_id), 400,
     "INVALID_INPUT"),
    ("read without a device id", lambda c, p, m, o: c.call("POST", _path(p), {"readUpToMessageId": m},
                                                           token=p.recipient.token), 400, "INVALID_INPUT"),
    ("read with an extra member", lambda c, p, m, o: read(c, p.recipient, p.chat_id, m,
                                                          body={"readUpToMessageId": m, "at": "now"}),
     400, "INVALID_INPUT"),
    ("read an upper-case chat id", lambda c, p, m, o: read(c, p.recipient, p.chat_id.upper(), m), 400,
     "INVALID_INPUT"),
    ("remove an unknown chat", lambda c, p, m, o: c.call("DELETE", _path(p, new_id(), ""), token=p.recipient.token),
     404, "CHAT_NOT_FOUND"),
    ("remove a chat of others", lambda c, p, m, o: c.call("DELETE", _path(p, action=""), token=o.token),
     403, "CHAT_ACCESS_DENIED"),
    ("list without a token", lambda c, p, m, o: c.call("GET", "v1/chats"), 401, "UNAUTHORIZED"),
]


@pytest.mark.parametrize("label, call, status, code", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refused_chat_calls_change_nothing(client, pair, unchanged, label, call, status, code):
    message = text(pair)
    outsider = seed(client)
    with unchanged():
        answer = call(client, pair, message["messageId"], outsider)
    assert (answer.status, answer.code) == (status, code)
