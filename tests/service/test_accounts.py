"""Registration, sign-in and the account summary."""

from __future__ import annotations

import re

import pytest

from support.accounts import PASSWORD, register, registered, sign_in, unique_email

UUID = re.compile(r"[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}")


def canonical_number(text):
    return isinstance(text, str) and re.fullmatch(r"[1-9][0-9]{0,18}", text) and int(text) <= 2**63 - 1


def test_register_then_sign_in_then_me(client):
    email = unique_email()
    answer = client.call("POST", "v1/auth/register", {"displayName": "Ada", "email": email, "password": PASSWORD})
    assert answer.status == 201
    data = answer.json()
    user = data["user"]
    assert UUID.fullmatch(user["id"]) and canonical_number(user["number"])
    assert (user["email"], user["displayName"]) == (email, "Ada")
    assert data["token"] and "replacementToken" not in data

    pending = sign_in(client, email, PASSWORD)
    assert pending.status == 200
    assert pending.json()["registrationPending"] is True and pending.json()["user"] == user
    assert pending.json()["token"] and "replacementToken" not in pending.json()

    me = client.call("GET", "v1/me", token=data["token"])
    assert (me.status, me.code) == (403, "DEVICE_NOT_BOUND")


def test_me_of_a_bound_device_answers_numbers_as_strings(client):
    account = registered(client)
    me = client.call("GET", "v1/me", token=account.token)
    assert me.status == 200
    assert me.json() == {"id": account.user_id, "number": account.number, "email": account.email,
                         "displayName": "Tester"}
    assert b'"number":"' + account.number.encode() + b'"' in me.body


def test_empty_display_name_is_served_as_the_number(client):
    account = register(client, display_name="")
    pending = sign_in(client, account.email, PASSWORD).json()
    assert pending["user"]["displayName"] == account.number


@pytest.mark.parametrize("body", [
    {"displayName": "A", "email": "no-at-sign", "password": PASSWORD},
    {"displayName": "A", "email": "a" * 250 + "@x.test", "password": PASSWORD},
    {"displayName": "A", "email": " padded@x.test", "password": PASSWORD},
    {"displayName": "A", "email": "{unique}", "password": "short77"},
    {"displayName": "A", "email": "{unique}", "password": "p" * 73},
    {"displayName": "d" * 256, "email": "{unique}", "password": PASSWORD},
    {"displayName": 5, "email": "{unique}", "password": PASSWORD},
    {"email": "{unique}", "password": PASSWORD},
    {"displayName": "A", "email": "{unique}", "password": PASSWORD, "extra": 1},
    "not an object",
])
def test_register_refuses_malformed_bodies(client, unchanged, body):
    if isinstance(body, dict) and body.get("email") == "{unique}":
        body = {**body, "email": unique_email()}
    with unchanged():
        answer = client.call("POST", "v1/auth/register", body)
    assert (answer.status, answer.code) == (400, "INVALID_INPUT")


def test_register_password_bounds_are_utf8_bytes(client):
    for password in ("p" * 8, "é" * 36):  # 8 and 72 bytes
        answer = client.call("POST", "v1/auth/register",
                             {"displayName": "", "email": unique_email(), "password": password})
        assert answer.status == 201
    answer = client.call("POST", "v1/auth/register",
                         {"displayName": "", "email": unique_email(), "password": "é" * 36 + "x"})
    assert answer.status == 400


def test_register_refuses_a_taken_email_case_insensitively(client, unchanged):
    account = register(client)
    with unchanged():
        answer = client.call("POST", "v1/auth/register",
                             {"displayName": "B", "email": account.email.upper(), "password": PASSWORD})
    assert (answer.status, answer.code) == (409, "EMAIL_ALREADY_EXISTS")


def test_registered_account_sign_in_returns_only_a_replacement_token(client):
    account = registered(client)
    for login in (account.email, account.email.upper(), account.number):
        answer = sign_in(client, login, PASSWORD)
        assert answer.status == 200
        data = answer.json()
        assert data["replacementToken"] and "token" not in data and "registrationPending" not in data
        assert data["user"]["id"] == account.user_id


@pytest.mark.parametrize("case", ["wrong password", "unknown e-mail", "unknown number"])
def test_sign_in_refusals(client, unchanged, case):
    account = registered(client)
    login, password = {
        "wrong password": (account.email, PASSWORD + "x"),
        "unknown e-mail": (unique_email(), PASSWORD),
        "unknown number": ("98765432109876543", PASSWORD),
    }[case]
    with unchanged():
        answer = sign_in(client, login, password)
    assert (answer.status, answer.code) == (401, "INVALID_CREDENTIALS")


def test_suspended_account_sign_in_is_403(client):
    account = registered(client)
    assert client.control("POST", f"accounts/{account.user_id}/suspension", {"suspended": True}).status == 200
    answer = sign_in(client, account.email, PASSWORD)
    assert (answer.status, answer.code) == (403, "ACCOUNT_SUSPENDED")
    wrong = sign_in(client, account.email, "not the password")
    assert (wrong.status, wrong.code) == (401, "INVALID_CREDENTIALS")
    assert client.control("POST", f"accounts/{account.user_id}/suspension", {"suspended": False}).status == 200
    assert sign_in(client, account.email, PASSWORD).status == 200


@pytest.mark.parametrize("body", [
    {"login": "", "password": PASSWORD},
    {"login": " a@b.test ", "password": PASSWORD},
    {"login": "a" * 256, "password": PASSWORD},
    {"login": "a@b.test", "password": ""},
    {"login": "a@b.test"},
    {"login": "a@b.test", "password": PASSWORD, "more": True},
])
def test_sign_in_refuses_malformed_bodies(client, unchanged, body):
    with unchanged():
        answer = client.call("POST", "v1/auth/login", body)
    assert (answer.status, answer.code) == (400, "INVALID_INPUT")


@pytest.mark.parametrize("raw", [b"", b"{", b'{"login":"a","login":"b","password":"x"}', b"\xff\xfe",
                                 b'{"login":"a@b","password":NaN}'])
def test_unparsable_json_is_400(client, raw):
    answer = client.call("POST", "v1/auth/login", raw=raw)
    assert (answer.status, answer.code) == (400, "INVALID_INPUT")


@pytest.mark.parametrize("token", [None, "unknown-token", "Basic"])
def test_me_without_a_valid_token_is_401(client, token):
    headers = {"Authorization": "Basic abc"} if token == "Basic" else None
    answer = client.call("GET", "v1/me", token=None if token == "Basic" else token, headers=headers)
    assert answer.status == 401 and answer.code == "UNAUTHORIZED"


def test_me_with_a_replacement_token_is_401(client):
    account = registered(client)
    replacement = sign_in(client, account.email, PASSWORD).json()["replacementToken"]
    assert client.call("GET", "v1/me", token=replacement).status == 401


def test_unknown_path_and_method_answer_error_bodies(client):
    assert (client.call("GET", "v1/nothing").code, client.call("PUT", "v1/me").code) == (
        "NOT_FOUND", "METHOD_NOT_ALLOWED")
