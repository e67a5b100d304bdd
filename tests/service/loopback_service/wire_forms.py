"""Value forms of the wire (identity model and transport conventions of the contract).

Readers are strict: they accept exactly the forms the client writes and refuse the rest.
Writers produce exactly the forms the client's most restrictive reader accepts.
"""

from __future__ import annotations

import base64
import binascii
import datetime
import re
import secrets
import uuid

_UUID_TEXT = re.compile(r"\A[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\Z")
NIL_UUID = "00000000-0000-0000-0000-000000000000"
INT64_MAX = 9223372036854775807
GENERATION_MAX = 2147483647
PLATFORMS = frozenset({"ios", "android", "desktop", "windows", "runtime_cli", "unknown"})


def is_uuid_text(value: object) -> bool:
    """Lower-case hyphenated UUID text (the nil UUID passes)."""
    return isinstance(value, str) and _UUID_TEXT.match(value) is not None


def is_non_nil_uuid_text(value: object) -> bool:
    return is_uuid_text(value) and value != NIL_UUID


def new_uuid() -> str:
    return str(uuid.uuid4())


def is_canonical_decimal(value: object) -> bool:
    """1..19 ASCII digits, first not "0", value at most 2^63 - 1."""
    if not isinstance(value, str) or not 1 <= len(value) <= 19 or value[0] == "0":
        return False
    if not all("0" <= c <= "9" for c in value):
        return False
    return int(value) <= INT64_MAX


def is_json_int(value: object) -> bool:
    """A JSON integer literal: Python's json gives int (never bool) for one, float for 1.0 or 1e3."""
    return type(value) is int


def is_generation(value: object) -> bool:
    return is_json_int(value) and 1 <= value <= GENERATION_MAX


def is_opaque_token(value: object) -> bool:
    return (
        isinstance(value, str)
        and 1 <= len(value) <= 8192
        and all(0x21 <= ord(c) <= 0x7E for c in value)
    )


def utf8_length(value: str) -> int:
    return len(value.encode("utf-8", errors="surrogatepass"))


def is_short_text(value: object) -> bool:
    """Shorter than 256 UTF-8 bytes, no NUL; empty passes."""
    return isinstance(value, str) and "\0" not in value and utf8_length(value) < 256


def is_email_text(value: object) -> bool:
    return is_short_text(value) and value != "" and "@" in value


def decode_base64(value: object, length: int | None = None) -> bytes | None:
    """Standard padded Base64 that re-encodes to the same text; None otherwise or when the
    decoded length is not `length`."""
    if not isinstance(value, str) or value == "" or len(value) % 4 != 0:
        return None
    try:
        data = base64.b64decode(value.encode("ascii"), validate=True)
    except (binascii.Error, UnicodeEncodeError):
        return None
    if base64.b64encode(data).decode("ascii") != value:
        return None
    if length is not None and len(data) != length:
        return None
    return data


def encode_base64(data: bytes) -> str:
    return base64.b64encode(data).decode("ascii")


def decode_base64url_unpadded(value: object, length: int) -> bytes | None:
    """URL-safe Base64 without "=" that re-encodes to the same text and decodes to `length` bytes."""
    if not isinstance(value, str) or "=" in value:
        return None
    try:
        data = base64.urlsafe_b64decode((value + "=" * (-len(value) % 4)).encode("ascii"))
    except (binascii.Error, UnicodeEncodeError, ValueError):
        return None
    if base64.urlsafe_b64encode(data).decode("ascii").rstrip("=") != value or len(data) != length:
        return None
    return data


def utc_timestamp(moment: datetime.datetime | None = None) -> str:
    """YYYY-MM-DDTHH:MM:SS.ffffffZ, 27 characters, UTC."""
    moment = moment or datetime.datetime.now(datetime.timezone.utc)
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%S.%fZ")


def new_token() -> str:
    """An opaque token of 43 URL-safe characters (256 random bits)."""
    return secrets.token_urlsafe(32)


def random_digits(count: int) -> str:
    return "".join(secrets.choice("0123456789") for _ in range(count))
