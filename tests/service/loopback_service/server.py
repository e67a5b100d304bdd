"""The service's frame: one aiohttp application, HTTPS only, every route of every concept.

Middleware contract (every request outside /_test/):
1. The request (method, path, query, headers in order, body) is added to the received log.
2. A rate limit or an injected answer for its route answers instead of the handler.
3. The handler's `ApiError` becomes status + {"error":{"code":...}}; aiohttp's own refusals
   (unknown path 404, wrong method 405, body too large 413) get the same body shape.
4. Any other exception is logged with its traceback, counted in `Diagnostics` and answered
   500 {"error":{"code":"INTERNAL"}}; the service's tests fail on any.
Handlers validate everything before they change state, so every refusal leaves it unchanged.
The middleware reads the whole body before any handler runs, so a handler never suspends:
each request is handled atomically on the one event loop, and no lock is needed.
"""

from __future__ import annotations

import logging
from dataclasses import dataclass, field
from pathlib import Path

from aiohttp import web

from . import accounts, control, deletion, enrolment, keys, logout, password, recovery, websocket
from . import inbox, relay
from . import chats, people
from .presence import Presence
from . import attachments, avatars, notification_settings, profile, reports, updates
from .hostile import Mischief
from .labels import Labels
from .state import ServiceState
from .streams import EventPusher, Links
from .traffic import Diagnostics, ReceivedLog, TrafficKnobs
from .transport import ApiError, error_answer

log = logging.getLogger("loopback_service")

# Room for the largest body a client sends (an avatar upload of up to 5,242,880 bytes), so
# that a picture the service refuses gets its 400 rather than a bare 413.
CLIENT_MAX_SIZE = 6 << 20

_HTTP_CODES = {404: "NOT_FOUND", 405: "METHOD_NOT_ALLOWED", 413: "PAYLOAD_TOO_LARGE"}

CONCEPTS = (accounts, enrolment, recovery, logout, password, deletion, keys,
            people, chats,
            attachments, profile, avatars, notification_settings, reports, updates)


@dataclass
class Service:
    labels: Labels
    control_token: str
    state_dir: Path | None = None  # where the test installer records its starts
    state: ServiceState = field(default_factory=ServiceState)
    knobs: TrafficKnobs = field(default_factory=TrafficKnobs)
    received: ReceivedLog = field(default_factory=ReceivedLog)
    diagnostics: Diagnostics = field(default_factory=Diagnostics)
    links: Links = field(default_factory=Links)
    mischief: Mischief = field(default_factory=Mischief)

    def __post_init__(self) -> None:
        self.events = EventPusher(self.state.streams, self.links, self.state.identity)
        self.state.identity.on_retire = lambda device_id: self.links.drop(device_id, websocket.POLICY_VIOLATION)
        self.presence = Presence(self)
        self.feed = updates.UpdateFeed.publish(self.labels.update_signature_context, self.state_dir)


def _route_key(request: web.Request) -> str | None:
    if request.match_info.http_exception is not None:
        return None
    resource = request.match_info.route.resource
    return None if resource is None else f"{request.method} {resource.canonical}"


def _answer_http_exception(error: web.HTTPException) -> web.StreamResponse:
    if error.status < 400:
        raise error
    return error_answer(error.status, _HTTP_CODES.get(error.status, f"HTTP_{error.status}"))


def _middleware(service: Service):
    @web.middleware
    async def handle(request: web.Request, handler) -> web.StreamResponse:
        if control.is_control_path(request.path):
            return await _run(service, request, handler)
        route = _route_key(request)
        headers = list(request.headers.items())
        try:
            body = await request.read()
        except web.HTTPException as error:
            record = service.received.add(request.method, request.path, request.query_string, route, headers, b"")
            answer = _answer_http_exception(error)
        else:
            record = service.received.add(request.method, request.path, request.query_string, route, headers, body)
            injected = service.knobs.answer_for(route) if route is not None else None
            answer = _injected(injected) if injected is not None else await _run(service, request, handler)
        record.status = answer.status
        return answer

    return handle


def _injected(injected) -> web.Response:
    if injected.code is not None:
        return error_answer(injected.status, injected.code, injected.retry_after)
    answer = web.Response(status=injected.status)
    if injected.retry_after is not None:
        answer.headers["Retry-After"] = str(injected.retry_after)
    return answer


async def _run(service: Service, request: web.Request, handler) -> web.StreamResponse:
    try:
        return await handler(request)
    except ApiError as error:
        return error_answer(error.status, error.code, error.retry_after)
    except web.HTTPException as error:
        return _answer_http_exception(error)
    except Exception:  # every unexpected failure is reported, never hidden
        log.exception("unexpected failure in %s %s", request.method, request.path)
        service.diagnostics.unexpected.append(f"{request.method} {request.path}")
        return error_answer(500, "INTERNAL")


def build_app(service: Service) -> web.Application:
    app = web.Application(middlewares=[_middleware(service)], client_max_size=CLIENT_MAX_SIZE)
    for concept in CONCEPTS:
        app.add_routes(concept.routes(service))
    commands = service.mischief.wrap(service, {**inbox.commands(service, service.mischief.forgets_answers),
                                                **relay.commands(service)})
    app.add_routes(websocket.routes(service, commands))
    app.add_routes(control.routes(service))

    async def close_links(_app: web.Application) -> None:
        for device_id in list(service.links.current):
            service.links.drop(device_id, websocket.GOING_AWAY)

    app.on_shutdown.append(close_links)
    return app
