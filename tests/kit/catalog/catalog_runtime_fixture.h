// The catalogues over the scripted TLS server of CatalogFixture and a real runtime (the account
// road's RoadProfile: opened, bound and registered on a temporary folder), with the cache in the
// profile's own folder. The environment is bound to small functions over switches the tests turn:
// whether the runtime is current, whether the device session is bound, whether a cache exists,
// and a count of unauthorised reports. The runtime refuses every server read point of
// kRefusedReadChat (its entry, alone or in a batch, answers a failure status), and only those.
// The history of kCraftedChat is the crafted pages of historyScript() (reset for each test), in
// the pages and in the chat summaries; every other chat's history is the runtime's own, its reads
// counted in the same script.
#pragma once

#include "kit/catalog/catalog_cache.h"
#include "kit/catalog/catalog_environment.h"
#include "kit/catalog/catalog_fixture.h"
#include "kit/catalog/chat_catalog.h"
#include "kit/catalog/contact_catalog.h"
#include "kit/support/account_road.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk::kit::testing {

inline constexpr char kRefusedReadChat[] = "0c0c0c0c-0000-4000-8000-0000000000ee";

class CatalogRuntimeFixture : public CatalogFixture {
protected:
    CatalogRuntimeFixture();

    void SetUp() override { profile_.open(); }

    CatalogEnvironment environment();
    LocalRuntime local() const { return LocalRuntime{&profile_.runtime(), profile_.generation(), profile_.deviceId()}; }
    Runtime& runtime() const { return profile_.runtime(); }
    RuntimeGeneration generation() const { return profile_.generation(); }
    std::string profileFolder() const { return profile_.profileFolder(); }

    // Stores a decision for the chat as a live event would (a gtest failure when it is refused).
    void storeDecision(const QString& chatId, SendDecisionCode code, std::uint64_t version);
    // The stored decision's code, or none.
    std::optional<SendDecisionCode> storedDecision(const QString& chatId) const;
    bool removed(const QString& chatId) const;
    bool fileExists(const char* name) const;

    bool current = true;
    bool bound = true;
    bool cacheOn = true;
    int unauthorizedReports = 0;

private:
    RoadProfile profile_;

protected:
    CatalogCache cache;
    ChatCatalog chatCatalog;
    ContactCatalog contactCatalog;
};

// One chat list item as the service sends it: chat `chatId` with peer `number`, unread 2, the
// last message at `lastMessageAt` and decision `code` (version 3); a read point when `readUpTo`
// is a message id.
QByteArray serviceChat(const QString& chatId, const QByteArray& number, const QByteArray& code = "allowed",
                       const QByteArray& lastMessageAt = "2026-01-02T03:04:05.000000Z",
                       const QByteArray& readUpTo = QByteArray());

}  // namespace vesk::kit::testing
