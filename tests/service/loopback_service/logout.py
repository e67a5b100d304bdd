"""Ordered logout and the logout of an unbound session (contract 2.7).

- POST v1/auth/logout/ordered {"deviceId","logoutId","receiptSecret","userId"}: unbinds the
  device (its tokens are revoked) and answers exactly
  {"logoutId","userId","deviceId","committedAt"}. The bearer may be absent (a logout resumed at
  start-up); when present it must be a token of that same user and device, revoked or not.
  Idempotent by logoutId: the same body again gets the same answer. The answer is 200 also
  when the device was already unbound or the account deleted; a well-formed body is refused
  only with 401.
- POST v1/auth/logout with X-Vesk-Session-Phase: unbound, no body, bearer a registration
  token: revokes that token, 204.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from aiohttp import web

from . import wire_forms
from .identity import AccountState, TokenKind
from .transport import (ApiError, UNAUTHORIZED, bearer_token, exact_members, invalid_input, json_answer,
                        read_json_object, require_empty_body)

RECEIPT_SECRET_LENGTH = 32


@dataclass(frozen=True)
class LogoutReceipt:
    request: dict
    answer: dict


@dataclass
class LogoutStore:
    receipts: dict[str, LogoutReceipt] = field(default_factory=dict)


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity = state.identity
    store = state.logouts

    def bearer_matches(request: web.Request, user_id: str, device_id: str) -> bool:
        text = bearer_token(request)
        if text is None and "Authorization" not in request.headers:
            return True
        found = identity.token_of(text)
        if found is None:
            return False
        _, token = found
        return token.kind is TokenKind.DEVICE and token.user_id == user_id and token.device_id == device_id

    async def ordered(request: web.Request) -> web.Response:
        body = await read_json_object(request)
        exact_members(body, ("deviceId", "logoutId", "receiptSecret", "userId"))
        device_id, logout_id, user_id = body["deviceId"], body["logoutId"], body["userId"]
        if (not wire_forms.is_non_nil_uuid_text(device_id) or not wire_forms.is_non_nil_uuid_text(logout_id)
                or not wire_forms.is_non_nil_uuid_text(user_id)
                or wire_forms.decode_base64url_unpadded(body["receiptSecret"], RECEIPT_SECRET_LENGTH) is None):
            raise invalid_input()
        if not bearer_matches(request, user_id, device_id):
            raise ApiError(401, UNAUTHORIZED)
        earlier = store.receipts.get(logout_id)
        if earlier is not None:
            if earlier.request != body:
                raise ApiError(401, "LOGOUT_ID_CONFLICT")
            return json_answer(earlier.answer)
        user = identity.users.get(user_id)
        if user is not None and user.active_device == device_id:
            identity.retire_device(device_id)
        answer = {"logoutId": logout_id, "userId": user_id, "deviceId": device_id,
                  "committedAt": wire_forms.utc_timestamp()}
        store.receipts[logout_id] = LogoutReceipt(body, answer)
        return json_answer(answer)

    async def unbound(request: web.Request) -> web.Response:
        if request.headers.get("X-Vesk-Session-Phase") != "unbound":
            raise invalid_input()
        await require_empty_body(request)
        caller = identity.authenticate(bearer_token(request), {TokenKind.REGISTRATION})
        if caller.user.state is AccountState.DELETED:
            raise ApiError(401, UNAUTHORIZED)
        identity.revoke(caller.token_key)
        return web.Response(status=204)

    return [
        web.post("/v1/auth/logout/ordered", ordered),
        web.post("/v1/auth/logout", unbound),
    ]
