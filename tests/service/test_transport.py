"""The middleware: unexpected failures and aiohttp's own refusals (in process)."""

from __future__ import annotations

import asyncio
import logging

from aiohttp.test_utils import TestClient, TestServer

from loopback_service.labels import default_header, load_labels
from loopback_service.server import CLIENT_MAX_SIZE, Service, build_app


def answers_of(requests, extra_routes=()):
    """(status, JSON body) of each (method, path, body) against a fresh in-process service."""
    service = Service(labels=load_labels(default_header()), control_token="control")
    app = build_app(service)
    for path, handler in extra_routes:
        app.router.add_get(path, handler)

    async def go():
        async with TestClient(TestServer(app)) as http:
            answers = []
            for method, path, body in requests:
                response = await http.request(method, path, data=body,
                                              headers={"Content-Type": "application/json"})
                answers.append((response.status, await response.json()))
            return answers

    return asyncio.run(go()), service


def test_unexpected_exception_is_500_logged_and_counted(caplog):
    async def broken(request):
        raise KeyError("boom")

    caplog.set_level(logging.ERROR, logger="loopback_service")
    answers, service = answers_of([("GET", "/v1/broken", None)], [("/v1/broken", broken)])
    assert answers == [(500, {"error": {"code": "INTERNAL"}})]
    assert service.diagnostics.unexpected == ["GET /v1/broken"]
    assert "boom" in caplog.text
    assert service.received.after(0)[0].status == 500


def test_own_refusals_carry_error_bodies():
    answers, service = answers_of([
        ("GET", "/v1/unknown", None),
        ("DELETE", "/v1/me", None),
        ("POST", "/v1/auth/login", b"x" * (CLIENT_MAX_SIZE + 1)),
    ])
    assert [(status, body["error"]["code"]) for status, body in answers] == [
        (404, "NOT_FOUND"), (405, "METHOD_NOT_ALLOWED"), (413, "PAYLOAD_TOO_LARGE")]
    assert service.diagnostics.unexpected == []
