"""The WebSocket: upgrade, resume handshake, protocol violations, the durable stream and the
test-control knobs that drive it."""

from __future__ import annotations

import aiohttp
import pytest

from support.accounts import register, seed
from support.client import Client
from support.harness import start_service
from support.websocket_client import CAPABILITIES, Sockets, resume_frame

POLICY_VIOLATION = 1008


def push(client, user_id, event_type="chat.unread", payload=None, durable=True):
    answer = client.control("POST", "events", {"userId": user_id, "type": event_type, "durable": durable,
                                               "payload": payload or {"chatId": "c", "unreadCount": 1}})
    assert answer.status == 200, answer.body
    return answer.json()["resumeCursor"]


def types(frames):
    return [frame["type"] for frame in frames]


@pytest.mark.parametrize("token_of", [
    lambda client: "no-such-token",
    lambda client: register(client).token,  # a registration token: no device bound yet
    lambda client: "",
])
def test_a_bad_token_gets_a_plain_401_upgrade(client, sockets, token_of):
    with pytest.raises(aiohttp.WSServerHandshakeError) as refused:
        sockets.open(token_of(client))
    assert refused.value.status == 401
    assert refused.value.headers.get("WWW-Authenticate") == "Bearer"


def test_the_upgrade_speaks_the_subprotocol(client, sockets):
    socket = sockets.open(seed(client).token)
    assert socket.ws.protocol == "vesk.v1"
    socket.close()


def test_handshake_outcomes(client, sockets):
    account = seed(client)
    cursor = push(client, account.user_id)
    cases = [
        (resume_frame(), ["session.resume.complete", "chat.unread", "session.ready"], {"resumed": False}),
        (resume_frame(cursor), ["session.resume.complete", "session.ready"], {"resumed": True, "resumeCursor": cursor}),
        (resume_frame("0"), ["session.resume.complete", "chat.unread", "session.ready"],
         {"resumed": True, "resumeCursor": "0"}),
        (resume_frame("999999"), ["session.resume.rejected"], None),
        (resume_frame(required=CAPABILITIES + ["no.such.capability"]), ["session.resume.rejected"],
         {"code": "INCOMPATIBLE_CAPABILITIES"}),
        (resume_frame(build=1), ["session.resume.rejected"], {"code": "CLIENT_TOO_OLD"}),
    ]
    for frame, expected, outcome in cases:
        socket = sockets.open(account.token)
        socket.send(frame)
        frames = [socket.receive() for _ in expected]
        assert types(frames) == expected, frame
        if outcome is not None:
            assert frames[0]["payload"] == outcome
        if expected[-1] == "session.ready":
            assert set(CAPABILITIES) <= set(frames[-1]["payload"]["capabilities"])
        else:
            assert socket.nothing_within(0.3), "no session.ready after a rejection"
        socket.close()


@pytest.mark.parametrize("before_outcome, frame", [
    (True, {"type": "account.fetch", "requestId": "4f1c2d3e-0000-4000-8000-000000000001",
            "payload": {"afterSeq": 0, "limit": 32}}),
    (True, {"type": "session.resume", "payload": {"clientBuild": 2}}),
    (True, "{not json"),
    (True, b"\x00binary"),
    (False, {"type": "session.cursor.ack", "payload": {"resumeCursor": "007"}}),
    (False, {"type": "session.cursor.ack", "payload": {"resumeCursor": "99999999"}}),
    (False, {"type": "session.cursor.ack", "payload": [[]]}),
    (False, {"type": "account.fetch", "payload": {"afterSeq": 0, "limit": 32}}),
    (False, {"type": "session.resume", "payload": resume_frame()["payload"]}),
])
def test_protocol_violations_close_the_socket_without_an_error_frame(client, sockets, before_outcome, frame):
    socket = sockets.open(seed(client).token)
    if not before_outcome:
        socket.ready()
    if isinstance(frame, bytes):
        socket.send_bytes(frame)
    else:
        socket.send(frame)
    assert socket.receive() is None
    assert socket.close_code == POLICY_VIOLATION


@pytest.mark.parametrize("frame", [
    {"type": "no.such.command", "payload": {}},
    {"type": ["account.fetch"], "payload": {}},
    {"type": "account.fetch", "payload": []},
    {"type": "account.fetch", "payload": {}, "extra": 1},
])
def test_a_malformed_command_with_a_request_id_gets_an_error_reply(client, sockets, frame):
    socket, _ = sockets.ready(seed(client).token)
    request_id = "5a5a5a5a-0000-4000-8000-000000000001"
    socket.send({**frame, "requestId": request_id})
    reply = socket.receive()
    assert reply == {"type": "error", "requestId": request_id,
                     "payload": {"code": "INVALID_INPUT", "retryable": False}}
    socket.close()


def test_cursors_rise_and_replay_starts_above_the_offered_cursor(client, sockets):
    account = seed(client)
    socket, frames = sockets.ready(account.token)
    assert types(frames) == ["session.resume.complete", "session.ready"]
    cursors = [push(client, account.user_id) for _ in range(12)]
    received = [socket.receive() for _ in cursors]
    assert [frame["resumeCursor"] for frame in received] == cursors
    assert [int(c) for c in cursors] == sorted(set(int(c) for c in cursors))
    assert all(c == str(int(c)) and c != "0" for c in cursors)
    socket.close()

    _, replay = sockets.ready(account.token, cursors[8])
    assert [frame.get("resumeCursor") for frame in replay[1:-1]] == cursors[9:]


def test_acknowledged_records_may_be_dropped_unless_acks_are_held(client, sockets):
    account = seed(client)
    first, second = push(client, account.user_id), push(client, account.user_id)
    socket, _ = sockets.ready(account.token)
    held = client.control("POST", f"devices/{account.device_id}/acks", {"held": True}).json()
    assert held["retained"] == [first, second]
    socket.send({"type": "session.cursor.ack", "payload": {"resumeCursor": first}})
    socket.command("no.such.command", {})  # the ack is handled once a later frame is answered
    assert client.control("POST", f"devices/{account.device_id}/acks", {"held": True}).json()["retained"] == \
        [first, second]
    released = client.control("POST", f"devices/{account.device_id}/acks", {"held": False}).json()
    assert (released["acknowledged"], released["retained"]) == (first, [second])
    socket.close()
    _, replay = sockets.ready(account.token)
    assert [frame.get("resumeCursor") for frame in replay[1:-1]] == [second]


def test_ephemeral_events_carry_no_cursor_and_are_never_replayed(client, sockets):
    account = seed(client)
    assert push(client, account.user_id, durable=False) is None  # no connection: lost
    socket, _ = sockets.ready(account.token)
    assert push(client, account.user_id, "presence.update", {"online": True}, durable=False) is None
    frame = socket.next_presence()
    assert frame == {"type": "presence.update", "payload": {"online": True}}
    socket.close()
    _, replay = sockets.ready(account.token)
    assert types(replay) == ["session.resume.complete", "session.ready"]


def test_drops_and_newer_connections_end_the_older_one(client, sockets):
    account = seed(client)
    older, _ = sockets.ready(account.token)
    newer, _ = sockets.ready(account.token)
    assert older.receive() is None
    assert client.control("POST", f"devices/{account.device_id}/drop").json() == {"dropped": True}
    assert newer.receive() is None
    assert client.control("POST", f"devices/{account.device_id}/drop").json() == {"dropped": False}


def test_a_retired_device_loses_its_connection_and_its_upgrade(client, sockets):
    from test_logout import logout, transcript

    account = seed(client)
    socket, _ = sockets.ready(account.token)
    assert logout(client, transcript(account), account.token).status == 200
    assert socket.receive() is None
    assert socket.close_code == POLICY_VIOLATION
    with pytest.raises(aiohttp.WSServerHandshakeError) as refused:
        sockets.open(account.token)
    assert refused.value.status == 401


def test_the_service_stops_promptly_with_a_socket_open(tmp_path):
    running = start_service(tmp_path)
    own = Sockets(running.base_url, running.ca_file)
    try:
        control = Client(running.base_url, running.ca_file, running.control_token)
        socket, _ = own.ready(seed(control).token)
        control.close()
        assert running.stop() == 0
        assert socket.receive() is None
    finally:
        own.close()
