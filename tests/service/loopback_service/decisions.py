"""Message send decisions: what a viewer may do in the direct chat with one peer, as the client
adopts it.

A decision is {"code", "relationRevision", "decisionVersion"} per (viewer, peer); codes are the
five texts the client knows. A pair has at most one direct chat, so this is also the decision
of (viewer, chat) once the chat exists; a pending request shows its decision before there is
one. decisionVersion rises with every change of a viewer's decision (code or revision), so the
runtime, which keeps the higher version, always adopts the newest. The decisions are made only
by the relation model (`relations`); the relay refuses a send unless the sender's decision is
"allowed" and attaches the current decision to the refusal.
"""

from __future__ import annotations

from dataclasses import dataclass, field

CODES = frozenset({"allowed", "not_authorized", "blocked", "request_pending", "account_deleted"})
ALLOWED = "allowed"


@dataclass(frozen=True)
class Decision:
    code: str
    relation_revision: int
    decision_version: int

    def describe(self) -> dict:
        return {"code": self.code, "relationRevision": self.relation_revision,
                "decisionVersion": self.decision_version}


@dataclass
class DecisionStore:
    decisions: dict[tuple[str, str], Decision] = field(default_factory=dict)

    def of(self, viewer: str, peer: str) -> Decision | None:
        return self.decisions.get((viewer, peer))

    def set(self, viewer: str, peer: str, code: str, relation_revision: int) -> Decision | None:
        """Stores the viewer's decision; the new one when it differs from the stored one, else None."""
        earlier = self.decisions.get((viewer, peer))
        if earlier is not None and (earlier.code, earlier.relation_revision) == (code, relation_revision):
            return None
        decision = Decision(code, relation_revision, 1 if earlier is None else earlier.decision_version + 1)
        self.decisions[(viewer, peer)] = decision
        return decision
