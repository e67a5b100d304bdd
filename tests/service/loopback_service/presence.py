"""Presence: whether a user is online, and "presence.update" when that changes.

A user is online while their active device has a current WebSocket that was not opened with
`X-Vesk-Activity: background`. Whenever a device's current connection changes, the owner's
flag is compared with the last one announced; a change is pushed as an ephemeral
"presence.update" {"number", "online"} to everyone whose lists show the flag: the people with
whom the user has a relation or a direct chat. Only connections that are live get it (an
ephemeral event is never replayed). The announced flags, like the connections, are not part of
the service state.
"""

from __future__ import annotations

BACKGROUND = "background"


class Presence:
    def __init__(self, service) -> None:
        self.service = service
        self.announced: dict[str, bool] = {}
        service.links.on_change = self.device_changed

    def online(self, user_id: str) -> bool:
        user = self.service.state.identity.users.get(user_id)
        link = None if user is None or user.active_device is None else \
            self.service.links.current.get(user.active_device)
        return link is not None and not link.background

    def viewers(self, user_id: str) -> set[str]:
        state = self.service.state
        chat_peers = {other for pair in state.chats.by_pair if user_id in pair for other in pair if other != user_id}
        return chat_peers | set(state.relations.peers(user_id))

    def device_changed(self, device_id: str) -> None:
        device = self.service.state.identity.devices.get(device_id)
        if device is None:
            return
        user_id = device.user_id
        online = self.online(user_id)
        if self.announced.get(user_id, False) == online:
            return
        self.announced[user_id] = online
        payload = {"number": self.service.state.identity.users[user_id].number, "online": online}
        for viewer in sorted(self.viewers(user_id)):
            self.service.events.to_user(viewer, "presence.update", payload, durable=False)
