"""The capability bundle: its strict JSON reader, its signing input and its self-signature.

The service stores the bundle text an account enrols and serves it byte for byte; it never
creates or signs one. It reads the text by the same strict rules as the client's reader, so a
bundle the client would refuse is refused at enrolment instead of being served:
- one object; whitespace (space, tab, LF, CR) only before it, around ':' and ',' and after
  its closing brace; names of at most 39 characters;
- strings of printable ASCII with the escapes \\" \\\\ \\/ and \\uXXXX of a printable character;
- numbers of decimal digits without a leading zero, within uint32;
- exactly the eight members, each once; Base64 values canonical, at most 96 characters;
- keys are 65-byte points beginning 0x04, the signature strict DER, the generation (read as
  int32) at least 1, the scheme "vesk-account-v2", the crypto version 2.

Signing input (integers uint32 big-endian): len(label) label, 2, 36 user id, len(number)
number, generation, 15 scheme, encryption key (65), signing key (65); 231 + len(number) bytes.
"""

from __future__ import annotations

import struct
from dataclasses import dataclass

from . import signatures, wire_forms

SCHEME = "vesk-account-v2"
CRYPTO_VERSION = 2
TEXT_MAX = 2048
_NAME_MAX = 39
_BASE64_MAX = 96
_WHITESPACE = " \t\n\r"
# member -> ("s", capacity) for strings, ("n", None) for numbers
_MEMBERS = {
    "subjectUserId": ("s", 36),
    "subjectSecurityAccountId": ("s", 19),
    "generation": ("n", None),
    "scheme": ("s", 15),
    "cryptoVersion": ("n", None),
    "encryptionPublicKey": ("s", _BASE64_MAX),
    "signingPublicKey": ("s", _BASE64_MAX),
    "signature": ("s", _BASE64_MAX),
}


@dataclass(frozen=True)
class CapabilityBundle:
    subject_user_id: str
    subject_security_account_id: str
    generation: int
    encryption_public_key: bytes
    signing_public_key: bytes
    signature: bytes

    def signing_input(self, label: bytes) -> bytes:
        def field(data: bytes) -> bytes:
            return struct.pack(">I", len(data)) + data

        return b"".join([
            field(label),
            struct.pack(">I", CRYPTO_VERSION),
            field(self.subject_user_id.encode("ascii")),
            field(self.subject_security_account_id.encode("ascii")),
            struct.pack(">I", self.generation),
            field(SCHEME.encode("ascii")),
            self.encryption_public_key,
            self.signing_public_key,
        ])

    def signature_valid(self, label: bytes) -> bool:
        return signatures.verify(self.signing_public_key, self.signing_input(label), self.signature)


class _Reader:
    def __init__(self, text: str) -> None:
        self.text = text
        self.at = 0

    def peek(self) -> str:
        return self.text[self.at] if self.at < len(self.text) else ""

    def take(self, c: str) -> bool:
        if self.peek() != c:
            return False
        self.at += 1
        return True

    def skip_whitespace(self) -> None:
        while self.at < len(self.text) and self.text[self.at] in _WHITESPACE:
            self.at += 1

    def string(self, capacity: int) -> str | None:
        if not self.take('"'):
            return None
        out: list[str] = []
        while True:
            if self.at >= len(self.text):
                return None
            c = self.text[self.at]
            self.at += 1
            if c == '"':
                return "".join(out)
            if c == "\\":
                escape = self.text[self.at:self.at + 1]
                self.at += 1
                if escape in ('"', "\\", "/"):
                    c = escape
                elif escape == "u":
                    digits = self.text[self.at:self.at + 4]
                    self.at += 4
                    if len(digits) != 4 or any(d not in "0123456789abcdefABCDEF" for d in digits):
                        return None
                    c = chr(int(digits, 16))
                    if not 0x20 <= ord(c) <= 0x7E:
                        return None
                else:
                    return None
            elif not 0x20 <= ord(c) <= 0x7E:
                return None
            if len(out) == capacity:
                return None
            out.append(c)

    def number(self) -> int | None:
        if not "1" <= self.peek() <= "9":
            return None
        value = 0
        while "0" <= self.peek() <= "9":
            value = value * 10 + int(self.text[self.at])
            self.at += 1
            if value > 0xFFFFFFFF:
                return None
        return value


def _read_members(text: str) -> dict[str, object] | None:
    reader = _Reader(text)
    reader.skip_whitespace()
    if not reader.take("{"):
        return None
    values: dict[str, object] = {}
    while True:
        name = reader.string(_NAME_MAX)
        if name is None or name not in _MEMBERS or name in values:
            return None
        kind, capacity = _MEMBERS[name]
        reader.skip_whitespace()
        if not reader.take(":"):
            return None
        reader.skip_whitespace()
        value = reader.string(capacity) if kind == "s" else reader.number()
        if value is None:
            return None
        values[name] = value
        if reader.take("}"):
            break
        reader.skip_whitespace()
        if not reader.take(","):
            return None
        reader.skip_whitespace()
    reader.skip_whitespace()
    if reader.at != len(text) or values.keys() != _MEMBERS.keys():
        return None
    return values


def _point(text: object) -> bytes | None:
    data = wire_forms.decode_base64(text, signatures.PUBLIC_KEY_LENGTH)
    return data if data is not None and data[0] == 0x04 else None


def parse_bundle(text: str) -> CapabilityBundle | None:
    """The bundle of a text the client's strict reader accepts, else None. The signature is
    checked for form, not verified."""
    if not 1 <= len(text.encode("utf-8", "surrogatepass")) <= TEXT_MAX:
        return None
    values = _read_members(text)
    if values is None:
        return None
    encryption = _point(values["encryptionPublicKey"])
    signing = _point(values["signingPublicKey"])
    signature = wire_forms.decode_base64(values["signature"])
    user_id = values["subjectUserId"]
    number = values["subjectSecurityAccountId"]
    generation = values["generation"]
    if (encryption is None or signing is None or signature is None
            or not signatures.strict_der(signature)
            or not wire_forms.is_non_nil_uuid_text(user_id)
            or not wire_forms.is_canonical_decimal(number)
            or values["scheme"] != SCHEME or values["cryptoVersion"] != CRYPTO_VERSION
            or not 1 <= generation <= wire_forms.GENERATION_MAX):
        return None
    return CapabilityBundle(user_id, number, generation, encryption, signing, signature)
