"""Direct chats: one chat id per unordered pair of users, chosen by the service.

This is the directory the key lookups of a chat need (who is the other member); the people,
chat lists and messages built on it live in their own modules. A chat is never removed from
the directory: removal and history are per-user marks elsewhere.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from . import wire_forms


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
