"""Mail the service "sends": kept in memory for the test harness to read, never delivered."""

from __future__ import annotations

from dataclasses import dataclass, field


@dataclass(frozen=True)
class Mail:
    to: str
    kind: str
    challenge_id: str
    code: str
    language: str | None

    def describe(self) -> dict:
        return {
            "to": self.to,
            "kind": self.kind,
            "challengeId": self.challenge_id,
            "code": self.code,
            "language": self.language,
        }


@dataclass
class Mailbox:
    sent: list[Mail] = field(default_factory=list)

    def send(self, mail: Mail) -> None:
        self.sent.append(mail)

    def last_to(self, address: str | None) -> Mail | None:
        for mail in reversed(self.sent):
            if address is None or mail.to.casefold() == address.casefold():
                return mail
        return None
