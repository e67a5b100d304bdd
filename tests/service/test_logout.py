"""Ordered logout and the logout of an unbound session."""

from __future__ import annotations

import base64
import json
import os
import re
import uuid

import pytest

from support.accounts import PASSWORD, register, registered, sign_in


def transcript(account, logout_id=None, secret=None) -> bytes:
    """The body exactly as the client writes it: four members, this order, no spaces."""
    secret = secret or base64.urlsafe_b64encode(os.urandom(32)).decode().rstrip("=")
    return (f'{{"deviceId":"{account.device_id}","logoutId":"{logout_id or uuid.uuid4()}",'
            f'"receiptSecret":"{secret}","userId":"{account.user_id}"}}').encode()


def logout(client, body, token=None):
    return client.call("POST", "v1/auth/logout/ordered", raw=body, token=token)


@pytest.mark.parametrize("with_bearer", [True, False])
def test_ordered_logout_answers_exactly_the_receipt_and_repeats_it(client, with_bearer):
    account = registered(client)
    body = transcript(account)
    first = logout(client, body, account.token if with_bearer else None)
    assert first.status == 200 and len(first.body) <= 512
    answer = first.json()
    sent = json.loads(body)
    assert sorted(answer) == ["committedAt", "deviceId", "logoutId", "userId"]
    assert {k: answer[k] for k in ("logoutId", "userId", "deviceId")} == {
        k: sent[k] for k in ("logoutId", "userId", "deviceId")}
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z", answer["committedAt"])
    assert b"\\" not in first.body

    # The device is unbound: its token is refused, the account and its keys stay.
    assert client.call("GET", "v1/me", token=account.token).status == 401
    assert sign_in(client, account.email, PASSWORD).json()["replacementToken"]

    again = logout(client, body, account.token if with_bearer else None)
    assert (again.status, again.body) == (200, first.body)


def test_logout_of_an_already_unbound_device_or_deleted_account_is_200(client):
    account = registered(client)
    assert client.call("POST", "v1/me/deletion", {"deletionId": str(uuid.uuid4()), "password": PASSWORD},
                       token=account.token).json() == {"deleted": True}
    assert logout(client, transcript(account), account.token).status == 200
    assert logout(client, transcript(account), account.token).status == 200


def test_logout_with_a_token_of_another_device_is_401(client, unchanged):
    account, other = registered(client), registered(client)
    with unchanged():
        answer = logout(client, transcript(account), other.token)
    assert answer.status == 401
    assert client.call("GET", "v1/me", token=account.token).status == 200


def test_a_logout_id_reused_with_another_transcript_is_refused(client, unchanged):
    account = registered(client)
    logout_id = str(uuid.uuid4())
    assert logout(client, transcript(account, logout_id)).status == 200
    with unchanged():
        answer = logout(client, transcript(account, logout_id))
    assert (answer.status, answer.code) == (401, "LOGOUT_ID_CONFLICT")


@pytest.mark.parametrize("mutate", [
    lambda d: {**d, "receiptSecret": d["receiptSecret"] + "="},
    lambda d: {**d, "receiptSecret": d["receiptSecret"][:-1]},
    lambda d: {**d, "receiptSecret": base64.b64encode(os.urandom(32)).decode()},
    lambda d: {**d, "userId": d["userId"].upper()},
    lambda d: {**d, "logoutId": "00000000-0000-0000-0000-000000000000"},
    lambda d: {k: v for k, v in d.items() if k != "deviceId"},
    lambda d: {**d, "extra": "x"},
])
def test_malformed_transcripts_are_invalid_input(client, unchanged, mutate):
    account = registered(client)
    body = json.dumps(mutate(json.loads(transcript(account)))).encode()
    with unchanged():
        answer = logout(client, body, account.token)
    assert (answer.status, answer.code) == (400, "INVALID_INPUT")


def test_unbound_logout_revokes_the_registration_token(client, unchanged):
    account = register(client)
    with unchanged():
        missing = client.call("POST", "v1/auth/logout", token=account.token)
        assert missing.status == 400
    headers = {"X-Vesk-Session-Phase": "unbound"}
    assert client.call("POST", "v1/auth/logout", token=account.token, headers=headers).status == 204
    assert client.call("POST", "v1/devices/enroll", raw=account.registration_body(str(uuid.uuid4())),
                       token=account.token).status == 401
    assert client.call("POST", "v1/auth/logout", token=account.token, headers=headers).status == 401
