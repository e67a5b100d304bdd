"""Fixed labels shared with the client, read from the client's `crypto/labels.h` at start-up.

The values are never copied into this package: the header is the one source. Each label the
service uses has a fixed byte length; a required label that is missing, or any used label of
the wrong length, is a start-up error (`LabelError`), so the service never runs with labels
that disagree with the client.
"""

from __future__ import annotations

import re
from dataclasses import dataclass
from pathlib import Path

# name -> (byte length, required). Optional labels are checked when present.
USED_LABELS = {
    "kRecoveryProofContext": (31, True),
    "kCapabilityBundle": (26, True),
    "kAccountBinding": (23, False),
    "kAccountSignature": (25, False),
    "kUpdateSignatureContext": (16, True),
}

_DECLARATION = re.compile(
    r'^\s*inline\s+constexpr\s+std::string_view\s+(k[A-Za-z0-9_]+)\s*=\s*"([^"\\]*)"\s*;',
    re.MULTILINE,
)


class LabelError(Exception):
    """The labels header cannot give the service the labels it needs."""


@dataclass(frozen=True)
class Labels:
    recovery_proof_context: bytes
    capability_bundle: bytes
    account_binding: bytes | None
    account_signature: bytes | None
    update_signature_context: bytes


def default_header() -> Path:
    # tests/service/loopback_service/labels.py -> the repository root is three folders up.
    return Path(__file__).resolve().parents[3] / "crypto" / "labels.h"


def parse_labels(text: str) -> dict[str, bytes]:
    """Every `inline constexpr std::string_view kName = "...";` declaration, without escapes."""
    found: dict[str, bytes] = {}
    for match in _DECLARATION.finditer(text):
        name, value = match.group(1), match.group(2)
        if name in found:
            raise LabelError(f"label {name} is declared twice")
        try:
            found[name] = value.encode("ascii")
        except UnicodeEncodeError as error:
            raise LabelError(f"label {name} is not ASCII") from error
    return found


def load_labels(header: Path) -> Labels:
    try:
        text = header.read_text(encoding="utf-8")
    except OSError as error:
        raise LabelError(f"cannot read {header}: {error.strerror}") from error
    found = parse_labels(text)
    for name, (length, required) in USED_LABELS.items():
        if name not in found:
            if required:
                raise LabelError(f"label {name} is missing from {header}")
            continue
        if len(found[name]) != length:
            raise LabelError(f"label {name} has {len(found[name])} bytes, expected {length}")
    return Labels(
        recovery_proof_context=found["kRecoveryProofContext"],
        capability_bundle=found["kCapabilityBundle"],
        account_binding=found.get("kAccountBinding"),
        account_signature=found.get("kAccountSignature"),
        update_signature_context=found["kUpdateSignatureContext"],
    )
