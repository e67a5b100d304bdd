"""The harness contract: start line, trust, stdout, stdin, labels at start-up, control token, and
the optional state file."""

from __future__ import annotations

import base64
import http.client
import json
import re
import ssl
import subprocess
import sys

import pytest

from loopback_service.labels import default_header
from support.accounts import register, sign_in
from support.client import Client
from support.harness import SERVICE_DIR, start_service


@pytest.fixture(scope="module")
def own_service(tmp_path_factory):
    running = start_service(tmp_path_factory.mktemp("own") / "state")
    yield running
    running.stop()


def test_start_line_names_https_loopback_and_ca(own_service):
    line = own_service.line.decode("utf-8")
    assert line.endswith("\n") and line.count("\n") == 1
    fields = json.loads(line)
    assert list(fields) == ["baseUrl", "caFile", "controlToken", "updateSource", "updatePublicKey"]
    assert re.fullmatch(r"https://127\.0\.0\.1:[1-9][0-9]*/", fields["baseUrl"])
    assert fields["updateSource"] == fields["baseUrl"] + "updates/"
    assert len(base64.b64decode(fields["updatePublicKey"], validate=True)) == 32
    assert fields["caFile"].endswith("/state/ca.pem") and fields["caFile"].startswith("/")
    assert re.fullmatch(r"[\x21-\x7e]{32,}", fields["controlToken"])


def test_client_trusting_only_the_printed_ca_connects(own_service):
    client = Client(own_service.base_url, own_service.ca_file)
    assert client.call("GET", "v1/me").status == 401
    client.close()


@pytest.mark.parametrize("ca_file", [None, "system"])
def test_client_trusting_nothing_else_is_refused(own_service, ca_file):
    client = Client(own_service.base_url, None)
    if ca_file == "system":
        client.context = ssl.create_default_context()
    with pytest.raises(ssl.SSLCertVerificationError):
        client.call("GET", "v1/me")
    client.close()


def test_plain_http_gets_no_answer(own_service):
    client = Client(own_service.base_url, None)
    connection = http.client.HTTPConnection(client.host, client.port, timeout=5)
    connection.request("GET", "/v1/me")
    with pytest.raises((http.client.HTTPException, ConnectionError)):
        connection.getresponse()
    connection.close()


def test_start_line_is_the_only_stdout_and_closing_stdin_stops(tmp_path):
    running = start_service(tmp_path / "state")
    client = Client(running.base_url, running.ca_file)
    assert client.call("POST", "v1/auth/login", {"login": "nobody@example.test", "password": "x"}).status == 401
    client.close()
    assert running.stop(timeout=10) == 0
    assert running.process.stdout.read() == b""


def test_control_api_needs_the_control_token(client):
    anonymous = Client(f"https://{client.host}:{client.port}/", None)
    anonymous.context = client.context
    for token in (None, "wrong"):
        anonymous.control_token = token
        answer = anonymous.control("GET", "state-digest")
        assert (answer.status, answer.code) == (401, "CONTROL_TOKEN_REQUIRED")
    anonymous.close()


def _header_without(name: str) -> str:
    return "\n".join(line for line in default_header().read_text().splitlines() if f" {name} " not in line)


@pytest.mark.parametrize("header_text, message", [
    (lambda: _header_without("kRecoveryProofContext"), "kRecoveryProofContext is missing"),
    (lambda: _header_without("kCapabilityBundle"), "kCapabilityBundle is missing"),
    (lambda: _header_without("kUpdateSignatureContext"), "kUpdateSignatureContext is missing"),
    (lambda: default_header().read_text().replace('kCapabilityBundle = "', 'kCapabilityBundle = "x'),
     "kCapabilityBundle has 27 bytes"),
    (lambda: default_header().read_text().replace('kAccountBinding = "v', 'kAccountBinding = "'),
     "kAccountBinding has 22 bytes"),
])
def test_missing_or_wrong_label_is_a_start_up_error(tmp_path, header_text, message):
    header = tmp_path / "labels.h"
    header.write_text(header_text())
    done = subprocess.run(
        [sys.executable, "-m", "loopback_service", "--state-dir", str(tmp_path / "state"),
         "--labels-header", str(header)],
        cwd=SERVICE_DIR, stdin=subprocess.DEVNULL, capture_output=True, timeout=30,
    )
    assert done.returncode == 2
    assert done.stdout == b""
    assert message in done.stderr.decode()


def _digest(running) -> str:
    client = Client(running.base_url, running.ca_file)
    client.control_token = running.control_token
    answer = client.control("GET", "state-digest")
    client.close()
    return answer.json()["digest"]


def test_a_state_file_keeps_the_state_across_a_restart(tmp_path):
    path = tmp_path / "service-state"
    running = start_service(tmp_path / "first", "--state-file", str(path))
    client = Client(running.base_url, running.ca_file)
    account = register(client)
    client.close()
    kept = _digest(running)
    assert running.stop(timeout=10) == 0
    assert path.stat().st_mode & 0o777 == 0o600
    assert not path.with_name(path.name + ".new").exists()

    # Certificates and the port are new; the account and everything else are as they were.
    again = start_service(tmp_path / "second", "--state-file", str(path))
    assert _digest(again) == kept
    client = Client(again.base_url, again.ca_file)
    assert sign_in(client, account.email, account.password).status == 200
    client.close()
    assert again.stop(timeout=10) == 0

    # Without the file the service starts empty, as tests expect.
    fresh = start_service(tmp_path / "third")
    client = Client(fresh.base_url, fresh.ca_file)
    assert sign_in(client, account.email, account.password).status == 401
    client.close()
    fresh.stop(timeout=10)


@pytest.mark.parametrize("content", [b"not a pickle", None])
def test_a_state_file_that_cannot_be_trusted_ends_start_up(tmp_path, content):
    path = tmp_path / "service-state"
    if content is None:
        path.write_bytes(b"")
        path.chmod(0o666)
    else:
        path.write_bytes(content)
        path.chmod(0o600)
    process = subprocess.run(
        [sys.executable, "-m", "loopback_service", "--state-dir", str(tmp_path / "state"), "--state-file", str(path)],
        cwd=SERVICE_DIR, stdin=subprocess.DEVNULL, capture_output=True, timeout=20)
    assert process.returncode == 2
    assert process.stdout == b""
    assert b"state file" in process.stderr
