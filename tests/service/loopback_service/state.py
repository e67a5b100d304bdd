"""All state of one service run, in memory: a restart is a new service, unless the run keeps
its state in a file (`--state-file`, state_file.py), which holds this record's pickle.

Each store belongs to the module of its concept; this record only gathers them so that the
harness can fingerprint the whole state (a refused request must leave the digest unchanged) and
a run can keep it across restarts. Stores hold plain data (no open sockets, no key objects), so
the fingerprint is a pickle, and the same pickle is what the state file holds.
"""

from __future__ import annotations

import hashlib
import pickle
from dataclasses import dataclass, field

from .chats import ChatDirectory, ChatMarks
from .decisions import DecisionStore
from .deletion import DeletionStore
from .identity import Identity
from .inbox import InboxStore
from .keys import KeyStore
from .logout import LogoutStore
from .mail import Mailbox
from .password import PasswordChangeStore
from .recovery import RecoveryStore
from .relations import RelationStore
from .relay import RelayStore
from .streams import StreamStore

from .attachments import AttachmentStore
from .avatars import AvatarStore
from .notification_settings import NotificationSettingStore
from .profile import ProfileStore
from .reports import ReportStore


@dataclass
class ServiceState:
    identity: Identity = field(default_factory=Identity)
    keys: KeyStore = field(default_factory=KeyStore)
    chats: ChatDirectory = field(default_factory=ChatDirectory)
    decisions: DecisionStore = field(default_factory=DecisionStore)
    recovery: RecoveryStore = field(default_factory=RecoveryStore)
    logouts: LogoutStore = field(default_factory=LogoutStore)
    password_changes: PasswordChangeStore = field(default_factory=PasswordChangeStore)
    deletions: DeletionStore = field(default_factory=DeletionStore)
    mail: Mailbox = field(default_factory=Mailbox)
    streams: StreamStore = field(default_factory=StreamStore)
    inboxes: InboxStore = field(default_factory=InboxStore)
    relay: RelayStore = field(default_factory=RelayStore)
    relations: RelationStore = field(default_factory=RelationStore)
    chat_marks: ChatMarks = field(default_factory=ChatMarks)

    attachments: AttachmentStore = field(default_factory=AttachmentStore)
    profiles: ProfileStore = field(default_factory=ProfileStore)
    avatars: AvatarStore = field(default_factory=AvatarStore)
    notification_settings: NotificationSettingStore = field(default_factory=NotificationSettingStore)
    reports: ReportStore = field(default_factory=ReportStore)

    def digest(self) -> str:
        return hashlib.sha256(pickle.dumps(self, protocol=pickle.HIGHEST_PROTOCOL)).hexdigest()
