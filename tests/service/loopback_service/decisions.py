"""Message send decisions: what each member of a chat may do there, as the client adopts it.

A decision is {"code", "relationRevision", "decisionVersion"} per (viewer, chat); codes are the
five texts the client knows. The relay refuses a send unless the sender's decision is
"allowed" and attaches the current decision to the refusal. decisionVersion rises with every
change of a viewer's decision.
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

    def of(self, viewer: str, chat_id: str) -> Decision | None:
        return self.decisions.get((viewer, chat_id))

    def set(self, viewer: str, chat_id: str, code: str, relation_revision: int) -> Decision:
        earlier = self.decisions.get((viewer, chat_id))
        decision = Decision(code, relation_revision, 1 if earlier is None else earlier.decision_version + 1)
        self.decisions[(viewer, chat_id)] = decision
        return decision
