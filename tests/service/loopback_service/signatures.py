"""ECDSA P-256 / SHA-256 signatures in the account formats' strict DER form.

A signature is 8..72 bytes of SEQUENCE { INTEGER r, INTEGER s } with short-form lengths,
minimal positive integers and r, s in 1..n-1, and nothing after it: one signature has one
encoding. Public keys are 65-byte uncompressed points on the curve.
"""

from __future__ import annotations

from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec

P256_ORDER = 0xFFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551
SIGNATURE_MIN = 8
SIGNATURE_MAX = 72
PUBLIC_KEY_LENGTH = 65


def _read_integer(der: bytes, at: int) -> int | None:
    """The end offset of a minimal positive INTEGER in 1..n-1 at `at`, or None."""
    if len(der) - at < 2 or der[at] != 0x02:
        return None
    length = der[at + 1]
    at += 2
    if length < 1 or length > 33 or length > len(der) - at:
        return None
    value = der[at:at + length]
    if value[0] >= 0x80:
        return None
    if value[0] == 0 and (length == 1 or value[1] < 0x80):
        return None
    if length == 33 and value[0] != 0:
        return None
    if not 1 <= int.from_bytes(value, "big") < P256_ORDER:
        return None
    return at + length


def strict_der(signature: bytes) -> bool:
    if not SIGNATURE_MIN <= len(signature) <= SIGNATURE_MAX:
        return False
    if signature[0] != 0x30 or signature[1] != len(signature) - 2:
        return False
    at = _read_integer(signature, 2)
    if at is None:
        return False
    at = _read_integer(signature, at)
    return at == len(signature)


def public_key(point: bytes) -> ec.EllipticCurvePublicKey | None:
    """The key of an uncompressed P-256 point, or None when it is not one on the curve."""
    if len(point) != PUBLIC_KEY_LENGTH or point[0] != 0x04:
        return None
    try:
        return ec.EllipticCurvePublicKey.from_encoded_point(ec.SECP256R1(), point)
    except ValueError:
        return None


def verify(point: bytes, message: bytes, signature: bytes) -> bool:
    key = public_key(point)
    if key is None or not strict_der(signature):
        return False
    try:
        key.verify(signature, message, ec.ECDSA(hashes.SHA256()))
    except InvalidSignature:
        return False
    return True
