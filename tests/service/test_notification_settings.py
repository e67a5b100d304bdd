"""Chat notification settings: revision check, ETag, Idempotency-Key replay and conflict."""

from __future__ import annotations

import re
import uuid

import pytest

from support.accounts import seed


def new_id() -> str:
    return str(uuid.uuid4())


def chat_of(client):
    a, b = seed(client), seed(client)
    chat_id = client.control("POST", "chats", {"members": [a.user_id, b.user_id]}).json()["chatId"]
    return a, b, chat_id


def path(chat_id: str) -> str:
    return f"v1/chats/{chat_id}/notification-settings"


def put(client, account, chat_id: str, muted, revision, key: str | None, *, if_match: str | None = None,
        body: dict | None = None):
    headers = {}
    if key is not None:
        headers["Idempotency-Key"] = key
    if revision is not None:
        headers["If-Match"] = if_match or f'"notification-{revision}"'
    return client.call("PUT", path(chat_id), body or {"muted": muted, "version": 1}, token=account.token,
                       headers=headers)


def test_read_change_and_replay(client, unchanged):
    a, b, chat_id = chat_of(client)
    initial = client.call("GET", path(chat_id), token=a.token)
    assert initial.status == 200 and initial.header("ETag") == '"notification-0"'
    assert initial.json() == {"chatId": chat_id, "muted": False, "revision": 0, "version": 1}

    key = new_id()
    changed = put(client, a, chat_id, True, 0, key)
    assert changed.status == 200 and changed.header("ETag") == '"notification-1"'
    setting = changed.json()
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z", setting.pop("updatedAt"))
    assert setting == {"chatId": chat_id, "muted": True, "revision": 1, "version": 1}
    assert client.call("GET", path(chat_id), token=a.token).body == changed.body
    assert client.call("GET", path(chat_id), token=b.token).json()["revision"] == 0

    with unchanged():
        replay = put(client, a, chat_id, True, 0, key)
        assert (replay.status, replay.body, replay.header("ETag")) == (200, changed.body, '"notification-1"')
    assert put(client, a, chat_id, False, 1, new_id()).json()["revision"] == 2
    with unchanged():
        assert put(client, a, chat_id, True, 0, key).body == changed.body


@pytest.mark.parametrize("case, status, code", [
    ("stale-revision", 409, "NOTIFICATION_SETTING_REVISION_CONFLICT"),
    ("future-revision", 409, "NOTIFICATION_SETTING_REVISION_CONFLICT"),
    ("key-reused-other-value", 409, "MUTATION_ID_CONFLICT"),
    ("key-reused-other-revision", 409, "MUTATION_ID_CONFLICT"),
    ("key-reused-other-chat", 409, "MUTATION_ID_CONFLICT"),
    ("no-if-match", 428, "PRECONDITION_REQUIRED"),
    ("unquoted-if-match", 400, "INVALID_INPUT"),
    ("no-key", 400, "INVALID_INPUT"),
    ("upper-case-key", 400, "INVALID_INPUT"),
    ("muted-not-bool", 400, "INVALID_INPUT"),
    ("version-2", 400, "INVALID_INPUT"),
    ("extra-member", 400, "INVALID_INPUT"),
    ("not-a-member", 403, "CHAT_ACCESS_DENIED"),
    ("unknown-chat", 403, "CHAT_ACCESS_DENIED"),
])
def test_a_refused_change_changes_nothing(client, unchanged, case, status, code):
    a, _, chat_id = chat_of(client)
    _, _, other_chat = chat_of(client)
    second_chat = client.control("POST", "chats", {"members": [a.user_id, seed(client).user_id]}).json()["chatId"]
    key = new_id()
    assert put(client, a, chat_id, True, 0, key).status == 200
    calls = {
        "stale-revision": lambda: put(client, a, chat_id, False, 0, new_id()),
        "future-revision": lambda: put(client, a, chat_id, False, 2, new_id()),
        "key-reused-other-value": lambda: put(client, a, chat_id, False, 0, key),
        "key-reused-other-revision": lambda: put(client, a, chat_id, True, 1, key),
        "key-reused-other-chat": lambda: put(client, a, second_chat, True, 0, key),
        "no-if-match": lambda: put(client, a, chat_id, False, None, new_id()),
        "unquoted-if-match": lambda: put(client, a, chat_id, False, 1, new_id(), if_match="notification-1"),
        "no-key": lambda: put(client, a, chat_id, False, 1, None),
        "upper-case-key": lambda: put(client, a, chat_id, False, 1, new_id().upper()),
        "muted-not-bool": lambda: put(client, a, chat_id, 1, 1, new_id()),
        "version-2": lambda: put(client, a, chat_id, False, 1, new_id(), body={"muted": False, "version": 2}),
        "extra-member": lambda: put(client, a, chat_id, False, 1, new_id(),
                                    body={"muted": False, "version": 1, "chatId": chat_id}),
        "not-a-member": lambda: put(client, a, other_chat, True, 0, new_id()),
        "unknown-chat": lambda: put(client, a, new_id(), True, 0, new_id()),
    }
    with unchanged():
        answer = calls[case]()
        assert (answer.status, answer.code) == (status, code)
    if case in ("not-a-member", "unknown-chat"):
        assert client.call("GET", path(other_chat), token=a.token).code == "CHAT_ACCESS_DENIED"
