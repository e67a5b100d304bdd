"""The test-control API: injected answers, rate limits, the received log, seeding, the pending inbox."""

from __future__ import annotations

import uuid

import pytest

from support.account_material import KeyPairs, b64, bundle_text, point
from support.accounts import PASSWORD, register, registered, seed, sign_in
from test_relay import every_envelope, new_id, pair  # noqa: F401 (the fixture)

ENROLL = "POST /v1/devices/enroll"


def test_injected_answers_come_first_and_change_nothing(client, unchanged):
    account = register(client)
    assert client.control("POST", "failures", {"route": ENROLL, "status": 429, "code": "RATE_LIMITED",
                                               "retryAfter": 2, "count": 2}).status == 200
    assert client.control("POST", "failures", {"route": ENROLL, "status": 503}).status == 200
    body = account.registration_body(str(uuid.uuid4()))
    with unchanged():
        answers = [client.call("POST", "v1/devices/enroll", raw=body, token=account.token) for _ in range(3)]
    assert [(a.status, a.code, a.header("Retry-After")) for a in answers] == [
        (429, "RATE_LIMITED", "2"), (429, "RATE_LIMITED", "2"), (503, None, None)]
    assert client.call("POST", "v1/devices/enroll", raw=body, token=account.token).status == 201


def test_rate_limit_answers_429_past_the_limit(client):
    assert client.control("POST", "rate-limits", {"route": "POST /v1/auth/login", "limit": 2,
                                                  "windowSeconds": 60, "retryAfter": 7}).status == 200
    statuses = [sign_in(client, "nobody@example.test", PASSWORD) for _ in range(3)]
    assert [(a.status, a.header("Retry-After")) for a in statuses] == [(401, None), (401, None), (429, "7")]
    assert client.control("DELETE", "traffic-knobs").status == 200
    assert sign_in(client, "nobody@example.test", PASSWORD).status == 401


def test_received_log_keeps_requests_in_order_byte_for_byte(client):
    last = client.control("GET", "received").json()["last"]
    account = register(client)
    body = account.registration_body(str(uuid.uuid4()))
    client.call("POST", "v1/devices/enroll", raw=body, token=account.token, headers={"X-Vesk-Activity": "background"})
    items = client.control("GET", f"received?after={last}").json()["items"]
    assert [(i["method"], i["path"], i["route"], i["status"]) for i in items] == [
        ("POST", "/v1/auth/register", "POST /v1/auth/register", 201),
        ("POST", "/v1/devices/enroll", ENROLL, 201)]
    enrolment = items[1]
    assert enrolment["bodyText"].encode() == body
    names = [name for name, _ in enrolment["headers"]]
    assert names.index("Authorization") < names.index("X-Vesk-Activity")
    assert all(not i["path"].startswith("/_test/") for i in client.control("GET", "received").json()["items"])


def test_seeded_account_signs_in_like_a_registered_one(client):
    account = seed(client, {1: "active", 2: "active"})
    assert client.call("GET", "v1/me", token=account.token).json()["number"] == account.number
    signed_in = sign_in(client, account.number, f"seed-{account.number}")
    assert signed_in.status == 200 and signed_in.json()["replacementToken"]
    again = client.control("POST", "accounts", {
        "userId": account.user_id, "number": account.number,
        "generations": [{"generation": 1, "capabilityBundle": account.bundles[1],
                         "publicKey": b64(point(account.keys[1].encryption))}]})
    assert (again.status, again.code) == (409, "SEED_CONFLICT")


@pytest.mark.parametrize("case", ["bundle of another user", "bad signature", "generation mismatch", "status",
                                  "duplicate generation", "no generations"])
def test_seeding_checks_bundles_like_enrolment(client, unchanged, case):
    user_id, number, keys = str(uuid.uuid4()), "4" + str(uuid.uuid4().int)[:12], KeyPairs()
    entry = {"generation": 1, "capabilityBundle": bundle_text(user_id, number, 1, keys),
             "publicKey": b64(point(keys.encryption))}
    generations = [entry]
    if case == "bundle of another user":
        entry["capabilityBundle"] = bundle_text(str(uuid.uuid4()), number, 1, keys)
    elif case == "bad signature":
        entry["capabilityBundle"] = bundle_text(user_id, number, 1, keys, signer=keys.encryption)
    elif case == "generation mismatch":
        entry["generation"] = 2
    elif case == "status":
        entry["status"] = "retired"
    elif case == "duplicate generation":
        generations = [entry, entry]
    else:
        generations = []
    with unchanged():
        answer = client.control("POST", "accounts", {"userId": user_id, "number": number,
                                                     "generations": generations})
    assert (answer.status, answer.code) == (400, "INVALID_INPUT")


def test_mail_of_an_address_without_mail_is_404(client):
    account = registered(client)
    answer = client.control("GET", f"mail/last?to={account.email}")
    assert (answer.status, answer.code) == (404, "MAIL_NOT_FOUND")


def test_the_pending_inbox_is_what_a_fetch_serves_and_settles_nothing(client, pair):
    for _ in range(3):
        pair.send(pair.submission())
    path = f"accounts/{pair.recipient.user_id}/inbox/pending"
    pending = client.control("GET", path).json()["envelopes"]
    socket = pair.recipient_socket
    assert pending == every_envelope(socket, "account.fetch") and len(pending) == 3
    assert client.control("GET", path).json()["envelopes"] == pending, "reading it consumed nothing"

    socket.command("account.ack", {"accountEnvelopeId": pending[0]["accountEnvelopeId"]})
    socket.command("account.reject", {"accountEnvelopeId": pending[2]["accountEnvelopeId"],
                                      "reason": "content_rejected"})
    assert client.control("GET", path).json()["envelopes"] == [pending[1]]
    assert client.control("GET", f"accounts/{new_id()}/inbox/pending").status == 404
