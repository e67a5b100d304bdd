"""Pictures of people ("avatars", contract 9.2); bearer: a device token.

- PUT v1/me/avatar: a raw JPEG body (Content-Type image/jpeg, starting FF D8 FF) of at most
  524,288 bytes, the largest picture a client can download; anything else is 400 (PNG is not
  transcoded). Each upload gets a new avatar id and the account's next revision (revisions
  never repeat, also after a removal) and answers 200 {"avatarId","avatarRevision",
  "avatarUpdatedAt"}.
- DELETE v1/me/avatar: 204, with or without a picture.
- GET /v1/users/by-number/{number}/avatar: 200 with the JPEG, Content-Type image/jpeg and
  ETag "<avatarId>:<revision>" (quotes included); 304 when If-None-Match names exactly the
  current tag; 404 for an unknown or deleted account or one without a picture.

`AvatarStore.fields_of` gives the avatar reference for user objects: all three members or none.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from aiohttp import web

from . import wire_forms
from .identity import AccountState, TokenKind, User
from .transport import ApiError, bearer_token, invalid_input, json_answer, require_empty_body

DOWNLOAD_MAX = 524_288
JPEG_START = b"\xff\xd8\xff"
NOT_FOUND = "AVATAR_NOT_FOUND"


@dataclass
class Avatar:
    id: str
    revision: int
    updated_at: str
    picture: bytes

    def reference(self) -> dict:
        return {"avatarId": self.id, "avatarRevision": self.revision, "avatarUpdatedAt": self.updated_at}

    def tag(self) -> str:
        return f'"{self.id}:{self.revision}"'


@dataclass
class AvatarStore:
    current: dict[str, Avatar] = field(default_factory=dict)  # user id -> picture
    revisions: dict[str, int] = field(default_factory=dict)  # user id -> last revision given

    def fields_of(self, user_id: str) -> dict:
        avatar = self.current.get(user_id)
        return avatar.reference() if avatar is not None else {}


def _media_type(request: web.Request) -> str:
    return request.headers.get("Content-Type", "").split(";", 1)[0].strip().lower()


def routes(service) -> list[web.RouteDef]:
    identity = service.state.identity
    store: AvatarStore = service.state.avatars

    def caller_of(request: web.Request) -> User:
        return identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True).user

    async def upload(request: web.Request) -> web.Response:
        user = caller_of(request)
        picture = await request.read()
        if (_media_type(request) != "image/jpeg" or not len(JPEG_START) <= len(picture) <= DOWNLOAD_MAX
                or not picture.startswith(JPEG_START)):
            raise invalid_input()
        revision = store.revisions.get(user.id, 0) + 1
        store.revisions[user.id] = revision
        avatar = store.current[user.id] = Avatar(wire_forms.new_uuid(), revision, wire_forms.utc_timestamp(), picture)
        return json_answer(avatar.reference())

    async def remove(request: web.Request) -> web.Response:
        user = caller_of(request)
        await require_empty_body(request)
        store.current.pop(user.id, None)
        return web.Response(status=204)

    async def download(request: web.Request) -> web.Response:
        caller_of(request)
        number = request.match_info["number"]
        if not wire_forms.is_canonical_decimal(number):
            raise invalid_input()
        owner = identity.users.get(identity.by_number.get(number, ""))
        avatar = store.current.get(owner.id) if owner is not None and owner.state is not AccountState.DELETED else None
        if avatar is None:
            raise ApiError(404, NOT_FOUND)
        if request.headers.get("If-None-Match") == avatar.tag():
            return web.Response(status=304, headers={"ETag": avatar.tag()})
        return web.Response(body=avatar.picture, content_type="image/jpeg", headers={"ETag": avatar.tag()})

    return [
        web.put("/v1/me/avatar", upload),
        web.delete("/v1/me/avatar", remove),
        web.get("/v1/users/by-number/{number}/avatar", download),
    ]
