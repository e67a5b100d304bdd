"""One loopback service per test session, started through the harness contract.

Tests make their own accounts (unique e-mail addresses), so they share the service safely.
After every test: injected answers and rate limits are dropped, and the test fails when the
service answered any request with an unexpected 500.
"""

from __future__ import annotations

import pytest

from support.client import Client
from support.harness import start_service
from support.websocket_client import Sockets


@pytest.fixture(scope="session")
def service(tmp_path_factory):
    running = start_service(tmp_path_factory.mktemp("loopback-service"))
    yield running
    assert running.stop() == 0


@pytest.fixture(scope="session")
def client(service) -> Client:
    connection = Client(service.base_url, service.ca_file, service.control_token)
    yield connection
    connection.close()


@pytest.fixture(scope="session")
def sockets(service) -> Sockets:
    opened = Sockets(service.base_url, service.ca_file)
    yield opened
    opened.close()


@pytest.fixture(autouse=True)
def no_unexpected_failures(request):
    if "client" not in request.fixturenames:
        yield
        return
    client = request.getfixturevalue("client")
    before = client.control("GET", "unexpected").json()["failures"]
    yield
    assert client.control("DELETE", "traffic-knobs").status == 200
    after = client.control("GET", "unexpected").json()["failures"]
    assert after == before, f"the service failed unexpectedly: {after[len(before):]}"


@pytest.fixture
def unchanged(client):
    """Asserts that the service state is the same after the block as before it."""
    class Guard:
        def __enter__(self):
            self.before = client.control("GET", "state-digest").json()["digest"]
            return self

        def __exit__(self, *exc):
            if exc[0] is None:
                assert client.control("GET", "state-digest").json()["digest"] == self.before, "state changed"
            return False

    return Guard
