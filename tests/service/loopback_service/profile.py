"""The own profile: GET and PATCH v1/me/profile (contract 9.1); bearer: a device token.

- PATCH takes a non-empty subset of "fullName", "bio", "website", "birthDate", each a string or
  null (null clears). A string is non-empty, trimmed, valid Unicode without Cc/Cf characters and
  within its bound (255 / 2000 / 2048 code points; "fullName" also under 256 UTF-8 bytes);
  "website" is "https://host..." without "@" in its authority; "birthDate" is a real
  YYYY-MM-DD date between the same day 130 years ago and today (UTC). Anything else: 400, and
  no member is applied.
- Both answer 200 with the whole profile: "displayName" (the registration display name; an
  empty one was stored as the number at registration), the four fields (null when unset) and
  "age", whole years since "birthDate" (null without one).
"""

from __future__ import annotations

import datetime
import re
import unicodedata
import urllib.parse
from dataclasses import dataclass, field

from aiohttp import web

from . import wire_forms
from .identity import TokenKind, User
from .transport import bearer_token, invalid_input, json_answer, read_json_object

FIELDS = {"fullName": 255, "bio": 2000, "website": 2048, "birthDate": 10}
_DATE = re.compile(r"\A[0-9]{4}-[0-9]{2}-[0-9]{2}\Z")
_OLDEST_YEARS = 130


@dataclass
class ProfileStore:
    fields: dict[str, dict[str, str]] = field(default_factory=dict)  # user id -> member -> text


def text_fits(text: str, bound: int) -> bool:
    """At most `bound` code points of valid Unicode, none of category Cc or Cf."""
    try:
        text.encode("utf-8")
    except UnicodeEncodeError:
        return False
    return len(text) <= bound and all(unicodedata.category(c) not in ("Cc", "Cf") for c in text)


def _website_valid(text: str) -> bool:
    if not text.startswith("https://"):
        return False
    try:
        parts = urllib.parse.urlsplit(text)
        host = parts.hostname
    except ValueError:
        return False
    return bool(host) and "@" not in parts.netloc and not any(c.isspace() for c in text)


def _today() -> datetime.date:
    return datetime.datetime.now(datetime.timezone.utc).date()


def _birth_date_valid(text: str, today: datetime.date) -> bool:
    if _DATE.match(text) is None:
        return False
    try:
        date = datetime.date.fromisoformat(text)
    except ValueError:
        return False
    earliest = today.replace(year=today.year - _OLDEST_YEARS, day=1) + datetime.timedelta(days=today.day - 1)
    return earliest <= date <= today


def _value_valid(name: str, value: object, today: datetime.date) -> bool:
    if value is None:
        return True
    if not isinstance(value, str) or value == "" or value != value.strip() or not text_fits(value, FIELDS[name]):
        return False
    if name == "fullName":
        return wire_forms.is_short_text(value)
    if name == "website":
        return _website_valid(value)
    if name == "birthDate":
        return _birth_date_valid(value, today)
    return True


def _age(birth_date: str | None, today: datetime.date) -> int | None:
    if birth_date is None:
        return None
    born = datetime.date.fromisoformat(birth_date)
    return today.year - born.year - ((today.month, today.day) < (born.month, born.day))


def routes(service) -> list[web.RouteDef]:
    identity = service.state.identity
    store: ProfileStore = service.state.profiles

    def caller_of(request: web.Request) -> User:
        return identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True).user

    def answer(user: User) -> web.Response:
        fields = store.fields.get(user.id, {})
        profile = {"displayName": user.display_name or user.number}
        profile.update({name: fields.get(name) for name in FIELDS})
        profile["age"] = _age(fields.get("birthDate"), _today())
        return json_answer(profile)

    async def read(request: web.Request) -> web.Response:
        return answer(caller_of(request))

    async def change(request: web.Request) -> web.Response:
        user = caller_of(request)
        body = await read_json_object(request)
        today = _today()
        if (not body or not body.keys() <= FIELDS.keys()
                or not all(_value_valid(name, value, today) for name, value in body.items())):
            raise invalid_input()
        fields = store.fields.setdefault(user.id, {})
        for name, value in body.items():
            if value is None:
                fields.pop(name, None)
            else:
                fields[name] = value
        return answer(user)

    return [
        web.get("/v1/me/profile", read),
        web.patch("/v1/me/profile", change),
    ]
