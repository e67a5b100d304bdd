"""The optional state file (`--state-file PATH`): the whole ServiceState kept across restarts.

Without it the service keeps everything in memory and a restart is a new service; tests rely on
that. With it (the local run, so that a person who quits finds their account and chats again):
- start-up loads the file when it exists; a file that cannot be read as a state ends start-up;
- every change is written soon after it happens (after each request, and once a second for the
  changes made over the WebSocket) and once more at exit, each time atomically: "<PATH>.new"
  written with mode 0600, flushed to disk, renamed over PATH, and the folder flushed;
- what is written is the state's pickle (stores hold plain data only, see state.py). A pickle can
  run code when loaded, so the file is read only when it is a regular file of this user that no
  one else may write, and it is written for this user alone.
"""

from __future__ import annotations

import asyncio
import os
import pickle
import stat
from pathlib import Path

from aiohttp import web

from .state import ServiceState

# How often changes made over the WebSocket are looked for.
FLUSH_SECONDS = 1.0


class StateFileError(Exception):
    pass


def load(path: Path) -> ServiceState | None:
    """The state kept in `path`, or None when there is no file yet."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except FileNotFoundError:
        return None
    except OSError as error:
        raise StateFileError(f"cannot open the state file {path}: {error}") from error
    with os.fdopen(descriptor, "rb") as file:
        status = os.fstat(file.fileno())
        if (not stat.S_ISREG(status.st_mode) or status.st_uid != os.getuid()
                or status.st_mode & (stat.S_IWGRP | stat.S_IWOTH)):
            raise StateFileError(f"the state file {path} is not a private file of this user")
        try:
            state = pickle.load(file)
        except Exception as error:  # any damage or an older layout: refuse rather than guess
            raise StateFileError(f"the state file {path} cannot be read: {error}") from error
    if not isinstance(state, ServiceState):
        raise StateFileError(f"the state file {path} holds no service state")
    return state


class StateWriter:
    """Writes the state to its file whenever its digest differs from the one last written."""

    def __init__(self, path: Path, state: ServiceState) -> None:
        self.path = path
        self.state = state
        self.written = state.digest() if path.exists() else None

    def save_if_changed(self) -> None:
        digest = self.state.digest()
        if digest == self.written:
            return
        self._replace(pickle.dumps(self.state, protocol=pickle.HIGHEST_PROTOCOL))
        self.written = digest

    def _replace(self, data: bytes) -> None:
        fresh = self.path.with_name(self.path.name + ".new")
        try:
            fresh.unlink()
        except FileNotFoundError:
            pass
        descriptor = os.open(fresh, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        with os.fdopen(descriptor, "wb") as file:
            file.write(data)
            file.flush()
            os.fsync(file.fileno())
        os.replace(fresh, self.path)
        folder = os.open(self.path.parent, os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
        try:
            os.fsync(folder)
        finally:
            os.close(folder)

    def middleware(self):
        """Saves after every request that changed the state."""

        @web.middleware
        async def save_after(request: web.Request, handler) -> web.StreamResponse:
            try:
                return await handler(request)
            finally:
                self.save_if_changed()

        return save_after

    async def flush_periodically(self) -> None:
        while True:
            await asyncio.sleep(FLUSH_SECONDS)
            self.save_if_changed()
