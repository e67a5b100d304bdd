/*
 * Puts a real runtime, a cache and both catalogues behind the scripted server, and replaces four
 * runtime entries so that tests can force outcomes for two chosen chats. The catalogues are handed
 * an environment whose functions look at the fixture's switches at the time of the call, so a test
 * may flip a switch even between a request and its answer. The read point entries call the real
 * runtime first and then alter the status, while history pages are routed by chat id. The decision
 * and removal helpers ask the runtime directly and ignore the switches.
 */
#include "kit/catalog/catalog_runtime_fixture.h"

#include "kit/runtime/crafted_history.h"
#include "kit/runtime/live_events.h"
#include "kit/runtime/relation_decision.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

namespace vesk::kit::testing {
namespace {

constexpr char kCatalogProfileUser[] = "0a1b2c3d-0000-4000-8000-00000000000a";

std::uint32_t refusingRecordRead(VeskRuntimeHandle* handle, const VeskRuntimeRecordConversationReadRequestV1* request,
                                 VeskRuntimeRecordConversationReadResultV1* result) {
    // The real entry runs first, so the runtime still processes the refused point; just the
    // reported status changes. A non-zero return passes through unaltered.
    const std::uint32_t returned = vesk_runtime_handle_record_conversation_read_v1(handle, request, result);
    const std::size_t length = std::strlen(kRefusedReadChat);
    if (returned == 0 && request->conversationId.length == length &&
        std::memcmp(request->conversationId.data, kRefusedReadChat, length) == 0) {
        result->status = VESK_RUNTIME_READS_FAILED;
    }
    return returned;
}

// The same refusal within a batch: the refused chat's point answers a failure status.
std::uint32_t refusingRecordReads(VeskRuntimeHandle* handle, const VeskRuntimeRecordConversationReadsRequestV1* request,
                                  VeskRuntimeRecordConversationReadsResultV1* result) {
    const std::uint32_t returned = vesk_runtime_handle_record_conversation_reads_v1(handle, request, result);
    // A batch that failed as a whole keeps its own answer; the statuses of its points are touched
    // after a completed batch only.
    if (returned != 0 || result->status != VESK_RUNTIME_READS_DONE) return returned;
    const std::size_t length = std::strlen(kRefusedReadChat);
    for (std::uint64_t index = 0; index < request->pointCount; ++index) {
        const VeskRuntimeText& id = request->points[index].conversationId;
        if (id.length == length && std::memcmp(id.data, kRefusedReadChat, length) == 0) {
            // The batch result stays DONE, so a caller notices this refusal only by looking at the
            // status of the point.
            request->statuses[index] = VESK_RUNTIME_READS_FAILED;
        }
    }
    return returned;
}

// kCraftedChat's history comes from historyScript(); every other chat's from the runtime, counted.
std::uint32_t routedHistoryPage(VeskRuntimeHandle* handle, const VeskRuntimeReadHistoryPageRequestV1* request,
                                VeskRuntimeReadHistoryPageResultV1* result) {
    const std::size_t length = std::strlen(kCraftedChat);
    // The lengths are compared first because the id is a counted text: memcmp then stays within
    // both buffers and a mere prefix does not match.
    const bool crafted = request->conversationId.length == length &&
                         std::memcmp(request->conversationId.data, kCraftedChat, length) == 0;
    return crafted ? scriptedHistoryPage(handle, request, result) : countedHistoryPage(handle, request, result);
}

RuntimeEntries refusingEntries() {
    // The script outlives a single fixture. This runs in the constructor's initializer list, so
    // pages and counts of an earlier test are gone before SetUp opens the runtime.
    historyScript().reset();
    RuntimeEntries entries;
    entries.recordConversationReadV1 = &refusingRecordRead;
    entries.recordConversationReadsV1 = &refusingRecordReads;
    entries.readHistoryPageV1 = &routedHistoryPage;
    entries.readChatSummariesV2 = &routedChatSummaries;
    return entries;
}

}  // namespace

QByteArray serviceChat(const QString& chatId, const QByteArray& number, const QByteArray& code,
                       const QByteArray& lastMessageAt, const QByteArray& readUpTo) {
    QByteArray item = "{\"chatId\":\"" + chatId.toUtf8() + "\",\"peer\":{\"number\":\"" + number +
                      "\",\"displayName\":\"Peer " + number + "\",\"online\":false},\"unreadCount\":2,"
                      "\"lastMessageAt\":\"" + lastMessageAt + "\",";
    // The read point reuses the last message's time, and without a message id the whole member is
    // left out instead of being sent empty.
    if (!readUpTo.isEmpty()) item += "\"readUpTo\":{\"messageId\":\"" + readUpTo + "\",\"at\":\"" + lastMessageAt + "\"},";
    // The decision version is fixed at 3, so a test makes the runtime's decision newer by storing
    // it with a higher number, such as 4 or 9.
    return item + "\"messageSendDecision\":{\"code\":\"" + code + "\",\"relationRevision\":2,\"decisionVersion\":3}}";
}

// Members are built in declaration order: the profile before the cache that needs its folder, and
// the chat catalogue before the contact catalogue that points to it.
CatalogRuntimeFixture::CatalogRuntimeFixture()
    : profile_(QString::fromLatin1(kCatalogProfileUser), QStringLiteral("4200001"), refusingEntries()),
      cache(profile_.profileFolder(), QString::fromLatin1(kCatalogProfileUser)),
      chatCatalog(&chats, environment()),
      contactCatalog(&contacts, &chatCatalog, environment()) {}

CatalogEnvironment CatalogRuntimeFixture::environment() {
    return CatalogEnvironment{
        [this]() -> const CatalogCache* { return cacheOn ? &cache : nullptr; },
        [this](bool requireBound) -> std::optional<LocalRuntime> {
            // The session switch counts just for callers that require it: with current true and
            // bound false, a call with requireBound false still gets the runtime.
            if (!current || (requireBound && !bound)) return std::nullopt;
            return local();
        },
        [this](const LocalRuntime& runtime) {
            // The generation is compared as well as the pointer, so a LocalRuntime taken under an
            // earlier generation no longer counts as current.
            return current && runtime.runtime == &profile_.runtime() && runtime.generation == profile_.generation();
        },
        [this] { ++unauthorizedReports; }};
}

void CatalogRuntimeFixture::storeDecision(const QString& chatId, SendDecisionCode code, std::uint64_t version) {
    const RuntimeResult<std::uint32_t> written = runtime().writeDirectRelationDecision(
        SendDecision{static_cast<std::int32_t>(numberOf(code)), version, version}, chatId, profile_.userId(),
        profile_.deviceId(), generation());
    EXPECT_EQ(written.value, std::optional<std::uint32_t>(VESK_RUNTIME_DECISION_WRITE_STORED));
}

std::optional<SendDecisionCode> CatalogRuntimeFixture::storedDecision(const QString& chatId) const {
    const RuntimeResult<DirectRelationDecisionRead> read = runtime().readDirectRelationDecision(chatId, generation());
    EXPECT_TRUE(read.value);
    // A read that fails is a test failure, but a read that finds no decision is an ordinary none,
    // which tests may expect.
    if (!read.value || read.value->outcome != static_cast<std::int32_t>(DecisionReadOutcome::Found)) return std::nullopt;
    return static_cast<SendDecisionCode>(read.value->decision);
}

bool CatalogRuntimeFixture::removed(const QString& chatId) const {
    const RuntimeResult<bool> read = runtime().isConversationRemoved(chatId, generation());
    EXPECT_TRUE(read.value);
    // A failed read comes back as false, yet the expectation above has already failed the test, so
    // it cannot pass for a chat that is not removed.
    return read.value.value_or(false);
}

bool CatalogRuntimeFixture::fileExists(const char* name) const {
    struct stat status {};
    // Any stat error counts as absent, not just a missing file.
    return ::stat((profileFolder() + "/" + name).c_str(), &status) == 0;
}

}  // namespace vesk::kit::testing
