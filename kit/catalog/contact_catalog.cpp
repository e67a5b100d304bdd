/*
 * Gathers the three people lists into one snapshot, hands the send decisions in them to the chat
 * catalogue and stores the lists for later reading without the network. refresh keeps everything
 * in locals until all fetches have succeeded, so a failure part way leaves both the chat catalogue
 * and the cache as they were.
 */
#include "kit/catalog/contact_catalog.h"

#include "kit/catalog/contact_answers.h"

#include <utility>

namespace vesk::kit {

ContactCatalog::ContactCatalog(ContactClient* client, ChatCatalog* chats, CatalogEnvironment environment)
    : client_(client), chats_(chats), environment_(std::move(environment)) {}

Task<CatalogResult<ContactCatalogSnapshot>> ContactCatalog::refresh() {
    using Result = CatalogResult<ContactCatalogSnapshot>;
    const std::optional<LocalRuntime> runtime = environment_.localRuntime(true);
    if (!runtime) co_return Result::failed();

    // The three calls share the client's busy flag, so each must end before the next starts; side
    // by side, the later ones would end with Busy.
    Task<ContactListResult> contactsCall = fetchContacts(*client_);
    ContactListResult contacts = co_await contactsCall;
    if (!contacts.contacts) co_return Result::failed(contactRequestFailure(contacts.outcome));
    Task<ContactRequestListResult> requestsCall = fetchContactRequests(*client_);
    ContactRequestListResult requests = co_await requestsCall;
    if (!requests.requests) co_return Result::failed(contactRequestFailure(requests.outcome));
    Task<BlockedUserListResult> blockedCall = fetchBlockedUsers(*client_);
    BlockedUserListResult blocked = co_await blockedCall;
    if (!blocked.blocked) co_return Result::failed(contactRequestFailure(blocked.outcome));
    // The runtime may have changed while the coroutine was suspended, and lists fetched under the
    // old one must not be adopted.
    if (!environment_.isCurrent(*runtime)) co_return Result::failed();

    QList<ChatDecisionEntry> decisions;
    for (const ContactRecord& contact : *contacts.contacts) {
        if (std::optional<ChatDecisionEntry> entry = contactSendDecision(contact)) decisions.append(std::move(*entry));
    }
    chats_->adoptSendDecisions(*runtime, decisions, QStringLiteral("contacts"));
    if (!environment_.isCurrent(*runtime)) co_return Result::failed();

    bool cacheCurrent = true;
    if (const CatalogCache* files = environment_.cache()) {
        // The lists are written before the return below moves them out; after that move they would
        // no longer hold the data.
        cacheCurrent = files->writeContactsCache(*contacts.contacts, *requests.requests, *blocked.blocked);
    }
    co_return Result::success(ContactCatalogSnapshot{std::move(*contacts.contacts), std::move(*requests.requests),
                                                     std::move(*blocked.blocked), cacheCurrent});
}

CatalogResult<std::optional<CachedContacts>> ContactCatalog::cachedContacts() {
    using Result = CatalogResult<std::optional<CachedContacts>>;
    if (!environment_.localRuntime(false)) return Result::failed();
    const CatalogCache* files = environment_.cache();
    if (!files) return Result::success(std::nullopt);
    return Result::success(files->readContactsCache());
}

}  // namespace vesk::kit
