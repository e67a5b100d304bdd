"""Accounts made through the service's own REST calls, as a registering client makes them."""

from __future__ import annotations

import uuid
from dataclasses import dataclass, field

from .account_material import (EscrowFields, KeyPairs, b64, bundle_text, enrolment_body, escrow_with_bundle,
                               new_device_id, point)
from .client import Answer, Client

PASSWORD = "correct horse battery"


@dataclass
class Account:
    user_id: str
    number: str
    email: str
    password: str
    token: str
    keys: KeyPairs = field(default_factory=KeyPairs)
    device_id: str | None = None
    body: bytes | None = None
    _bundle: str | None = None
    _escrow: EscrowFields | None = None

    def bundle(self) -> str:
        """The account's generation-1 bundle, made once (a signature is randomised)."""
        if self._bundle is None:
            self._bundle = bundle_text(self.user_id, self.number, 1, self.keys)
        return self._bundle

    def escrow(self) -> EscrowFields:
        if self._escrow is None:
            self._escrow = EscrowFields(public_key=point(self.keys.encryption))
        return self._escrow

    def registration_body(self, device_id: str, platform: str = "windows") -> bytes:
        return enrolment_body(device_id, platform, escrow_with_bundle(self.escrow().text(), self.bundle()))


def unique_email() -> str:
    return f"{uuid.uuid4().hex}@example.test"


def register(client: Client, *, display_name: str = "Tester", password: str = PASSWORD) -> Account:
    email = unique_email()
    answer = client.call("POST", "v1/auth/register",
                         {"displayName": display_name, "email": email, "password": password})
    assert answer.status == 201, answer.body
    data = answer.json()
    return Account(data["user"]["id"], data["user"]["number"], email, password, data["token"])


def enrol(client: Client, account: Account, device_id: str | None = None) -> Answer:
    device_id = device_id or new_device_id()
    body = account.registration_body(device_id)
    answer = client.call("POST", "v1/devices/enroll", raw=body, token=account.token)
    if answer.status == 201:
        account.device_id, account.body = device_id, body
    return answer


def registered(client: Client, **kwargs) -> Account:
    account = register(client, **kwargs)
    answer = enrol(client, account)
    assert answer.status == 201, answer.body
    return account


def sign_in(client: Client, login: str, password: str) -> Answer:
    return client.call("POST", "v1/auth/login", {"login": login, "password": password})


@dataclass
class SeededAccount:
    user_id: str
    number: str
    keys: dict[int, KeyPairs]
    bundles: dict[int, str]
    device_id: str
    token: str


def seed(client: Client, generations: dict[int, str] | None = None) -> SeededAccount:
    """A registered account with a bound device and the given key generations
    (generation -> status), each with its own key pairs and bundle."""
    generations = generations or {1: "active"}
    user_id, number = str(uuid.uuid4()), str(uuid.uuid4().int % 10**15 + 10**15)
    keys = {g: KeyPairs() for g in generations}
    bundles = {g: bundle_text(user_id, number, g, keys[g]) for g in generations}
    device_id = new_device_id()
    answer = client.control("POST", "accounts", {
        "userId": user_id, "number": number, "deviceId": device_id,
        "generations": [{"generation": g, "status": status, "capabilityBundle": bundles[g],
                         "publicKey": b64(point(keys[g].encryption))} for g, status in generations.items()],
    })
    assert answer.status == 201, answer.body
    return SeededAccount(user_id, number, keys, bundles, device_id, answer.json()["deviceToken"])
