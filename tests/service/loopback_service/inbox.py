"""Account inboxes: the immutable account envelopes of each user and the commands that read and
settle them ("account.fetch", "account.history", "account.ack", "account.reject").

Invariants:
- An envelope's 23 fixed members never change once made; only its deliveryState moves from
  "pending" to "delivered" or "rejected" (never back). Re-delivery repeats every member.
- For a user whose answers are forgotten (`forgets`, a test control), "account.ack" and
  "account.reject" are answered as for a pending envelope but settle nothing: no state moves and
  no "message.delivered" is pushed, so "account.fetch" keeps listing the envelope.
- seq is unique per account and strictly rising from 1; envelope ids are unique service-wide.
- A page (fetch or history) holds at most 32 envelopes and its reply frame stays within
  524,288 bytes.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from . import wire_forms
from .transport import encode_json
from .websocket import MAX_SERVER_FRAME, CommandError, Session

PENDING, DELIVERED, REJECTED = "pending", "delivered", "rejected"
PAGE_LIMIT = 32
# Room for the reply frame around the envelopes: type, requestId, the other members.
_FRAME_ROOM = 256
REJECT_REASONS = frozenset({"signature_rejected", "authentication_rejected", "content_rejected", "mutation_rejected"})
NOT_FOUND = "ACCOUNT_ENVELOPE_NOT_FOUND"


@dataclass
class Envelope:
    members: dict  # the 23 fixed members, in wire order
    delivery_state: str = PENDING

    @property
    def seq(self) -> int:
        return self.members["seq"]

    def describe(self) -> dict:
        return {**self.members, "deliveryState": self.delivery_state}


@dataclass
class InboxStore:
    inboxes: dict[str, list[Envelope]] = field(default_factory=dict)
    by_id: dict[str, tuple[str, Envelope]] = field(default_factory=dict)

    def next_seq(self, user_id: str) -> int:
        inbox = self.inboxes.get(user_id, [])
        return inbox[-1].seq + 1 if inbox else 1

    def add(self, user_id: str, members: dict) -> Envelope:
        if members["seq"] != self.next_seq(user_id) or members["accountEnvelopeId"] in self.by_id:
            raise ValueError("an inbox takes only its next seq and a new envelope id")
        envelope = Envelope(members)
        self.inboxes.setdefault(user_id, []).append(envelope)
        self.by_id[members["accountEnvelopeId"]] = (user_id, envelope)
        return envelope

    def owned(self, user_id: str, envelope_id: object) -> Envelope | None:
        found = self.by_id.get(envelope_id) if isinstance(envelope_id, str) else None
        return found[1] if found is not None and found[0] == user_id else None

    def page(self, user_id: str, after_seq: int, limit: int, pending_only: bool) -> tuple[list[dict], bool]:
        """Envelopes above `after_seq`, ascending, within `limit` and the frame bound; whether
        more remain."""
        chosen: list[dict] = []
        size = _FRAME_ROOM
        candidates = [e for e in self.inboxes.get(user_id, [])
                      if e.seq > after_seq and (not pending_only or e.delivery_state == PENDING)]
        for envelope in candidates:
            described = envelope.describe()
            size += len(encode_json(described)) + 1
            if len(chosen) == limit or size > MAX_SERVER_FRAME:
                return chosen, True
            chosen.append(described)
        return chosen, False

    def highest_seq(self, user_id: str) -> int:
        return self.next_seq(user_id) - 1


def _page_request(payload: dict) -> tuple[int, int]:
    if set(payload) != {"afterSeq", "limit"}:
        raise CommandError("INVALID_INPUT")
    after, limit = payload["afterSeq"], payload["limit"]
    if (not wire_forms.is_json_int(after) or after < 0 or not wire_forms.is_json_int(limit)
            or not 1 <= limit <= PAGE_LIMIT):
        raise CommandError("INVALID_INPUT")
    return after, limit


def commands(service, forgets=lambda user_id: False) -> dict:
    """The four inbox commands; `forgets(user_id)` tells whether that user's answers are forgotten."""
    store: InboxStore = service.state.inboxes

    def fetch(session: Session, payload: dict) -> tuple[str, dict]:
        after, limit = _page_request(payload)
        envelopes, more = store.page(session.user_id, after, limit, pending_only=True)
        return "account.fetched", {"envelopes": envelopes, "hasMore": more}

    def history(session: Session, payload: dict) -> tuple[str, dict]:
        after, limit = _page_request(payload)
        envelopes, more = store.page(session.user_id, after, limit, pending_only=False)
        following = envelopes[-1]["seq"] if more else max(after, store.highest_seq(session.user_id))
        return "account.history", {"envelopes": envelopes, "nextAfterSeq": following, "hasMore": more}

    def settled(session: Session, payload: dict, members: set) -> Envelope:
        if set(payload) != members or not wire_forms.is_uuid_text(payload["accountEnvelopeId"]):
            raise CommandError("INVALID_INPUT")
        envelope = store.owned(session.user_id, payload["accountEnvelopeId"])
        if envelope is None:
            raise CommandError(NOT_FOUND)
        return envelope

    def ack(session: Session, payload: dict) -> tuple[str, dict]:
        envelope = settled(session, payload, {"accountEnvelopeId"})
        if envelope.delivery_state == PENDING and not forgets(session.user_id):
            envelope.delivery_state = DELIVERED
            members = envelope.members
            if members["copyRole"] == 2 and members["kind"] in ("text", "attachment"):
                service.events.to_user(members["senderUserId"], "message.delivered", {
                    "chatId": members["chatId"], "messageId": members["messageId"], "at": wire_forms.utc_timestamp()})
        return "account.acknowledged", {"accountEnvelopeId": payload["accountEnvelopeId"], "status": "accepted"}

    def reject(session: Session, payload: dict) -> tuple[str, dict]:
        envelope = settled(session, payload, {"accountEnvelopeId", "reason"})
        if not isinstance(payload["reason"], str) or payload["reason"] not in REJECT_REASONS:
            raise CommandError("INVALID_INPUT")
        status = envelope.delivery_state
        if status == PENDING:
            status = REJECTED
            if not forgets(session.user_id):
                envelope.delivery_state = REJECTED
        return "account.rejected", {"accountEnvelopeId": payload["accountEnvelopeId"], "status": status}

    return {"account.fetch": fetch, "account.history": history, "account.ack": ack, "account.reject": reject}
