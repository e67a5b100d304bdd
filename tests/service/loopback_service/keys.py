"""Account key generations and the capability bundles served as enrolled (contract section 4).

Each generation keeps the bundle text exactly as enrolled (never re-serialised), the escrow
public key (the account encryption key, std Base64 of 65 bytes), the bundle's signing key and
its status; the registration escrow rides along with the generation it protects.

Routes (bearer: a device token of the bound device):
- GET v1/account/keys: every generation of the caller's account.
- GET /v1/chats/{chatId}/account-capability[?generation=N]: the other member's generation N,
  or without N its highest active one. 403 when the caller is not a member, 404 for an unknown
  chat, a deleted peer or no such generation.
"""

from __future__ import annotations

import enum
from dataclasses import dataclass, field

from aiohttp import web

from . import wire_forms
from .identity import AccountState, TokenKind
from .transport import ApiError, bearer_token, invalid_input, json_answer


class KeyStatus(enum.Enum):
    ACTIVE = "active"
    WITHDRAWN = "withdrawn"


@dataclass(frozen=True)
class Escrow:
    """The escrow object as enrolled, its member values as received."""
    generation: int
    public_key: str
    nonce: str
    blob: str
    kdf_version: int
    salt: str
    capability_bundle: str

    def members(self) -> dict:
        return {
            "generation": self.generation,
            "publicKey": self.public_key,
            "nonce": self.nonce,
            "blob": self.blob,
            "kdfVersion": self.kdf_version,
            "salt": self.salt,
            "capabilityBundle": self.capability_bundle,
        }


@dataclass
class KeyGeneration:
    generation: int
    status: KeyStatus
    bundle_text: str
    public_key: str
    signing_public_key: bytes
    escrow: Escrow | None = None

    def describe(self) -> dict:
        return {
            "generation": self.generation,
            "status": self.status.value,
            "capabilityBundle": self.bundle_text,
            "publicKey": self.public_key,
        }


@dataclass
class KeyStore:
    generations: dict[str, dict[int, KeyGeneration]] = field(default_factory=dict)

    def add(self, user_id: str, generation: KeyGeneration) -> None:
        self.generations.setdefault(user_id, {})[generation.generation] = generation

    def of(self, user_id: str) -> list[KeyGeneration]:
        return [self.generations.get(user_id, {})[g] for g in sorted(self.generations.get(user_id, {}))]

    def get(self, user_id: str, generation: int) -> KeyGeneration | None:
        return self.generations.get(user_id, {}).get(generation)

    def highest_active(self, user_id: str) -> KeyGeneration | None:
        active = [g for g in self.of(user_id) if g.status is KeyStatus.ACTIVE]
        return active[-1] if active else None

    def recovery_generation(self, user_id: str) -> KeyGeneration | None:
        """The highest active generation that has an escrow: what recovery unwraps."""
        with_escrow = [g for g in self.of(user_id) if g.status is KeyStatus.ACTIVE and g.escrow is not None]
        return with_escrow[-1] if with_escrow else None


def _generation_query(request: web.Request) -> int | None:
    if set(request.query.keys()) - {"generation"}:
        raise invalid_input()
    values = request.query.getall("generation", [])
    if not values:
        return None
    if len(values) != 1:
        raise invalid_input()
    text = values[0]
    if not wire_forms.is_canonical_decimal(text) or int(text) > wire_forms.GENERATION_MAX:
        raise invalid_input()
    return int(text)


def routes(service) -> list[web.RouteDef]:
    state = service.state

    def caller_of(request: web.Request):
        return state.identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True)

    async def account_keys(request: web.Request) -> web.Response:
        caller = caller_of(request)
        return json_answer({"generations": [g.describe() for g in state.keys.of(caller.user.id)]})

    async def account_capability(request: web.Request) -> web.Response:
        caller = caller_of(request)
        wanted = _generation_query(request)
        chat_id = request.match_info["chatId"]
        if chat_id not in state.chats.members:
            raise ApiError(404, "CHAT_NOT_FOUND")
        peer_id = state.chats.other_member(chat_id, caller.user.id)
        if peer_id is None:
            raise ApiError(403, "CHAT_ACCESS_DENIED")
        peer = state.identity.users[peer_id]
        if peer.state is AccountState.DELETED:
            raise ApiError(404, "USER_NOT_FOUND")
        found = state.keys.highest_active(peer_id) if wanted is None else state.keys.get(peer_id, wanted)
        if found is None:
            raise ApiError(404, "KEY_GENERATION_NOT_FOUND")
        return json_answer({
            "generation": found.generation,
            "status": found.status.value,
            "capabilityBundle": found.bundle_text,
        })

    return [
        web.get("/v1/account/keys", account_keys),
        web.get("/v1/chats/{chatId}/account-capability", account_capability),
    ]
