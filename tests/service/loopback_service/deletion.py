"""Account deletion (contract 2.9): POST v1/me/deletion {"deletionId","password"}.

Bearer: a device token of the bound device. Success marks the account deleted and answers
200 {"deleted":true}; the same deletionId from the same account again gets the same answer,
also after the deletion (the device's tokens stay usable for exactly that and for the ordered
logout). After it, sign-in answers 401 INVALID_CREDENTIALS and every other call 401, and
every peer's send decision becomes "account_deleted". A wrong
password is 403 INVALID_PASSWORD; a deletionId already used by another account 409
DELETION_CONFLICT.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from aiohttp import web

from . import relations, wire_forms
from .identity import AccountState, TokenKind
from .transport import ApiError, UNAUTHORIZED, bearer_token, exact_members, invalid_input, json_answer, read_json_object

PASSWORD_MAX = 4096


@dataclass
class DeletionStore:
    # deletion id -> user id
    deletions: dict[str, str] = field(default_factory=dict)


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity = state.identity
    store = state.deletions

    async def delete(request: web.Request) -> web.Response:
        caller = identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, allow_deleted=True,
                                       require_bound=True)
        body = await read_json_object(request)
        exact_members(body, ("deletionId", "password"))
        deletion_id, password = body["deletionId"], body["password"]
        if (not wire_forms.is_non_nil_uuid_text(deletion_id) or not isinstance(password, str)
                or not 1 <= wire_forms.utf8_length(password) <= PASSWORD_MAX or "\0" in password):
            raise invalid_input()
        owner = store.deletions.get(deletion_id)
        if owner is not None:
            if owner != caller.user.id:
                raise ApiError(409, "DELETION_CONFLICT")
            return json_answer({"deleted": True})
        if caller.user.state is AccountState.DELETED:
            raise ApiError(401, UNAUTHORIZED)
        if not caller.user.password.matches(password):
            raise ApiError(403, "INVALID_PASSWORD")
        store.deletions[deletion_id] = caller.user.id
        caller.user.state = AccountState.DELETED
        relations.account_deleted(service, caller.user.id)
        return json_answer({"deleted": True})

    return [web.post("/v1/me/deletion", delete)]
