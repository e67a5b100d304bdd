"""The strict capability-bundle reader agrees with the client's rules."""

from __future__ import annotations

import base64
import json
import uuid

import pytest

from loopback_service.bundles import parse_bundle
from support.account_material import KeyPairs, bundle_text

USER = str(uuid.uuid4())
GOOD = bundle_text(USER, "1234567", 1, KeyPairs())


@pytest.mark.parametrize("text", [
    GOOD,
    " \n" + GOOD + "\t ",
    GOOD.replace("vesk-account-v2", "vesk-account\\u002dv2"),
    GOOD.replace('"scheme"', '"sch\\u0065me"'),
    GOOD.replace("/", "\\/"),  # three Base64 texts: a solidus is all but certain
])
def test_accepted(text):
    bundle = parse_bundle(text)
    assert bundle is not None and bundle.subject_user_id == USER and bundle.generation == 1


def test_members_in_another_order_parse():
    members = GOOD[1:-1].split(',"')
    members = [members[0]] + ['"' + m for m in members[1:]]
    assert parse_bundle("{" + ",".join(reversed(members)) + "}") is not None


@pytest.mark.parametrize("text", [
    GOOD.replace('"generation":1', '"generation":01'),
    GOOD.replace('"generation":1', '"generation":-1'),
    GOOD.replace('"generation":1', '"generation":4294967296'),
    GOOD.replace('"generation":1', '"generation":2147483648'),
    GOOD.replace('"cryptoVersion":2', '"cryptoVersion":3'),
    GOOD.replace("vesk-account-v2", "vesk-account-v3"),
    GOOD.replace('"scheme"', '"sch\\teme"'),
    GOOD.replace("vesk-account-v2", "vesk-account\\u0009v2"),
    GOOD.replace(USER, USER.upper()),
    GOOD.replace(USER, "00000000-0000-0000-0000-000000000000"),
    GOOD.replace('"1234567"', '"01234567"'),
    GOOD[:-1] + ',"generation":1}',
    GOOD[:-1] + ',"extra":"x"}',
    GOOD.replace('"signature":', '"signatureX":'),
    "{ " + GOOD[1:],
    GOOD[:-1] + " }",
    GOOD + "x",
    GOOD.replace("{", "[", 1),
])
def test_refused(text):
    assert parse_bundle(text) is None


def test_non_canonical_or_short_keys_are_refused():
    members = json.loads(GOOD)
    key = base64.b64decode(members["encryptionPublicKey"])
    for bad in (base64.b64encode(key[:64]).decode(), base64.b64encode(b"\x02" + key[1:]).decode()):
        assert parse_bundle(GOOD.replace(members["encryptionPublicKey"], bad)) is None
    assert parse_bundle(GOOD.replace('"signature":"', '"signature":"AAAA', 1)) is None
