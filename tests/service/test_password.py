"""Password change with the mailed code."""

from __future__ import annotations

import uuid

import pytest

from support.accounts import PASSWORD, register, registered, sign_in


def request_change(client, account, current=PASSWORD, fresh="a new password", language=None):
    headers = {"Accept-Language": language} if language else None
    return client.call("POST", "v1/me/password/change", {"currentPassword": current, "newPassword": fresh},
                       token=account.token, headers=headers)


def mailed(client, account):
    answer = client.control("GET", f"mail/last?to={account.email}")
    assert answer.status == 200
    return answer.json()


def test_change_with_the_mailed_code(client):
    account = registered(client)
    started = request_change(client, account, language="de-CH")
    assert started.status == 202
    challenge_id = started.json()["challengeId"]
    mail = mailed(client, account)
    assert (mail["challengeId"], mail["to"], mail["language"]) == (challenge_id, account.email, "de-CH")
    assert len(mail["code"]) == 6 and mail["code"].isdigit()

    done = client.call("POST", "v1/me/password/change/confirm", {"challengeId": challenge_id, "code": mail["code"]},
                       token=account.token)
    assert done.status == 200
    assert sign_in(client, account.email, PASSWORD).status == 401
    assert sign_in(client, account.email, "a new password").status == 200
    assert client.call("GET", "v1/me", token=account.token).status == 200  # the session stays

    used = client.call("POST", "v1/me/password/change/confirm", {"challengeId": challenge_id, "code": mail["code"]},
                       token=account.token)
    assert used.status == 410


def test_wrong_code_is_refused_and_the_right_one_still_works(client, unchanged):
    account = registered(client)
    challenge_id = request_change(client, account).json()["challengeId"]
    code = mailed(client, account)["code"]
    wrong = "000000" if code != "000000" else "111111"
    with unchanged():
        answer = client.call("POST", "v1/me/password/change/confirm", {"challengeId": challenge_id, "code": wrong},
                             token=account.token)
    assert (answer.status, answer.code) == (403, "INVALID_CODE")
    assert client.call("POST", "v1/me/password/change/confirm", {"challengeId": challenge_id, "code": code},
                       token=account.token).status == 200


def test_challenge_of_another_account_is_gone(client, unchanged):
    account, other = registered(client), registered(client)
    challenge_id = request_change(client, account).json()["challengeId"]
    code = mailed(client, account)["code"]
    with unchanged():
        answer = client.call("POST", "v1/me/password/change/confirm", {"challengeId": challenge_id, "code": code},
                             token=other.token)
        unknown = client.call("POST", "v1/me/password/change/confirm",
                              {"challengeId": str(uuid.uuid4()), "code": code}, token=account.token)
    assert answer.status == 410 and unknown.status == 410


@pytest.mark.parametrize("current, fresh, status, code", [
    ("not the password", "a new password", 403, "INVALID_PASSWORD"),
    (PASSWORD, "short", 400, "INVALID_INPUT"),
    (PASSWORD, "x" * 73, 400, "INVALID_INPUT"),
    ("", "a new password", 400, "INVALID_INPUT"),
])
def test_change_refusals(client, unchanged, current, fresh, status, code):
    account = registered(client)
    with unchanged():
        answer = request_change(client, account, current, fresh)
    assert (answer.status, answer.code) == (status, code)


@pytest.mark.parametrize("code", ["12345", "1234567", "12a456", 123456])
def test_malformed_confirmation_is_invalid_input(client, unchanged, code):
    account = registered(client)
    challenge_id = request_change(client, account).json()["challengeId"]
    with unchanged():
        answer = client.call("POST", "v1/me/password/change/confirm", {"challengeId": challenge_id, "code": code},
                             token=account.token)
    assert (answer.status, answer.code) == (400, "INVALID_INPUT")


def test_change_needs_a_bound_device(client):
    pending = register(client)
    answer = request_change(client, pending)
    assert (answer.status, answer.code) == (403, "DEVICE_NOT_BOUND")
