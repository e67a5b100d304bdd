"""Account keys and capability bundles, served as enrolled."""

from __future__ import annotations

import uuid

import pytest

from support.account_material import b64, point
from support.accounts import PASSWORD, register, registered, seed


def chat_between(client, a, b) -> str:
    answer = client.control("POST", "chats", {"members": [a.user_id, b.user_id]})
    assert answer.status == 200
    return answer.json()["chatId"]


def capability(client, caller, chat_id, query=""):
    return client.call("GET", f"v1/chats/{chat_id}/account-capability{query}", token=caller.token)


def test_account_keys_list_every_generation_verbatim(client):
    account = seed(client, {1: "withdrawn", 2: "active", 3: "active"})
    answer = client.call("GET", "v1/account/keys", token=account.token)
    assert answer.status == 200
    assert answer.json() == {"generations": [
        {"generation": g, "status": s, "capabilityBundle": account.bundles[g],
         "publicKey": b64(point(account.keys[g].encryption))}
        for g, s in ((1, "withdrawn"), (2, "active"), (3, "active"))]}


def test_capability_of_the_other_member(client):
    me = registered(client)
    peer = seed(client, {1: "withdrawn", 2: "active", 4: "active", 5: "withdrawn"})
    chat_id = chat_between(client, me, peer)
    assert chat_between(client, peer, me) == chat_id

    latest = capability(client, me, chat_id)
    assert latest.status == 200
    assert latest.json() == {"generation": 4, "status": "active", "capabilityBundle": peer.bundles[4]}
    exact = capability(client, me, chat_id, "?generation=1")
    assert exact.json() == {"generation": 1, "status": "withdrawn", "capabilityBundle": peer.bundles[1]}
    mine = capability(client, peer, chat_id)
    assert mine.json()["capabilityBundle"] == me.bundle()


@pytest.mark.parametrize("query, status, code", [
    ("?generation=3", 404, "KEY_GENERATION_NOT_FOUND"),
    ("?generation=01", 400, "INVALID_INPUT"),
    ("?generation=0", 400, "INVALID_INPUT"),
    ("?generation=2147483648", 400, "INVALID_INPUT"),
    ("?generation=1&generation=2", 400, "INVALID_INPUT"),
    ("?other=1", 400, "INVALID_INPUT"),
])
def test_capability_query_refusals(client, query, status, code):
    me, peer = registered(client), seed(client)
    answer = capability(client, me, chat_between(client, me, peer), query)
    assert (answer.status, answer.code) == (status, code)


def test_capability_for_strangers_unknown_chats_and_deleted_peers(client):
    me, peer, stranger = registered(client), registered(client), registered(client)
    chat_id = chat_between(client, me, peer)
    assert (capability(client, stranger, chat_id).status, capability(client, stranger, chat_id).code) == (
        403, "CHAT_ACCESS_DENIED")
    unknown = capability(client, me, "0f0e0d0c-0b0a-4908-8706-050403020100")
    assert (unknown.status, unknown.code) == (404, "CHAT_NOT_FOUND")
    assert client.call("POST", "v1/me/deletion", {"deletionId": str(uuid.uuid4()),
                                                  "password": PASSWORD}, token=peer.token).status == 200
    assert capability(client, me, chat_id).status == 404


def test_keys_need_a_bound_device(client):
    pending = register(client)
    answer = client.call("GET", "v1/account/keys", token=pending.token)
    assert (answer.status, answer.code) == (403, "DEVICE_NOT_BOUND")
    assert client.call("GET", "v1/account/keys").status == 401
