"""Registration, sign-in and the account summary (contract 2.1-2.3).

- POST v1/auth/register {"displayName","email","password"} -> 201 {"user", "token"}: a new
  account in state "registration pending" and a registration token. An empty display name is
  stored as the number (the profile answers need a non-empty name).
- POST v1/auth/login {"login","password"} -> 200: for a registered account only a replacement
  token (the new device must recover; there is no other road to a second device); for a
  pending account a new registration token and "registrationPending": true.
- GET v1/me -> 200 {"id","number","email","displayName"}; the number is always a JSON string.
  The "user" of sign-in and v1/me also carry the avatar reference while there is a picture.
"""

from __future__ import annotations

from aiohttp import web

from . import wire_forms
from .identity import AccountState, PasswordHash, TokenKind, User
from .transport import ApiError, bearer_token, exact_members, invalid_input, json_answer, read_json_object

PASSWORD_MIN = 8
PASSWORD_MAX = 72
LOGIN_MAX = 255
SIGN_IN_PASSWORD_MAX = 4096


def _utf8_between(value: object, low: int, high: int) -> bool:
    return isinstance(value, str) and "\0" not in value and low <= wire_forms.utf8_length(value) <= high


def routes(service) -> list[web.RouteDef]:
    identity = service.state.identity
    avatars = service.state.avatars

    def described(user: User) -> dict:
        return {**user.summary(), **avatars.fields_of(user.id)}

    async def register(request: web.Request) -> web.Response:
        body = await read_json_object(request)
        exact_members(body, ("displayName", "email", "password"))
        email, password, display_name = body["email"], body["password"], body["displayName"]
        if (not wire_forms.is_email_text(email) or email != email.strip()
                or not _utf8_between(password, PASSWORD_MIN, PASSWORD_MAX)
                or not wire_forms.is_short_text(display_name) or display_name != display_name.strip()):
            raise invalid_input()
        if identity.email_taken(email):
            raise ApiError(409, "EMAIL_ALREADY_EXISTS")
        number = identity.new_number()
        user = User(
            id=wire_forms.new_uuid(),
            number=number,
            email=email,
            display_name=display_name or number,
            password=PasswordHash.of(password),
            state=AccountState.REGISTRATION_PENDING,
        )
        identity.add_user(user)
        token = identity.issue_token(TokenKind.REGISTRATION, user.id)
        return json_answer({"user": user.summary(), "token": token}, status=201)

    async def login(request: web.Request) -> web.Response:
        body = await read_json_object(request)
        exact_members(body, ("login", "password"))
        login_text, password = body["login"], body["password"]
        if (not _utf8_between(login_text, 1, LOGIN_MAX) or login_text != login_text.strip()
                or not _utf8_between(password, 1, SIGN_IN_PASSWORD_MAX)):
            raise invalid_input()
        user = identity.find_login(login_text)
        if user is None or user.state is AccountState.DELETED or not user.password.matches(password):
            raise ApiError(401, "INVALID_CREDENTIALS")
        if user.suspended:
            raise ApiError(403, "ACCOUNT_SUSPENDED")
        if user.state is AccountState.REGISTERED:
            token = identity.issue_token(TokenKind.REPLACEMENT, user.id)
            return json_answer({"user": described(user), "replacementToken": token})
        token = identity.issue_token(TokenKind.REGISTRATION, user.id)
        return json_answer({"user": described(user), "token": token, "registrationPending": True})

    async def me(request: web.Request) -> web.Response:
        caller = identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True)
        return json_answer(described(caller.user))

    return [
        web.post("/v1/auth/register", register),
        web.post("/v1/auth/login", login),
        web.get("/v1/me", me),
    ]
