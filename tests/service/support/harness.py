"""Starts the service the way every client test does: `/usr/bin/python3 -m loopback_service
--state-dir DIR` from tests/service/, reading the one JSON line it prints."""

from __future__ import annotations

import json
import os
import select
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path

SERVICE_DIR = Path(__file__).resolve().parents[1]
START_TIMEOUT = 20.0


@dataclass
class RunningService:
    process: subprocess.Popen
    line: bytes
    base_url: str
    ca_file: str
    control_token: str
    update_source: str
    update_public_key: str

    def stop(self, timeout: float = 10.0) -> int:
        if self.process.stdin and not self.process.stdin.closed:
            self.process.stdin.close()
        try:
            return self.process.wait(timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()


def start_service(state_dir: Path, *extra: str) -> RunningService:
    process = subprocess.Popen(
        [sys.executable, "-m", "loopback_service", "--state-dir", str(state_dir), *extra],
        cwd=SERVICE_DIR,
        stdin=subprocess.PIPE,
        stdout=subprocess.PIPE,
        env={**os.environ, "PYTHONDONTWRITEBYTECODE": "1"},
    )
    ready, _, _ = select.select([process.stdout], [], [], START_TIMEOUT)
    line = process.stdout.readline() if ready else b""
    if not line:
        process.kill()
        process.wait()
        raise RuntimeError(f"the service printed no start line (exit status {process.returncode})")
    fields = json.loads(line)
    return RunningService(process, line, fields["baseUrl"], fields["caFile"], fields["controlToken"],
                          fields["updateSource"], fields["updatePublicKey"])
