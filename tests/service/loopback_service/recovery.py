"""Account recovery and device replacement (contract 2.6); bearer: a replacement token.

- GET v1/account/recovery/material: the escrow and bundle stored at enrolment, verbatim;
  409 RECOVERY_UNAVAILABLE without an escrow of kdfVersion 2.
- POST v1/account/recovery/challenge {"deviceId"}: 32 random bytes tied to the account, the
  replacement token, the device id and the material's generation, valid for
  CHALLENGE_LIFETIME seconds.
- POST v1/device-replacement/complete {"deviceId","platform","recoveryProof":{"challengeId",
  "signature"}}: the signature must be ECDSA P-256/SHA-256 (strict DER) by the signing key of
  the challenge's generation over the 155-byte statement
      u32(31) context ‖ u32(36) user id ‖ u32(36) device id ‖ u32(generation) ‖ u32(32) challenge
  with the device id of this completion as second id, and no other. Success retires the
  account's previous device, binds the new one, issues its device token and uses up the
  challenge. The identical completion again gets the same answer; another completion with the
  same replacement token gets 409 REPLACEMENT_COMPLETED. A replacement token issued before
  another one completed a replacement is settled: 409 REPLACEMENT_CONFLICT.

Every refusal leaves the state unchanged: a refused proof does not use up its challenge.
"""

from __future__ import annotations

import hmac
import os
import struct
import time
from dataclasses import dataclass, field

from aiohttp import web

from . import signatures, wire_forms
from .identity import Caller, TokenKind
from .transport import ApiError, bearer_token, exact_members, invalid_input, json_answer, read_json_object

CHALLENGE_LENGTH = 32
CHALLENGE_LIFETIME = 600.0
RECOVERY_KDF_VERSION = 2


@dataclass
class Challenge:
    user_id: str
    token_key: bytes
    device_id: str
    challenge: bytes
    generation: int
    expires_at: float
    used: bool = False


@dataclass(frozen=True)
class Completion:
    device_id: str
    challenge_id: str
    signature: bytes
    answer: dict


@dataclass
class RecoveryStore:
    challenges: dict[str, Challenge] = field(default_factory=dict)
    # replacement token key -> the completion it made
    completions: dict[bytes, Completion] = field(default_factory=dict)
    # user id -> token seq of the last replacement token that completed
    last_replacement: dict[str, int] = field(default_factory=dict)


def proof_statement(context: bytes, user_id: str, second_id: str, generation: int, challenge: bytes) -> bytes:
    def field_of(data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + data

    return b"".join([
        field_of(context),
        field_of(user_id.encode("ascii")),
        field_of(second_id.encode("ascii")),
        struct.pack(">I", generation),
        field_of(challenge),
    ])


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity = state.identity
    store = state.recovery

    def replacement_caller(request: web.Request) -> Caller:
        caller = identity.authenticate(bearer_token(request), {TokenKind.REPLACEMENT})
        last = store.last_replacement.get(caller.user.id)
        if caller.token_key not in store.completions and last is not None and last > caller.token.seq:
            raise ApiError(409, "REPLACEMENT_CONFLICT")
        return caller

    def not_completed(caller: Caller) -> None:
        if caller.token_key in store.completions:
            raise ApiError(409, "REPLACEMENT_COMPLETED")

    def recovery_generation(caller: Caller):
        generation = state.keys.recovery_generation(caller.user.id)
        if generation is None or generation.escrow.kdf_version != RECOVERY_KDF_VERSION:
            raise ApiError(409, "RECOVERY_UNAVAILABLE")
        return generation

    async def material(request: web.Request) -> web.Response:
        caller = replacement_caller(request)
        not_completed(caller)
        escrow = recovery_generation(caller).escrow
        return json_answer({
            "generation": escrow.generation,
            "kdfVersion": escrow.kdf_version,
            "capabilityBundle": escrow.capability_bundle,
            "publicKey": escrow.public_key,
            "nonce": escrow.nonce,
            "blob": escrow.blob,
            "salt": escrow.salt,
        })

    async def challenge(request: web.Request) -> web.Response:
        caller = replacement_caller(request)
        body = await read_json_object(request)
        exact_members(body, ("deviceId",))
        device_id = body["deviceId"]
        if not wire_forms.is_non_nil_uuid_text(device_id):
            raise invalid_input()
        not_completed(caller)
        generation = recovery_generation(caller)
        if identity.device_owned_elsewhere(device_id, caller.user.id):
            raise ApiError(409, "DEVICE_CONFLICT")
        challenge_id = wire_forms.new_uuid()
        issued = Challenge(caller.user.id, caller.token_key, device_id, os.urandom(CHALLENGE_LENGTH),
                           generation.generation, time.monotonic() + CHALLENGE_LIFETIME)
        store.challenges[challenge_id] = issued
        return json_answer({
            "challengeId": challenge_id,
            "generation": issued.generation,
            "challenge": wire_forms.encode_base64(issued.challenge),
        })

    def read_completion(body: dict) -> tuple[str, str, str | None, bytes | None]:
        exact_members(body, ("deviceId", "platform"), ("recoveryProof",))
        device_id, platform = body["deviceId"], body["platform"]
        if not wire_forms.is_non_nil_uuid_text(device_id) or platform not in wire_forms.PLATFORMS:
            raise invalid_input()
        proof = body.get("recoveryProof")
        if proof is None:
            return device_id, platform, None, None
        if not isinstance(proof, dict):
            raise invalid_input()
        exact_members(proof, ("challengeId", "signature"))
        signature = wire_forms.decode_base64(proof["signature"])
        if (not wire_forms.is_uuid_text(proof["challengeId"]) or signature is None
                or not signatures.SIGNATURE_MIN <= len(signature) <= signatures.SIGNATURE_MAX):
            raise invalid_input()
        return device_id, platform, proof["challengeId"], signature

    async def complete(request: web.Request) -> web.Response:
        caller = replacement_caller(request)
        body = await read_json_object(request)
        device_id, platform, challenge_id, signature = read_completion(body)
        if challenge_id is None:
            raise ApiError(403, "RECOVERY_PROOF_REQUIRED")
        done = store.completions.get(caller.token_key)
        if done is not None:
            if (done.device_id, done.challenge_id) == (device_id, challenge_id) and hmac.compare_digest(
                    done.signature, signature):
                return json_answer(done.answer)
            raise ApiError(409, "REPLACEMENT_COMPLETED")
        if identity.device_owned_elsewhere(device_id, caller.user.id):
            raise ApiError(409, "DEVICE_CONFLICT")
        issued = store.challenges.get(challenge_id)
        if (issued is None or issued.used or time.monotonic() >= issued.expires_at
                or issued.user_id != caller.user.id or issued.token_key != caller.token_key
                or issued.device_id != device_id):
            raise ApiError(409, "RECOVERY_CHALLENGE_STALE")
        generation = state.keys.get(caller.user.id, issued.generation)
        if generation is None:
            raise ApiError(409, "RECOVERY_UNAVAILABLE")
        statement = proof_statement(service.labels.recovery_proof_context, caller.user.id, device_id,
                                    issued.generation, issued.challenge)
        if not signatures.verify(generation.signing_public_key, statement, signature):
            raise ApiError(409, "RECOVERY_CHALLENGE_STALE")

        issued.used = True
        identity.bind_device(caller.user, device_id, platform, b"")
        token = identity.issue_token(TokenKind.DEVICE, caller.user.id, device_id)
        answer = {"deviceId": device_id, "token": token}
        store.completions[caller.token_key] = Completion(device_id, challenge_id, signature, answer)
        store.last_replacement[caller.user.id] = caller.token.seq
        return json_answer(answer)

    return [
        web.get("/v1/account/recovery/material", material),
        web.post("/v1/account/recovery/challenge", challenge),
        web.post("/v1/device-replacement/complete", complete),
    ]
