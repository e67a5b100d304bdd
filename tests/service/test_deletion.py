"""Account deletion."""

from __future__ import annotations

import uuid

from support.accounts import PASSWORD, registered, sign_in


def delete(client, account, deletion_id, password=PASSWORD):
    return client.call("POST", "v1/me/deletion", {"deletionId": deletion_id, "password": password},
                       token=account.token)


def test_deletion_answers_deleted_again_on_repeat_and_ends_sign_in(client):
    account = registered(client)
    deletion_id = str(uuid.uuid4())
    first = delete(client, account, deletion_id)
    assert (first.status, first.body) == (200, b'{"deleted":true}')
    assert delete(client, account, deletion_id).body == b'{"deleted":true}'
    for login in (account.email, account.number):
        answer = sign_in(client, login, PASSWORD)
        assert (answer.status, answer.code) == (401, "INVALID_CREDENTIALS")
    assert client.call("GET", "v1/me", token=account.token).status == 401
    assert client.call("GET", "v1/account/keys", token=account.token).status == 401
    assert delete(client, account, str(uuid.uuid4())).status == 401


def test_wrong_password_is_refused(client, unchanged):
    account = registered(client)
    with unchanged():
        answer = delete(client, account, str(uuid.uuid4()), "not the password")
    assert (answer.status, answer.code) == (403, "INVALID_PASSWORD")
    assert client.call("GET", "v1/me", token=account.token).status == 200


def test_deletion_id_of_another_account_is_a_conflict(client, unchanged):
    account, other = registered(client), registered(client)
    deletion_id = str(uuid.uuid4())
    assert delete(client, account, deletion_id).status == 200
    with unchanged():
        answer = delete(client, other, deletion_id)
    assert (answer.status, answer.code) == (409, "DELETION_CONFLICT")


def test_the_email_of_a_deleted_account_can_register_again(client):
    account = registered(client)
    assert delete(client, account, str(uuid.uuid4())).status == 200
    answer = client.call("POST", "v1/auth/register",
                         {"displayName": "", "email": account.email, "password": PASSWORD})
    assert answer.status == 201 and answer.json()["user"]["id"] != account.user_id
