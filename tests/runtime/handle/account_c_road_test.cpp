// Two profiles, each opened by a host of its own through the C interface alone, register their
// accounts, trust each other's published keys and exchange a text, an edit and a revoke through
// the account entries, with a stand-in for the service between them that carries the sealed copies
// verbatim. Only C entries are called and only their results are read, except that the revoke
// case then reads each profile's files from the disk, as anyone holding the disk could. The chat
// summaries of both sides name a revoked newest text's time, also after each runtime is reopened.
#include "account_c_loopback_service.h"
#include "runtime/handle/account_structs.h"
#include "runtime/support/runtime_test_host.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime::testing {
namespace {

constexpr char kChatId[] = "c4a70000-0000-4000-8000-000000000001";

using OutboundResult = VeskRuntimeAccountOutboundResultV3;

std::unique_ptr<OutboundResult> outboundResult() {
    auto result = std::make_unique<OutboundResult>();
    result->size = sizeof(OutboundResult);
    result->version = 3;
    return result;
}

// One person's device: a host of its own, an open and bound handle, and the account registered on
// it through the enrolment preparation.
class CProfile {
public:
    CProfile(std::string profile, std::string userId, std::string securityId, char idPrefix)
        : host_(std::move(profile)), userId_(std::move(userId)), securityId_(std::move(securityId)),
          idPrefix_(idPrefix) {}
    ~CProfile() { vesk_runtime_handle_close(&handle_); }

    // Closes the handle and opens the profile's files again with a new one.
    void reopen() {
        vesk_runtime_handle_close(&handle_);
        open();
    }

    void open() {
        ASSERT_EQ(host_.open(&handle_).result.status, VESK_RUNTIME_OPEN_OPENED);
        VeskRuntimeOpenGenerationResultV1 opened{sizeof opened, 1, 0, 0, 0, 0, 0};
        ASSERT_EQ(vesk_runtime_handle_open_generation_v1(handle_, &opened), VESK_RUNTIME_RETURN_RAN);
        ASSERT_EQ(opened.status, VESK_RUNTIME_OPEN_GENERATION_OPENED);
        generation_ = opened.generation;
        auto bind = requestOf<VeskRuntimeBindProfileRequestV2>(2);
        bind.generation = generation_;
        bind.userId = viewOf(userId_);
        bind.clientKind = VESK_RUNTIME_CLIENT_WINDOWS;
        VeskRuntimeBindProfileResultV1 bound{sizeof bound, 1, 0, 0, 0, 0, 0};
        ASSERT_EQ(vesk_runtime_handle_bind_profile_v2(handle_, &bind, &bound), VESK_RUNTIME_RETURN_RAN);
        ASSERT_EQ(bound.status, VESK_RUNTIME_BIND_BOUND);
    }

    // The account's registration with a runtime-owned recovery key; the capability bundle its
    // enrolment body publishes is what peers learn.
    void registerAccount() {
        auto request = requestOf<VeskRuntimeAccountCeremonyRequestV2>(2);
        request.generation = generation_;
        request.enrollmentText = viewOf(host_.profile);
        request.userId = viewOf(userId_);
        request.securityAccountId = viewOf(securityId_);
        request.bootstrapMode = VESK_RUNTIME_BOOTSTRAP_REGISTRATION;
        request.escrowKdfVersion = 2;
        CallerStruct<VeskRuntimeAccountCeremonyResultV2> result(2);
        ASSERT_EQ(vesk_runtime_handle_account_enrollment_prepare_v2(handle_, &request, result.get()),
                  VESK_RUNTIME_RETURN_RAN);
        ASSERT_EQ(result->status, VESK_RUNTIME_ACCOUNT_OK);
        ASSERT_EQ(result->outcome, VESK_RUNTIME_ENROLLMENT_READY);
        deviceId_ = result->enrollmentId;
        const nlohmann::json body = nlohmann::json::parse(
            std::string(result->enrollmentBody, result->enrollmentTextLength), nullptr, false);
        ASSERT_TRUE(body.is_object());
        EXPECT_EQ(body.value("deviceId", ""), deviceId_);
        bundle_ = body["escrow"].value("capabilityBundle", "");
        ASSERT_FALSE(bundle_.empty());
    }

    // Trusts the peer's published keys as the client does when it first sees them.
    void observe(const CProfile& peer) {
        auto request = requestOf<VeskRuntimeAccountTrustRequestV2>(2);
        request.generation = generation_;
        request.kind = VESK_RUNTIME_TRUST_OBSERVE;
        request.userId = viewOf(peer.userId_);
        request.securityAccountId = viewOf(peer.securityId_);
        request.capabilityBundle = viewOf(peer.bundle_);
        CallerStruct<VeskRuntimeAccountTrustResultV2> result(2);
        ASSERT_EQ(vesk_runtime_handle_account_trust_command_v2(handle_, &request, result.get()),
                  VESK_RUNTIME_RETURN_RAN);
        ASSERT_EQ(result->status, VESK_RUNTIME_ACCOUNT_OK);
        ASSERT_EQ(result->hasSnapshot, 1u);
        EXPECT_EQ(result->keyCount, 1u);
        peerTrustRevision_ = result->revision;
    }

    // The intent fields of a message to the peer, with a fresh submission id.
    VeskRuntimeAccountOutboundRequestV2 intentTo(const CProfile& peer, const std::string& text) {
        char id[40];
        std::snprintf(id, sizeof id, "%c0000000-0000-4000-8000-%012d", idPrefix_, ++submissions_);
        submissionIds_.emplace_back(id);
        auto request = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
        request.generation = generation_;
        request.relationRevision = 1;
        request.clientIntentId = viewOf(submissionIds_.back());
        request.chatId = viewOf(kChatId);
        request.senderUserId = viewOf(userId_);
        request.senderSecurityAccountId = viewOf(securityId_);
        request.intentReferenceId = viewOf(deviceId_);
        request.recipientUserId = viewOf(peer.userId_);
        request.recipientSecurityAccountId = viewOf(peer.securityId_);
        texts_.push_back(text);
        request.text = viewOf(texts_.back());
        return request;
    }

    // Prepares and dispatches a created record; answers the dispatch result.
    std::unique_ptr<OutboundResult> sealAndDispatch(const OutboundResult& created, const CProfile& peer) {
        const std::string outboxId = created.outboxId;
        auto request = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
        request.generation = generation_;
        request.outboxId = viewOf(outboxId);
        request.capabilityText1 = viewOf(bundle_);
        request.capabilityText2 = viewOf(bundle_);
        request.capabilityText3 = viewOf(peer.bundle_);
        request.capabilityValue1 = peerTrustRevision_;
        request.capabilityValue2 = created.revision;
        request.capabilityFlag1 = request.capabilityFlag2 = request.capabilityFlag3 = 1;
        auto prepared = outboundResult();
        EXPECT_EQ(vesk_runtime_handle_account_outbound_prepare_v2(handle_, &request, prepared.get()),
                  VESK_RUNTIME_RETURN_RAN);
        EXPECT_EQ(prepared->status, VESK_RUNTIME_ACCOUNT_OK);
        EXPECT_EQ(prepared->state, 3u);
        auto dispatched = outboundResult();
        EXPECT_EQ(vesk_runtime_handle_account_outbound_dispatch_v2(handle_, &request, dispatched.get()),
                  VESK_RUNTIME_RETURN_RAN);
        EXPECT_EQ(dispatched->status, VESK_RUNTIME_ACCOUNT_OK);
        EXPECT_EQ(dispatched->hasSubmission, 1u);
        EXPECT_EQ(dispatched->attempt, 1u);
        return dispatched;
    }

    std::unique_ptr<OutboundResult> sendText(const CProfile& peer, const std::string& text) {
        const VeskRuntimeAccountOutboundRequestV2 request = intentTo(peer, text);
        auto created = outboundResult();
        EXPECT_EQ(vesk_runtime_handle_account_outbound_create_v2(handle_, &request, created.get()),
                  VESK_RUNTIME_RETURN_RAN);
        EXPECT_EQ(created->status, VESK_RUNTIME_ACCOUNT_OK);
        EXPECT_EQ(created->kind, static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_TEXT));
        EXPECT_EQ(std::string(created->text, created->textLength), text);
        return sealAndDispatch(*created, peer);
    }

    std::unique_ptr<OutboundResult> sendMutation(const CProfile& peer, std::uint32_t kind, const std::string& target,
                                                 std::uint64_t expectedRevision, const std::string& text) {
        VeskRuntimeAccountMutationRequestV3 request{};
        request.size = sizeof request;
        request.version = 3;
        request.mutationKind = kind;
        request.base = intentTo(peer, text);
        request.targetMessageId = viewOf(target);
        request.expectedRevision = expectedRevision;
        auto created = outboundResult();
        EXPECT_EQ(vesk_runtime_handle_account_mutation_create_v3(handle_, &request, created.get()),
                  VESK_RUNTIME_RETURN_RAN);
        EXPECT_EQ(created->status, VESK_RUNTIME_ACCOUNT_OK);
        EXPECT_EQ(created->kind, kind == VESK_RUNTIME_ACCOUNT_MUTATION_EDIT ? static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_EDIT)
                                                                    : static_cast<std::uint32_t>(VESK_RUNTIME_OUTBOUND_REVOKE));
        return sealAndDispatch(*created, peer);
    }

    // Completes the dispatched record with the service's acceptance; answers the completed record.
    std::unique_ptr<OutboundResult> complete(const OutboundResult& dispatched, const DeliveredAcceptance& acceptance) {
        const std::string outboxId = dispatched.outboxId;
        const std::string submission(reinterpret_cast<const char*>(dispatched.submission), dispatched.submissionLength);
        auto base = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
        base.generation = generation_;
        base.outboxId = viewOf(outboxId);
        base.attempt = dispatched.attempt;
        base.attemptGeneration = dispatched.attemptGeneration;
        base.submission = viewOf(submission);
        base.acceptedMessageId = viewOf(acceptance.messageId);
        base.acceptedClientMessageId = viewOf(acceptance.clientMessageId);
        base.acceptedChatId = viewOf(acceptance.chatId);
        base.senderAccountEnvelopeId = viewOf(acceptance.senderAccountEnvelopeId);
        base.recipientAccountEnvelopeId = viewOf(acceptance.recipientAccountEnvelopeId);
        base.acceptedCreatedAt = viewOf(acceptance.createdAt);
        base.acceptedStatus = viewOf(acceptance.status);
        auto completed = outboundResult();
        const bool mutation = dispatched.kind == VESK_RUNTIME_OUTBOUND_EDIT || dispatched.kind == VESK_RUNTIME_OUTBOUND_REVOKE;
        if (mutation) {
            VeskRuntimeAccountMutationRequestV3 request{};
            request.size = sizeof request;
            request.version = 3;
            request.base = base;
            request.acceptedRevision = acceptance.revision;
            EXPECT_EQ(vesk_runtime_handle_account_mutation_complete_v3(handle_, &request, completed.get()),
                      VESK_RUNTIME_RETURN_RAN);
        } else {
            EXPECT_EQ(vesk_runtime_handle_account_outbound_complete_v2(handle_, &base, completed.get()),
                      VESK_RUNTIME_RETURN_RAN);
        }
        return completed;
    }

    // The status of the pending listing from the start: NOT_FOUND when nothing waits to be sent.
    std::uint32_t pendingStatus() const {
        auto request = requestOf<VeskRuntimeAccountOutboundRequestV2>(2);
        request.generation = generation_;
        auto listed = outboundResult();
        EXPECT_EQ(vesk_runtime_handle_account_outbound_pending_v2(handle_, &request, listed.get()),
                  VESK_RUNTIME_RETURN_RAN);
        return listed->status;
    }

    // Adopts a delivered copy, processes it and confirms the acknowledgement the client sent;
    // answers the processed copy.
    std::unique_ptr<VeskRuntimeAccountInboxResultV2> receive(const DeliveredCopy& copy) {
        const VeskRuntimeAccountInboundRequestV2 adopt = copy.request(generation_);
        auto result = std::make_unique<VeskRuntimeAccountInboxResultV2>();
        const auto call = [&](auto entry, const auto& request) {
            *result = VeskRuntimeAccountInboxResultV2{};
            result->size = sizeof *result;
            result->version = 2;
            EXPECT_EQ(entry(handle_, &request, result.get()), VESK_RUNTIME_RETURN_RAN);
        };
        call(vesk_runtime_handle_account_adopt_v2, adopt);
        EXPECT_EQ(result->status, VESK_RUNTIME_ACCOUNT_OK);
        EXPECT_EQ(result->inboxState, static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_ADMITTED));

        auto inbox = requestOf<VeskRuntimeAccountInboxRequestV2>(2);
        inbox.generation = generation_;
        inbox.accountEnvelopeId = viewOf(copy.accountEnvelopeId);
        call(vesk_runtime_handle_account_process_v2, inbox);
        auto processed = std::make_unique<VeskRuntimeAccountInboxResultV2>(*result);

        inbox.messageId = viewOf(copy.messageId);
        inbox.sequence = copy.seq;
        call(vesk_runtime_handle_account_confirm_ack_v2, inbox);
        EXPECT_EQ(result->status, VESK_RUNTIME_ACCOUNT_OK);
        // Nothing is left awaiting its confirmation.
        inbox = requestOf<VeskRuntimeAccountInboxRequestV2>(2);
        inbox.generation = generation_;
        inbox.awaitingConfirmation = 1;
        call(vesk_runtime_handle_account_pending_v2, inbox);
        EXPECT_EQ(result->status, VESK_RUNTIME_ACCOUNT_NOT_FOUND);
        return processed;
    }

    // The newest page of the chat's history as (message id, body) pairs, oldest first, read with
    // the two-call sizing of the caller's buffers.
    std::vector<std::pair<std::string, std::string>> history() const {
        std::vector<VeskRuntimeHistoryItemV1> items(50);
        std::string text;
        std::uint64_t needed = 0;
        VeskRuntimeReadHistoryPageResultV1 result{};
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto request = requestOf<VeskRuntimeReadHistoryPageRequestV1>(1);
            request.generation = generation_;
            request.conversationId = viewOf(kChatId);
            request.limit = static_cast<std::uint32_t>(items.size());
            request.items = items.data();
            request.itemCapacity = items.size();
            request.textBuffer = text.empty() ? nullptr : text.data();
            request.textCapacity = text.size();
            request.textNeeded = &needed;
            result = VeskRuntimeReadHistoryPageResultV1{};
            result.size = sizeof result;
            result.version = 1;
            EXPECT_EQ(vesk_runtime_handle_read_history_page_v1(handle_, &request, &result), VESK_RUNTIME_RETURN_RAN);
            if (result.status != VESK_RUNTIME_HISTORY_BUFFER_TOO_SMALL) break;
            text.assign(needed, '\0');
        }
        std::vector<std::pair<std::string, std::string>> page;
        if (result.status != VESK_RUNTIME_HISTORY_WRITTEN) {
            ADD_FAILURE() << "history page status " << result.status;
            return page;
        }
        const auto of = [&](VeskRuntimeTextSpan span) { return text.substr(span.offset, span.length); };
        for (std::uint64_t index = 0; index < result.itemCount; ++index) {
            page.emplace_back(of(items[index].messageId), of(items[index].body));
        }
        return page;
    }

    // The chat's summary as the chat list reads it (version 2): the item's message id and time
    // (empty without one) and the newest revoked time (empty without one); the statuses must be READ.
    struct ChatSummary {
        std::string itemMessageId;
        std::string itemCreatedAt;
        std::string revokedAt;
        friend bool operator==(const ChatSummary&, const ChatSummary&) = default;
    };
    ChatSummary chatSummary() const {
        const VeskRuntimeText id = viewOf(kChatId);
        VeskRuntimeChatSummaryV2 record{};
        std::string text(4096, '\0');
        std::uint64_t needed = 0;
        auto request = requestOf<VeskRuntimeReadChatSummariesRequestV2>(2);
        request.generation = generation_;
        request.conversationIds = &id;
        request.conversationCount = 1;
        request.summaries = &record;
        request.summaryCapacity = 1;
        request.textBuffer = text.data();
        request.textCapacity = text.size();
        request.textNeeded = &needed;
        VeskRuntimeReadChatSummariesResultV2 result{sizeof result, 2, 0, 0, 0, 0, 0};
        EXPECT_EQ(vesk_runtime_handle_read_chat_summaries_v2(handle_, &request, &result), VESK_RUNTIME_RETURN_RAN);
        EXPECT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_SUMMARIES_WRITTEN));
        EXPECT_EQ(record.summary.itemStatus, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_READ));
        EXPECT_EQ(record.revokedStatus, static_cast<std::uint32_t>(VESK_RUNTIME_CHAT_PART_READ));
        const auto of = [&](VeskRuntimeTextSpan span) { return text.substr(span.offset, span.length); };
        return ChatSummary{of(record.summary.item.messageId), of(record.summary.item.createdAt), of(record.revokedAt)};
    }

    VeskRuntimeHandle* handle() const { return handle_; }
    std::string databaseFile() const { return host_.databaseFile(); }
    std::uint64_t generation() const { return generation_; }

private:
    RuntimeTestHost host_;
    std::string userId_;
    std::string securityId_;
    char idPrefix_;
    VeskRuntimeHandle* handle_ = nullptr;
    std::uint64_t generation_ = 0;
    std::string deviceId_;
    std::string bundle_;
    std::uint64_t peerTrustRevision_ = 0;
    int submissions_ = 0;
    std::deque<std::string> submissionIds_;
    std::deque<std::string> texts_;
};

class AccountCRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (CProfile* profile : {&alice_, &bob_}) {
            profile->open();
            ASSERT_FALSE(HasFatalFailure());
            profile->registerAccount();
            ASSERT_FALSE(HasFatalFailure());
        }
        alice_.observe(bob_);
        ASSERT_FALSE(HasFatalFailure());
        bob_.observe(alice_);
    }

    // The service takes Alice's dispatched record and delivers it to Bob and back to Alice's own
    // inbox; checks that Bob applied it under `messageId` and that Alice's record completed.
    void deliver(const OutboundResult& dispatched, const std::string& messageId) {
        const std::optional<DeliveredCopy> own = deliverToBob(dispatched, messageId);
        ASSERT_TRUE(own.has_value());
        receiveOwnCopy(*own);
    }

    // deliver() up to Alice's own copy, which is answered for a later delivery.
    std::optional<DeliveredCopy> deliverToBob(const OutboundResult& dispatched, const std::string& messageId) {
        const std::optional<CDelivery> delivery = service_.accept(dispatched);
        EXPECT_TRUE(delivery.has_value());
        if (!delivery) return std::nullopt;
        rememberSealed(dispatched, *delivery);
        const auto bobs = bob_.receive(delivery->recipientCopy);
        EXPECT_EQ(bobs->status, VESK_RUNTIME_ACCOUNT_OK);
        EXPECT_EQ(bobs->inboxState, static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_APPLIED));
        EXPECT_STREQ(bobs->messageId, messageId.c_str());
        EXPECT_STREQ(bobs->chatId, kChatId);
        EXPECT_EQ(bobs->copyRole, 2u);

        const auto completed = alice_.complete(dispatched, delivery->acceptance);
        EXPECT_EQ(completed->status, VESK_RUNTIME_ACCOUNT_OK);
        EXPECT_EQ(completed->state, 5u) << "accepted";
        EXPECT_EQ(completed->hasAcceptance, 1u);
        EXPECT_STREQ(completed->acceptedMessageId, messageId.c_str());
        return delivery->senderCopy;
    }

    void receiveOwnCopy(const DeliveredCopy& copy) {
        const auto own = alice_.receive(copy);
        EXPECT_EQ(own->status, VESK_RUNTIME_ACCOUNT_OK);
        EXPECT_EQ(own->inboxState, static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_APPLIED));
        EXPECT_EQ(own->copyRole, 1u);
    }

    // What a delivery sealed: both copies' ciphertexts and the notification box, if any.
    void rememberSealed(const OutboundResult& dispatched, const CDelivery& delivery) {
        sealed_.push_back(delivery.recipientCopy.ciphertext);
        sealed_.push_back(delivery.senderCopy.ciphertext);
        const nlohmann::json submission = nlohmann::json::parse(
            std::string(reinterpret_cast<const char*>(dispatched.submission), dispatched.submissionLength), nullptr,
            false);
        if (submission.is_object() && submission.contains("notificationEnvelope")) {
            sealed_.push_back(submission.value("notificationEnvelope", ""));
        }
    }

    CProfile alice_{"profile-alice", "a1100000-0000-4000-8000-00000000000a", "1001", 'a'};
    CProfile bob_{"profile-bob", "b2200000-0000-4000-8000-00000000000b", "2002", 'b'};
    CLoopbackService service_;
    std::vector<std::string> sealed_;  // every sealed artifact delivered so far
};

TEST_F(AccountCRoadTest, TextEditAndRevokeTravelThroughTheCInterfaceAlone) {
    ASSERT_FALSE(HasFatalFailure());
    const auto text = alice_.sendText(bob_, "hello, Bob");
    const std::string messageId = text->messageId;
    ASSERT_EQ(messageId.size(), 36u);
    deliver(*text, messageId);
    ASSERT_FALSE(HasFatalFailure());
    // Both sides keep the one message under the id the service gave it.
    const std::vector<std::pair<std::string, std::string>> sent{{messageId, "hello, Bob"}};
    EXPECT_EQ(alice_.history(), sent);
    EXPECT_EQ(bob_.history(), sent);

    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, "hello again, Bob");
    deliver(*edit, messageId);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::pair<std::string, std::string>> edited{{messageId, "hello again, Bob"}};
    EXPECT_EQ(alice_.history(), edited);
    EXPECT_EQ(bob_.history(), edited);

    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    deliver(*revoke, messageId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(alice_.history().empty()) << "a revoked message leaves the timeline";
    EXPECT_TRUE(bob_.history().empty());
}

// After a revoke of the newest text, both sides' chat summaries end with the text before it and
// name the revoked text's time as the newest revoked one (the service still reports that time as
// the chat's last message), also once each runtime is opened again; a text sent afterwards is
// newer than the revoked one, which then no longer counts, and a revoke of the only text left
// names its time beside no item.
TEST_F(AccountCRoadTest, ChatSummariesNameTheNewestRevokedTimeAlsoAfterReopening) {
    ASSERT_FALSE(HasFatalFailure());
    const auto kept = alice_.sendText(bob_, "words kept");
    const std::string keptId = kept->messageId;
    deliver(*kept, keptId);
    const auto revoked = alice_.sendText(bob_, "words revoked");
    const std::string revokedId = revoked->messageId;
    deliver(*revoked, revokedId);
    ASSERT_FALSE(HasFatalFailure());
    const CProfile::ChatSummary before = bob_.chatSummary();
    ASSERT_EQ(before.itemMessageId, revokedId);
    EXPECT_EQ(before.revokedAt, "");
    EXPECT_EQ(alice_.chatSummary(), before);
    const std::string revokedTime = before.itemCreatedAt;

    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, revokedId, 0, "");
    deliver(*revoke, revokedId);
    ASSERT_FALSE(HasFatalFailure());
    const CProfile::ChatSummary afterRevoke = bob_.chatSummary();
    EXPECT_EQ(afterRevoke.itemMessageId, keptId);
    EXPECT_LT(afterRevoke.itemCreatedAt, revokedTime);
    EXPECT_EQ(afterRevoke.revokedAt, revokedTime);
    EXPECT_EQ(alice_.chatSummary(), afterRevoke);
    for (CProfile* profile : {&alice_, &bob_}) {
        profile->reopen();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(profile->chatSummary(), afterRevoke) << profile->databaseFile();
    }

    const auto later = alice_.sendText(bob_, "words after");
    const std::string laterId = later->messageId;
    deliver(*later, laterId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(bob_.chatSummary().itemMessageId, laterId);
    EXPECT_EQ(bob_.chatSummary().revokedAt, "");

    for (const std::string& id : {keptId, laterId}) {
        const auto gone = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, id, 0, "");
        deliver(*gone, id);
        ASSERT_FALSE(HasFatalFailure());
    }
    const CProfile::ChatSummary empty = bob_.chatSummary();
    EXPECT_EQ(empty.itemMessageId, "");
    EXPECT_GT(empty.revokedAt, revokedTime);
    EXPECT_EQ(alice_.chatSummary(), empty);
}

// The two integer columns of the row `sql` reads for `id` (?1) from the database file, as
// anyone holding the disk could read them; {-1, -1} without one.
using RowMark = std::pair<std::int64_t, std::int64_t>;
RowMark markOnDisk(const std::string& database, const char* sql, const std::string& id) {
    sqlite3* connection = nullptr;
    RowMark mark{-1, -1};
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_bind_text(statement, 1, id.data(), static_cast<int>(id.size()), SQLITE_STATIC) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            mark = {sqlite3_column_int64(statement, 0), sqlite3_column_int64(statement, 1)};
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return mark;
}

// The message's projection state and tombstone visibility.
RowMark deletedMark(const std::string& database, const std::string& messageId) {
    return markOnDisk(database,
                      "SELECT p.state,t.visibility FROM runtime_projections AS p JOIN runtime_message_tombstones AS t"
                      " ON t.message_id=p.message_id WHERE p.message_id=?1;",
                      messageId);
}

// The outbox record's state and revision.
RowMark outboxMark(const std::string& database, const std::string& outboxId) {
    return markOnDisk(database, "SELECT state,revision FROM account_security_outbox WHERE outbox_id=?1;", outboxId);
}

// A revoke that has settled on both sides leaves the words nowhere on either disk, in the
// database file or its write-ahead log, while both keep the message as deleted; the sender's own
// copies of the message and of its edit, delivered only after the revoke, are settled and change
// nothing.
TEST_F(AccountCRoadTest, RevokeLeavesTheWordsOnNeitherDisk) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string first = "first words that a revoke must wipe";
    const std::string second = "edited words that a revoke must wipe";
    const auto text = alice_.sendText(bob_, first);
    const std::string messageId = text->messageId;
    const std::optional<DeliveredCopy> lateText = deliverToBob(*text, messageId);
    ASSERT_TRUE(lateText.has_value());
    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, second);
    const std::optional<DeliveredCopy> lateEdit = deliverToBob(*edit, messageId);
    ASSERT_TRUE(lateEdit.has_value());
    const std::vector<std::pair<std::string, std::string>> edited{{messageId, second}};
    ASSERT_EQ(bob_.history(), edited);
    ASSERT_EQ(alice_.history(), edited);

    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    deliver(*revoke, messageId);
    ASSERT_FALSE(HasFatalFailure());
    receiveOwnCopy(*lateText);
    receiveOwnCopy(*lateEdit);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(alice_.history().empty()) << "the late copies bring nothing back";
    EXPECT_TRUE(bob_.history().empty());

    for (const CProfile* profile : {&alice_, &bob_}) {
        for (const std::string suffix : {"", "-wal"}) {
            const std::string file = profile->databaseFile() + suffix;
            EXPECT_FALSE(fileHolds(file, first)) << file;
            EXPECT_FALSE(fileHolds(file, second)) << file;
        }
        EXPECT_TRUE(std::filesystem::exists(profile->databaseFile() + "-wal")) << "the log is truncated, not gone";
    }
    for (const CProfile* profile : {&alice_, &bob_}) {
        EXPECT_EQ(deletedMark(profile->databaseFile(), messageId), RowMark(3, 2)) << profile->databaseFile();
    }
}

// The texts of `needles` that the database file or its write-ahead log of `profile` holds.
std::vector<std::string> heldOnDisk(const CProfile& profile, const std::vector<std::string>& needles) {
    std::vector<std::string> held;
    for (const std::string suffix : {"", "-wal"}) {
        for (const std::string& needle : needles) {
            if (fileHolds(profile.databaseFile() + suffix, needle)) held.push_back(suffix + ": " + needle);
        }
    }
    return held;
}

// Runs one SQL statement on the profile's database file through a connection of its own.
void execOnFile(const CProfile& profile, const char* sql) {
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open_v2(profile.databaseFile().c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(connection, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(connection);
    sqlite3_close(connection);
}

std::vector<std::string> inboxEnvelopeIds(const CProfile& profile) {
    std::vector<std::string> ids;
    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2(profile.databaseFile().c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(connection, "SELECT envelope_id FROM account_security_inbox ORDER BY seq;", -1, &statement,
                           nullptr) == SQLITE_OK) {
        while (sqlite3_step(statement) == SQLITE_ROW) {
            ids.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return ids;
}

// A revoke takes the sealed forms of the words too, on both sides: no copy of the message, of its
// edit or of the revoke, settled before the revoke or delivered after it, and no final record of
// the sender still holds what was sealed; a history fetch that delivers an erased copy again is
// still answered as that copy, and every copy set back to admitted and processed once more opens
// for nobody and brings nothing back.
TEST_F(AccountCRoadTest, RevokeLeavesNoSealedCopyThatOpens) {
    ASSERT_FALSE(HasFatalFailure());
    const auto text = alice_.sendText(bob_, "sealed words that a revoke must wipe");
    const std::string messageId = text->messageId;
    const std::optional<DeliveredCopy> lateText = deliverToBob(*text, messageId);
    ASSERT_TRUE(lateText.has_value());
    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, "sealed edit words");
    deliver(*edit, messageId);
    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    deliver(*revoke, messageId);
    receiveOwnCopy(*lateText);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_GE(sealed_.size(), 6u);

    for (const CProfile* profile : {&alice_, &bob_}) {
        EXPECT_EQ(heldOnDisk(*profile, sealed_), std::vector<std::string>{}) << profile->databaseFile();
    }

    // The service's history delivers the copy again, byte for byte as it first did.
    const VeskRuntimeAccountInboundRequestV2 again = lateText->request(alice_.generation());
    VeskRuntimeAccountInboxResultV2 readopted{};
    readopted.size = sizeof readopted;
    readopted.version = 2;
    ASSERT_EQ(vesk_runtime_handle_account_adopt_v2(alice_.handle(), &again, &readopted), VESK_RUNTIME_RETURN_RAN);
    EXPECT_EQ(readopted.status, VESK_RUNTIME_ACCOUNT_OK) << "the erased copy is still the copy delivered";
    EXPECT_EQ(readopted.inboxState, static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_ACKNOWLEDGED));
    EXPECT_EQ(heldOnDisk(alice_, sealed_), std::vector<std::string>{}) << "the delivered bytes are not written back";

    for (CProfile* profile : {&alice_, &bob_}) {
        execOnFile(*profile, "UPDATE account_security_inbox SET state=1,reason='';");
        const std::vector<std::string> envelopes = inboxEnvelopeIds(*profile);
        EXPECT_EQ(envelopes.size(), 3u);
        for (const std::string& envelope : envelopes) {
            auto request = requestOf<VeskRuntimeAccountInboxRequestV2>(2);
            request.generation = profile->generation();
            request.accountEnvelopeId = viewOf(envelope);
            VeskRuntimeAccountInboxResultV2 processed{};
            processed.size = sizeof processed;
            processed.version = 2;
            ASSERT_EQ(vesk_runtime_handle_account_process_v2(profile->handle(), &request, &processed),
                      VESK_RUNTIME_RETURN_RAN);
            EXPECT_EQ(processed.status, VESK_RUNTIME_ACCOUNT_OK) << envelope;
            EXPECT_EQ(processed.inboxState, static_cast<std::uint32_t>(VESK_RUNTIME_INBOX_REJECTED))
                << envelope << ": no key opens an erased copy";
        }
        EXPECT_TRUE(profile->history().empty()) << profile->databaseFile();
    }
}

// An edit still waiting for its answer when the revoke of its message is accepted (the service
// took the edit first, its acknowledgement has not come back) ends with the revoke: failed for
// good, nothing left to send, and its words on neither file of the sender's disk at once, also
// after the runtime is opened again. Its acknowledgement, arriving late, changes nothing; its
// copies, delivered after the revoke, leave nothing of it on either disk.
TEST_F(AccountCRoadTest, AnEditWaitingWhenTheRevokeIsAcceptedEndsWithIt) {
    ASSERT_FALSE(HasFatalFailure());
    const std::string words = "waiting edit words that a revoke must wipe";
    const auto text = alice_.sendText(bob_, "words of the message");
    const std::string messageId = text->messageId;
    deliver(*text, messageId);
    const auto edit = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_EDIT, messageId, 1, words);
    const std::string editOutboxId = edit->outboxId;
    const std::optional<CDelivery> editTaken = service_.accept(*edit);
    ASSERT_TRUE(editTaken.has_value());
    rememberSealed(*edit, *editTaken);
    ASSERT_NE(heldOnDisk(alice_, {words}), std::vector<std::string>{}) << "the waiting edit keeps its words";

    const auto revoke = alice_.sendMutation(bob_, VESK_RUNTIME_ACCOUNT_MUTATION_REVOKE, messageId, 0, "");
    deliver(*revoke, messageId);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alice_.pendingStatus(), static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_NOT_FOUND))
        << "nothing is left to send";
    const RowMark ended = outboxMark(alice_.databaseFile(), editOutboxId);
    EXPECT_EQ(ended.first, 4) << "the edit failed for good";
    EXPECT_EQ(heldOnDisk(alice_, {words}), std::vector<std::string>{}) << "before any late answer";

    const auto late = alice_.complete(*edit, editTaken->acceptance);
    EXPECT_EQ(late->status, static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_CONFLICT));
    EXPECT_EQ(outboxMark(alice_.databaseFile(), editOutboxId), ended) << "the late acknowledgement changes nothing";

    const auto bobs = bob_.receive(editTaken->recipientCopy);
    EXPECT_EQ(bobs->status, VESK_RUNTIME_ACCOUNT_OK);
    receiveOwnCopy(editTaken->senderCopy);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(alice_.history().empty());
    EXPECT_TRUE(bob_.history().empty());
    std::vector<std::string> needles = sealed_;
    needles.push_back(words);
    for (const CProfile* profile : {&alice_, &bob_}) {
        EXPECT_EQ(heldOnDisk(*profile, needles), std::vector<std::string>{}) << profile->databaseFile();
    }

    alice_.reopen();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(alice_.pendingStatus(), static_cast<std::uint32_t>(VESK_RUNTIME_ACCOUNT_NOT_FOUND));
    EXPECT_EQ(outboxMark(alice_.databaseFile(), editOutboxId), ended);
    EXPECT_EQ(heldOnDisk(alice_, needles), std::vector<std::string>{});
}

}  // namespace
}  // namespace vesk::runtime::testing
