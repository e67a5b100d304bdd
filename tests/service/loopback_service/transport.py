"""Transport conventions of every REST call: JSON answers, error bodies, request bodies, bearer.

Contract of this module:
- Every refusal is an `ApiError` raised by a handler before it changes any state; the server's
  middleware turns it into `status` + `{"error":{"code":...}}` (+ Retry-After when given).
- Answers are compact JSON written with plain integers; times and ids are produced by
  `wire_forms`.
- `read_json_object` parses a body strictly: one JSON object, no duplicate members, no NaN or
  Infinity; numbers that are not integer literals stay floats so that integer checks refuse them.
"""

from __future__ import annotations

import json
import re
from typing import Any, Iterable

from aiohttp import web

INVALID_INPUT = "INVALID_INPUT"
UNAUTHORIZED = "UNAUTHORIZED"
_ERROR_CODE = re.compile(r"\A[0-9A-Z_]+\Z")


def is_error_code(value: object) -> bool:
    """Error codes are [0-9A-Z_]+: the client compares them exactly."""
    return isinstance(value, str) and _ERROR_CODE.match(value) is not None


class ApiError(Exception):
    """A refusal the contract names: status, error code and an optional Retry-After."""

    def __init__(self, status: int, code: str, retry_after: int | None = None) -> None:
        super().__init__(f"{status} {code}")
        if not is_error_code(code):
            raise ValueError(f"error code {code!r} is not UPPER_SNAKE")
        self.status = status
        self.code = code
        self.retry_after = retry_after


def invalid_input() -> ApiError:
    return ApiError(400, INVALID_INPUT)


def encode_json(value: Any) -> bytes:
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False, allow_nan=False).encode("utf-8")


def json_answer(value: Any, status: int = 200) -> web.Response:
    return web.Response(body=encode_json(value), status=status, content_type="application/json")


def error_answer(status: int, code: str, retry_after: int | None = None) -> web.Response:
    answer = json_answer({"error": {"code": code}}, status)
    if retry_after is not None:
        answer.headers["Retry-After"] = str(retry_after)
    return answer


def _refuse_constant(name: str) -> Any:
    raise ValueError(f"{name} is not JSON")


def _object_without_duplicates(pairs: list[tuple[str, Any]]) -> dict[str, Any]:
    result: dict[str, Any] = {}
    for key, value in pairs:
        if key in result:
            raise ValueError(f"duplicate member {key!r}")
        result[key] = value
    return result


def parse_json(data: bytes) -> Any:
    """Strict JSON parse of outside bytes; ValueError on anything malformed."""
    text = data.decode("utf-8")
    return json.loads(
        text,
        object_pairs_hook=_object_without_duplicates,
        parse_constant=_refuse_constant,
    )


async def read_json_object(request: web.Request) -> dict[str, Any]:
    body = await request.read()
    try:
        value = parse_json(body)
    except (ValueError, RecursionError):
        raise invalid_input() from None
    if not isinstance(value, dict):
        raise invalid_input()
    return value


def exact_members(value: dict[str, Any], required: Iterable[str], optional: Iterable[str] = ()) -> None:
    """Every required member present, nothing beyond required and optional."""
    required = set(required)
    if not required <= value.keys() or not value.keys() <= required | set(optional):
        raise invalid_input()


async def require_empty_body(request: web.Request) -> None:
    if await request.read():
        raise invalid_input()


def bearer_token(request: web.Request) -> str | None:
    """The token of `Authorization: Bearer <token>`; None when the header is absent or of
    another form."""
    header = request.headers.get("Authorization")
    if header is None:
        return None
    scheme, _, token = header.partition(" ")
    if scheme != "Bearer" or token == "":
        return None
    return token
