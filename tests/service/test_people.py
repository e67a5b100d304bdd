"""People: lookup by number, contact requests, approval, rejection, removal, blocking, and the
send decisions and events the relation gives."""

from __future__ import annotations

import uuid

import pytest

from support.accounts import register, seed
from support.websocket_client import pushed_so_far
from test_relay import Pair


def relation_headers(revision: int) -> dict[str, str]:
    return {"Idempotency-Key": str(uuid.uuid4()), "If-Match": f'"relation-{revision}"'}


class People:
    """Two seeded accounts, "a" and "b", and the relation calls between them."""

    def __init__(self, client) -> None:
        self.client = client
        self.accounts = {"a": seed(client), "b": seed(client)}
        self.unbound_token = register(client).token  # an account that has no device yet

    def other(self, actor: str):
        return self.accounts["b" if actor == "a" else "a"]

    def call(self, actor: str, method: str, path: str, body=None, headers=None):
        return self.client.call(method, path, body, token=self.accounts[actor].token, headers=headers)

    def revision(self) -> int:
        answer = self.call("a", "GET", f"v1/users/by-number/{self.accounts['b'].number}")
        return answer.json()["messageSendDecision"]["relationRevision"]

    def change(self, actor: str, action: str, revision: int | None = None, number: str | None = None):
        """One relation change of `actor` towards the other person, with the current revision
        unless another is given."""
        number = number or self.other(actor).number
        headers = relation_headers(self.revision() if revision is None else revision)
        if action == "add":
            return self.call(actor, "POST", "v1/contacts", {"number": number}, headers)
        if action in ("approve", "reject"):
            return self.call(actor, "POST", f"v1/contact-requests/{number}/{action}", headers=headers)
        if action == "remove":
            return self.call(actor, "DELETE", f"v1/contacts/{number}", headers=headers)
        return self.call(actor, "POST", f"v1/contacts/{number}/{action}")

    def view(self, actor: str) -> dict:
        """What the actor's lists show: contact and chat decisions by number, requests, blocks."""
        lists = {name: self.call(actor, "GET", f"v1/{name}").json()["items"]
                 for name in ("contacts", "contact-requests", "blocked-users", "chats")}
        return {"contacts": {c["number"]: c["messageSendDecision"]["code"] for c in lists["contacts"]},
                "requests": [r["number"] for r in lists["contact-requests"]],
                "blocked": [b["number"] for b in lists["blocked-users"]],
                "chats": {c["peer"]["number"]: c["messageSendDecision"]["code"] for c in lists["chats"]}}


SUCCESS = {"add": 201, "approve": 200, "reject": 200, "remove": 200, "block": 200, "unblock": 200}


def run(people: People, steps) -> None:
    for actor, action in steps:
        answer = people.change(actor, action)
        assert answer.status == SUCCESS[action], (actor, action, answer.body)
        if action in ("add", "approve"):
            assert answer.json()["contact"]["number"] == people.other(actor).number
        else:
            assert answer.json() == {"ok": True}


def test_request_and_approval_make_the_chat_with_allowed_decisions(client, sockets):
    people = People(client)
    a, b = people.accounts["a"], people.accounts["b"]
    socket_a, _ = sockets.ready(a.token)
    socket_b, _ = sockets.ready(b.token)
    unknown = people.call("a", "GET", f"v1/users/by-number/{b.number}1")
    assert (unknown.status, unknown.json()) == (200, {"exists": False})
    found = people.call("a", "GET", f"v1/users/by-number/{b.number}").json()
    assert found == {"exists": True, "user": {"number": b.number, "displayName": b.number, "online": True},
                     "messageSendDecision": {"relationRevision": 0}}

    added = people.change("a", "add", 0)
    assert (added.status, added.json()) == (201, {"contact": {"number": b.number, "displayName": b.number,
                                                              "alias": ""}})
    snapshot = socket_b.receive()
    assert snapshot["type"] == "contact_requests.snapshot" and "resumeCursor" in snapshot
    [request] = snapshot["payload"]["items"]
    assert request == people.call("b", "GET", "v1/contact-requests").json()["items"][0]
    assert {**request, "requestedAt": None} == {"number": a.number, "displayName": a.number, "online": True,
                                                "requestedAt": None, "relationRevision": 1}
    [pending] = people.call("a", "GET", "v1/contacts").json()["items"]
    assert pending["chatId"] is None and pending["messageSendDecision"]["code"] == "request_pending"
    assert pending["messageSendDecision"]["relationRevision"] == 1

    approved = people.change("b", "approve", 1)
    assert (approved.status, approved.json()["contact"]["number"]) == (200, a.number)
    frames = {"a": {frame["type"]: frame for frame in [socket_a.receive()]},
              "b": {frame["type"]: frame for frame in [socket_b.receive(), socket_b.receive()]}}
    assert frames["b"]["contact_requests.snapshot"]["payload"] == {"items": []}
    chat_ids = set()
    for viewer in ("a", "b"):
        pushed = frames[viewer]["chat.message_send_decision"]
        assert "resumeCursor" in pushed
        decision = pushed["payload"]["messageSendDecision"]
        assert (decision["code"], decision["relationRevision"]) == ("allowed", 2)
        [chat] = people.call(viewer, "GET", "v1/chats").json()["items"]
        [contact] = people.call(viewer, "GET", "v1/contacts").json()["items"]
        assert chat["chatId"] == contact["chatId"] == pushed["payload"]["chatId"]
        assert chat["messageSendDecision"] == contact["messageSendDecision"] == decision
        chat_ids.add(chat["chatId"])
        if viewer == "a":
            assert decision["decisionVersion"] > pending["messageSendDecision"]["decisionVersion"]
    assert len(chat_ids) == 1 and people.revision() == 2


CHANGES = [
    ("reject", [("a", "add"), ("b", "reject")], 2, {}, {}),
    ("withdraw", [("a", "add"), ("a", "remove")], 2, {}, {}),
    ("remove", [("a", "add"), ("b", "approve"), ("a", "remove")], 3,
     {"chats": "not_authorized"}, {"chats": "not_authorized"}),
    ("block", [("a", "add"), ("b", "approve"), ("a", "block")], 3,
     {"chats": "blocked", "blocked": True}, {"chats": "not_authorized"}),
    ("block a requester", [("a", "add"), ("b", "block")], 2, {}, {"blocked": True}),
    ("unblock", [("a", "add"), ("b", "approve"), ("a", "block"), ("a", "unblock")], 4,
     {"chats": "not_authorized"}, {"chats": "not_authorized"}),
    ("approve", [("b", "add"), ("a", "approve")], 2,
     {"contacts": "allowed", "chats": "allowed"}, {"contacts": "allowed", "chats": "allowed"}),
    ("request again after removal", [("a", "add"), ("b", "approve"), ("b", "remove"), ("b", "add")], 4,
     {"requests": True, "chats": "request_pending"}, {"contacts": "request_pending", "chats": "request_pending"}),
]


def expected_view(other_number: str, shown: dict) -> dict:
    return {"contacts": {other_number: shown["contacts"]} if "contacts" in shown else {},
            "requests": [other_number] if shown.get("requests") else [],
            "blocked": [other_number] if shown.get("blocked") else [],
            "chats": {other_number: shown["chats"]} if "chats" in shown else {}}


@pytest.mark.parametrize("label, steps, revision, shown_to_a, shown_to_b", CHANGES, ids=[c[0] for c in CHANGES])
def test_relation_changes(client, sockets, label, steps, revision, shown_to_a, shown_to_b):
    people = People(client)
    run(people, steps)
    assert people.revision() == revision
    assert people.view("a") == expected_view(people.accounts["b"].number, shown_to_a)
    assert people.view("b") == expected_view(people.accounts["a"].number, shown_to_b)
    for viewer in ("a", "b"):  # every decision change of the chat is in the durable stream, newest last
        _, replay = sockets.ready(people.accounts[viewer].token)
        pushed = [frame["payload"] for frame in replay if frame["type"] == "chat.message_send_decision"]
        versions = [payload["messageSendDecision"]["decisionVersion"] for payload in pushed]
        assert versions == sorted(set(versions))
        assert pushed[-1:] == [{"chatId": chat["chatId"], "messageSendDecision": chat["messageSendDecision"]}
                               for chat in people.call(viewer, "GET", "v1/chats").json()["items"]]


REFUSALS = [
    ("add without If-Match", [], lambda p: p.call("a", "POST", "v1/contacts", {"number": p.accounts["b"].number}),
     428, "RELATION_REVISION_REQUIRED"),
    ("add with a stale revision", [], lambda p: p.change("a", "add", 1), 412, "RELATION_REVISION_CONFLICT"),
    ("add with an unquoted tag", [], lambda p: p.call("a", "POST", "v1/contacts", {"number": p.accounts["b"].number},
                                                      {"If-Match": "relation-0"}), 400, "INVALID_INPUT"),
    ("add who requested me", [("b", "add")], lambda p: p.change("a", "add"), 409, "AUTHORIZATION_REQUEST_INCOMING"),
    ("add twice", [("a", "add")], lambda p: p.change("a", "add"), 409, "AUTHORIZATION_REQUEST_ALREADY_EXISTS"),
    ("add who blocked me", [("b", "block")], lambda p: p.change("a", "add"), 403, "RELATION_BLOCKED"),
    ("add an unknown number", [], lambda p: p.change("a", "add", 0, p.accounts["b"].number + "7"),
     404, "USER_NOT_FOUND"),
    ("add a number with a leading zero", [], lambda p: p.change("a", "add", 0, "0" + p.accounts["b"].number),
     400, "INVALID_INPUT"),
    ("add myself", [], lambda p: p.change("a", "add", 0, p.accounts["a"].number), 400, "INVALID_INPUT"),
    ("add with a number as JSON number", [],
     lambda p: p.call("a", "POST", "v1/contacts", {"number": int(p.accounts["b"].number)}, relation_headers(0)),
     400, "INVALID_INPUT"),
    ("approve without a request", [], lambda p: p.change("a", "approve", 0), 404, "AUTHORIZATION_REQUEST_NOT_FOUND"),
    ("approve my own request", [("a", "add")], lambda p: p.change("a", "approve"),
     404, "AUTHORIZATION_REQUEST_NOT_FOUND"),
    ("approve with a stale revision", [("a", "add")], lambda p: p.change("b", "approve", 0),
     412, "RELATION_REVISION_CONFLICT"),
    ("reject without If-Match", [("a", "add")],
     lambda p: p.call("b", "POST", f"v1/contact-requests/{p.accounts['a'].number}/reject"),
     428, "RELATION_REVISION_REQUIRED"),
    ("remove with a stale revision", [("a", "add"), ("b", "approve")], lambda p: p.change("a", "remove", 1),
     412, "RELATION_REVISION_CONFLICT"),
    ("block twice", [("a", "block")], lambda p: p.change("a", "block"), 409, "USER_ALREADY_BLOCKED"),
    ("unblock a person not blocked", [("b", "block")], lambda p: p.change("a", "unblock"), 404, "USER_NOT_BLOCKED"),
    ("block an unknown number", [], lambda p: p.change("a", "block", number="9" + p.accounts["b"].number[1:] + "1"),
     404, "USER_NOT_FOUND"),
    ("block with a body", [], lambda p: p.call("a", "POST", f"v1/contacts/{p.accounts['b'].number}/block", {}),
     400, "INVALID_INPUT"),
    ("look up a malformed number", [], lambda p: p.call("a", "GET", "v1/users/by-number/12a"), 400, "INVALID_INPUT"),
    ("list without a bound device", [],
     lambda p: p.client.call("GET", "v1/contacts", token=p.unbound_token), 403, "DEVICE_NOT_BOUND"),
    ("list without a token", [], lambda p: p.client.call("GET", "v1/blocked-users"), 401, "UNAUTHORIZED"),
]


@pytest.mark.parametrize("label, steps, call, status, code", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refused_relation_calls_change_nothing(client, unchanged, label, steps, call, status, code):
    people = People(client)
    run(people, steps)
    with unchanged():
        answer = call(people)
    assert (answer.status, answer.code) == (status, code)


def test_sends_follow_the_relation(client, sockets):
    pair = Pair(client, sockets)
    people = People(client)
    people.accounts = {"a": pair.sender, "b": pair.recipient}
    run(people, [("a", "remove")])
    refused = pair.send(pair.submission())["payload"]
    assert refused["code"] == "NOT_AUTHORIZED" and refused["chatId"] == pair.chat_id
    assert refused["messageSendDecision"]["code"] == "not_authorized"
    assert refused["messageSendDecision"]["relationRevision"] == 8
    run(people, [("a", "add"), ("b", "approve")])
    stale = pair.send(pair.submission(relationRevision=7))["payload"]
    assert stale["code"] == "RELATION_REVISION_CONFLICT" and stale["messageSendDecision"]["relationRevision"] == 10
    assert pair.send(pair.submission(relationRevision=10))["type"] == "message.ack"
    pair.close()


def test_a_deleted_account_turns_the_peer_decision_account_deleted(client, sockets):
    people = People(client)
    a, b = people.accounts["a"], people.accounts["b"]
    run(people, [("a", "add"), ("b", "approve")])
    socket_b, frames = sockets.ready(b.token)
    deleted = people.call("a", "POST", "v1/me/deletion", {"deletionId": str(uuid.uuid4()),
                                                         "password": f"seed-{a.number}"})
    assert deleted.status == 200
    pushed = socket_b.receive()
    assert pushed["type"] == "chat.message_send_decision"
    assert pushed["payload"]["messageSendDecision"]["code"] == "account_deleted"
    assert people.view("b")["chats"] == {a.number: "account_deleted"}
    assert people.call("b", "GET", f"v1/users/by-number/{a.number}").json() == {"exists": False}


def test_presence_follows_the_connections(client, sockets):
    people = People(client)
    a, b = people.accounts["a"], people.accounts["b"]
    run(people, [("a", "add"), ("b", "approve")])
    socket_a, _ = sockets.ready(a.token)
    socket_b, _ = sockets.ready(b.token)
    assert socket_a.next_presence() == {"type": "presence.update", "payload": {"number": b.number, "online": True}}
    [contact] = people.call("a", "GET", "v1/contacts").json()["items"]
    assert contact["online"] is True
    socket_b.close()
    assert socket_a.next_presence() == {"type": "presence.update", "payload": {"number": b.number, "online": False}}
    sockets.ready(b.token, headers={"X-Vesk-Activity": "background"})
    pushed_so_far(client, socket_a, a.user_id)
    assert socket_a.presence == []
    assert people.call("a", "GET", "v1/chats").json()["items"][0]["peer"]["online"] is False
