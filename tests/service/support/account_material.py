"""Account material a registering client makes, built here from the service contract:
key pairs, the capability bundle (member order and signing input of the client's writer), the
escrow JSON, the enrolment body as the runtime writes it, and recovery proofs.

Labels come from the client's crypto/labels.h; nothing here calls the service's own checks.
"""

from __future__ import annotations

import base64
import os
import struct
import uuid
from dataclasses import dataclass, field

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec

from loopback_service.labels import default_header, load_labels

LABELS = load_labels(default_header())
SCHEME = "vesk-account-v2"


def b64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def point(key: ec.EllipticCurvePrivateKey) -> bytes:
    return key.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)


def u32(value: int) -> bytes:
    return struct.pack(">I", value)


def length_field(data: bytes) -> bytes:
    return u32(len(data)) + data


def new_device_id() -> str:
    return str(uuid.uuid4())


@dataclass
class KeyPairs:
    encryption: ec.EllipticCurvePrivateKey = field(default_factory=lambda: ec.generate_private_key(ec.SECP256R1()))
    signing: ec.EllipticCurvePrivateKey = field(default_factory=lambda: ec.generate_private_key(ec.SECP256R1()))


def bundle_signing_input(user_id: str, number: str, generation: int, encryption: bytes, signing: bytes) -> bytes:
    return b"".join([
        length_field(LABELS.capability_bundle), u32(2), length_field(user_id.encode()),
        length_field(number.encode()), u32(generation), length_field(SCHEME.encode()), encryption, signing,
    ])


def bundle_text(user_id: str, number: str, generation: int, keys: KeyPairs, *,
                signed_generation: int | None = None, signer: ec.EllipticCurvePrivateKey | None = None) -> str:
    """The bundle JSON as the client's writer emits it: eight members in fixed order, compact.
    `signed_generation` and `signer` make a bundle whose signature does not match it."""
    encryption, signing = point(keys.encryption), point(keys.signing)
    message = bundle_signing_input(user_id, number, signed_generation or generation, encryption, signing)
    signature = (signer or keys.signing).sign(message, ec.ECDSA(hashes.SHA256()))
    return bundle_json(user_id, number, generation, encryption, signing, signature)


def bundle_json(user_id: str, number: str, generation: int, encryption: bytes, signing: bytes,
                signature: bytes) -> str:
    return (
        f'{{"subjectUserId":"{user_id}","subjectSecurityAccountId":"{number}","generation":{generation},'
        f'"scheme":"{SCHEME}","cryptoVersion":2,"encryptionPublicKey":"{b64(encryption)}",'
        f'"signingPublicKey":"{b64(signing)}","signature":"{b64(signature)}"}}'
    )


def escape_json_string(text: str) -> str:
    """The runtime's escaper: quote and backslash escaped, tab/LF/CR short forms, other
    controls as \\u00xx, everything else unchanged."""
    out = []
    for c in text:
        if c == '"':
            out.append('\\"')
        elif c == "\\":
            out.append("\\\\")
        elif c in "\t\n\r":
            out.append({"\t": "\\t", "\n": "\\n", "\r": "\\r"}[c])
        elif ord(c) < 0x20:
            out.append(f"\\u{ord(c):04x}")
        else:
            out.append(c)
    return "".join(out)


@dataclass
class EscrowFields:
    generation: int = 1
    public_key: bytes = b""
    nonce: bytes = field(default_factory=lambda: os.urandom(12))
    blob: bytes = field(default_factory=lambda: os.urandom(48))
    kdf_version: int = 2
    salt: bytes = field(default_factory=lambda: os.urandom(16))

    def text(self) -> str:
        """writeEscrowJson: six members, this order, no whitespace."""
        return (f'{{"generation":{self.generation},"publicKey":"{b64(self.public_key)}",'
                f'"nonce":"{b64(self.nonce)}","blob":"{b64(self.blob)}",'
                f'"kdfVersion":{self.kdf_version},"salt":"{b64(self.salt)}"}}')


def escrow_with_bundle(escrow_text: str, bundle: str) -> str:
    """The escrow text with "capabilityBundle" spliced in as its last member."""
    assert escrow_text.endswith("}")
    return escrow_text[:-1] + ',"capabilityBundle":"' + escape_json_string(bundle) + '"}'


def enrolment_body(device_id: str, platform: str = "windows", escrow: str | None = None) -> bytes:
    body = '{"deviceId":"' + escape_json_string(device_id) + '","platform":"' + escape_json_string(platform) + '"'
    if escrow:
        body += ',"escrow":' + escrow
    return (body + "}").encode("utf-8")


def proof_statement(user_id: str, second_id: str, generation: int, challenge: bytes) -> bytes:
    """The 155-byte recovery enrolment statement."""
    statement = b"".join([
        length_field(LABELS.recovery_proof_context), length_field(user_id.encode()),
        length_field(second_id.encode()), u32(generation), length_field(challenge),
    ])
    assert len(statement) == 155
    return statement


def sign(key: ec.EllipticCurvePrivateKey, message: bytes) -> bytes:
    return key.sign(message, ec.ECDSA(hashes.SHA256()))
