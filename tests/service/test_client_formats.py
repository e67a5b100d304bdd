"""Agreement with the client's own encoders, byte for byte.

fixtures/client_formats.json was written once by the client's code from fixed inputs: the
bundle by capabilityBundleWrite (signed by capabilityBundleSign with keys derived from a fixed
master), the escrow text by writeEscrowJson, the recovery proof by recoveryProofSign with
the device id as second id, and a recipient copy by accountMessageSeal with the message key
accountMessageDisclosureKey gives for it (what a report discloses). Labels come from
crypto/labels.h on both sides, so a changed label or format on either side fails here.
"""

from __future__ import annotations

import base64
import json
from pathlib import Path

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

from loopback_service import enrolment, recovery, signatures
from loopback_service.bundles import parse_bundle
from loopback_service.identity import AccountState, Caller, PasswordHash, Token, TokenKind, User
from loopback_service.labels import default_header, load_labels
from loopback_service.reports import binding_text
from loopback_service.server import Service
from support.account_material import (EscrowFields, bundle_json, enrolment_body, escrow_with_bundle,
                                      proof_statement)

FIXTURE = json.loads((Path(__file__).parent / "fixtures" / "client_formats.json").read_text())
LABELS = load_labels(default_header())


def test_client_bundle_is_read_and_its_signature_verifies():
    bundle = parse_bundle(FIXTURE["capabilityBundle"])
    assert bundle is not None
    assert (bundle.subject_user_id, bundle.subject_security_account_id, bundle.generation) == (
        FIXTURE["userId"], FIXTURE["number"], FIXTURE["generation"])
    assert bundle.signature_valid(LABELS.capability_bundle)
    # The tests' own writer emits the same text for the same values.
    assert bundle_json(FIXTURE["userId"], FIXTURE["number"], 1, bundle.encryption_public_key,
                       bundle.signing_public_key, bundle.signature) == FIXTURE["capabilityBundle"]


def test_client_escrow_with_bundle_passes_the_registration_checks():
    escrow_text = FIXTURE["escrow"]
    members = json.loads(escrow_text)
    fields = EscrowFields(members["generation"], base64.b64decode(members["publicKey"]),
                          base64.b64decode(members["nonce"]), base64.b64decode(members["blob"]),
                          members["kdfVersion"], base64.b64decode(members["salt"]))
    assert fields.text() == escrow_text

    body = enrolment_body(FIXTURE["deviceId"], "windows", escrow_with_bundle(escrow_text, FIXTURE["capabilityBundle"]))
    escrow = enrolment.read_escrow(json.loads(body)["escrow"])
    assert escrow.capability_bundle == FIXTURE["capabilityBundle"]
    service = Service(labels=LABELS, control_token="control")
    user = User(FIXTURE["userId"], FIXTURE["number"], "a@b.test", "A", PasswordHash.of("password"),
                AccountState.REGISTRATION_PENDING)
    caller = Caller(user, Token(TokenKind.REGISTRATION, user.id, 1), b"")
    generation = enrolment.registration_escrow_checked(service, caller, escrow)
    assert generation.bundle_text == FIXTURE["capabilityBundle"]


def test_client_recovery_proof_verifies_with_the_device_id_only():
    bundle = parse_bundle(FIXTURE["capabilityBundle"])
    challenge = base64.b64decode(FIXTURE["challenge"])
    signature = base64.b64decode(FIXTURE["recoveryProof"])
    statement = recovery.proof_statement(LABELS.recovery_proof_context, FIXTURE["userId"], FIXTURE["deviceId"],
                                         FIXTURE["generation"], challenge)
    assert statement == proof_statement(FIXTURE["userId"], FIXTURE["deviceId"], FIXTURE["generation"], challenge)
    assert signatures.verify(bundle.signing_public_key, statement, signature)
    over_challenge_id = recovery.proof_statement(LABELS.recovery_proof_context, FIXTURE["userId"],
                                                 FIXTURE["challengeId"], FIXTURE["generation"], challenge)
    assert not signatures.verify(bundle.signing_public_key, over_challenge_id, signature)


def test_the_disclosed_key_of_a_client_copy_opens_it_with_the_service_binding_text():
    copy = FIXTURE["reportedCopy"]
    key = base64.b64decode(FIXTURE["contentKey"])
    opened = AESGCM(key).decrypt(base64.b64decode(copy["nonce"]), base64.b64decode(copy["ciphertext"]),
                                 binding_text(LABELS.account_binding, copy))
    assert opened == FIXTURE["reportedPlaintext"].encode()
