"""Chat notification settings: GET and PUT /v1/chats/{chatId}/notification-settings
(contract 9.3); bearer: a device token.

- A setting is kept per (user, chat): muted, revision (0 while never written) and updatedAt.
  Every 200 carries the whole setting and `ETag: "notification-<revision>"`.
- PUT {"muted": bool, "version": 1} with `Idempotency-Key: <uuid>` and
  `If-Match: "notification-<rev>"`, checked in this order: the caller must be a member of the
  chat (403 CHAT_ACCESS_DENIED), the body and headers well formed (400; a missing If-Match
  428), then the key: already used for the same change (chat, muted, If-Match) repeats its
  first answer, used for another change is 409 MUTATION_ID_CONFLICT; then If-Match must name
  the current revision (409 NOTIFICATION_SETTING_REVISION_CONFLICT). Only then the setting
  takes the new value, revision + 1 and updatedAt now.
Idempotency keys are per user and never expire.
"""

from __future__ import annotations

import re
from dataclasses import dataclass, field

from aiohttp import web

from . import wire_forms
from .identity import TokenKind, User
from .transport import ApiError, bearer_token, exact_members, invalid_input, json_answer, read_json_object

VERSION = 1
ACCESS_DENIED = "CHAT_ACCESS_DENIED"
REVISION_CONFLICT = "NOTIFICATION_SETTING_REVISION_CONFLICT"
MUTATION_CONFLICT = "MUTATION_ID_CONFLICT"
_TAG = re.compile(r'\A"notification-(0|[1-9][0-9]{0,17})"\Z')


@dataclass
class Setting:
    muted: bool = False
    revision: int = 0
    updated_at: str | None = None


@dataclass
class Mutation:
    change: tuple[str, bool, int]  # chat, muted, the revision it was made from
    answer: dict


@dataclass
class NotificationSettingStore:
    settings: dict[tuple[str, str], Setting] = field(default_factory=dict)
    mutations: dict[tuple[str, str], Mutation] = field(default_factory=dict)  # (user, key)


def tag_of(revision: int) -> str:
    return f'"notification-{revision}"'


def _answer(body: dict) -> web.Response:
    answer = json_answer(body)
    answer.headers["ETag"] = tag_of(body["revision"])
    return answer


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity, chats = state.identity, state.chats
    store: NotificationSettingStore = state.notification_settings

    def member_of_chat(request: web.Request) -> tuple[User, str]:
        user = identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True).user
        chat_id = request.match_info["chatId"]
        if not wire_forms.is_uuid_text(chat_id):
            raise invalid_input()
        if chats.other_member(chat_id, user.id) is None:
            raise ApiError(403, ACCESS_DENIED)
        return user, chat_id

    def described(chat_id: str, setting: Setting) -> dict:
        body = {"chatId": chat_id, "muted": setting.muted, "revision": setting.revision, "version": VERSION}
        if setting.updated_at is not None:
            body["updatedAt"] = setting.updated_at
        return body

    async def read(request: web.Request) -> web.Response:
        user, chat_id = member_of_chat(request)
        return _answer(described(chat_id, store.settings.get((user.id, chat_id), Setting())))

    async def write(request: web.Request) -> web.Response:
        user, chat_id = member_of_chat(request)
        body = await read_json_object(request)
        exact_members(body, ("muted", "version"))
        key, condition = request.headers.get("Idempotency-Key"), request.headers.get("If-Match")
        if (not isinstance(body["muted"], bool) or not wire_forms.is_json_int(body["version"])
                or body["version"] != VERSION or not wire_forms.is_uuid_text(key)):
            raise invalid_input()
        if condition is None:
            raise ApiError(428, "PRECONDITION_REQUIRED")
        matched = _TAG.match(condition)
        if matched is None:
            raise invalid_input()
        change = (chat_id, body["muted"], int(matched.group(1)))
        earlier = store.mutations.get((user.id, key))
        if earlier is not None:
            if earlier.change != change:
                raise ApiError(409, MUTATION_CONFLICT)
            return _answer(earlier.answer)
        setting = store.settings.get((user.id, chat_id), Setting())
        if change[2] != setting.revision:
            raise ApiError(409, REVISION_CONFLICT)
        setting = store.settings[(user.id, chat_id)] = Setting(body["muted"], setting.revision + 1,
                                                               wire_forms.utc_timestamp())
        answer = described(chat_id, setting)
        store.mutations[(user.id, key)] = Mutation(change, answer)
        return _answer(answer)

    return [
        web.get("/v1/chats/{chatId}/notification-settings", read),
        web.put("/v1/chats/{chatId}/notification-settings", write),
    ]
