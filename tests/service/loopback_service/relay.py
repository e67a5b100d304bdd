"""The message relay: "message.send", "message.mutate" and "message.hide".

Contract:
- A submission is checked in this order, each failure an error reply with "retryable": false
  that changes nothing: form ("INVALID_INPUT"), membership and identities ("CHAT_ACCESS_DENIED"
  for a chat the caller is not in, else "INVALID_INPUT"), key generations
  ("ACCOUNT_GENERATION_WITHDRAWN"), idempotency, the caller's send decision (its code, with
  the decision attached; a stated relationRevision must be the pair's current one, else
  "RELATION_REVISION_CONFLICT"), then for mutations the target message.
- Idempotency key: (caller, command, client id). The same payload again answers the stored
  acceptance and creates nothing; other payload bytes, or a message id already taken, answer
  "IDEMPOTENCY_CONFLICT". Payloads are compared as their compact JSON text.
- An accepted submission makes two envelopes (sender copy role 1, recipient copy role 2) whose
  header, ciphertext and nonce are the submitted strings untouched, and whose createdAt is the
  acceptance's time. Both users get "account.message.new"; a send raises the recipient's
  unread count and a revoke may lower it ("chat.unread"), as does the hider's own hide.
- Messages keep chat, author, kind, revision (1 at creation) and a revoked flag; an edit sets
  revision to expectedRevision + 1, a revoke ends all further mutation. Only the author mutates.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from . import wire_forms
from .chats import unread_count
from .decisions import ALLOWED
from .inbox import InboxStore
from .keys import KeyStatus
from .transport import encode_json
from .websocket import CommandError, Session

SCHEME = "vesk-account-v2"
CRYPTO_VERSION = 2
INVALID = "INVALID_INPUT"
_SEND_KINDS, _MUTATE_KINDS = frozenset({"text", "attachment"}), frozenset({"edit", "revoke"})
_COMMON = ("messageId", "chatId", "kind", "senderSecurityAccountId", "logicalRecipientUserId",
           "logicalRecipientSecurityAccountId", "senderSigningGeneration", "accountArtifact")
_ARTIFACT = {"generation", "scheme", "cryptoVersion", "ciphertext", "nonce", "header"}
_CIPHERTEXT_MAX = {"attachment": 16_603}
_CIPHERTEXT_MAX_DEFAULT = 5_016
_PAYLOAD_MAX = {"text": 32_768, "edit": 32_768, "revoke": 32_768, "attachment": 49_152}
_HEADER_MAX = 512
_REVISION_MAX = 2_147_483_647
_DECISION_CODES = {"not_authorized": "NOT_AUTHORIZED", "blocked": "BLOCKED", "request_pending": "REQUEST_PENDING",
                   "account_deleted": "NOT_AUTHORIZED"}


@dataclass
class Message:
    chat_id: str
    author: str
    kind: str
    created_at: str
    revision: int = 1
    revoked: bool = False


@dataclass
class Submission:
    payload: bytes
    acceptance: dict


@dataclass
class RelayStore:
    messages: dict[str, Message] = field(default_factory=dict)
    submissions: dict[tuple[str, str, str], Submission] = field(default_factory=dict)
    hidden: dict[tuple[str, str], tuple[str, str, str]] = field(default_factory=dict)  # (user, mutation id)


def _artifact_valid(value: object, kind: str) -> bool:
    if not isinstance(value, dict) or set(value) != _ARTIFACT:
        return False
    ciphertext = wire_forms.decode_base64(value["ciphertext"])
    header = value["header"]
    return (wire_forms.is_generation(value["generation"]) and value["scheme"] == SCHEME
            and wire_forms.is_json_int(value["cryptoVersion"]) and value["cryptoVersion"] == CRYPTO_VERSION
            and ciphertext is not None and 16 <= len(ciphertext) <= _CIPHERTEXT_MAX.get(kind, _CIPHERTEXT_MAX_DEFAULT)
            and wire_forms.decode_base64(value["nonce"], 12) is not None
            and isinstance(header, str) and 0 < wire_forms.utf8_length(header) <= _HEADER_MAX)


def _check_form(payload: dict, mutation: bool) -> None:
    client_id = "clientMutationId" if mutation else "clientMessageId"
    required = set(_COMMON) | {client_id}
    optional = {"relationRevision"} | ({"expectedRevision"} if mutation else {"notificationEnvelope"})
    kind = payload.get("kind")
    if (not required <= payload.keys() <= required | optional or not isinstance(kind, str)
            or kind not in (_MUTATE_KINDS if mutation else _SEND_KINDS)):
        raise CommandError(INVALID)
    artifact = payload["accountArtifact"]
    envelope = payload.get("notificationEnvelope")
    relation = payload.get("relationRevision", 1)
    if (not all(wire_forms.is_non_nil_uuid_text(payload[name])
                for name in ("messageId", client_id, "chatId", "logicalRecipientUserId"))
            or not wire_forms.is_canonical_decimal(payload["senderSecurityAccountId"])
            or not wire_forms.is_canonical_decimal(payload["logicalRecipientSecurityAccountId"])
            or not wire_forms.is_generation(payload["senderSigningGeneration"])
            or not wire_forms.is_json_int(relation) or not 1 <= relation <= _REVISION_MAX
            or (kind == "edit") != ("expectedRevision" in payload)
            or (kind == "edit" and (not wire_forms.is_json_int(payload["expectedRevision"])
                                    or not 1 <= payload["expectedRevision"] < _REVISION_MAX))
            or (envelope is not None and (wire_forms.decode_base64(envelope) is None or not 4 <= len(envelope) <= 3360))
            or not isinstance(artifact, dict) or set(artifact) != {"senderCopy", "recipientCopy"}
            or not all(_artifact_valid(artifact[role], kind) for role in ("senderCopy", "recipientCopy"))
            or len(encode_json(payload)) > _PAYLOAD_MAX[kind]):
        raise CommandError(INVALID)


def commands(service) -> dict:
    state = service.state
    identity, chats, keys, decisions, relations = state.identity, state.chats, state.keys, state.decisions, \
        state.relations
    store: RelayStore = state.relay
    inboxes: InboxStore = state.inboxes

    def active(user_id: str, generation: int) -> bool:
        found = keys.generations.get(user_id, {}).get(generation)
        return found is not None and found.status is KeyStatus.ACTIVE

    def refused_by_decision(user_id: str, peer_id: str, chat_id: str, code: str | None = None) -> CommandError:
        decision = decisions.of(user_id, peer_id)
        extra = {} if decision is None else {"chatId": chat_id, "messageSendDecision": decision.describe()}
        return CommandError(code or _DECISION_CODES.get(decision.code if decision else "", "NOT_AUTHORIZED"), **extra)

    def checked(session: Session, payload: dict, mutation: bool) -> tuple[str, bytes, Submission | None]:
        """Runs every check; the recipient, the payload text and an earlier identical submission."""
        _check_form(payload, mutation)
        caller = session.user
        chat_id = payload["chatId"]
        recipient = chats.other_member(chat_id, caller.id)
        if recipient is None:
            raise CommandError("CHAT_ACCESS_DENIED")
        if (payload["senderSecurityAccountId"] != caller.number or payload["logicalRecipientUserId"] != recipient
                or payload["logicalRecipientSecurityAccountId"] != identity.users[recipient].number):
            raise CommandError(INVALID)
        artifact = payload["accountArtifact"]
        if (not active(caller.id, payload["senderSigningGeneration"])
                or not active(caller.id, artifact["senderCopy"]["generation"])
                or not active(recipient, artifact["recipientCopy"]["generation"])):
            raise CommandError("ACCOUNT_GENERATION_WITHDRAWN")
        text = encode_json(payload)
        client_id = payload["clientMutationId" if mutation else "clientMessageId"]
        earlier = store.submissions.get((caller.id, "mutate" if mutation else "send", client_id))
        if earlier is not None:
            if earlier.payload != text:
                raise CommandError("IDEMPOTENCY_CONFLICT")
            return recipient, text, earlier
        if not mutation and payload["messageId"] in store.messages:
            raise CommandError("IDEMPOTENCY_CONFLICT")
        decision = decisions.of(caller.id, recipient)
        if decision is None or decision.code != ALLOWED:
            raise refused_by_decision(caller.id, recipient, chat_id)
        if "relationRevision" in payload and payload["relationRevision"] != relations.revision(caller.id, recipient):
            raise refused_by_decision(caller.id, recipient, chat_id, "RELATION_REVISION_CONFLICT")
        if mutation:
            target = store.messages.get(payload["messageId"])
            if target is None or target.chat_id != chat_id:
                raise CommandError("MESSAGE_NOT_FOUND")
            if target.revoked:
                raise CommandError("MESSAGE_REVOKED")
            if target.author != caller.id:
                raise CommandError("MESSAGE_MUTATION_FORBIDDEN")
            if payload["kind"] == "edit" and target.kind != "text":
                raise CommandError("MESSAGE_NOT_EDITABLE")
            if payload["kind"] == "edit" and payload["expectedRevision"] != target.revision:
                raise CommandError("REVISION_CONFLICT")
        return recipient, text, None

    def unread_changed(user_id: str, chat_id: str) -> None:
        service.events.to_user(user_id, "chat.unread",
                               {"chatId": chat_id, "unreadCount": unread_count(state, user_id, chat_id)})

    def copy(session: Session, payload: dict, client_id: str, role: int, owner, artifact: dict,
             envelope_id: str, created_at: str) -> dict:
        return {
            "accountEnvelopeId": envelope_id, "messageId": payload["messageId"], "clientMessageId": client_id,
            "chatId": payload["chatId"], "kind": payload["kind"], "senderUserId": session.user_id,
            "senderSecurityAccountId": payload["senderSecurityAccountId"], "senderDeviceId": session.device_id,
            "logicalRecipientUserId": payload["logicalRecipientUserId"],
            "logicalRecipientSecurityAccountId": payload["logicalRecipientSecurityAccountId"],
            "copyOwnerUserId": owner.id, "copyOwnerSecurityAccountId": owner.number, "recipientUserId": owner.id,
            "copyRole": role, "senderSigningGeneration": payload["senderSigningGeneration"],
            "generation": artifact["generation"], "header": artifact["header"], "ciphertext": artifact["ciphertext"],
            "nonce": artifact["nonce"], "scheme": SCHEME, "cryptoVersion": CRYPTO_VERSION,
            "seq": inboxes.next_seq(owner.id), "createdAt": created_at,
        }

    def accept(session: Session, payload: dict, mutation: bool) -> tuple[str, dict]:
        recipient_id, text, earlier = checked(session, payload, mutation)
        reply_type = "message.mutation.ack" if mutation else "message.ack"
        if earlier is not None:
            return reply_type, earlier.acceptance
        caller, recipient = session.user, identity.users[recipient_id]
        client_id = payload["clientMutationId" if mutation else "clientMessageId"]
        created_at = wire_forms.utc_timestamp()
        sender_envelope, recipient_envelope = wire_forms.new_uuid(), wire_forms.new_uuid()
        artifact, chat_id, kind = payload["accountArtifact"], payload["chatId"], payload["kind"]
        for owner, role, copy_artifact, envelope_id in ((caller, 1, artifact["senderCopy"], sender_envelope),
                                                        (recipient, 2, artifact["recipientCopy"], recipient_envelope)):
            envelope = inboxes.add(owner.id, copy(session, payload, client_id, role, owner, copy_artifact,
                                                  envelope_id, created_at))
            service.events.to_user(owner.id, "account.message.new", {"seq": envelope.seq})

        acceptance = {"messageId": payload["messageId"], "chatId": chat_id,
                      "senderAccountEnvelopeId": sender_envelope, "recipientAccountEnvelopeId": recipient_envelope}
        if mutation:
            target = store.messages[payload["messageId"]]
            acceptance.update(clientMutationId=client_id, mutatedAt=created_at, status="sent", kind=kind)
            if kind == "edit":
                target.revision = payload["expectedRevision"] + 1
                acceptance["revision"] = target.revision
            else:
                target.revoked = True
                unread_changed(recipient.id, chat_id)
        else:
            store.messages[payload["messageId"]] = Message(chat_id, caller.id, kind, created_at)
            acceptance.update(clientMessageId=client_id, createdAt=created_at, status="sent")
            unread_changed(recipient.id, chat_id)
        store.submissions[(caller.id, "mutate" if mutation else "send", client_id)] = Submission(text, acceptance)
        return reply_type, acceptance

    def hide(session: Session, payload: dict) -> tuple[str, dict]:
        if set(payload) != {"chatId", "clientMutationId", "messageId"} or not all(
                wire_forms.is_non_nil_uuid_text(value) for value in payload.values()):
            raise CommandError(INVALID)
        chat_id, message_id, mutation_id = payload["chatId"], payload["messageId"], payload["clientMutationId"]
        earlier = store.hidden.get((session.user_id, mutation_id))
        if earlier is not None:
            if earlier[:2] != (chat_id, message_id):
                raise CommandError("IDEMPOTENCY_CONFLICT")
            hidden_at = earlier[2]
        else:
            target = store.messages.get(message_id)
            if target is None or target.chat_id != chat_id or chats.other_member(chat_id, session.user_id) is None:
                raise CommandError("MESSAGE_NOT_FOUND")
            hidden_at = wire_forms.utc_timestamp()
            store.hidden[(session.user_id, mutation_id)] = (chat_id, message_id, hidden_at)
            unread_changed(session.user_id, chat_id)
        return "message.hide.ack", {"chatId": chat_id, "messageId": message_id, "clientMutationId": mutation_id,
                                    "mutatedAt": hidden_at}

    return {"message.send": lambda session, payload: accept(session, payload, False),
            "message.mutate": lambda session, payload: accept(session, payload, True),
            "message.hide": hide}
