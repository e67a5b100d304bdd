"""Device enrolment, idempotent (contract 2.4): POST v1/devices/enroll.

Body: {"deviceId": lower-case UUID, "platform": one of six texts[, "escrow": {...}]}. The
escrow is the registering runtime's escrow JSON with "capabilityBundle" as its last member:
{"generation":1,"publicKey","nonce","blob","kdfVersion","salt","capabilityBundle"}.

By the token:
- registration token of a pending account: the escrow is required and checked (sizes, the
  bundle by the client's strict rules, its subject, generation, encryption key and
  self-signature); the device id must be no other account's. Success stores key generation 1
  with the bundle text verbatim, binds the device, marks the account registered, turns the
  token into the device's token and answers 201.
- registration token of a registered account: 409 REGISTRATION_COMPLETED.
- device token of the bound device D0: another device id is 409 DEVICE_CONFLICT, an escrow
  other than the stored one 409 ACCOUNT_ESCROW_CONFLICT, otherwise 200 (the runtime re-posts
  its body at every session start; a recovered device posts it without escrow).
- anything else (replacement token, retired device, deleted account): 401.
"""

from __future__ import annotations

from aiohttp import web

from . import wire_forms
from .bundles import parse_bundle
from .identity import AccountState, Caller, TokenKind
from .keys import Escrow, KeyGeneration, KeyStatus
from .transport import ApiError, bearer_token, exact_members, invalid_input, json_answer, read_json_object

REGISTRATION_GENERATION = 1
KDF_VERSIONS = (1, 2)
_ESCROW_MEMBERS = ("generation", "publicKey", "nonce", "blob", "kdfVersion", "salt", "capabilityBundle")
# member -> decoded byte length
_ESCROW_SIZES = {"publicKey": 65, "nonce": 12, "blob": 48, "salt": 16}


def read_escrow(value: object) -> Escrow:
    """The escrow object's members in their forms; 400 INVALID_INPUT otherwise."""
    if not isinstance(value, dict):
        raise invalid_input()
    exact_members(value, _ESCROW_MEMBERS)
    generation, kdf_version, bundle = value["generation"], value["kdfVersion"], value["capabilityBundle"]
    if not wire_forms.is_generation(generation) or not wire_forms.is_json_int(kdf_version):
        raise invalid_input()
    if not isinstance(bundle, str):
        raise invalid_input()
    for member, size in _ESCROW_SIZES.items():
        if wire_forms.decode_base64(value[member], size) is None:
            raise invalid_input()
    return Escrow(generation, value["publicKey"], value["nonce"], value["blob"], kdf_version,
                  value["salt"], bundle)


def registration_escrow_checked(service, caller: Caller, escrow: Escrow) -> KeyGeneration:
    """Key generation 1 of a registering account's escrow; 400 INVALID_INPUT when it does not
    belong to this account."""
    user = caller.user
    bundle = parse_bundle(escrow.capability_bundle)
    if (escrow.generation != REGISTRATION_GENERATION or escrow.kdf_version not in KDF_VERSIONS
            or bundle is None
            or bundle.subject_user_id != user.id
            or bundle.subject_security_account_id != user.number
            or bundle.generation != escrow.generation
            or bundle.encryption_public_key != wire_forms.decode_base64(escrow.public_key)
            or not bundle.signature_valid(service.labels.capability_bundle)):
        raise invalid_input()
    return KeyGeneration(
        generation=escrow.generation,
        status=KeyStatus.ACTIVE,
        bundle_text=escrow.capability_bundle,
        public_key=escrow.public_key,
        signing_public_key=bundle.signing_public_key,
        escrow=escrow,
    )


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity = state.identity

    def stored_escrow(user_id: str) -> Escrow | None:
        for generation in state.keys.of(user_id):
            if generation.escrow is not None:
                return generation.escrow
        return None

    async def enroll(request: web.Request) -> web.Response:
        caller = identity.authenticate(bearer_token(request), {TokenKind.REGISTRATION, TokenKind.DEVICE})
        raw = await request.read()
        body = await read_json_object(request)
        exact_members(body, ("deviceId", "platform"), ("escrow",))
        device_id, platform = body["deviceId"], body["platform"]
        if not wire_forms.is_non_nil_uuid_text(device_id) or platform not in wire_forms.PLATFORMS:
            raise invalid_input()
        escrow = read_escrow(body["escrow"]) if "escrow" in body else None
        user = caller.user

        if caller.token.kind is TokenKind.DEVICE:
            if device_id != caller.token.device_id:
                raise ApiError(409, "DEVICE_CONFLICT")
            if escrow is not None and escrow != stored_escrow(user.id):
                raise ApiError(409, "ACCOUNT_ESCROW_CONFLICT")
            device = identity.devices[device_id]
            if not device.enrolment_body:
                device.enrolment_body = raw  # the first post of a device bound by replacement
            return json_answer({"deviceId": device_id})

        if user.state is not AccountState.REGISTRATION_PENDING:
            raise ApiError(409, "REGISTRATION_COMPLETED")
        if escrow is None:
            raise ApiError(400, "ACCOUNT_ESCROW_REQUIRED")
        generation = registration_escrow_checked(service, caller, escrow)
        if device_id in identity.devices:
            raise ApiError(409, "DEVICE_CONFLICT")

        state.keys.add(user.id, generation)
        identity.bind_device(user, device_id, platform, raw)
        user.state = AccountState.REGISTERED
        caller.token.kind = TokenKind.DEVICE
        caller.token.device_id = device_id
        return json_answer({"deviceId": device_id}, status=201)

    return [web.post("/v1/devices/enroll", enroll)]
