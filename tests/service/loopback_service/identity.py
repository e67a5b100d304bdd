"""The identity model: users, their tokens and their devices (contract section 0).

- A user has a lower-case UUID id, a unique canonical-decimal number (also the user's
  "security account id" everywhere), an e-mail unique case-insensitively among accounts that
  are not deleted, a password hash and a state.
- Tokens are opaque; only their SHA-256 is kept. Kinds: registration (no device; after a
  successful enrolment the same token becomes a device token), device (bound to one device),
  replacement (authorises only the three recovery calls).
- Devices: a device id belongs to at most one account, ever. An account has at most one
  active device ("single active owner"); retiring a device revokes all of its tokens.

`Identity.authenticate` is the one place a bearer token is turned into a caller; every
handler goes through it, so a refused token is refused the same way everywhere.
"""

from __future__ import annotations

import enum
import hashlib
import hmac
import os
import secrets
from dataclasses import dataclass, field
from typing import Callable

from . import wire_forms
from .transport import ApiError, UNAUTHORIZED

SUSPENDED = "ACCOUNT_SUSPENDED"
DEVICE_NOT_BOUND = "DEVICE_NOT_BOUND"

# scrypt at a cost that keeps a test run fast; the hash still never holds the password.
_SCRYPT = {"n": 1024, "r": 8, "p": 1, "dklen": 32}


class AccountState(enum.Enum):
    REGISTRATION_PENDING = "registration_pending"
    REGISTERED = "registered"
    DELETED = "deleted"


class TokenKind(enum.Enum):
    REGISTRATION = "registration"
    DEVICE = "device"
    REPLACEMENT = "replacement"


@dataclass
class PasswordHash:
    salt: bytes
    digest: bytes

    @classmethod
    def of(cls, password: str) -> "PasswordHash":
        salt = os.urandom(16)
        return cls(salt, hashlib.scrypt(password.encode("utf-8", "surrogatepass"), salt=salt, **_SCRYPT))

    def matches(self, password: str) -> bool:
        candidate = hashlib.scrypt(password.encode("utf-8", "surrogatepass"), salt=self.salt, **_SCRYPT)
        return hmac.compare_digest(candidate, self.digest)


@dataclass
class User:
    id: str
    number: str
    email: str
    display_name: str
    password: PasswordHash
    state: AccountState
    suspended: bool = False
    active_device: str | None = None

    def summary(self) -> dict:
        return {"id": self.id, "number": self.number, "email": self.email, "displayName": self.display_name}


@dataclass
class Token:
    kind: TokenKind
    user_id: str
    seq: int
    device_id: str | None = None
    revoked: bool = False


@dataclass
class Device:
    id: str
    user_id: str
    platform: str
    enrolment_body: bytes
    bound_at: str
    active: bool = True


@dataclass
class Caller:
    user: User
    token: Token
    token_key: bytes


def _token_key(token: str) -> bytes:
    return hashlib.sha256(token.encode("utf-8", "surrogatepass")).digest()


@dataclass
class Identity:
    users: dict[str, User] = field(default_factory=dict)
    by_number: dict[str, str] = field(default_factory=dict)
    tokens: dict[bytes, Token] = field(default_factory=dict)
    devices: dict[str, Device] = field(default_factory=dict)
    token_seq: int = 0
    # Told the id of every retired device (its open connection must end); not part of the state.
    on_retire: Callable[[str], None] | None = field(default=None, repr=False, compare=False)

    def __getstate__(self) -> dict:
        return {**self.__dict__, "on_retire": None}

    # Users

    def email_taken(self, email: str) -> bool:
        folded = email.casefold()
        return any(u.email.casefold() == folded and u.state is not AccountState.DELETED for u in self.users.values())

    def new_number(self) -> str:
        while True:
            number = str(secrets.choice("123456789")) + wire_forms.random_digits(9)
            if number not in self.by_number:
                return number

    def add_user(self, user: User) -> None:
        self.users[user.id] = user
        self.by_number[user.number] = user.id

    def find_login(self, login: str) -> User | None:
        """The user a login names: a number, or an e-mail of an account that is not deleted."""
        if wire_forms.is_canonical_decimal(login):
            user_id = self.by_number.get(login)
            return self.users.get(user_id) if user_id else None
        folded = login.casefold()
        for user in self.users.values():
            if user.email.casefold() == folded and user.state is not AccountState.DELETED:
                return user
        return None

    # Tokens

    def issue_token(self, kind: TokenKind, user_id: str, device_id: str | None = None) -> str:
        text = wire_forms.new_token()
        self.token_seq += 1
        self.tokens[_token_key(text)] = Token(kind, user_id, self.token_seq, device_id)
        return text

    def token_of(self, text: str | None) -> tuple[bytes, Token] | None:
        if text is None:
            return None
        key = _token_key(text)
        token = self.tokens.get(key)
        return (key, token) if token is not None else None

    def authenticate(self, text: str | None, kinds: set[TokenKind], *, allow_deleted: bool = False,
                     require_bound: bool = False) -> Caller:
        """The caller of a bearer token of one of `kinds`; 401 for anything else.

        A registration token where a bound device is required answers 403 DEVICE_NOT_BOUND.
        """
        found = self.token_of(text)
        if found is None:
            raise ApiError(401, UNAUTHORIZED)
        key, token = found
        user = self.users.get(token.user_id)
        if token.revoked or user is None or (user.state is AccountState.DELETED and not allow_deleted):
            raise ApiError(401, UNAUTHORIZED)
        if require_bound and token.kind is TokenKind.REGISTRATION and TokenKind.DEVICE in kinds:
            raise ApiError(403, DEVICE_NOT_BOUND)
        if token.kind not in kinds:
            raise ApiError(401, UNAUTHORIZED)
        if user.suspended:
            raise ApiError(403, SUSPENDED)
        return Caller(user, token, key)

    def revoke(self, key: bytes) -> None:
        self.tokens[key].revoked = True

    # Devices

    def bind_device(self, user: User, device_id: str, platform: str, body: bytes) -> None:
        """Makes `device_id` the user's one active device, retiring the one before (and the
        tokens of an earlier binding of the same id)."""
        if user.active_device is not None:
            self.retire_device(user.active_device)
        self.devices[device_id] = Device(device_id, user.id, platform, body, wire_forms.utc_timestamp())
        user.active_device = device_id

    def retire_device(self, device_id: str) -> None:
        device = self.devices.get(device_id)
        if device is None:
            return
        device.active = False
        user = self.users.get(device.user_id)
        if user is not None and user.active_device == device_id:
            user.active_device = None
        for token in self.tokens.values():
            if token.kind is TokenKind.DEVICE and token.device_id == device_id:
                token.revoked = True
        if self.on_retire is not None:
            self.on_retire(device_id)

    def device_owned_elsewhere(self, device_id: str, user_id: str) -> bool:
        device = self.devices.get(device_id)
        return device is not None and device.user_id != user_id
