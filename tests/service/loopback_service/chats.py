"""Direct chats: one chat id per unordered pair of users, the per-user marks on them (read points
and removals), and their REST calls (list, removal, read point).

Invariants:
- A chat is never taken out of the directory: removal is a per-user mark. It is made by the
  pair's approval (or a test seeding) and listed for a member once that member has a send
  decision.
- Messages of a chat are ordered by (createdAt, message id), as the client orders read points.
  A read point names a message of the chat and only ever moves to a later one. A removal point
  is the chat's latest message when the member removed it, ("", "") for an empty chat; a removed
  chat is listed again once a later message exists.
- unreadCount = the member's incoming messages (text or attachment) that are not revoked, not
  hidden by the member, and later than both the read point and the removal point.

Calls (device token of the bound device):
- GET v1/chats: {"items": [{"chatId", "peer": {"number","displayName","online"}, "unreadCount",
  "lastMessageAt", "readUpTo": {"messageId","at"}|null, "messageSendDecision"}]}.
- DELETE /v1/chats/{chatId}: {"chatId"[, "removedUpToAt", "removedUpToMessageId"]} (both left out
  for an empty chat).
- POST /v1/chats/{chatId}/read with `X-Vesk-Device-Id` (the caller's own device) and
  {"readUpToMessageId"}: {"chatId","unreadCount"}. A point that moves pushes "chat.unread" to the
  caller and, when it passes messages of the other member, "message.read" to that member.
Refusals: a malformed id, body or device header 400 "INVALID_INPUT"; an unknown chat 404
"CHAT_NOT_FOUND"; a chat of others 403 "CHAT_ACCESS_DENIED"; a message not in the chat 404
"MESSAGE_NOT_FOUND". Refused calls change nothing.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from aiohttp import web

from . import wire_forms
from .identity import TokenKind
from .transport import ApiError, bearer_token, exact_members, invalid_input, json_answer, read_json_object

Point = tuple[str, str]  # (createdAt, message id)
BEFORE_ALL: Point = ("", "")
_COUNTED_KINDS = frozenset({"text", "attachment"})


@dataclass
class ChatDirectory:
    members: dict[str, tuple[str, str]] = field(default_factory=dict)
    by_pair: dict[frozenset, str] = field(default_factory=dict)

    def direct_chat(self, user_a: str, user_b: str, chosen_id: str | None = None) -> str:
        """The pair's chat id, made on first use (with `chosen_id` when given and unused).
        The two users must differ."""
        if user_a == user_b:
            raise ValueError("a direct chat needs two users")
        pair = frozenset((user_a, user_b))
        chat_id = self.by_pair.get(pair)
        if chat_id is None:
            chat_id = chosen_id if chosen_id is not None and chosen_id not in self.members else wire_forms.new_uuid()
            self.by_pair[pair] = chat_id
            self.members[chat_id] = (user_a, user_b)
        return chat_id

    def other_member(self, chat_id: str, user_id: str) -> str | None:
        """The other member when `user_id` is a member, else None."""
        pair = self.members.get(chat_id)
        if pair is None or user_id not in pair:
            return None
        return pair[1] if pair[0] == user_id else pair[0]


@dataclass
class ChatMarks:
    read_points: dict[tuple[str, str], Point] = field(default_factory=dict)  # (user, chat)
    removals: dict[tuple[str, str], Point] = field(default_factory=dict)


def messages_of(state, chat_id: str) -> list[tuple[Point, object]]:
    """The chat's messages (the relay's records) in order."""
    found = [((m.created_at, message_id), m) for message_id, m in state.relay.messages.items() if m.chat_id == chat_id]
    return sorted(found, key=lambda item: item[0])


def unread_count(state, user_id: str, chat_id: str) -> int:
    marks: ChatMarks = state.chat_marks
    floor = max(marks.read_points.get((user_id, chat_id), BEFORE_ALL),
                marks.removals.get((user_id, chat_id), BEFORE_ALL))
    hidden = {message_id for (hider, _), (_, message_id, _) in state.relay.hidden.items() if hider == user_id}
    return sum(1 for point, message in messages_of(state, chat_id)
               if point > floor and message.author != user_id and message.kind in _COUNTED_KINDS
               and not message.revoked and point[1] not in hidden)


def routes(service) -> list[web.RouteDef]:
    state = service.state
    identity, directory, marks = state.identity, state.chats, state.chat_marks

    def caller_of(request: web.Request):
        return identity.authenticate(bearer_token(request), {TokenKind.DEVICE}, require_bound=True)

    def chat_of(request: web.Request, user_id: str) -> tuple[str, str]:
        """The chat of the path and its other member."""
        chat_id = request.match_info["chatId"]
        if not wire_forms.is_non_nil_uuid_text(chat_id):
            raise invalid_input()
        if chat_id not in directory.members:
            raise ApiError(404, "CHAT_NOT_FOUND")
        peer = directory.other_member(chat_id, user_id)
        if peer is None:
            raise ApiError(403, "CHAT_ACCESS_DENIED")
        return chat_id, peer

    def item(user_id: str, chat_id: str, peer_id: str) -> dict | None:
        decision = state.decisions.of(user_id, peer_id)
        messages = messages_of(state, chat_id)
        latest = messages[-1][0] if messages else BEFORE_ALL
        removal = marks.removals.get((user_id, chat_id))
        if decision is None or (removal is not None and latest <= removal):
            return None
        peer = identity.users[peer_id]
        read = marks.read_points.get((user_id, chat_id))
        return {"chatId": chat_id,
                "peer": {"number": peer.number, "displayName": peer.display_name,
                         "online": service.presence.online(peer_id), **state.avatars.fields_of(peer_id)},
                "unreadCount": unread_count(state, user_id, chat_id),
                "lastMessageAt": latest[0] if messages else None,
                "readUpTo": None if read is None else {"messageId": read[1], "at": read[0]},
                "messageSendDecision": decision.describe()}

    async def chat_list(request: web.Request) -> web.Response:
        user_id = caller_of(request).user.id
        items = [item(user_id, chat_id, directory.other_member(chat_id, user_id))
                 for chat_id, pair in directory.members.items() if user_id in pair]
        return json_answer({"items": [listed for listed in items if listed is not None]})

    async def remove(request: web.Request) -> web.Response:
        user_id = caller_of(request).user.id
        chat_id, _ = chat_of(request, user_id)
        messages = messages_of(state, chat_id)
        answer = {"chatId": chat_id}
        if messages:
            point = messages[-1][0]
            answer.update(removedUpToAt=point[0], removedUpToMessageId=point[1])
        marks.removals[(user_id, chat_id)] = messages[-1][0] if messages else BEFORE_ALL
        return json_answer(answer)

    async def read(request: web.Request) -> web.Response:
        caller = caller_of(request)
        user_id = caller.user.id
        body = await read_json_object(request)
        exact_members(body, ("readUpToMessageId",))
        message_id = body["readUpToMessageId"]
        if (request.headers.get("X-Vesk-Device-Id") != caller.token.device_id
                or not wire_forms.is_non_nil_uuid_text(message_id)):
            raise invalid_input()
        chat_id, peer_id = chat_of(request, user_id)
        message = state.relay.messages.get(message_id)
        if message is None or message.chat_id != chat_id:
            raise ApiError(404, "MESSAGE_NOT_FOUND")
        earlier = marks.read_points.get((user_id, chat_id), BEFORE_ALL)
        point = (message.created_at, message_id)
        count = unread_count(state, user_id, chat_id)
        if point > earlier:
            marks.read_points[(user_id, chat_id)] = point
            count = unread_count(state, user_id, chat_id)
            service.events.to_user(user_id, "chat.unread", {"chatId": chat_id, "unreadCount": count})
            if any(earlier < passed <= point and passed_message.author == peer_id
                   for passed, passed_message in messages_of(state, chat_id)):
                service.events.to_user(peer_id, "message.read", {
                    "chatId": chat_id, "messageId": message_id, "at": wire_forms.utc_timestamp()})
        return json_answer({"chatId": chat_id, "unreadCount": count})

    return [
        web.get("/v1/chats", chat_list),
        web.delete("/v1/chats/{chatId}", remove),
        web.post("/v1/chats/{chatId}/read", read),
    ]
