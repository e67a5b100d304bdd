"""Start-up: `python3 -m loopback_service --state-dir DIR` (run from tests/service/).

Harness contract:
- reads the labels from crypto/labels.h (a missing or wrong label ends start-up with status 2);
- makes a throw-away CA and server certificate in DIR (the CA as DIR/ca.pem);
- binds 127.0.0.1 on port 0 (the kernel picks a free port: no find-then-bind race) and serves
  HTTPS only;
- once listening, prints exactly one JSON line on stdout,
  {"baseUrl":"https://127.0.0.1:<port>/","caFile":"<DIR>/ca.pem","controlToken":"<random>",
  "updateSource":"https://127.0.0.1:<port>/updates/","updatePublicKey":"<Base64 of 32 bytes>"},
  and nothing else ever (logs go to stderr);
- exits when its stdin closes (or on SIGINT/SIGTERM), so a crashed test never leaves it running;
- keeps all state in memory, unless `--state-file PATH` is given: then it loads PATH at start
  (an unreadable one ends start-up with status 2) and writes every change to it (state_file.py).
"""

from __future__ import annotations

import argparse
import asyncio
import json
import logging
import random
import secrets
import signal
import socket
import sys
import threading
from pathlib import Path

from aiohttp import web

from . import state_file, updates
from .certificates import make_certificates, server_tls_context
from .labels import LabelError, default_header, load_labels
from .server import Service, build_app
from .state import ServiceState
from .wire_forms import encode_base64


def _arguments(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(prog="loopback_service", description=__doc__.splitlines()[0])
    parser.add_argument("--state-dir", required=True, type=Path,
                        help="folder for the CA, the server certificate and the test installer's starts")
    parser.add_argument("--labels-header", type=Path, default=default_header(),
                        help="the client's crypto/labels.h (default: the one of this checkout)")
    parser.add_argument("--state-file", type=Path, default=None,
                        help="keep the service's state in this file across restarts (default: memory only)")
    parser.add_argument("--hostile", type=int, metavar="SEED",
                        help="mix faults into the relayed traffic, reproducibly from SEED (see hostile.py)")
    return parser.parse_args(argv)


def _watch_stdin(loop: asyncio.AbstractEventLoop, stop: asyncio.Event) -> None:
    def wait_for_end() -> None:
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except (OSError, ValueError):
            pass
        loop.call_soon_threadsafe(stop.set)

    threading.Thread(target=wait_for_end, name="stdin-watch", daemon=True).start()


async def _serve(arguments: argparse.Namespace, service: Service, writer: state_file.StateWriter | None) -> None:
    state_dir = arguments.state_dir.resolve()
    files = make_certificates(state_dir)
    app = build_app(service)
    if writer is not None:
        app.middlewares.append(writer.middleware())
    runner = web.AppRunner(app, access_log=None, handle_signals=False)
    await runner.setup()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    port = listener.getsockname()[1]
    site = web.SockSite(runner, listener, ssl_context=server_tls_context(files))
    await site.start()

    loop = asyncio.get_running_loop()
    stop = asyncio.Event()
    for number in (signal.SIGINT, signal.SIGTERM):
        loop.add_signal_handler(number, stop.set)
    _watch_stdin(loop, stop)

    line = {"baseUrl": f"https://127.0.0.1:{port}/", "caFile": str(files.ca_file),
            "controlToken": service.control_token,
            "updateSource": f"https://127.0.0.1:{port}{updates.PREFIX}",
            "updatePublicKey": encode_base64(service.feed.public_key)}
    sys.stdout.write(json.dumps(line, separators=(",", ":")) + "\n")
    sys.stdout.flush()
    flushing = asyncio.create_task(writer.flush_periodically()) if writer is not None else None
    try:
        await stop.wait()
    finally:
        if flushing is not None:
            flushing.cancel()
        await runner.cleanup()
        if writer is not None:
            writer.save_if_changed()


def main(argv: list[str] | None = None) -> int:
    logging.basicConfig(stream=sys.stderr, level=logging.WARNING,
                        format="loopback_service %(levelname)s %(name)s: %(message)s")
    arguments = _arguments(sys.argv[1:] if argv is None else argv)
    try:
        labels = load_labels(arguments.labels_header)
    except LabelError as error:
        print(f"loopback_service: {error}", file=sys.stderr)
        return 2
    writer = None
    state = ServiceState()
    if arguments.state_file is not None:
        path = arguments.state_file.resolve()
        try:
            state = state_file.load(path) or state
        except state_file.StateFileError as error:
            print(f"loopback_service: {error}", file=sys.stderr)
            return 2
        writer = state_file.StateWriter(path, state)
    service = Service(labels=labels, control_token=secrets.token_urlsafe(32), state=state,
                      state_dir=arguments.state_dir.resolve())
    if arguments.hostile is not None:
        service.mischief.rng = random.Random(arguments.hostile)
    asyncio.run(_serve(arguments, service, writer))
    return 0


if __name__ == "__main__":
    sys.exit(main())
