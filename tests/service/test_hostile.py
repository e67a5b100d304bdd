"""The faults the service makes on request: placed envelopes, unreadable acknowledgements,
forgotten inbox answers, and the hostile mode, which mixes faults in reproducibly from its seed
(stale critical events under padded cursors among them) and still relays every valid submission
exactly once."""

from __future__ import annotations

import collections
import uuid

from support.harness import start_service
from support.client import Client
from support.websocket_client import Sockets, pushed_so_far
from test_relay import Pair, every_envelope, new_id, pair  # noqa: F401 (the fixture)


def test_a_placed_envelope_takes_the_next_seq_and_is_answered_like_any_other(client, pair):
    pair.send(pair.submission())
    envelope_id = new_id()
    broken = {"accountEnvelopeId": envelope_id, "copyOwnerUserId": pair.recipient.user_id, "seq": 99,
              "ciphertext": "not base64"}
    answer = client.control("POST", f"accounts/{pair.recipient.user_id}/inbox", {"envelope": broken})
    assert answer.status == 201 and answer.json() == {"seq": 2}
    faceless = client.control("POST", f"accounts/{pair.recipient.user_id}/inbox", {"envelope": {"kind": 7}})
    assert faceless.json() == {"seq": 3}

    socket = pair.recipient_socket
    fetched = socket.command("account.fetch", {"afterSeq": 1, "limit": 32})["payload"]
    assert fetched["envelopes"] == [{**broken, "seq": 2, "deliveryState": "pending"},
                                    {"kind": 7, "seq": 3, "deliveryState": "pending"}]
    announced = [frame for frame in socket.skipped if frame["type"] == "account.message.new"]
    assert [frame["payload"] for frame in announced][-2:] == [{"seq": 2}, {"seq": 3}]

    rejected = socket.command("account.reject", {"accountEnvelopeId": envelope_id, "reason": "content_rejected"})
    assert rejected["payload"] == {"accountEnvelopeId": envelope_id, "status": "rejected"}
    items = client.control("GET", f"accounts/{pair.recipient.user_id}/inbox").json()["items"]
    assert [(item["seq"], item["deliveryState"]) for item in items] == [(1, "pending"), (2, "rejected"),
                                                                         (3, "pending")]
    assert items[1]["accountEnvelopeId"] == envelope_id and items[2]["accountEnvelopeId"] is None

    assert client.control("POST", f"accounts/{new_id()}/inbox", {"envelope": {}}).status == 404
    assert client.control("POST", f"accounts/{pair.recipient.user_id}/inbox", {"envelope": []}).status == 400


def test_a_placement_of_many_copies_gives_each_its_own_id_and_tells_the_owner_once(client, pair):
    owner = pair.recipient.user_id
    answer = client.control("POST", f"accounts/{owner}/inbox", {"envelope": {"kind": 7}, "count": 40})
    assert answer.status == 201 and answer.json() == {"seq": 40}
    items = client.control("GET", f"accounts/{owner}/inbox").json()["items"]
    assert [item["seq"] for item in items] == list(range(1, 41))
    assert len({item["accountEnvelopeId"] for item in items}) == 40
    socket = pair.recipient_socket
    fetched = socket.command("account.fetch", {"afterSeq": 0, "limit": 32})["payload"]
    assert fetched["hasMore"] is True and len(fetched["envelopes"]) == 32
    announced = [frame for frame in socket.skipped if frame["type"] == "account.message.new"]
    assert [frame["payload"] for frame in announced] == [{"seq": 40}]
    for count in (0, 100_001, "2"):
        assert client.control("POST", f"accounts/{owner}/inbox", {"envelope": {}, "count": count}).status == 400


def test_an_unreadable_acknowledgement_is_the_acceptance_without_its_time_and_a_resend_reads(client, pair):
    assert client.control("POST", f"accounts/{pair.sender.user_id}/unreadable-acks", {"count": 1}).status == 200
    payload = pair.submission()
    spoiled = pair.send(payload)
    assert spoiled["type"] == "message.ack" and "createdAt" not in spoiled["payload"]
    again = pair.send(payload)
    assert again["payload"] == {**spoiled["payload"], "createdAt": again["payload"]["createdAt"]}
    assert len(every_envelope(pair.recipient_socket)) == 1, "the submission was relayed once"
    assert "createdAt" in pair.send(pair.submission())["payload"], "only `count` acceptances are spoiled"

    assert client.control("POST", f"accounts/{pair.sender.user_id}/unreadable-acks",
                          {"count": 1, "form": "offsetTime"}).status == 200
    offset = pair.send(pair.submission())["payload"]
    assert offset["createdAt"].endswith("+00:00") and not offset["createdAt"].endswith("Z")
    assert client.control("POST", f"accounts/{pair.sender.user_id}/unreadable-acks",
                          {"count": 1, "form": "late"}).status == 400


def test_held_edits_are_refused_for_a_resend_and_create_nothing_while_the_rest_is_served(client, pair, unchanged):
    sender = pair.sender.user_id
    assert client.control("POST", f"accounts/{sender}/held-edits", {"held": True}).json() == {
        "held": True, "heldBack": 0}
    target = pair.submission()
    assert pair.send(target)["type"] == "message.ack"
    edit = pair.submission("submission_edit.json", messageId=target["messageId"], expectedRevision=1,
                           relationRevision=7)
    with unchanged():
        for _ in range(2):
            refused = pair.send(edit)
            assert (refused["type"], refused["payload"]) == (
                "error", {"code": "ACCOUNT_FEATURE_DISABLED", "retryable": False})
    revoke = pair.submission("submission_revoke.json", messageId=target["messageId"], relationRevision=7)
    assert pair.send(revoke)["type"] == "message.mutation.ack", "only edits are held"
    assert client.control("POST", f"accounts/{sender}/held-edits", {"held": False}).json() == {
        "held": False, "heldBack": 2}
    assert pair.send(edit)["payload"] == {"code": "MESSAGE_REVOKED", "retryable": False}, "never taken"
    assert [envelope["kind"] for envelope in every_envelope(pair.recipient_socket)] == ["text", "revoke"]

    assert client.control("POST", f"accounts/{sender}/held-edits", {"held": "yes"}).status == 400
    assert client.control("POST", f"accounts/{sender}/held-edits", {"held": True, "count": 1}).status == 400
    assert client.control("POST", f"accounts/{new_id()}/held-edits", {"held": True}).status == 404


def test_held_acks_spoil_every_acceptance_and_its_resends_until_released(client, pair):
    sender = pair.sender.user_id
    assert client.control("POST", f"accounts/{sender}/held-acks", {"held": True}).json() == {
        "held": True, "heldBack": 0}
    target = pair.submission()
    sent = pair.send(target)
    assert sent["type"] == "message.ack" and "createdAt" not in sent["payload"]
    revoke = pair.submission("submission_revoke.json", messageId=target["messageId"], relationRevision=7)
    spoiled = [pair.send(revoke) for _ in range(3)]
    for reply in spoiled:
        assert reply["type"] == "message.mutation.ack" and "mutatedAt" not in reply["payload"]
        assert reply["payload"] == spoiled[0]["payload"], "a re-send is answered the same acceptance"
    edit = pair.submission("submission_edit.json", messageId=target["messageId"], expectedRevision=1,
                           relationRevision=7)
    assert pair.send(edit)["payload"] == {"code": "MESSAGE_REVOKED", "retryable": False}, "a refusal is no acceptance"
    assert client.control("POST", f"accounts/{sender}/unreadable-acks", {"count": 1}).status == 200
    assert client.control("POST", f"accounts/{sender}/held-acks", {"held": True}).json() == {
        "held": True, "heldBack": 4}, "held again, the hold goes on"
    assert "mutatedAt" not in pair.send(revoke)["payload"]
    assert client.control("POST", f"accounts/{sender}/held-acks", {"held": False}).json() == {
        "held": False, "heldBack": 5}
    assert "mutatedAt" not in pair.send(revoke)["payload"], "the count of unreadable acknowledgements was left"
    readable = pair.send(revoke)["payload"]
    assert readable == {**spoiled[0]["payload"], "mutatedAt": readable["mutatedAt"]}
    assert readable["mutatedAt"].endswith("Z")
    assert [envelope["kind"] for envelope in every_envelope(pair.recipient_socket)] == ["text", "revoke"], \
        "each submission was taken once"

    assert client.control("POST", f"accounts/{sender}/held-acks", {"held": 1}).status == 400
    assert client.control("POST", f"accounts/{sender}/held-acks", {"held": True, "count": 1}).status == 400
    assert client.control("POST", f"accounts/{new_id()}/held-acks", {"held": True}).status == 404


def test_refused_mutations_get_the_given_refusal_and_create_nothing_then_are_served(client, pair, unchanged):
    sender = pair.sender.user_id
    target = pair.submission()
    assert pair.send(target)["type"] == "message.ack"
    assert client.control("POST", f"accounts/{sender}/refused-mutations", {"code": "BLOCKED", "count": 2}).json() == {
        "ok": True}
    edit = pair.submission("submission_edit.json", messageId=target["messageId"], expectedRevision=1,
                           relationRevision=7)
    revoke = pair.submission("submission_revoke.json", messageId=target["messageId"], relationRevision=7)
    with unchanged():
        for payload in (edit, revoke):
            refused = pair.send(payload)
            assert (refused["type"], refused["payload"]) == ("error", {"code": "BLOCKED", "retryable": False})
    assert pair.send(pair.submission())["type"] == "message.ack", "only mutations are refused"
    assert pair.send(edit)["type"] == "message.mutation.ack", "past `count` they are served"
    assert [envelope["kind"] for envelope in every_envelope(pair.recipient_socket)] == ["text", "text", "edit"]

    # A refusal of the target, whatever the target's state: here a message shown at revision 2.
    for code in ("MESSAGE_REVOKED", "REVISION_CONFLICT", "MESSAGE_NOT_FOUND"):
        assert client.control("POST", f"accounts/{sender}/refused-mutations", {"code": code}).status == 200
        with unchanged():
            refused = pair.send(revoke)
            assert (refused["type"], refused["payload"]) == ("error", {"code": code, "retryable": False})
    assert pair.send(revoke)["type"] == "message.mutation.ack"

    for body in ({"code": "SOMETHING_NEW"}, {"code": "blocked"}, {"code": "BLOCKED", "count": 0}, {"count": 1}):
        assert client.control("POST", f"accounts/{sender}/refused-mutations", body).status == 400
    assert client.control("POST", f"accounts/{new_id()}/refused-mutations", {"code": "BLOCKED"}).status == 404


def _two_listed(client, pair: Pair) -> tuple[str, str, str]:
    """The recipient's inbox with a relayed copy and a placed envelope: its owner and their ids."""
    pair.send(pair.submission())
    owner = pair.recipient.user_id
    copy_id = every_envelope(pair.recipient_socket)[0]["accountEnvelopeId"]
    placed_id = new_id()
    client.control("POST", f"accounts/{owner}/inbox", {"envelope": {"accountEnvelopeId": placed_id}})
    return owner, copy_id, placed_id


def test_forgotten_answers_get_their_replies_and_leave_the_envelopes_listed_until_remembered(client, pair):
    owner, copy_id, placed_id = _two_listed(client, pair)
    socket = pair.recipient_socket
    pushed_so_far(client, pair.sender_socket, pair.sender.user_id)

    def answer(command: str, envelope_id: str) -> dict:
        payload = {"accountEnvelopeId": envelope_id}
        if command == "account.reject":
            payload["reason"] = "content_rejected"
        return socket.command(command, payload)["payload"]

    def listed() -> list[str]:
        return [e["accountEnvelopeId"] for e in socket.command("account.fetch", {"afterSeq": 0, "limit": 32})[
            "payload"]["envelopes"]]

    forgotten = client.control("POST", f"accounts/{owner}/answers", {"forgotten": True})
    assert forgotten.status == 200 and forgotten.json() == {"forgotten": True}
    digest = client.control("GET", "state-digest").json()
    for _ in range(2):  # answered again, the same replies
        assert answer("account.ack", copy_id) == {"accountEnvelopeId": copy_id, "status": "accepted"}
        assert answer("account.reject", placed_id) == {"accountEnvelopeId": placed_id, "status": "rejected"}
    assert listed() == [copy_id, placed_id]
    assert client.control("GET", "state-digest").json() == digest, "nothing was settled"
    assert [f["type"] for f in pushed_so_far(client, pair.sender_socket, pair.sender.user_id)] == []

    remembered = client.control("POST", f"accounts/{owner}/answers", {"forgotten": False})
    assert remembered.json() == {"forgotten": False}
    assert answer("account.ack", copy_id) == {"accountEnvelopeId": copy_id, "status": "accepted"}
    assert answer("account.reject", copy_id) == {"accountEnvelopeId": copy_id, "status": "delivered"}
    assert answer("account.reject", placed_id) == {"accountEnvelopeId": placed_id, "status": "rejected"}
    assert listed() == []
    assert [f["type"] for f in pushed_so_far(client, pair.sender_socket, pair.sender.user_id)] == [
        "message.delivered"]

    for body in ({"forgotten": "yes"}, {}, {"forgotten": True, "count": 1}):
        assert client.control("POST", f"accounts/{owner}/answers", body).status == 400
    assert client.control("POST", f"accounts/{new_id()}/answers", {"forgotten": True}).status == 404


def test_replies_to_answers_again_are_held_back_in_order_until_released(client, pair):
    owner, copy_id, placed_id = _two_listed(client, pair)
    socket = pair.recipient_socket
    reject = {"accountEnvelopeId": placed_id, "reason": "content_rejected"}
    assert socket.command("account.ack", {"accountEnvelopeId": copy_id})["payload"]["status"] == "accepted"
    assert client.control("GET", f"accounts/{owner}/answers-again").json() == {"held": False, "heldBack": 0}

    assert client.control("POST", f"accounts/{owner}/answers-again", {"held": True}).json() == {
        "held": True, "heldBack": 0}
    first = socket.command("account.reject", reject)
    assert first["payload"] == {"accountEnvelopeId": placed_id, "status": "rejected"}, "a first answer is not held"
    assert socket.command("account.ack", {"accountEnvelopeId": new_id()})["payload"]["code"] == \
        "ACCOUNT_ENVELOPE_NOT_FOUND", "a refusal is not held"
    held_ids = [str(uuid.uuid4()), str(uuid.uuid4())]
    socket.send({"type": "account.ack", "requestId": held_ids[0], "payload": {"accountEnvelopeId": copy_id}})
    socket.send({"type": "account.reject", "requestId": held_ids[1], "payload": reject})
    fetched = socket.command("account.fetch", {"afterSeq": 0, "limit": 32})
    assert fetched["payload"]["envelopes"] == [], "served as usual meanwhile; the answers again took effect"
    assert client.control("GET", f"accounts/{owner}/answers-again").json() == {"held": True, "heldBack": 2}
    assert not [frame for frame in socket.skipped if frame.get("requestId") in held_ids]
    socket.skipped.clear()
    assert socket.nothing_within(0.2)

    assert client.control("POST", f"accounts/{owner}/answers-again", {"held": False}).json() == {
        "held": False, "heldBack": 2}
    released = [socket.receive(), socket.receive()]
    assert [(frame["type"], frame["requestId"], frame["payload"]) for frame in released] == [
        ("account.acknowledged", held_ids[0], {"accountEnvelopeId": copy_id, "status": "accepted"}),
        ("account.rejected", held_ids[1], {"accountEnvelopeId": placed_id, "status": "rejected"})]
    again = socket.command("account.ack", {"accountEnvelopeId": copy_id})
    assert again["payload"]["status"] == "accepted", "after the release nothing is held"

    for body in ({"held": "yes"}, {}, {"held": True, "count": 1}):
        assert client.control("POST", f"accounts/{owner}/answers-again", body).status == 400
    assert client.control("POST", f"accounts/{new_id()}/answers-again", {"held": True}).status == 404
    assert client.control("GET", f"accounts/{new_id()}/answers-again").status == 404


def _stale_events_read_back(sockets: Sockets, pair: Pair) -> int:
    """Checks the recipient's stale critical events: each repeats a journaled record pushed before
    it under a new, padded cursor, and an ack or a resume with that cursor is taken. Answers how
    many there were."""
    pushed = [frame for frame in pair.recipient_socket.skipped if "resumeCursor" in frame]
    stale = [index for index, frame in enumerate(pushed) if frame["resumeCursor"].startswith("0")]
    numbers = [int(frame["resumeCursor"]) for frame in pushed]
    assert numbers == sorted(set(numbers)), "one stream of rising numbers, padded or not"
    for index in stale:
        frame = pushed[index]
        assert frame["type"] in ("chat.unread", "chat.message_send_decision", "message.delivered", "message.read")
        assert {"type": frame["type"], "payload": frame["payload"]} in [
            {"type": earlier["type"], "payload": earlier["payload"]} for earlier in pushed[:index]]
    if stale:
        padded = pushed[stale[-1]]["resumeCursor"]
        pair.recipient_socket.send({"type": "session.cursor.ack", "payload": {"resumeCursor": padded}})
        assert pair.recipient_socket.command("account.fetch", {"afterSeq": 0, "limit": 1})["type"] == "account.fetched"
        again, frames = sockets.ready(pair.recipient.token, padded)
        assert frames[0]["payload"] == {"resumed": True, "resumeCursor": padded}
        assert [frame["resumeCursor"] for frame in frames[1:-1]] == [
            frame["resumeCursor"] for frame in pushed[stale[-1] + 1:]]
        again.close()
    return len(stale)


def _hostile_run(tmp_path, seed: int, submissions: int) -> tuple[dict, list[str], dict]:
    """Sends `submissions` texts through a service in hostile mode, each until it is accepted;
    answers what the mode did, the recipient's copies' message ids and the faults seen."""
    running = start_service(tmp_path / f"hostile-{seed}", "--hostile", str(seed))
    client = Client(running.base_url, running.ca_file, running.control_token)
    sockets = Sockets(running.base_url, running.ca_file)
    try:
        pair = Pair(client, sockets)
        forms = collections.Counter()
        sent = []
        for _ in range(submissions):
            payload = pair.submission()
            for _attempt in range(20):
                reply = pair.send(payload)
                if reply["type"] == "error":
                    assert reply["payload"] == {"code": "ACCOUNT_FEATURE_DISABLED", "retryable": False}
                    forms["refused"] += 1
                    continue
                acceptance = reply["payload"]
                if acceptance.get("status") == "sent" and str(acceptance.get("createdAt", "")).endswith("Z") \
                        and "pad" not in acceptance:
                    break
                forms["unreadable"] += 1
            sent.append(payload["messageId"])
        copies = every_envelope(pair.recipient_socket)
        valid = [c["messageId"] for c in copies if c.get("copyOwnerUserId") == pair.recipient.user_id
                 and "messageId" in c and len(c.get("ciphertext", "")) < 6_689
                 and str(c.get("createdAt", "")).endswith("Z")]
        counts = client.control("GET", "hostile").json()
        forms["staleEvent"] = _stale_events_read_back(sockets, pair)
        pair.close()
        assert sorted(valid) == sorted(sent), "every valid text relayed exactly once"
        return counts, sent, dict(forms)
    finally:
        sockets.close()
        client.close()
        assert running.stop() == 0


def test_hostile_mode_mixes_faults_in_reproducibly_and_relays_every_text_once(tmp_path):
    first, _, forms = _hostile_run(tmp_path, 5, 24)
    assert first["enabled"] is True
    assert {"refused", "unreadableAck", "extraEnvelope", "staleEvent"} <= first["counts"].keys()
    assert forms["refused"] == first["counts"]["refused"]
    assert forms["staleEvent"] == first["counts"]["staleEvent"]
    again, _, _ = _hostile_run(tmp_path, 5, 24)
    assert again["counts"] == first["counts"], "the same seed and traffic make the same faults"


def test_without_hostile_mode_nothing_is_mixed_in(client):
    assert client.control("GET", "hostile").json() == {"enabled": False, "counts": {}}
