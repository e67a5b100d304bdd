"""People: contacts, contact requests, blocking and lookup by number (the REST calls of the
relation model in `relations`).

Every call needs a device token of the bound device. Numbers in paths and bodies are canonical
decimal, else 400 "INVALID_INPUT"; a number of no registered account (deleted ones included)
is 404 "USER_NOT_FOUND", except for the lookup, which answers {"exists": false}.

Relation changes (add, approve, reject, remove) carry `If-Match: "relation-<revision>"`:
missing 428 "RELATION_REVISION_REQUIRED", malformed 400, not the pair's current revision 412
"RELATION_REVISION_CONFLICT". Checks run in the order: body, number, If-Match present,
person, revision, then the change's own conflicts. Idempotency-Key is not read: the client makes
a new one for every attempt, so a repeat is decided by the revision. Block and unblock carry
neither header and no body.

- add: 403 "RELATION_BLOCKED" while either side blocks; 409 "AUTHORIZATION_REQUEST_ALREADY_EXISTS"
  for my pending request, 409 "AUTHORIZATION_REQUEST_INCOMING" for theirs; a contact already is
  answered 201 without a change.
- approve / reject: their pending request to me, else 404 "AUTHORIZATION_REQUEST_NOT_FOUND".
  Approval makes the pair contacts and their direct chat (if none yet).
- remove: ends a contact or withdraws my pending request; with neither there is nothing to do
  (200, no change).
- block: 409 "USER_ALREADY_BLOCKED" when I block already; unblock: 404 "USER_NOT_BLOCKED" when I
  do not. Blocking ends the contact and any pending request.
Every change settles both decisions (pushing "chat.message_send_decision" where a chat exists);
a change of someone's incoming requests pushes them "contact_requests.snapshot" with the items of
GET v1/contact-requests. Refused calls change nothing.
"""

from __future__ import annotations

import re

from aiohttp import web

from . import relations, wire_forms
from .identity import AccountState, TokenKind, User
from .relations import Relation
from .transport import ApiError, bearer_token, exact_members, invalid_input, json_answer, read_json_object, \
    require_empty_body

_IF_MATCH = re.compile(r'\A"relation-(0|[1-9][0-9]{0,18})"\Z')
ALIAS = ""  # nothing sets an alias; the lists carry the required member empty


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity, store = state.identity, state.relations

    def caller_of(request: web.Request) -> User:
        return identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True).user

    def number_in(value: object) -> str:
        if not wire_forms.is_canonical_decimal(value):
            raise invalid_input()
        return value

    def registered(number: str) -> User | None:
        user = identity.users.get(identity.by_number.get(number, ""))
        return user if user is not None and user.state is AccountState.REGISTERED else None

    def person(caller: User, number: str) -> User:
        if number == caller.number:
            raise invalid_input()
        found = registered(number)
        if found is None:
            raise ApiError(404, "USER_NOT_FOUND")
        return found

    def expected_revision(request: web.Request) -> int:
        header = request.headers.get("If-Match")
        if header is None:
            raise ApiError(428, "RELATION_REVISION_REQUIRED")
        matched = _IF_MATCH.match(header)
        if matched is None:
            raise invalid_input()
        return int(matched.group(1))

    def check_revision(expected: int, relation: Relation) -> None:
        if expected != relation.revision:
            raise ApiError(412, "RELATION_REVISION_CONFLICT")

    def card(user: User) -> dict:
        return {"number": user.number, "displayName": user.display_name, "online": service.presence.online(user.id)}

    def contact_answer(user: User) -> dict:
        return {"contact": {"number": user.number, "displayName": user.display_name, "alias": ALIAS}}

    def incoming(user_id: str) -> list[dict]:
        items = []
        for peer_id in store.peers(user_id):
            relation, peer = store.of(user_id, peer_id), identity.users[peer_id]
            if relation.requester == peer_id and peer.state is AccountState.REGISTERED:
                items.append(card(peer) | {"requestedAt": relation.requested_at, "relationRevision": relation.revision})
        return items

    def changed(caller: User, peer: User, relation: Relation, requests_of: str | None = None) -> None:
        """Records the change, settles the decisions, and tells `requests_of` its new requests."""
        store.record_change(caller.id, peer.id, relation)
        relations.settle(service, caller.id, peer.id)
        if requests_of is not None:
            service.events.to_user(requests_of, "contact_requests.snapshot", {"items": incoming(requests_of)})

    async def contacts(request: web.Request) -> web.Response:
        caller = caller_of(request)
        items = []
        for peer_id in store.peers(caller.id):
            relation = store.of(caller.id, peer_id)
            if relation.contacts or relation.requester == caller.id:
                items.append(card(identity.users[peer_id]) | {
                    "alias": ALIAS, "chatId": state.chats.by_pair.get(frozenset((caller.id, peer_id))),
                    **state.avatars.fields_of(peer_id),
                    "messageSendDecision": state.decisions.of(caller.id, peer_id).describe()})
        return json_answer({"items": items})

    async def contact_requests(request: web.Request) -> web.Response:
        return json_answer({"items": incoming(caller_of(request).id)})

    async def blocked_users(request: web.Request) -> web.Response:
        caller = caller_of(request)
        items = []
        for peer_id in store.peers(caller.id):
            blocked_at = store.of(caller.id, peer_id).blocked_at.get(caller.id)
            if blocked_at is not None:
                peer = identity.users[peer_id]
                items.append({"number": peer.number, "displayName": peer.display_name, "alias": ALIAS,
                              "blockedAt": blocked_at})
        return json_answer({"items": items})

    async def look_up(request: web.Request) -> web.Response:
        caller = caller_of(request)
        found = registered(number_in(request.match_info["number"]))
        if found is None:
            return json_answer({"exists": False})
        return json_answer({"exists": True, "user": card(found),
                            "messageSendDecision": {"relationRevision": store.revision(caller.id, found.id)}})

    async def add(request: web.Request) -> web.Response:
        caller = caller_of(request)
        body = await read_json_object(request)
        exact_members(body, ("number",))
        number = number_in(body["number"])
        expected = expected_revision(request)
        peer = person(caller, number)
        relation = store.of(caller.id, peer.id)
        check_revision(expected, relation)
        if relation.blocked_at:
            raise ApiError(403, "RELATION_BLOCKED")
        if relation.requester == caller.id:
            raise ApiError(409, "AUTHORIZATION_REQUEST_ALREADY_EXISTS")
        if relation.requester == peer.id:
            raise ApiError(409, "AUTHORIZATION_REQUEST_INCOMING")
        if not relation.contacts:
            relation.requester, relation.requested_at = caller.id, wire_forms.utc_timestamp()
            changed(caller, peer, relation, requests_of=peer.id)
        return json_answer(contact_answer(peer), status=201)

    async def revised(request: web.Request) -> tuple[User, User, Relation]:
        """The caller, the person of the path and their relation, for a change without a body
        that carries If-Match."""
        caller = caller_of(request)
        await require_empty_body(request)
        number = number_in(request.match_info["number"])
        expected = expected_revision(request)
        peer = person(caller, number)
        relation = store.of(caller.id, peer.id)
        check_revision(expected, relation)
        return caller, peer, relation

    async def answered_request(request: web.Request) -> tuple[User, User, Relation]:
        """The caller, the requester and their relation, for approve and reject."""
        caller, peer, relation = await revised(request)
        if relation.requester != peer.id:
            raise ApiError(404, "AUTHORIZATION_REQUEST_NOT_FOUND")
        relation.requester = relation.requested_at = None
        return caller, peer, relation

    async def approve(request: web.Request) -> web.Response:
        caller, peer, relation = await answered_request(request)
        relation.contacts = True
        state.chats.direct_chat(caller.id, peer.id)
        changed(caller, peer, relation, requests_of=caller.id)
        return json_answer(contact_answer(peer))

    async def reject(request: web.Request) -> web.Response:
        caller, peer, relation = await answered_request(request)
        changed(caller, peer, relation, requests_of=caller.id)
        return json_answer({"ok": True})

    async def remove(request: web.Request) -> web.Response:
        caller, peer, relation = await revised(request)
        if relation.contacts:
            relation.contacts = False
            changed(caller, peer, relation)
        elif relation.requester == caller.id:
            relation.requester = relation.requested_at = None
            changed(caller, peer, relation, requests_of=peer.id)
        return json_answer({"ok": True})

    async def blocking(request: web.Request) -> tuple[User, User, Relation]:
        caller = caller_of(request)
        await require_empty_body(request)
        peer = person(caller, number_in(request.match_info["number"]))
        return caller, peer, store.of(caller.id, peer.id)

    async def block(request: web.Request) -> web.Response:
        caller, peer, relation = await blocking(request)
        if caller.id in relation.blocked_at:
            raise ApiError(409, "USER_ALREADY_BLOCKED")
        addressee = None if relation.requester is None else ({caller.id, peer.id} - {relation.requester}).pop()
        relation.blocked_at[caller.id] = wire_forms.utc_timestamp()
        relation.contacts, relation.requester, relation.requested_at = False, None, None
        changed(caller, peer, relation, requests_of=addressee)
        return json_answer({"ok": True})

    async def unblock(request: web.Request) -> web.Response:
        caller, peer, relation = await blocking(request)
        if caller.id not in relation.blocked_at:
            raise ApiError(404, "USER_NOT_BLOCKED")
        del relation.blocked_at[caller.id]
        changed(caller, peer, relation)
        return json_answer({"ok": True})

    return [
        web.get("/v1/contacts", contacts),
        web.get("/v1/contact-requests", contact_requests),
        web.get("/v1/blocked-users", blocked_users),
        web.get("/v1/users/by-number/{number}", look_up),
        web.post("/v1/contacts", add),
        web.post("/v1/contact-requests/{number}/approve", approve),
        web.post("/v1/contact-requests/{number}/reject", reject),
        web.delete("/v1/contacts/{number}", remove),
        web.post("/v1/contacts/{number}/block", block),
        web.post("/v1/contacts/{number}/unblock", unblock),
    ]
