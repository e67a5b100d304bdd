"""Device enrolment: registration with escrow, idempotent re-posts, conflicts and refusals."""

from __future__ import annotations

import base64
import json

import pytest

from support.account_material import (EscrowFields, b64, bundle_text, enrolment_body, new_device_id, point,
                                      KeyPairs)
from support.accounts import PASSWORD, enrol, register, registered, sign_in


def escrow_members(account) -> dict:
    escrow = account.escrow()
    return {
        "generation": 1, "publicKey": b64(escrow.public_key), "nonce": b64(escrow.nonce),
        "blob": b64(escrow.blob), "kdfVersion": 2, "salt": b64(escrow.salt),
        "capabilityBundle": account.bundle(),
    }


def body_with(device_id: str, escrow: dict) -> bytes:
    return json.dumps({"deviceId": device_id, "platform": "windows", "escrow": escrow},
                      separators=(",", ":")).encode()


def non_canonical(text: str) -> str:
    """The same bytes with non-zero unused bits in the last character."""
    data = base64.b64decode(text)
    assert len(data) % 3 != 0
    last = text.rstrip("=")
    alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"
    bumped = alphabet[alphabet.index(last[-1]) + 1]
    return last[:-1] + bumped + "=" * (len(text) - len(last))


def other_user(account):
    return bundle_text("0f0e0d0c-0b0a-4908-8706-050403020100", account.number, 1, account.keys)


# Each case turns a good escrow into one the service must refuse with 400 INVALID_INPUT.
ESCROW_CASES = {
    "generation 2": lambda a, e: {**e, "generation": 2,
                                  "capabilityBundle": bundle_text(a.user_id, a.number, 2, a.keys)},
    "generation as text": lambda a, e: {**e, "generation": "1"},
    "generation 1.0": lambda a, e: {**e, "generation": 1.0},
    "kdfVersion 3": lambda a, e: {**e, "kdfVersion": 3},
    "kdfVersion 0": lambda a, e: {**e, "kdfVersion": 0},
    "kdfVersion true": lambda a, e: {**e, "kdfVersion": True},
    "publicKey 64 bytes": lambda a, e: {**e, "publicKey": b64(base64.b64decode(e["publicKey"])[:64])},
    "nonce 11 bytes": lambda a, e: {**e, "nonce": b64(bytes(11))},
    "blob 47 bytes": lambda a, e: {**e, "blob": b64(bytes(47))},
    "salt 17 bytes": lambda a, e: {**e, "salt": b64(bytes(17))},
    "salt not canonical": lambda a, e: {**e, "salt": non_canonical(e["salt"])},
    "blob unpadded": lambda a, e: {**e, "blob": b64(bytes(47)).rstrip("=")},
    "member missing": lambda a, e: {k: v for k, v in e.items() if k != "salt"},
    "member extra": lambda a, e: {**e, "extra": 1},
    "bundle not JSON": lambda a, e: {**e, "capabilityBundle": "not json"},
    "bundle a ninth member": lambda a, e: {**e, "capabilityBundle": e["capabilityBundle"][:-1] + ',"x":1}'},
    "bundle space before brace": lambda a, e: {**e, "capabilityBundle": e["capabilityBundle"][:-1] + " }"},
    "bundle tab escape": lambda a, e: {**e, "capabilityBundle": e["capabilityBundle"].replace(
        '"scheme"', '"sch\\teme"')},
    "bundle of another user": lambda a, e: {**e, "capabilityBundle": other_user(a)},
    "bundle of another number": lambda a, e: {**e, "capabilityBundle": bundle_text(
        a.user_id, str(int(a.number) + 1), 1, a.keys)},
    "bundle generation 2": lambda a, e: {**e, "capabilityBundle": bundle_text(a.user_id, a.number, 2, a.keys)},
    "bundle encryption key not the escrow's": lambda a, e: {**e, "publicKey": b64(point(KeyPairs().encryption))},
    "bundle signed by the encryption key": lambda a, e: {**e, "capabilityBundle": bundle_text(
        a.user_id, a.number, 1, a.keys, signer=a.keys.encryption)},
    "bundle signature over another generation": lambda a, e: {**e, "capabilityBundle": bundle_text(
        a.user_id, a.number, 1, a.keys, signed_generation=3)},
    "escrow not an object": lambda a, e: json.dumps(e),
}


@pytest.mark.parametrize("case", list(ESCROW_CASES))
def test_escrow_checks(client, unchanged, case):
    account = register(client)
    body = body_with(new_device_id(), ESCROW_CASES[case](account, escrow_members(account)))
    with unchanged():
        answer = client.call("POST", "v1/devices/enroll", raw=body, token=account.token)
    assert (answer.status, answer.code) == (400, "INVALID_INPUT")
    assert enrol(client, account).status == 201  # nothing was used up


def test_same_body_twice_gets_the_same_answer_and_another_escrow_a_conflict(client, unchanged):
    account = register(client)
    device_id = new_device_id()
    body = account.registration_body(device_id)
    first = client.call("POST", "v1/devices/enroll", raw=body, token=account.token)
    assert first.status == 201 and first.json() == {"deviceId": device_id}
    with unchanged():
        again = client.call("POST", "v1/devices/enroll", raw=body, token=account.token)
        plain = client.call("POST", "v1/devices/enroll", raw=enrolment_body(device_id), token=account.token)
        assert again.status in (200, 201) and again.json() == first.json()
        assert plain.status == 200 and plain.json() == first.json()

        other = json.loads(body)
        other["escrow"]["nonce"] = b64(bytes(12))
        conflict = client.call("POST", "v1/devices/enroll", raw=json.dumps(other).encode(), token=account.token)
        assert (conflict.status, conflict.code) == (409, "ACCOUNT_ESCROW_CONFLICT")
        device = client.call("POST", "v1/devices/enroll", raw=account.registration_body(new_device_id()),
                             token=account.token)
        assert (device.status, device.code) == (409, "DEVICE_CONFLICT")


def test_registration_token_of_a_completed_account_is_refused(client, unchanged):
    account = register(client)
    second = sign_in(client, account.email, PASSWORD).json()["token"]
    assert enrol(client, account).status == 201
    with unchanged():
        answer = client.call("POST", "v1/devices/enroll", raw=account.registration_body(new_device_id()),
                             token=second)
    assert (answer.status, answer.code) == (409, "REGISTRATION_COMPLETED")


def test_registration_without_escrow_is_refused(client, unchanged):
    account = register(client)
    with unchanged():
        answer = client.call("POST", "v1/devices/enroll", raw=enrolment_body(new_device_id()), token=account.token)
    assert (answer.status, answer.code) == (400, "ACCOUNT_ESCROW_REQUIRED")


def test_device_of_another_account_is_a_conflict(client, unchanged):
    first = registered(client)
    second = register(client)
    with unchanged():
        answer = client.call("POST", "v1/devices/enroll", raw=second.registration_body(first.device_id),
                             token=second.token)
    assert (answer.status, answer.code) == (409, "DEVICE_CONFLICT")


@pytest.mark.parametrize("platform", ["ios", "android", "desktop", "windows", "runtime_cli", "unknown"])
def test_every_platform_text_is_accepted(client, platform):
    account = register(client)
    answer = client.call("POST", "v1/devices/enroll", raw=account.registration_body(new_device_id(), platform),
                         token=account.token)
    assert answer.status == 201


@pytest.mark.parametrize("mutate", [
    lambda d: {**d, "deviceId": d["deviceId"].upper()},
    lambda d: {**d, "deviceId": "00000000-0000-0000-0000-000000000000"},
    lambda d: {**d, "deviceId": "not-a-uuid"},
    lambda d: {**d, "platform": "linux"},
    lambda d: {**d, "extra": True},
    lambda d: {k: v for k, v in d.items() if k != "platform"},
])
def test_malformed_bodies_are_invalid_input(client, unchanged, mutate):
    account = register(client)
    body = json.loads(account.registration_body(new_device_id()))
    with unchanged():
        answer = client.call("POST", "v1/devices/enroll", raw=json.dumps(mutate(body)).encode(), token=account.token)
    assert (answer.status, answer.code) == (400, "INVALID_INPUT")


def test_tokens_that_cannot_enrol_get_401(client, unchanged):
    account = registered(client)
    replacement = sign_in(client, account.email, PASSWORD).json()["replacementToken"]
    with unchanged():
        for token in (None, "no-such-token", replacement):
            answer = client.call("POST", "v1/devices/enroll", raw=account.body, token=token)
            assert answer.status == 401


def test_bundle_is_stored_and_served_verbatim(client):
    account = register(client)
    members = escrow_members(account)
    # Whitespace where the strict reader allows it, and a solidus escape: still one reading.
    spaced = members["capabilityBundle"].replace('","', '" ,\t"').replace('":', '" :  ').replace("/", "\\/")
    members["capabilityBundle"] = "\n " + spaced + " \r\n"
    answer = client.call("POST", "v1/devices/enroll", raw=body_with(new_device_id(), members), token=account.token)
    assert answer.status == 201
    keys = client.call("GET", "v1/account/keys", token=account.token).json()
    assert keys == {"generations": [{"generation": 1, "status": "active",
                                     "capabilityBundle": members["capabilityBundle"],
                                     "publicKey": members["publicKey"]}]}


def test_kdf_version_1_escrow_is_accepted(client):
    account = register(client)
    members = {**escrow_members(account), "kdfVersion": 1}
    assert client.call("POST", "v1/devices/enroll", raw=body_with(new_device_id(), members),
                       token=account.token).status == 201
