// ContactCatalog: the person's contacts, incoming contact requests and blocked people, from the
// cache file or fresh from the service.
//
// Contract:
// - Session thread only. A refresh fetches the three lists one after another through the
//   session's ContactClient; the first failing call ends it ({ContactRequest, outcome}) and
//   nothing is adopted or written. Then the contacts' send decisions (those with a chat id and
//   revision and version of 1 or more) are adopted through the chat catalogue under "contacts",
//   and "contacts-cache.json" is written; a failed write only makes cacheCurrent false.
// - The LocalRuntime taken at the start is asked isCurrent after the fetches and after the
//   adoption; a runtime closed or replaced meanwhile ends the refresh without a value, and the
//   cache is not written.
// - No state between calls; the session owns the catalogue for its whole life.
#pragma once

#include "kit/catalog/catalog_environment.h"
#include "kit/catalog/catalog_result.h"
#include "kit/catalog/chat_catalog.h"
#include "kit/catalog/contact_client.h"
#include "kit/catalog/contact_records.h"
#include "kit/coroutine/task.h"

#include <QList>

#include <optional>

namespace vesk::kit {

struct ContactCatalogSnapshot {
    QList<ContactRecord> contacts;  // each list in the service's order
    QList<ContactRequestRecord> incomingRequests;
    QList<BlockedUserRecord> blocked;
    // True when no cache is configured or "contacts-cache.json" was written.
    bool cacheCurrent = false;
};

class ContactCatalog {
public:
    // `client` and `chats` are the session's and outlive the catalogue.
    ContactCatalog(ContactClient* client, ChatCatalog* chats, CatalogEnvironment environment);

    Task<CatalogResult<ContactCatalogSnapshot>> refresh();
    // The outer value is absent without a runtime; the inner one without a cache or a readable
    // file. The failure part is always the neutral one.
    CatalogResult<std::optional<CachedContacts>> cachedContacts();

private:
    ContactClient* client_;
    ChatCatalog* chats_;
    CatalogEnvironment environment_;
};

}  // namespace vesk::kit
