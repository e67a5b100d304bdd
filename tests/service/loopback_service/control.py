"""The test-control API under /_test/, answered only for `Authorization: Bearer <controlToken>`.

Operations (JSON in and out; refusals use the ordinary error body):
- GET  /_test/mail/last[?to=<address>]         the last mailed code (404 MAIL_NOT_FOUND)
- POST /_test/failures {"route","status"[,"code"][,"retryAfter"][,"count"]}
                                               answer the next `count` (1) requests of a route so
- POST /_test/rate-limits {"route","limit","windowSeconds"[,"retryAfter"]}
                                               429 + Retry-After past `limit` requests per window
- DELETE /_test/traffic-knobs                  drop every injected answer and rate limit
- GET  /_test/received[?after=<seq>]           requests received (not the control ones), in order
- POST /_test/accounts {...}                   seed a registered account (below)
- POST /_test/accounts/{userId}/suspension {"suspended": bool}
- POST /_test/chats {"members":[userId, userId][,"chatId"][,"decision":"allowed"[,"relationRevision"]]}
                                               the pair's direct chat id (made with chatId when new);
                                               with "decision", the two become contacts at
                                               relationRevision (default 2): both may send
- POST /_test/devices/{deviceId}/drop          closes the device's connection {"dropped": bool}
- POST /_test/events {"userId","type","payload"[,"durable"]}
                                               pushes an event to the user's device (durable by
                                               default) {"resumeCursor": text|null}
- POST /_test/devices/{deviceId}/acks {"held": bool}
                                               held: acks are remembered, no record is dropped;
                                               released: records at or below the last ack go
- POST /_test/accounts/{userId}/inbox {"envelope": object[,"count"]}
                                               places the object, unchecked, as the user's next
                                               envelope {"seq": n} (hostile.py); with count,
                                               that many copies under fresh ids, one notice
- GET  /_test/accounts/{userId}/inbox           the user's envelopes {"items":[{"seq",
                                               "accountEnvelopeId","deliveryState"}]}
- GET  /_test/accounts/{userId}/inbox/pending   the user's pending envelopes {"envelopes":[...]},
                                               whole and ascending, as account.fetch serves
                                               them; settles nothing (a benchmark's baseline
                                               replays them beside the client's own fetch)
- POST /_test/accounts/{userId}/unreadable-acks {"count"[,"form"]}
                                               the user's next `count` new acceptances are
                                               answered without their time, or with form
                                               "offsetTime" with it as "+00:00" (hostile.py)
- POST /_test/accounts/{userId}/held-acks {"held": bool}
                                               held: every acceptance the user gets, new or
                                               repeated, is answered without its time; released:
                                               readable again (hostile.py) {"held", "heldBack":
                                               acceptances this hold spoiled}
- POST /_test/accounts/{userId}/held-edits {"held": bool}
                                               held: the user's edits ("message.mutate" of kind
                                               "edit") are refused for a later re-send, creating
                                               nothing; released: served as usual (hostile.py)
                                               {"held", "heldBack": edits this hold held back}
- POST /_test/accounts/{userId}/refused-mutations {"code"[,"count"]}
                                               the user's next `count` (1) "message.mutate" are
                                               answered with the refusal `code` (the relation's or
                                               the target's), creating nothing (hostile.py)
                                               {"ok": true}
- POST /_test/accounts/{userId}/answers {"forgotten": bool}
                                               forgotten: the user's account.ack / account.reject
                                               are answered but settle nothing, the envelopes stay
                                               pending (hostile.py); false: settled again
                                               {"forgotten": bool}
- POST /_test/accounts/{userId}/answers-again {"held": bool}
                                               held: the replies to the user's answers of
                                               envelopes answered before are held back; released:
                                               sent, in order (hostile.py) {"held", "heldBack":
                                               replies held now, or the release sent}
- GET  /_test/accounts/{userId}/answers-again  {"held": bool, "heldBack": replies held now}
- GET  /_test/hostile                          what hostile mode did {"enabled","counts"}
- GET  /_test/state-digest                     fingerprint of the whole service state
- GET  /_test/unexpected                       failures answered 500 by the middleware
- POST /_test/updates/offer {"offered": bool}   the update feed offers a newer build, or not
- GET  /_test/updates/starts                   the test installer's recorded starts (see updates)

Seeding: {"userId","number","generations":[{"generation","capabilityBundle","publicKey"
[,"status"][,"escrow":{"nonce","blob","kdfVersion","salt"}]}][,"email"][,"password"]
[,"displayName"][,"deviceId"][,"platform"]} makes a registered account with those key
generations (each bundle checked as at enrolment) and, with a deviceId, a bound device whose
device token is returned.
"""

from __future__ import annotations

import hmac

from aiohttp import web

from . import hostile, relations, updates, wire_forms
from .bundles import parse_bundle
from .decisions import ALLOWED
from .enrolment import KDF_VERSIONS
from .identity import AccountState, PasswordHash, TokenKind, User
from .inbox import PENDING
from .keys import Escrow, KeyGeneration, KeyStatus
from .traffic import InjectedAnswer, RateLimit
from .transport import (ApiError, exact_members, invalid_input, is_error_code, json_answer, read_json_object,
                        require_empty_body)

PREFIX = "/_test/"
_STATUSES = {status.value: status for status in KeyStatus}
_DROPPED = 4000  # the close code of a test drop: the client sees a lost connection
_MAX_PLACED = 100_000  # envelopes one placement may add


def is_control_path(path: str) -> bool:
    return path.startswith(PREFIX)


def _route_text(value: object) -> str:
    if not isinstance(value, str) or " /" not in value:
        raise invalid_input()
    return value


def _optional_int(body: dict, name: str, low: int, default: int | None) -> int | None:
    value = body.get(name, default)
    if value is None:
        return None
    if not wire_forms.is_json_int(value) or value < low:
        raise invalid_input()
    return value


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity = state.identity

    def authorised(request: web.Request) -> None:
        expected = f"Bearer {service.control_token}".encode()
        given = request.headers.get("Authorization", "").encode("utf-8", "surrogatepass")
        if not hmac.compare_digest(given, expected):
            raise ApiError(401, "CONTROL_TOKEN_REQUIRED")

    async def last_mail(request: web.Request) -> web.Response:
        authorised(request)
        mail = state.mail.last_to(request.query.get("to"))
        if mail is None:
            raise ApiError(404, "MAIL_NOT_FOUND")
        return json_answer(mail.describe())

    async def failures(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("route", "status"), ("code", "retryAfter", "count"))
        status, code = body["status"], body.get("code")
        if not wire_forms.is_json_int(status) or not 100 <= status <= 599:
            raise invalid_input()
        if code is not None and not is_error_code(code):
            raise invalid_input()
        answer = InjectedAnswer(status, code, _optional_int(body, "retryAfter", 0, None))
        service.knobs.inject(_route_text(body["route"]), answer, _optional_int(body, "count", 1, 1))
        return json_answer({"ok": True})

    async def rate_limits(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("route", "limit", "windowSeconds"), ("retryAfter",))
        limit = _optional_int(body, "limit", 0, None)
        window = _optional_int(body, "windowSeconds", 1, None)
        retry_after = _optional_int(body, "retryAfter", 0, window)
        service.knobs.limit(_route_text(body["route"]), RateLimit(limit, float(window), retry_after))
        return json_answer({"ok": True})

    async def clear_knobs(request: web.Request) -> web.Response:
        authorised(request)
        service.knobs.clear()
        return json_answer({"ok": True})

    async def received(request: web.Request) -> web.Response:
        authorised(request)
        after = request.query.get("after", "0")
        if not after.isdigit():
            raise invalid_input()
        items = service.received.after(int(after))
        return json_answer({"items": [item.describe() for item in items], "last": service.received.last_seq})

    def seeded_generation(user_id: str, number: str, entry: object) -> KeyGeneration:
        if not isinstance(entry, dict):
            raise invalid_input()
        exact_members(entry, ("generation", "capabilityBundle", "publicKey"), ("status", "escrow"))
        generation, text, public_key = entry["generation"], entry["capabilityBundle"], entry["publicKey"]
        status = _STATUSES.get(entry.get("status", "active"))
        bundle = parse_bundle(text) if isinstance(text, str) else None
        if (status is None or not wire_forms.is_generation(generation) or bundle is None
                or bundle.subject_user_id != user_id or bundle.subject_security_account_id != number
                or bundle.generation != generation
                or bundle.encryption_public_key != wire_forms.decode_base64(public_key, 65)
                or not bundle.signature_valid(service.labels.capability_bundle)):
            raise invalid_input()
        escrow = None
        if "escrow" in entry:
            given = entry["escrow"]
            if not isinstance(given, dict):
                raise invalid_input()
            exact_members(given, ("nonce", "blob", "kdfVersion", "salt"))
            if (not wire_forms.is_json_int(given["kdfVersion"]) or given["kdfVersion"] not in KDF_VERSIONS
                    or wire_forms.decode_base64(given["nonce"], 12) is None
                    or wire_forms.decode_base64(given["blob"], 48) is None
                    or wire_forms.decode_base64(given["salt"], 16) is None):
                raise invalid_input()
            escrow = Escrow(generation, public_key, given["nonce"], given["blob"], given["kdfVersion"],
                            given["salt"], text)
        return KeyGeneration(generation, status, text, public_key, bundle.signing_public_key, escrow)

    async def seed_account(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("userId", "number", "generations"),
                      ("email", "password", "displayName", "deviceId", "platform"))
        user_id, number, entries = body["userId"], body["number"], body["generations"]
        email = body.get("email", f"{number}@seed.test")
        password = body.get("password", f"seed-{number}")
        display_name = body.get("displayName", number)
        device_id = body.get("deviceId")
        platform = body.get("platform", "windows")
        if (not wire_forms.is_non_nil_uuid_text(user_id) or not wire_forms.is_canonical_decimal(number)
                or not isinstance(entries, list) or not entries or not wire_forms.is_email_text(email)
                or not isinstance(password, str) or not password or not wire_forms.is_short_text(display_name)
                or not display_name
                or (device_id is not None and not wire_forms.is_non_nil_uuid_text(device_id))
                or platform not in wire_forms.PLATFORMS):
            raise invalid_input()
        generations = [seeded_generation(user_id, number, entry) for entry in entries]
        if len({g.generation for g in generations}) != len(generations):
            raise invalid_input()
        if (user_id in identity.users or number in identity.by_number or identity.email_taken(email)
                or (device_id is not None and device_id in identity.devices)):
            raise ApiError(409, "SEED_CONFLICT")

        user = User(user_id, number, email, display_name, PasswordHash.of(password), AccountState.REGISTERED)
        identity.add_user(user)
        for generation in generations:
            state.keys.add(user_id, generation)
        answer = {"userId": user_id, "number": number, "email": email, "password": password,
                  "displayName": display_name}
        if device_id is not None:
            identity.bind_device(user, device_id, platform, b"")
            answer["deviceToken"] = identity.issue_token(TokenKind.DEVICE, user_id, device_id)
        return json_answer(answer, status=201)

    async def suspension(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("suspended",))
        user = identity.users.get(request.match_info["userId"])
        if user is None:
            raise ApiError(404, "USER_NOT_FOUND")
        if not isinstance(body["suspended"], bool):
            raise invalid_input()
        user.suspended = body["suspended"]
        return json_answer({"suspended": user.suspended})

    async def chat(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("members",), ("chatId", "decision", "relationRevision"))
        members, chosen = body["members"], body.get("chatId")
        relation_revision = _optional_int(body, "relationRevision", 1, 2)
        if (not isinstance(members, list) or len(members) != 2 or members[0] == members[1]
                or not all(isinstance(m, str) and m in identity.users for m in members)
                or (chosen is not None and not wire_forms.is_non_nil_uuid_text(chosen))
                or body.get("decision", ALLOWED) != ALLOWED):
            raise invalid_input()
        chat_id = state.chats.direct_chat(members[0], members[1], chosen)
        if chosen is not None and chat_id != chosen:
            raise ApiError(409, "SEED_CONFLICT")
        if "decision" in body:
            relations.seed_contacts(service, members[0], members[1], relation_revision)
        return json_answer({"chatId": chat_id})

    async def drop_device(request: web.Request) -> web.Response:
        authorised(request)
        await require_empty_body(request)
        return json_answer({"dropped": service.links.drop(request.match_info["deviceId"], _DROPPED)})

    async def push_event(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("userId", "type", "payload"), ("durable",))
        user = identity.users.get(body["userId"])
        durable = body.get("durable", True)
        if (not isinstance(body["type"], str) or not body["type"] or "\0" in body["type"]
                or not isinstance(body["payload"], dict) or not isinstance(durable, bool)):
            raise invalid_input()
        if user is None or user.active_device is None:
            raise ApiError(404, "DEVICE_NOT_FOUND")
        service.events.to_device(user.active_device, body["type"], body["payload"], durable)
        stream = state.streams.of(user.active_device)
        return json_answer({"resumeCursor": str(stream.last_cursor) if durable else None})

    async def hold_acks(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("held",))
        if not isinstance(body["held"], bool):
            raise invalid_input()
        stream = state.streams.of(request.match_info["deviceId"])
        stream.held = body["held"]
        stream.drop_acknowledged()
        return json_answer({"held": stream.held, "acknowledged": str(stream.acked),
                            "retained": [record["resumeCursor"] for _, record in stream.records]})

    def known_user(request: web.Request) -> str:
        user_id = request.match_info["userId"]
        if user_id not in identity.users:
            raise ApiError(404, "USER_NOT_FOUND")
        return user_id

    async def place_envelope(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("envelope",), ("count",))
        user_id = known_user(request)
        count = _optional_int(body, "count", 1, None)
        if not isinstance(body["envelope"], dict) or (count is not None and count > _MAX_PLACED):
            raise invalid_input()
        placed = hostile.place_envelopes(service, user_id, body["envelope"], count)
        return json_answer({"seq": placed.seq}, status=201)

    async def list_inbox(request: web.Request) -> web.Response:
        authorised(request)
        user_id = known_user(request)
        items = [{"seq": envelope.seq, "accountEnvelopeId": envelope.members.get("accountEnvelopeId"),
                  "deliveryState": envelope.delivery_state} for envelope in state.inboxes.inboxes.get(user_id, [])]
        return json_answer({"items": items})

    async def pending_inbox(request: web.Request) -> web.Response:
        authorised(request)
        user_id = known_user(request)
        envelopes = [envelope.describe() for envelope in state.inboxes.inboxes.get(user_id, [])
                     if envelope.delivery_state == PENDING]
        return json_answer({"envelopes": envelopes})

    async def unreadable_acks(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("count",), ("form",))
        user_id = known_user(request)
        form = body.get("form", "noTime")
        if form not in hostile.SPOILED_FORMS:
            raise invalid_input()
        service.mischief.spoil_acks(user_id, _optional_int(body, "count", 1, None), form)
        return json_answer({"ok": True})

    async def hold_request(request: web.Request) -> tuple[str, bool]:
        """The user and the flag of a hold's {"held": bool}."""
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("held",))
        user_id = known_user(request)
        if not isinstance(body["held"], bool):
            raise invalid_input()
        return user_id, body["held"]

    async def held_acks(request: web.Request) -> web.Response:
        user_id, held = await hold_request(request)
        return json_answer({"held": held, "heldBack": service.mischief.hold_acks(user_id, held)})

    async def held_edits(request: web.Request) -> web.Response:
        user_id, held = await hold_request(request)
        return json_answer({"held": held, "heldBack": service.mischief.hold_edits(user_id, held)})

    async def refused_mutations(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("code",), ("count",))
        user_id = known_user(request)
        if body["code"] not in hostile.MUTATION_REFUSALS:
            raise invalid_input()
        service.mischief.refuse_mutations(user_id, body["code"], _optional_int(body, "count", 1, 1))
        return json_answer({"ok": True})

    async def forgotten_answers(request: web.Request) -> web.Response:
        authorised(request)
        body = await read_json_object(request)
        exact_members(body, ("forgotten",))
        user_id = known_user(request)
        if not isinstance(body["forgotten"], bool):
            raise invalid_input()
        service.mischief.forget_answers(user_id, body["forgotten"])
        return json_answer({"forgotten": service.mischief.forgets_answers(user_id)})

    async def hold_answers_again(request: web.Request) -> web.Response:
        user_id, held = await hold_request(request)
        return json_answer({"held": held, "heldBack": service.mischief.hold_answers_again(user_id, held)})

    async def answers_held_back(request: web.Request) -> web.Response:
        authorised(request)
        held_back = service.mischief.answers_held_back(known_user(request))
        return json_answer({"held": held_back is not None, "heldBack": held_back or 0})

    async def hostile_counts(request: web.Request) -> web.Response:
        authorised(request)
        return json_answer({"enabled": service.mischief.rng is not None, "counts": service.mischief.counts})

    async def digest(request: web.Request) -> web.Response:
        authorised(request)
        return json_answer({"digest": state.digest()})

    async def unexpected(request: web.Request) -> web.Response:
        authorised(request)
        return json_answer({"failures": list(service.diagnostics.unexpected)})

    return [
        web.get(PREFIX + "mail/last", last_mail),
        web.post(PREFIX + "failures", failures),
        web.post(PREFIX + "rate-limits", rate_limits),
        web.delete(PREFIX + "traffic-knobs", clear_knobs),
        web.get(PREFIX + "received", received),
        web.post(PREFIX + "accounts", seed_account),
        web.post(PREFIX + "accounts/{userId}/suspension", suspension),
        web.post(PREFIX + "chats", chat),
        web.post(PREFIX + "devices/{deviceId}/drop", drop_device),
        web.post(PREFIX + "events", push_event),
        web.post(PREFIX + "devices/{deviceId}/acks", hold_acks),
        web.post(PREFIX + "accounts/{userId}/inbox", place_envelope),
        web.get(PREFIX + "accounts/{userId}/inbox", list_inbox),
        web.get(PREFIX + "accounts/{userId}/inbox/pending", pending_inbox),
        web.post(PREFIX + "accounts/{userId}/unreadable-acks", unreadable_acks),
        web.post(PREFIX + "accounts/{userId}/held-acks", held_acks),
        web.post(PREFIX + "accounts/{userId}/held-edits", held_edits),
        web.post(PREFIX + "accounts/{userId}/refused-mutations", refused_mutations),
        web.post(PREFIX + "accounts/{userId}/answers", forgotten_answers),
        web.post(PREFIX + "accounts/{userId}/answers-again", hold_answers_again),
        web.get(PREFIX + "accounts/{userId}/answers-again", answers_held_back),
        web.get(PREFIX + "hostile", hostile_counts),
        web.get(PREFIX + "state-digest", digest),
        web.get(PREFIX + "unexpected", unexpected),
        *updates.control_routes(service, PREFIX, authorised),
    ]
