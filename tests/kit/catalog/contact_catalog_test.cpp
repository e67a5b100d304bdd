// The contact catalogue over a scripted service and a real runtime: the three lists fetched in
// order, the contacts' decisions adopted, the cache written, and the failures that leave no trace.
#include "kit/catalog/catalog_runtime_fixture.h"

#include "kit/support/conversation_pair.h"

#include <gtest/gtest.h>

namespace vesk::kit {
namespace {

using testing::errorBody;
using testing::list;
using testing::RecordedRequest;
using testing::uuidText;

QByteArray contact(const QByteArray& number, const QString& chatId, const QByteArray& code = "allowed",
                   const QByteArray& version = "3") {
    // The text ends in a comma because the decision always follows. An empty chat id leaves the
    // member out altogether, which stands for a contact without a chat.
    QByteArray item = "{\"number\":\"" + number + "\",\"displayName\":\"Peer\",\"alias\":\"\",\"online\":false,";
    if (!chatId.isEmpty()) item += "\"chatId\":\"" + chatId.toUtf8() + "\",";
    return item + "\"messageSendDecision\":{\"code\":\"" + code + "\",\"relationRevision\":2,\"decisionVersion\":" +
           version + "}}";
}

// Neither this item nor the blocked one below carries a chat or a send decision, so in these tests
// only contacts can lead to an adoption.
const QByteArray kRequest = "{\"number\":\"4200007\",\"displayName\":\"Req\",\"online\":true,"
                            "\"requestedAt\":\"2026-01-02T03:04:05.000000Z\",\"relationRevision\":1}";
const QByteArray kBlocked = "{\"number\":\"4200008\",\"displayName\":\"Blk\",\"alias\":\"\","
                            "\"blockedAt\":\"2026-01-02T03:04:05.000000Z\"}";

QByteArray contactJsonAnswer(int status, const QByteArray& body) {
    return testing::httpResponse(status, body, {{"Content-Type", "application/json"}});
}

class ContactCatalogTest : public testing::CatalogRuntimeFixture {
protected:
    CatalogResult<ContactCatalogSnapshot> refresh() { return run(contactCatalog.refresh()); }

    // Each list answered by its path; the blocked list with `blockedStatus`.
    void answerLists(const QList<QByteArray>& contacts, int blockedStatus = 200) {
        // The handler runs later, when the requests arrive, and so holds copies of both arguments.
        // References would outlive the call that made them.
        answerWith([contacts, blockedStatus](const RecordedRequest& request) {
            if (request.target == "/v1/contacts") return contactJsonAnswer(200, list(contacts));
            if (request.target == "/v1/contact-requests") return contactJsonAnswer(200, list({kRequest}));
            // Any path other than the two above is answered as the blocked list, which the
            // catalogue asks for last. A failure here thus comes after two good lists.
            return blockedStatus == 200 ? contactJsonAnswer(200, list({kBlocked}))
                                        : contactJsonAnswer(blockedStatus, errorBody("X"));
        });
    }

    const QString chat_ = uuidText('c', 1);
    const QString other_ = uuidText('c', 2);
};

TEST_F(ContactCatalogTest, ThreeEmptyListsSucceedAdoptNothingAndAreCached) {
    ASSERT_FALSE(HasFatalFailure());
    // One empty list answers all three requests, so the order of the calls is checked by their
    // paths below.
    answer(200, list({}));
    const CatalogResult<ContactCatalogSnapshot> result = refresh();
    ASSERT_TRUE(result.value);
    EXPECT_EQ(result.failure, CatalogFailure{});
    EXPECT_TRUE(result.value->contacts.isEmpty());
    EXPECT_TRUE(result.value->incomingRequests.isEmpty());
    EXPECT_TRUE(result.value->blocked.isEmpty());
    EXPECT_TRUE(result.value->cacheCurrent);
    ASSERT_EQ(requests().size(), 3);
    EXPECT_EQ(requests().at(0).target, "/v1/contacts");
    EXPECT_EQ(requests().at(1).target, "/v1/contact-requests");
    EXPECT_EQ(requests().at(2).target, "/v1/blocked-users");
    // An empty catalogue is still written: the read returns a present but empty record, which
    // differs from having no file.
    EXPECT_EQ(cache.readContactsCache(), CachedContacts{});
    EXPECT_EQ(logLines(), QStringList{});
}

TEST_F(ContactCatalogTest, OnlyContactsWithAChatAndAVersionAdoptTheirDecision) {
    ASSERT_FALSE(HasFatalFailure());
    // The three contacts cover a chat with a known code, no chat at all, and a chat whose code is
    // unknown.
    answerLists({contact("4200002", chat_, "blocked"), contact("4200003", QString()),
                 contact("4200004", other_, "friends")});
    const CatalogResult<ContactCatalogSnapshot> result = refresh();
    ASSERT_TRUE(result.value);
    ASSERT_EQ(result.value->contacts.size(), 3);
    // The item was sent with version 3. The unknown code drops the whole decision, and the version
    // becomes 0.
    EXPECT_EQ(result.value->contacts.at(2).decisionVersion, 0) << "an unknown code keeps the contact without version";
    EXPECT_EQ(result.value->incomingRequests.size(), 1);
    EXPECT_EQ(result.value->blocked.size(), 1);
    EXPECT_EQ(storedDecision(chat_), SendDecisionCode::Blocked);
    EXPECT_EQ(storedDecision(other_), std::nullopt);
    // A contact with version 0 must be skipped before adoption is tried, so not even a refusal is
    // logged for it.
    EXPECT_FALSE(logLines().contains(QStringLiteral("send decision not adopted source=contacts outcome=8 version=0")));

    const std::optional<CachedContacts> cached = cache.readContactsCache();
    ASSERT_TRUE(cached);
    // The cache keeps all three contacts, including the two whose decision was not adopted.
    EXPECT_EQ(cached->contacts.size(), 3);
    EXPECT_EQ(cached->contacts.front().decision, PeerDecision::Blocked);
    EXPECT_EQ(cached->contacts.front().conversationId, chat_);
    EXPECT_EQ(cached->incomingRequests.front().userNumber, QLatin1String("4200007"));
    EXPECT_EQ(cached->blocked.front().userNumber, QLatin1String("4200008"));
    // The outer optional says that a runtime was there, the inner one that a cache was found.
    EXPECT_EQ(contactCatalog.cachedContacts().value, std::optional<std::optional<CachedContacts>>(cached));

    // An older decision than the stored one is not adopted; the line names the contacts.
    storeDecision(other_, SendDecisionCode::Allowed, 9);
    // The contact has the default version 3 against the stored 9, so Allowed must survive the
    // newly fetched Blocked.
    answerLists({contact("4200004", other_, "blocked")});
    ASSERT_TRUE(refresh().value);
    EXPECT_EQ(storedDecision(other_), SendDecisionCode::Allowed);
    EXPECT_TRUE(logLines().contains(QStringLiteral("send decision not adopted source=contacts outcome=3 version=3")));
}

TEST_F(ContactCatalogTest, AFailedListEndsTheRefreshWithoutAdoptingOrWriting) {
    ASSERT_FALSE(HasFatalFailure());
    answerLists({contact("4200002", chat_)}, 503);
    const CatalogResult<ContactCatalogSnapshot> result = refresh();
    EXPECT_FALSE(result.value);
    EXPECT_EQ(result.failure,
              (CatalogFailure{CatalogSource::ContactRequest, ChatFailure::UnusableToken, ContactOutcome::Unavailable}));
    // The failure came from a contact call, so its chat part keeps the value numbered 0 and the
    // reason stands in the contact part.
    EXPECT_EQ(numberOf(result.failure.chat), 0u);
    EXPECT_EQ(requests().size(), 3);
    // The contacts had already arrived with an adoptable decision when the third list failed.
    // Adoption must therefore wait until all three lists are in.
    EXPECT_EQ(storedDecision(chat_), std::nullopt);
    EXPECT_FALSE(fileExists(kContactsCacheName));

    // The first failing call ends the refresh: the later ones are not made.
    answer(429, errorBody("X"));
    EXPECT_EQ(refresh().failure.contact, ContactOutcome::RateLimited);
    // Three requests from the first refresh and one from the second make 4.
    EXPECT_EQ(requests().size(), 4);
}

TEST_F(ContactCatalogTest, ARuntimeReplacedDuringTheBlockedListGivesNoValue) {
    ASSERT_FALSE(HasFatalFailure());
    answerWith([this](const RecordedRequest& request) {
        // The runtime goes away while the last list is being answered. All three calls succeed, so
        // only a check after the last answer can notice it.
        if (request.target == "/v1/blocked-users") current = false;
        return contactJsonAnswer(200, list({}));
    });
    const CatalogResult<ContactCatalogSnapshot> result = refresh();
    EXPECT_FALSE(result.value);
    // No value together with a default failure means that the runtime is gone, not that a call
    // failed.
    EXPECT_EQ(result.failure, CatalogFailure{});
    EXPECT_FALSE(fileExists(kContactsCacheName));
}

TEST_F(ContactCatalogTest, CachedContactsNeedARuntimeButNoFile) {
    ASSERT_FALSE(HasFatalFailure());
    const CatalogResult<std::optional<CachedContacts>> empty = contactCatalog.cachedContacts();
    // Using std::in_place builds a present outer value around an empty inner one: the read worked
    // and there was no file. With std::nullopt the outer value would be empty too.
    EXPECT_EQ(empty.value, std::optional<std::optional<CachedContacts>>(std::in_place));
    EXPECT_EQ(empty.failure, CatalogFailure{});
    bound = false;
    EXPECT_TRUE(contactCatalog.cachedContacts().value) << "a bound device is not needed";
    current = false;
    // Once the runtime is not current the outer value is empty as well, again with no failure
    // reported.
    EXPECT_FALSE(contactCatalog.cachedContacts().value);
    EXPECT_EQ(contactCatalog.cachedContacts().failure, CatalogFailure{});
}

}  // namespace
}  // namespace vesk::kit
