"""The own profile: field validation, what PATCH applies, and the display name."""

from __future__ import annotations

import datetime

import pytest

from support.accounts import register, registered, seed

TODAY = datetime.datetime.now(datetime.timezone.utc).date()
EARLIEST = TODAY.replace(year=TODAY.year - 130, day=1) + datetime.timedelta(days=TODAY.day - 1)


def patch(client, account, body):
    return client.call("PATCH", "v1/me/profile", body, token=account.token)


@pytest.mark.parametrize("body", [
    {"fullName": "Ada Lovelace"},
    {"fullName": "Я" * 127},
    {"bio": "🙂" * 2000},
    {"bio": "first line\u2028second line"},
    {"website": "https://example.org/a?b=c"},
    {"website": "https://example.org:8443"},
    {"birthDate": TODAY.isoformat()},
    {"birthDate": EARLIEST.isoformat()},
    {"fullName": "Ada", "bio": "notes", "website": "https://ada.example", "birthDate": "1990-12-10"},
])
def test_valid_fields_are_applied_and_served(client, body):
    account = seed(client)
    answer = patch(client, account, body)
    assert answer.status == 200, answer.body
    profile = answer.json()
    assert {name: profile[name] for name in body} == body
    assert client.call("GET", "v1/me/profile", token=account.token).json() == profile


@pytest.mark.parametrize("body", [
    {},
    {"displayName": "Ada"},
    {"age": 30},
    {"fullName": "Ada", "nickname": "A"},
    {"fullName": 5},
    {"fullName": ""},
    {"fullName": " Ada"},
    {"fullName": "Я" * 128},
    {"fullName": "x" * 256},
    {"bio": "🙂" * 2001},
    {"bio": "a\nb"},
    {"bio": "a\tb"},
    {"bio": "soft\u00adhyphen"},
    {"bio": "zero\u200bwidth"},
    {"bio": "lone \ud800 surrogate"},
    {"website": "http://example.org"},
    {"website": "example.org"},
    {"website": "https://"},
    {"website": "https://user@example.org"},
    {"website": "https://" + "a" * 2041},
    {"birthDate": (TODAY + datetime.timedelta(days=1)).isoformat()},
    {"birthDate": (EARLIEST - datetime.timedelta(days=1)).isoformat()},
    {"birthDate": "2024-02-30"},
    {"birthDate": "2024-2-05"},
    {"birthDate": "05.02.2024"},
    {"fullName": "Ada", "bio": "a\tb"},
])
def test_invalid_fields_are_400_and_nothing_is_applied(client, unchanged, body):
    account = seed(client)
    assert patch(client, account, {"fullName": "Before"}).status == 200
    with unchanged():
        answer = patch(client, account, body)
        assert (answer.status, answer.code) == (400, "INVALID_INPUT")


def test_null_clears_and_age_follows_the_birth_date(client):
    account = seed(client)
    born = TODAY.replace(year=TODAY.year - 30, day=1)
    profile = patch(client, account, {"fullName": "Ada", "birthDate": born.isoformat()}).json()
    assert profile == {"displayName": account.number, "fullName": "Ada", "bio": None, "website": None,
                       "birthDate": born.isoformat(), "age": 30}
    profile = patch(client, account, {"fullName": None, "birthDate": None}).json()
    assert profile == {"displayName": account.number, "fullName": None, "bio": None, "website": None,
                       "birthDate": None, "age": None}


@pytest.mark.parametrize("display_name, served", [("Grace", "Grace"), ("", None)])
def test_the_display_name_is_the_registration_one_or_else_the_number(client, display_name, served):
    account = registered(client, display_name=display_name)
    answer = client.call("GET", "v1/me/profile", token=account.token)
    assert answer.status == 200
    assert answer.json()["displayName"] == (served or account.number)


def test_the_profile_needs_a_bound_device(client):
    pending = register(client)
    for method, body in (("GET", None), ("PATCH", {"bio": "x"})):
        answer = client.call(method, "v1/me/profile", body, token=pending.token)
        assert (answer.status, answer.code) == (403, "DEVICE_NOT_BOUND")
        assert client.call(method, "v1/me/profile", body, token="unknown").status == 401
