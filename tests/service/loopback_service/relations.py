"""The relation model: one relation per unordered pair of users, and the send decisions it gives.

Invariants:
- A pair's revision is 0 until its first relation change and rises by 1 with every change:
  request sent or withdrawn, approved, rejected, contact removed, blocked, unblocked.
- A pair is contacts, or has one pending request (from `requester`), or neither; never both,
  and neither while either side blocks the other (blocking ends the contact and any request).
  Each side may block the other; `blocked_at` keeps when.
- After every change `settle` brings both viewers' decisions (`decisions`) in line with the
  relation; a changed decision of a pair that has a direct chat is pushed to the viewer as a
  durable "chat.message_send_decision". Decision codes, for the viewer:
  peer deleted "account_deleted"; viewer blocks "blocked"; blocked by the peer
  "not_authorized" (a block is not shown to the blocked person); contacts "allowed"; a request
  either way "request_pending"; else "not_authorized". A pair at revision 0 has no decisions.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from .decisions import ALLOWED
from .identity import AccountState


@dataclass
class Relation:
    revision: int = 0
    contacts: bool = False
    requester: str | None = None
    requested_at: str | None = None
    blocked_at: dict[str, str] = field(default_factory=dict)  # blocker -> blockedAt


@dataclass
class RelationStore:
    relations: dict[frozenset, Relation] = field(default_factory=dict)

    def of(self, user_a: str, user_b: str) -> Relation:
        """The pair's relation; a new, unstored one at revision 0 when there is none yet."""
        return self.relations.get(frozenset((user_a, user_b))) or Relation()

    def revision(self, user_a: str, user_b: str) -> int:
        return self.of(user_a, user_b).revision

    def record_change(self, user_a: str, user_b: str, relation: Relation) -> None:
        """Stores `relation` as the pair's newest state, one revision on."""
        relation.revision += 1
        self.relations[frozenset((user_a, user_b))] = relation

    def peers(self, user_id: str) -> list[str]:
        """Everyone with whom the user has a relation, in the order the relations began."""
        return [other for pair in self.relations if user_id in pair for other in pair if other != user_id]


def code_for(viewer: str, peer: str, relation: Relation, peer_deleted: bool) -> str:
    if peer_deleted:
        return "account_deleted"
    if viewer in relation.blocked_at:
        return "blocked"
    if peer in relation.blocked_at:
        return "not_authorized"
    if relation.contacts:
        return ALLOWED
    if relation.requester is not None:
        return "request_pending"
    return "not_authorized"


def settle(service, user_a: str, user_b: str) -> None:
    """Brings both viewers' decisions in line with the pair's relation and pushes the changes of
    a pair with a chat."""
    state = service.state
    relation = state.relations.of(user_a, user_b)
    if relation.revision == 0:
        return
    chat_id = state.chats.by_pair.get(frozenset((user_a, user_b)))
    for viewer, peer in ((user_a, user_b), (user_b, user_a)):
        deleted = state.identity.users[peer].state is AccountState.DELETED
        decision = state.decisions.set(viewer, peer, code_for(viewer, peer, relation, deleted), relation.revision)
        if decision is not None and chat_id is not None:
            service.events.to_user(viewer, "chat.message_send_decision",
                                   {"chatId": chat_id, "messageSendDecision": decision.describe()})


def account_deleted(service, user_id: str) -> None:
    """Every peer of a deleted account sees "account_deleted"."""
    for peer in service.state.relations.peers(user_id):
        settle(service, user_id, peer)


def seed_contacts(service, user_a: str, user_b: str, revision: int) -> None:
    """Test seeding: the pair becomes contacts at exactly `revision`."""
    service.state.relations.relations[frozenset((user_a, user_b))] = Relation(revision, contacts=True)
    settle(service, user_a, user_b)
