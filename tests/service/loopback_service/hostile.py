"""Faults the service can be told to make, for tests of a client that must contain them: raw
envelopes placed in an inbox, acknowledgements of sends answered in a form no client can read (a
number of them, or all while a hold lasts), edits held back, answers to the inbox forgotten, and the hostile mode (`--hostile SEED`, off by
default) that mixes such faults into the traffic it relays, at random but reproducibly from the seed.

Contract:
- A placed envelope takes the inbox's next seq (its own "seq" member, if any, is replaced) and is
  otherwise kept exactly as given, however broken; its owner is told with "account.message.new".
  A placement of `count` copies gives each a new "accountEnvelopeId" and tells the owner once.
  Its id joins the envelope index only when it is a string no envelope has yet, so an ack or a
  reject of it is answered like any other.
- An unreadable acknowledgement is the real acceptance without its time ("createdAt" /
  "mutatedAt"), or with it written "+00:00" in place of "Z" (form "offsetTime"): the submission is accepted and stored as usual, so the client's re-send of the
  same payload gets the stored, readable acceptance.
- A hold of a user's acknowledgements: while it lasts, every acceptance of "message.send" /
  "message.mutate" the user gets, new or a repeat for a re-send, is answered without its time; the
  submission is accepted and stored as usual. A client keeps such a record unsettled and sends it
  again, and every re-send is answered so too, until the hold is released: the next re-send then
  gets the stored, readable acceptance. The hold counts the acceptances it spoiled. It is taken
  before a count of unreadable acknowledgements, which it leaves as it is.
- A hold of a user's edits: while it lasts, each "message.mutate" of kind "edit" the user sends
  is answered "ACCOUNT_FEATURE_DISABLED" (retryable false) before any check and creates nothing,
  the answer a client files as "acceptance unknown" and keeps the edit for a later re-send, as it
  does when no answer comes (but with no reply timeout and no reconnect). The user's other
  commands are served as usual; the hold counts the edits it held back.
- Refused mutations: the user's next `count` "message.mutate" commands (any kind) are answered
  with the given refusal (retryable false) before any check, creating nothing: a relation refusal
  ("BLOCKED", "NOT_AUTHORIZED", "REQUEST_PENDING", "CHAT_ACCESS_DENIED",
  "RELATION_REVISION_CONFLICT"), the answer the relation check gives a sender whose peer changed
  the relation (a block) before the sender heard of it, or a refusal of the target ("MESSAGE_NOT_FOUND",
  "MESSAGE_MUTATION_FORBIDDEN", "MESSAGE_REVOKED", "REVISION_CONFLICT", "MESSAGE_NOT_EDITABLE"),
  whatever the target's state. It is taken before a hold of edits looks at the command.
- Forgotten answers: while a user's answers are forgotten, their "account.ack" and
  "account.reject" get the replies the contract gives for a pending envelope ("accepted",
  "rejected") and settle nothing (inbox.py), as a service restored from a backup older than those
  answers would; the envelopes stay pending and listed. Remembering again settles the next
  answers as usual; what was forgotten stays forgotten.
- Held answers again: while a user's hold lasts, the reply to each "account.ack" / "account.reject"
  of an envelope the user has answered before (settled or forgotten) is held back: the command is
  served when it arrives, as usual, but its reply waits, in order, until the hold is released, as
  on a slow network. First answers are never held, so a client that waits for each reply before
  its next command has one held at a time. The hold counts the replies it holds.
- Hostile mode, for every accepted "message.send": before the relay, a refusal that creates
  nothing and that the client keeps for a later re-send ("ACCOUNT_FEATURE_DISABLED"); after it,
  the first answer unreadable (in one of several forms), and an extra broken envelope in the
  recipient's inbox (a copy of another owner, one of the recipient's own with an oversized
  ciphertext, one without its members, one with a time not in the service's form), and a stale
  critical event: the recipient's latest journaled event again, as a new record whose cursor
  carries leading zeros. A client journals that record under the cursor's number, so the stored
  event no longer matches its own frame and must be set aside; the service reads the padded
  cursor back in acknowledgements and resumes. Every valid text is still relayed exactly once.
  The decisions come from one random.Random(SEED) in the order the commands arrive.
None of this is service state (like the traffic knobs): the digest does not see it.
"""

from __future__ import annotations

import copy
import random
from dataclasses import dataclass, field

from . import wire_forms
from .inbox import Envelope, InboxStore
from .streams import Link, parse_cursor
from .websocket import CommandError, ReplyHeld, Session

_ACKS = ("message.ack", "message.mutation.ack")
_SENDS = ("message.send", "message.mutate")
_ANSWERS = ("account.ack", "account.reject")
_TIMES = ("createdAt", "mutatedAt")
_OVERSIZED_CIPHERTEXT = 6_689  # one byte past the client's bound for a text's copy
_JOURNALED = ("chat.unread", "chat.message_send_decision", "message.delivered", "message.read")


def _append_envelope(store: InboxStore, user_id: str, members: dict) -> Envelope:
    placed = Envelope({**members, "seq": store.next_seq(user_id)})
    store.inboxes.setdefault(user_id, []).append(placed)
    envelope_id = members.get("accountEnvelopeId")
    if isinstance(envelope_id, str) and envelope_id not in store.by_id:
        store.by_id[envelope_id] = (user_id, placed)
    return placed


def place_envelope(service, user_id: str, members: dict) -> Envelope:
    """Appends `members` as the user's next envelope, unchecked, and tells the user."""
    return place_envelopes(service, user_id, members, None)


def place_envelopes(service, user_id: str, members: dict, count: int | None) -> Envelope:
    """Appends `members` as the user's next envelope, or, with `count`, that many copies of it
    in a row, each under a new "accountEnvelopeId" (as replays under fresh ids look); the user is
    told once, of the last. Answers the last one placed."""
    store: InboxStore = service.state.inboxes
    if count is None:
        placed = _append_envelope(store, user_id, members)
    else:
        for _ in range(count):
            placed = _append_envelope(store, user_id, {**members, "accountEnvelopeId": wire_forms.new_uuid()})
    service.events.to_user(user_id, "account.message.new", {"seq": placed.seq})
    return placed


def _without_time(reply: dict) -> dict:
    return {name: value for name, value in reply.items() if name not in _TIMES}


def _offset_time(reply: dict) -> dict:
    return {name: value.replace("Z", "+00:00") if name in _TIMES and isinstance(value, str) else value
            for name, value in reply.items()}


# How a requested unreadable acknowledgement is spoiled, by the name the test control gives.
SPOILED_FORMS = {"noTime": _without_time, "offsetTime": _offset_time}


# The refusals a test may have the next mutations of a user answered with: the relation's and the target's.
RELATION_REFUSALS = ("BLOCKED", "NOT_AUTHORIZED", "REQUEST_PENDING", "CHAT_ACCESS_DENIED", "RELATION_REVISION_CONFLICT")
TARGET_REFUSALS = ("MESSAGE_NOT_FOUND", "MESSAGE_MUTATION_FORBIDDEN", "MESSAGE_REVOKED", "REVISION_CONFLICT",
                   "MESSAGE_NOT_EDITABLE")
MUTATION_REFUSALS = RELATION_REFUSALS + TARGET_REFUSALS


@dataclass
class Mischief:
    unreadable_acks: dict[str, list] = field(default_factory=dict)  # user id -> forms of acceptances to spoil
    rng: random.Random | None = None  # set in hostile mode
    counts: dict[str, int] = field(default_factory=dict)  # what hostile mode did, by fault
    padded_cursors: dict[str, int] = field(default_factory=dict)  # cursor texts with leading zeros sent
    held_edits: dict[str, int] = field(default_factory=dict)  # user id -> edits held back since the hold began
    forgetful: set[str] = field(default_factory=set)  # user ids whose inbox answers are forgotten
    answered: set[tuple[str, str]] = field(default_factory=set)  # (user id, envelope id) answered once
    held_answers: dict[str, list[tuple[Link, dict]]] = field(default_factory=dict)  # user id -> replies held back
    refused_mutations: dict[str, list] = field(default_factory=dict)  # user id -> codes of the next mutations
    held_acks: dict[str, int] = field(default_factory=dict)  # user id -> acceptances spoiled since the hold began

    def refuse_mutations(self, user_id: str, code: str, count: int) -> None:
        self.refused_mutations.setdefault(user_id, []).extend([code] * count)

    def hold_edits(self, user_id: str, held: bool) -> int:
        """Holds the user's edits back, or releases them; answers how many this hold held back."""
        return self.held_edits.setdefault(user_id, 0) if held else self.held_edits.pop(user_id, 0)

    def hold_acks(self, user_id: str, held: bool) -> int:
        """Spoils every acceptance of the user while held, or releases the hold; answers how many
        acceptances this hold spoiled."""
        return self.held_acks.setdefault(user_id, 0) if held else self.held_acks.pop(user_id, 0)

    def forget_answers(self, user_id: str, forgotten: bool) -> None:
        if forgotten:
            self.forgetful.add(user_id)
        else:
            self.forgetful.discard(user_id)

    def forgets_answers(self, user_id: str) -> bool:
        return user_id in self.forgetful

    def hold_answers_again(self, user_id: str, held: bool) -> int:
        """Holds the replies to the user's answers again back, or releases them (sent in order);
        answers how many replies the hold holds now, or how many the release sent."""
        if held:
            return len(self.held_answers.setdefault(user_id, []))
        released = self.held_answers.pop(user_id, [])
        for link, frame in released:
            link.send(frame)
        return len(released)

    def answers_held_back(self, user_id: str) -> int | None:
        """How many replies the user's hold holds, or None without a hold."""
        held = self.held_answers.get(user_id)
        return None if held is None else len(held)

    def spoil_acks(self, user_id: str, count: int, form: str = "noTime") -> None:
        self.unreadable_acks.setdefault(user_id, []).extend([SPOILED_FORMS[form]] * count)

    def _take_spoiled(self, user_id: str):
        """The form of the user's next spoiled acceptance, or None."""
        left = self.unreadable_acks.get(user_id, [])
        return left.pop(0) if left else None

    def _chance(self, fault: str, probability: float) -> bool:
        if self.rng is None or self.rng.random() >= probability:
            return False
        self.counts[fault] = self.counts.get(fault, 0) + 1
        return True

    def _unreadable_form(self, reply: dict) -> dict:
        forms = (
            _without_time,
            lambda r: {**r, "status": "queued"},
            _offset_time,
            lambda r: {**r, "pad": "x" * 2_400},
        )
        return self.rng.choice(forms)(reply)

    def _broken_envelope(self, service, recipient_id: str, copied: dict) -> None:
        sender = service.state.identity.users[copied["senderUserId"]]
        members = copy.deepcopy(copied)
        members["accountEnvelopeId"] = wire_forms.new_uuid()
        form = self.rng.randrange(4)
        if form == 0:
            members["copyOwnerUserId"] = members["recipientUserId"] = sender.id
            members["copyOwnerSecurityAccountId"] = sender.number
        elif form == 1:
            members["ciphertext"] = "A" * _OVERSIZED_CIPHERTEXT
        elif form == 2:
            members = {"accountEnvelopeId": members["accountEnvelopeId"], "copyOwnerUserId": recipient_id}
        else:
            members["createdAt"] = members["createdAt"].replace("Z", "+00:00")
        self.counts[f"envelope{form}"] = self.counts.get(f"envelope{form}", 0) + 1
        place_envelope(service, recipient_id, members)

    def read_cursor(self, value: object) -> int | None:
        """The number of a cursor text: parse_cursor's, or one of the padded texts sent."""
        number = parse_cursor(value)
        return self.padded_cursors.get(value) if number is None and isinstance(value, str) else number

    def _stale_event(self, service, user_id: str) -> None:
        """Sends the user's latest retained journaled event again under a padded cursor, if any."""
        device_id = service.state.identity.users[user_id].active_device
        records = service.state.streams.of(device_id).records if device_id is not None else []
        latest = next((record for _, record in reversed(records) if record["type"] in _JOURNALED), None)
        if latest is None:
            return
        zeros = "0" * (1 + self.rng.randrange(3))

        def padded(number: int) -> str:
            self.padded_cursors[zeros + str(number)] = number
            return zeros + str(number)

        service.events.to_device(device_id, latest["type"], copy.deepcopy(latest["payload"]), written=padded)
        self.counts["staleEvent"] = self.counts.get("staleEvent", 0) + 1

    def wrap(self, service, commands: dict) -> dict:
        """The command handlers with the faults put in."""
        wrapped = dict(commands)
        store: InboxStore = service.state.inboxes

        def spoiling(command: str):
            handler = commands[command]

            def handle(session: Session, payload: dict) -> tuple[str, dict]:
                refusals = self.refused_mutations.get(session.user_id)
                if command == "message.mutate" and refusals:
                    raise CommandError(refusals.pop(0))
                if command == "message.mutate" and session.user_id in self.held_edits \
                        and payload.get("kind") == "edit":
                    self.held_edits[session.user_id] += 1
                    raise CommandError("ACCOUNT_FEATURE_DISABLED")
                relayed = command == "message.send" and self.rng is not None
                if relayed and self._chance("refused", 0.15):
                    raise CommandError("ACCOUNT_FEATURE_DISABLED")
                before = store.next_seq(session.user_id)
                reply_type, reply = handler(session, payload)
                fresh = store.next_seq(session.user_id) != before  # a new acceptance, not a repeat
                if reply_type not in _ACKS:
                    return reply_type, reply
                if session.user_id in self.held_acks:
                    self.held_acks[session.user_id] += 1
                    return reply_type, _without_time(reply)
                spoiled = self._take_spoiled(session.user_id)
                if spoiled is not None:
                    return reply_type, spoiled(reply)
                if relayed and fresh and self._chance("extraEnvelope", 0.3):
                    recipient = payload["logicalRecipientUserId"]
                    self._broken_envelope(service, recipient, store.inboxes[recipient][-1].members)
                if relayed and fresh and self.rng.random() < 0.25:
                    self._stale_event(service, payload["logicalRecipientUserId"])
                if relayed and fresh and self._chance("unreadableAck", 0.25):
                    return reply_type, self._unreadable_form(reply)
                return reply_type, reply

            return handle

        def holding(command: str):
            handler = commands[command]

            def handle(session: Session, payload: dict) -> tuple[str, dict]:
                envelope_id = payload.get("accountEnvelopeId")
                key = (session.user_id, envelope_id) if isinstance(envelope_id, str) else None
                again = key in self.answered
                reply_type, reply = handler(session, payload)  # a refusal is no answer: not remembered
                if key is not None:
                    self.answered.add(key)
                held = self.held_answers.get(session.user_id)
                if again and held is not None:
                    raise ReplyHeld(lambda link, frame: held.append((link, frame)), reply_type, reply)
                return reply_type, reply

            return handle

        for command in _SENDS:
            wrapped[command] = spoiling(command)
        for command in _ANSWERS:
            wrapped[command] = holding(command)
        return wrapped
