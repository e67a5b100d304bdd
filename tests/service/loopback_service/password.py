"""Password change with a mailed code (contract 2.8); bearer: a device token.

- POST v1/me/password/change {"currentPassword","newPassword"} (optional Accept-Language)
  -> 202 {"challengeId"}; a six-digit code is "mailed" to the account's address (the harness
  reads it). A wrong current password is 403 INVALID_PASSWORD; a new password outside
  8..72 UTF-8 bytes is 400.
- POST v1/me/password/change/confirm {"challengeId","code"} -> 200; the password is replaced
  and the challenge used up. A wrong code is 403 INVALID_CODE (the challenge stays open); an
  unknown, used, expired or foreign challenge is 410 CHALLENGE_EXPIRED. Tokens stay valid.
"""

from __future__ import annotations

import hmac
import time
from dataclasses import dataclass, field

from aiohttp import web

from . import wire_forms
from .identity import PasswordHash, TokenKind
from .mail import Mail
from .transport import ApiError, bearer_token, exact_members, invalid_input, json_answer, read_json_object

CODE_LIFETIME = 900.0
NEW_PASSWORD_MIN = 8
NEW_PASSWORD_MAX = 72
CURRENT_PASSWORD_MAX = 4096


@dataclass
class PasswordChange:
    user_id: str
    new_password: PasswordHash
    code: str
    expires_at: float
    used: bool = False


@dataclass
class PasswordChangeStore:
    changes: dict[str, PasswordChange] = field(default_factory=dict)


def _password_between(value: object, low: int, high: int) -> bool:
    return isinstance(value, str) and "\0" not in value and low <= wire_forms.utf8_length(value) <= high


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity = state.identity
    store = state.password_changes

    def caller_of(request: web.Request):
        return identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True)

    async def change(request: web.Request) -> web.Response:
        caller = caller_of(request)
        body = await read_json_object(request)
        exact_members(body, ("currentPassword", "newPassword"))
        current, fresh = body["currentPassword"], body["newPassword"]
        if not _password_between(current, 1, CURRENT_PASSWORD_MAX) or not _password_between(
                fresh, NEW_PASSWORD_MIN, NEW_PASSWORD_MAX):
            raise invalid_input()
        if not caller.user.password.matches(current):
            raise ApiError(403, "INVALID_PASSWORD")
        challenge_id = wire_forms.new_uuid()
        code = wire_forms.random_digits(6)
        store.changes[challenge_id] = PasswordChange(caller.user.id, PasswordHash.of(fresh), code,
                                                     time.monotonic() + CODE_LIFETIME)
        state.mail.send(Mail(caller.user.email, "password_change", challenge_id, code,
                             request.headers.get("Accept-Language")))
        return json_answer({"challengeId": challenge_id}, status=202)

    async def confirm(request: web.Request) -> web.Response:
        caller = caller_of(request)
        body = await read_json_object(request)
        exact_members(body, ("challengeId", "code"))
        challenge_id, code = body["challengeId"], body["code"]
        if (not wire_forms.is_uuid_text(challenge_id) or not isinstance(code, str) or len(code) != 6
                or not all("0" <= c <= "9" for c in code)):
            raise invalid_input()
        pending = store.changes.get(challenge_id)
        if (pending is None or pending.used or pending.user_id != caller.user.id
                or time.monotonic() >= pending.expires_at):
            raise ApiError(410, "CHALLENGE_EXPIRED")
        if not hmac.compare_digest(pending.code, code):
            raise ApiError(403, "INVALID_CODE")
        pending.used = True
        caller.user.password = pending.new_password
        return json_answer({"changed": True})

    return [
        web.post("/v1/me/password/change", change),
        web.post("/v1/me/password/change/confirm", confirm),
    ]
