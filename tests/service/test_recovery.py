"""Account recovery and device replacement, end to end with proofs made here."""

from __future__ import annotations

import base64
import json

import pytest

from support.account_material import KeyPairs, b64, new_device_id, proof_statement, sign
from support.accounts import PASSWORD, register, registered, sign_in


def replacement_token(client, account) -> str:
    return sign_in(client, account.email, PASSWORD).json()["replacementToken"]


def challenge_for(client, token, device_id):
    answer = client.call("POST", "v1/account/recovery/challenge", {"deviceId": device_id}, token=token)
    assert answer.status == 200, answer.body
    return answer.json()


def completion(device_id, challenge_id, signature, platform="windows"):
    return {"deviceId": device_id, "platform": platform,
            "recoveryProof": {"challengeId": challenge_id, "signature": b64(signature)}}


def proof(account, device_id, issued, *, second_id=None, key=None):
    statement = proof_statement(account.user_id, second_id or device_id, issued["generation"],
                                base64.b64decode(issued["challenge"]))
    return sign(key or account.keys.signing, statement)


def complete(client, token, body):
    return client.call("POST", "v1/device-replacement/complete", body, token=token)


def test_recovery_end_to_end(client):
    account = registered(client)
    old_token = account.token
    token = replacement_token(client, account)

    material = client.call("GET", "v1/account/recovery/material", token=token)
    assert material.status == 200
    escrow = json.loads(account.body)["escrow"]
    assert material.json() == {k: escrow[k] for k in
                               ("generation", "kdfVersion", "capabilityBundle", "publicKey", "nonce", "blob", "salt")}
    assert escrow["capabilityBundle"] == account.bundle()

    device_id = new_device_id()
    issued = challenge_for(client, token, device_id)
    assert issued["generation"] == 1 and len(base64.b64decode(issued["challenge"])) == 32
    body = completion(device_id, issued["challengeId"], proof(account, device_id, issued))
    done = complete(client, token, body)
    assert done.status == 200
    new_token = done.json()["token"]
    assert done.json()["deviceId"] == device_id and new_token and new_token != old_token

    # The old device is retired; the new one enrols with a plain body and is the account's.
    assert client.call("GET", "v1/me", token=old_token).status == 401
    assert client.call("POST", "v1/devices/enroll", raw=account.body, token=old_token).status == 401
    plain = client.call("POST", "v1/devices/enroll", raw=f'{{"deviceId":"{device_id}","platform":"android"}}'.encode(),
                        token=new_token)
    assert plain.status == 200 and plain.json() == {"deviceId": device_id}
    assert client.call("GET", "v1/me", token=new_token).json()["id"] == account.user_id

    # The identical completion again gets the same answer; another completion is settled.
    assert complete(client, token, body).json() == done.json()
    again = complete(client, token, completion(new_device_id(), issued["challengeId"], b"0" * 8))
    assert (again.status, again.code) == (409, "REPLACEMENT_COMPLETED")
    for call in (lambda: client.call("GET", "v1/account/recovery/material", token=token),
                 lambda: client.call("POST", "v1/account/recovery/challenge", {"deviceId": new_device_id()},
                                     token=token)):
        assert (call().status, call().code) == (409, "REPLACEMENT_COMPLETED")


@pytest.mark.parametrize("case", ["over the challenge id", "wrong key", "other user id", "other generation",
                                  "other challenge bytes", "not strict DER", "other device than the challenge's",
                                  "unknown challenge"])
def test_bad_proofs_are_refused_and_leave_the_challenge_usable(client, unchanged, case):
    account = registered(client)
    token = replacement_token(client, account)
    device_id = new_device_id()
    issued = challenge_for(client, token, device_id)
    challenge_id = issued["challengeId"]
    body_device = device_id
    if case == "over the challenge id":
        signature = proof(account, device_id, issued, second_id=challenge_id)
    elif case == "wrong key":
        signature = proof(account, device_id, issued, key=KeyPairs().signing)
    elif case == "other user id":
        signature = sign(account.keys.signing, proof_statement(
            registered(client).user_id, device_id, 1, base64.b64decode(issued["challenge"])))
    elif case == "other generation":
        signature = sign(account.keys.signing, proof_statement(account.user_id, device_id, 2,
                                                               base64.b64decode(issued["challenge"])))
    elif case == "other challenge bytes":
        signature = sign(account.keys.signing, proof_statement(account.user_id, device_id, 1, bytes(32)))
    elif case == "not strict DER":
        good = proof(account, device_id, issued)
        while len(good) > 71:  # room for one more byte within the 72 a proof may have
            good = proof(account, device_id, issued)
        # Long-form length: the same values in an encoding a lax reader would accept.
        signature = bytes([0x30, 0x81, len(good) - 2]) + good[2:]
    elif case == "other device than the challenge's":
        body_device = new_device_id()
        signature = proof(account, body_device, issued)
    else:
        challenge_id = "0f0e0d0c-0b0a-4908-8706-050403020100"
        signature = proof(account, device_id, issued)
    with unchanged():
        refused = complete(client, token, completion(body_device, challenge_id, signature))
    assert (refused.status, refused.code) == (409, "RECOVERY_CHALLENGE_STALE")
    good = complete(client, token, completion(device_id, issued["challengeId"], proof(account, device_id, issued)))
    assert good.status == 200


def test_used_challenge_is_stale_for_another_replacement(client):
    account = registered(client)
    first = replacement_token(client, account)
    device_id = new_device_id()
    issued = challenge_for(client, first, device_id)
    body = completion(device_id, issued["challengeId"], proof(account, device_id, issued))
    assert complete(client, first, body).status == 200

    second = replacement_token(client, account)
    answer = complete(client, second, body)
    assert (answer.status, answer.code) == (409, "RECOVERY_CHALLENGE_STALE")


def test_replacement_token_issued_before_another_completed_is_settled(client):
    account = registered(client)
    early, late = replacement_token(client, account), replacement_token(client, account)
    device_id = new_device_id()
    issued = challenge_for(client, late, device_id)
    assert complete(client, late, completion(device_id, issued["challengeId"],
                                             proof(account, device_id, issued))).status == 200
    answer = client.call("GET", "v1/account/recovery/material", token=early)
    assert (answer.status, answer.code) == (409, "REPLACEMENT_CONFLICT")


def test_completion_without_proof_requires_one(client, unchanged):
    account = registered(client)
    token = replacement_token(client, account)
    with unchanged():
        answer = complete(client, token, {"deviceId": new_device_id(), "platform": "windows"})
    assert (answer.status, answer.code) == (403, "RECOVERY_PROOF_REQUIRED")


def test_device_of_another_account_is_a_conflict(client, unchanged):
    account, other = registered(client), registered(client)
    token = replacement_token(client, account)
    with unchanged():
        answer = client.call("POST", "v1/account/recovery/challenge", {"deviceId": other.device_id}, token=token)
    assert (answer.status, answer.code) == (409, "DEVICE_CONFLICT")


def test_recovery_unavailable_without_a_version_2_escrow(client, unchanged):
    account = register(client)
    body = json.loads(account.registration_body(new_device_id()))
    body["escrow"]["kdfVersion"] = 1
    assert client.call("POST", "v1/devices/enroll", raw=json.dumps(body).encode(), token=account.token).status == 201
    token = replacement_token(client, account)
    with unchanged():
        for answer in (client.call("GET", "v1/account/recovery/material", token=token),
                       client.call("POST", "v1/account/recovery/challenge", {"deviceId": new_device_id()},
                                   token=token)):
            assert (answer.status, answer.code) == (409, "RECOVERY_UNAVAILABLE")


def test_only_a_replacement_token_opens_recovery(client, unchanged):
    account = registered(client)
    pending = register(client)
    with unchanged():
        for token in (None, account.token, pending.token, "no-such-token"):
            assert client.call("GET", "v1/account/recovery/material", token=token).status == 401


@pytest.mark.parametrize("body", [
    {"deviceId": "0F0E0D0C-0B0A-4908-8706-050403020100", "platform": "windows",
     "recoveryProof": {"challengeId": "0f0e0d0c-0b0a-4908-8706-050403020100", "signature": b64(b"x" * 8)}},
    {"deviceId": "0f0e0d0c-0b0a-4908-8706-050403020100", "platform": "linux",
     "recoveryProof": {"challengeId": "0f0e0d0c-0b0a-4908-8706-050403020100", "signature": b64(b"x" * 8)}},
    {"deviceId": "0f0e0d0c-0b0a-4908-8706-050403020100", "platform": "windows",
     "recoveryProof": {"challengeId": "0f0e0d0c-0b0a-4908-8706-050403020100", "signature": b64(b"x" * 73)}},
    {"deviceId": "0f0e0d0c-0b0a-4908-8706-050403020100", "platform": "windows",
     "recoveryProof": {"challengeId": "0f0e0d0c-0b0a-4908-8706-050403020100", "signature": "!!!!"}},
    {"deviceId": "0f0e0d0c-0b0a-4908-8706-050403020100", "platform": "windows", "recoveryProof": "x"},
])
def test_malformed_completion_is_invalid_input(client, unchanged, body):
    account = registered(client)
    token = replacement_token(client, account)
    with unchanged():
        answer = complete(client, token, body)
    assert (answer.status, answer.code) == (400, "INVALID_INPUT")


def test_a_recovered_account_recovers_again_and_retires_the_device_before(client):
    account = registered(client)
    tokens = []
    for _ in range(2):
        token = replacement_token(client, account)
        device_id = new_device_id()
        issued = challenge_for(client, token, device_id)
        done = complete(client, token, completion(device_id, issued["challengeId"], proof(account, device_id, issued)))
        assert done.status == 200
        tokens.append(done.json()["token"])
    assert [client.call("GET", "v1/me", token=t).status for t in tokens] == [401, 200]
