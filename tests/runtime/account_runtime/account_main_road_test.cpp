// Two profiles, each with its own database file and the real crypto, talk through the account
// road: registration, trust in each other's published keys, sealing and dispatch on one side,
// adoption and processing on the other, and completion with the sender's own copy.
#include "account_runtime/account_key_ceremony.h"
#include "account_runtime/account_outbound_runtime.h"
#include "account_runtime/account_security_runtime.h"
#include "attachment_runtime/attachment_chunk_recovery.h"
#include "attachment_runtime/attachment_crypto_adapters.h"
#include "attachment_runtime/attachment_prepare_service.h"
#include "attachment_runtime/attachment_upload_service.h"
#include "crypto_engine/crypto_core_handle.h"
#include "core/enum_number.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "loopback_service.h"
#include "runtime/store/account/inbox_test_support.h"
#include "runtime/support/memory_attachment_storage.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "runtime/support/temp_database.h"
#include "store/local_history_page.h"
#include "store/sqlite_runtime_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::main_road {
namespace {

using Status = AccountSecurityStatus;

// Both profiles use this one chat: outgoing intents carry it, the relation row names it and
// conversation() reads its history by it, so a record under another id would not appear in the
// checks.
constexpr const char* kChatId = "c4a70000-0000-4000-8000-000000000001";

// Gives repeatable ids in UUID form. Outbox ids and client ids draw on the same counter, so one
// instance never hands out the same id for both uses.
class SequentialIds final : public OutboxIdGeneratorPort {
public:
    explicit SequentialIds(char prefix) : prefix_(prefix) {}
    std::optional<std::string> nextId() override { return next(); }
    std::optional<std::string> nextClientId() override { return next(); }

private:
    // The counter is raised before it is printed, so the first id for prefix 'a' is
    // a0000000-0000-4000-8000-000000000001 and the tenth ends in 00a, since the tail is
    // hexadecimal.
    std::string next() {
        // The id takes 36 characters and a terminator, which leaves three bytes spare.
        char text[40];
        std::snprintf(text, sizeof text, "%c0000000-0000-4000-8000-%012llx", prefix_,
                      static_cast<unsigned long long>(++count_));
        return text;
    }
    // Differs between the two profiles, so their ids cannot collide although both counters start
    // from zero. It has to be a hex digit for the id to keep its UUID form.
    char prefix_;
    std::uint64_t count_ = 0;
};

// One person's device: its own database, secure storage and runtime generation.
class Profile {
public:
    // Only stores the identity. Until open() has run there is no store and the generation is 0, so
    // every operation below depends on it.
    Profile(std::string name, std::string userId, std::string securityId, std::string deviceId, char idPrefix)
        : name_(std::move(name)), userId_(std::move(userId)), securityId_(std::move(securityId)),
          deviceId_(std::move(deviceId)), ids_(idPrefix) {}

    // The schema goes into the file through the connection of database_ first, and the store then
    // opens the same file by its path. A failed ASSERT leaves only this method, so the caller has
    // to check HasFatalFailure() before going on.
    void open() {
        inbox::copyMigratedSchema(database_.db());
        std::string error;
        store_ = SqliteRuntimeStore::open(database_.file().string(), &error);
        ASSERT_NE(store_, nullptr) << error;
        generation_ = lifecycle_.openGeneration().generation;
        ASSERT_NE(generation_, 0u);
    }

    // Registers the account on this device; the published bundle is what peers learn.
    void registerAccount() {
        AccountBootstrap bootstrap;
        bootstrap.userId = userId_;
        bootstrap.securityId = securityId_;
        bootstrap.mode = AccountBootstrapMode::registering;
        const std::vector<std::uint8_t> recoverySecret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        // The generation from open() is passed here as in the later calls. The bundle is kept only
        // after the status check, so bundle_ stays empty when registration fails.
        const AccountKeyCeremonyResult registered =
            ceremony().prepareRegistration(bootstrap, recoverySecret, 2, generation_);
        ASSERT_EQ(registered.status, Status::ok) << registered.reason;
        bundle_ = registered.capabilityBundle;
    }

    // Trusts the peer's published keys as the client does when it first sees them.
    void observe(const Profile& peer) {
        // Reads the peer's bundle_ directly, so the peer must have registered before this is
        // called.
        AccountTrustCommand command;
        command.action = AccountTrustAction::observe;
        command.subjectUserId = peer.userId_;
        command.subjectSecurityAccountId = peer.securityId_;
        command.capabilityBundle = peer.bundle_;
        const AccountSecurityResult observed = inbound().trust(command, generation_);
        ASSERT_EQ(observed.status, Status::ok) << observed.reason;
        ASSERT_TRUE(observed.trust.has_value());
        // Kept for prepareAndDispatch(), which states it as the trust revision it expects. There
        // is one such field, so observing a second peer would overwrite the value of the first.
        peerTrustRevision_ = static_cast<std::uint64_t>(observed.trust->revision);
    }

    // Creates, prepares and dispatches one outgoing record; answers it as dispatched.
    AccountOutboundRecord send(AccountOutboundIntent intent, const Profile& peer, AccountOutboundAttempt& attempt) {
        // The caller sets only what is particular to the message, such as kind, body or target;
        // the ids and both parties are filled in here. The intent is taken by value, so these
        // writes do not reach the caller's object.
        intent.submissionId = ids_.nextId().value();
        intent.chatId = kChatId;
        intent.senderUserId = userId_;
        intent.senderSecurityAccountId = securityId_;
        intent.senderDeviceId = deviceId_;
        intent.recipientUserId = peer.userId_;
        intent.recipientSecurityAccountId = peer.securityId_;
        const AccountOutboundResult created = outbound().create(intent, generation_);
        EXPECT_EQ(created.status, Status::ok) << created.reason;
        // On failure the caller gets a default record without a prepared part, which is how
        // deliver() notices it. EXPECT is used because ASSERT cannot return from a method that has
        // a result.
        if (!created.record) return {};
        return prepareAndDispatch(*created.record, peer, attempt);
    }

    // Sends a file of `size` bytes to the peer the way the product does: the route is admitted,
    // the file prepared, encrypted and uploaded, and the uploaded transfer queued as a record,
    // which is then prepared and dispatched like a text.
    AccountOutboundRecord sendAttachment(const Profile& peer, std::uint64_t size, AccountOutboundAttempt& attempt) {
        // The row is written through the connection of database_, not through store_, and before
        // the route is admitted. The ids are pasted into the SQL unescaped, which works because
        // they are fixed literals without quotes.
        const std::string relation = std::string("INSERT INTO runtime_direct_relation_decisions VALUES('") + kChatId +
                                     "','" + peer.userId_ + "','" + peer.deviceId_ + "',1,1,1);";
        EXPECT_EQ(sqlite3_exec(database_.db(), relation.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        AccountAttachmentRoute route;
        // The transfer id is fixed, so a second call on the same profile would use the same one
        // again. All later steps name the transfer by it.
        route.transferId = "photo-1";
        route.generation = static_cast<std::int64_t>(generation_);
        route.intent.kind = "attachment";
        route.intent.submissionId = ids_.nextId().value();
        route.intent.chatId = kChatId;
        route.intent.senderUserId = userId_;
        route.intent.senderSecurityAccountId = securityId_;
        route.intent.senderDeviceId = deviceId_;
        route.intent.recipientUserId = peer.userId_;
        route.intent.recipientSecurityAccountId = peer.securityId_;
        route.createdAt = "2024-04-30T09:00:00Z";
        route.metadata = {'i', 'm', 'g'};
        // Rounds up, so a partly filled last chunk counts: with chunks of C bytes, sizes 1 to C
        // give one chunk and C + 1 gives two. The count is needed at admission, before the file is
        // prepared.
        const auto chunks = static_cast<std::uint32_t>((size + kAttachmentPlaintextChunkBytes - 1) / kAttachmentPlaintextChunkBytes);
        EXPECT_EQ(outbound().admitAttachment(route, chunks, generation_), Status::ok);

        const AttachmentTransferTarget target{route.transferId, generation_};
        // The preflight, the recovery and the upload service are all given this one storage, so
        // that each step can find what an earlier one left. The key of the host file must match
        // the path passed to prepare().
        MemoryAttachmentStorage storage;
        storage.hostFiles["host/photo"] = std::vector<std::uint8_t>(size, 0x42);
        // The creator and the encryptor take its address, so it is declared before them and is
        // destroyed after them.
        CryptoCoreHandle crypto;
        AttachmentCryptoMaterialCreator creator(&crypto);
        AttachmentCryptoChunkEncryptor encryptor(&crypto);
        AttachmentTransferPreflight preflight(*store_, storage);
        AttachmentPrepareService preparation(*store_, preflight, creator);
        const AttachmentOutboundPrepareResult prepared = preparation.prepare(target, size, "host/photo", route.metadata);
        EXPECT_EQ(prepared.status, AttachmentOutboundPrepareStatus::kApplied) << prepared.reason;
        AttachmentChunkRecovery recovery(*store_, storage, preflight, encryptor);
        // Handles one chunk per call and stops at the first status other than kChunkDone. Whether
        // the chunks are complete shows later, when the transfer is expected to queue.
        while (recovery.recoverNext().status == AttachmentServiceStatus::kChunkDone) {
        }
        AttachmentUploadService uploads(*store_, storage);
        for (AttachmentUploadStepResult next = uploads.nextChunkToUpload();
             next.status == AttachmentUploadStepStatus::kChunkDue; next = uploads.nextChunkToUpload()) {
            // Refers into `next`, so it is valid only until the loop header assigns the following
            // step.
            const AttachmentChunkUpload& chunk = *next.upload;
            // Answers in place of the upload server, echoing the identity and full length of the
            // chunk. The result is applied before the next chunk is asked for.
            EXPECT_EQ(uploads.applyChunkUploadResult(chunk, {0, chunk.ciphertextIdentity, chunk.ciphertext.size()}).status,
                      AttachmentServiceStatus::kDone);
        }
        // Comes after the upload loop and yields a record like the one create() gives, so texts
        // and attachments share the same last steps.
        const AccountOutboundResult queued = outbound().queueAttachment(route.transferId, generation_);
        EXPECT_EQ(queued.status, Status::ok) << queued.reason;
        if (!queued.record) return {};
        return prepareAndDispatch(*queued.record, peer, attempt);
    }

    // Common end of both sending paths. `attempt` is written only when dispatch returns both an
    // attempt and a record; otherwise it keeps its old value and the caller gets a default record.
    AccountOutboundRecord prepareAndDispatch(const AccountOutboundRecord& created, const Profile& peer,
                                             AccountOutboundAttempt& attempt) {
        AccountOutboundCapabilities capabilities;
        // The profile has a single device, so one bundle serves for both signing and encryption.
        capabilities.ownSigningBundle = capabilities.ownEncryptionBundle = bundle_;
        capabilities.peerBundle = peer.bundle_;
        capabilities.ownSigningBundleAvailable = capabilities.ownEncryptionBundleAvailable = true;
        capabilities.peerBundleAvailable = true;
        capabilities.expectedTrustRevision = peerTrustRevision_;
        // Taken from the record as it was created or queued, so nothing may change that record
        // between that step and this call.
        capabilities.revision = static_cast<std::uint64_t>(created.revision);
        const AccountOutboundResult prepared = outbound().prepare(created.outboxId, capabilities, generation_);
        EXPECT_EQ(prepared.status, Status::ok) << prepared.reason;

        const AccountOutboundResult dispatched = outbound().dispatch(created.outboxId, generation_);
        EXPECT_EQ(dispatched.status, Status::ok) << dispatched.reason;
        if (!dispatched.attempt || !dispatched.record) return {};
        attempt = *dispatched.attempt;
        // Returns the record from dispatch and not `created`, because the service needs the
        // prepared part.
        return *dispatched.record;
    }

    // Needs the attempt filled in by the dispatch of the same record, together with the acceptance
    // the service gave for it.
    void complete(const AccountOutboundAttempt& attempt, const AccountOutboundAcceptance& acceptance) {
        const AccountOutboundResult completed = outbound().complete(attempt, acceptance, generation_);
        ASSERT_EQ(completed.status, Status::ok) << completed.reason;
    }

    // Adopts a delivered copy, processes it and confirms the acknowledgement the client sent.
    void receive(const AccountInboundEnvelopeV2& copy) {
        AccountSecurityRuntime runtime = inbound();
        const AccountSecurityResult adopted = runtime.adopt(copy, generation_, 500, false);
        ASSERT_EQ(adopted.status, Status::ok) << adopted.reason;
        const AccountSecurityResult processed = runtime.process(copy.accountEnvelopeId, generation_);
        ASSERT_EQ(processed.status, Status::ok) << processed.reason;
        ASSERT_TRUE(processed.record.has_value());
        // An ok status alone is not enough: the record has a state and a reason of its own, so
        // both levels are checked.
        ASSERT_EQ(processed.record->state, AccountInboxState::applied)
            << processed.record->reason;
        EXPECT_TRUE(processed.applied);
        const AccountSecurityResult confirmed =
            runtime.confirmAck(copy.accountEnvelopeId, copy.messageId, copy.seq, generation_);
        ASSERT_EQ(confirmed.status, Status::ok) << confirmed.reason;
    }

    // The conversation as the view draws it, oldest first.
    std::vector<RuntimeProjectionRecord> conversation() {
        // Asks for a single page of up to 100 items. The conversations here hold at most one
        // message, so no second page is needed.
        const LocalItemHistoryPageResult page = store_->localItemHistoryPage(generation_, kChatId, std::nullopt, 100);
        EXPECT_EQ(page.status, LocalHistoryPageStatus::ok) << page.reason;
        std::vector<RuntimeProjectionRecord> items;
        for (const LocalHistoryItem& item : page.items) items.push_back(item.projection);
        return items;
    }

    const std::string& userId() const { return userId_; }

private:
    // These three build a new object on each call over the same store, keys and lifecycle, so
    // whatever one operation leaves for the next lives in those members. They dereference store_,
    // so open() must have succeeded.
    AccountKeyCeremony ceremony() { return {*store_, keys_, lifecycle_, name_}; }
    AccountSecurityRuntime inbound() { return {*store_, keys_, lifecycle_, name_}; }
    AccountOutboundRuntime outbound() { return {*store_, keys_, lifecycle_, ids_, name_}; }

    std::string name_;
    std::string userId_;
    std::string securityId_;
    std::string deviceId_;
    // Declared before store_, so the store is destroyed first and the database file outlives it.
    TempDatabase database_;
    std::unique_ptr<SqliteRuntimeStore> store_;
    MemorySecureKeyStorage keys_;
    RuntimeLifecycle lifecycle_;
    RuntimeGeneration generation_ = 0;
    SequentialIds ids_;
    std::string bundle_;
    std::uint64_t peerTrustRevision_ = 0;
};

// Copies the bytes without a terminator: "hello, Bob" becomes 10 bytes.
SensitiveBytes textOf(const std::string& text) {
    return SensitiveBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// GoogleTest builds a new fixture for each test, so every test starts with new databases, keys and
// id counters.
class AccountMainRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (Profile* profile : {&alice_, &bob_}) {
            profile->open();
            // The ASSERTs inside open() and registerAccount() end only those methods, so without
            // these checks a failed open would be followed by the use of a null store.
            ASSERT_FALSE(HasFatalFailure());
            profile->registerAccount();
            ASSERT_FALSE(HasFatalFailure());
        }
        // Stands after the loop because each side reads the other's bundle, which exists only once
        // both have registered.
        alice_.observe(bob_);
        bob_.observe(alice_);
    }

    // Alice sends; the service delivers to Bob and back to Alice's own inbox.
    Delivery deliver(AccountOutboundIntent intent) {
        // Runs the full round for one intent: dispatch, acceptance, Bob's copy, completion, then
        // Alice's own copy. Fatal failures in receive() or complete() do not stop it, so the tests
        // check HasFatalFailure() after each call.
        AccountOutboundAttempt attempt;
        const AccountOutboundRecord dispatched = alice_.send(std::move(intent), bob_, attempt);
        EXPECT_TRUE(dispatched.prepared.has_value());
        if (!dispatched.prepared) return {};
        Delivery delivery = service_.accept(dispatched);
        bob_.receive(delivery.recipientCopy);
        alice_.complete(attempt, delivery.acceptance);
        alice_.receive(delivery.senderCopy);
        return delivery;
    }

    Profile alice_{"profile-alice", "a1100000-0000-4000-8000-00000000000a", "1001",
                   "ad100000-0000-4000-8000-00000000000a", 'a'};
    Profile bob_{"profile-bob", "b2200000-0000-4000-8000-00000000000b", "2002",
                 "bd200000-0000-4000-8000-00000000000b", 'b'};
    // One instance serves the whole test, so an edit or a revoke passes through the same service
    // that accepted the original text.
    LoopbackService service_;
};

TEST_F(AccountMainRoadTest, TextEditAndRevokeReachBothConversations) {
    ASSERT_FALSE(HasFatalFailure());

    AccountOutboundIntent text;
    text.kind = "text";
    text.body = textOf("hello, Bob");
    const Delivery sent = deliver(std::move(text));
    ASSERT_FALSE(HasFatalFailure());
    // Kept because the edit and the revoke name their target by the id from the acceptance, not by
    // the sender's submission id.
    const std::string messageId = sent.acceptance.messageId;

    for (Profile* profile : {&alice_, &bob_}) {
        const std::vector<RuntimeProjectionRecord> items = profile->conversation();
        ASSERT_EQ(items.size(), 1u) << profile->userId();
        EXPECT_EQ(items[0].message_id, messageId);
        EXPECT_EQ(items[0].body, "hello, Bob");
        EXPECT_EQ(items[0].state, numberOf(ProjectionState::shown));
        EXPECT_EQ(items[0].revision, 1u);
        // The direction is the one field expected to differ between the two sides.
        EXPECT_EQ(items[0].direction, numberOf(profile == &alice_ ? ProjectionDirection::outgoing
                                                                  : ProjectionDirection::incoming));
    }

    AccountOutboundIntent edit;
    edit.kind = "edit";
    edit.body = textOf("hello again, Bob");
    edit.targetMessageId = messageId;
    // Matches the revision 1 checked above; applying the edit raises it to 2.
    edit.expectedRevision = 1;
    deliver(std::move(edit));
    ASSERT_FALSE(HasFatalFailure());
    for (Profile* profile : {&alice_, &bob_}) {
        const std::vector<RuntimeProjectionRecord> items = profile->conversation();
        // Still one item under the same message id: the edit changes the message in place and adds
        // no second entry.
        ASSERT_EQ(items.size(), 1u) << profile->userId();
        EXPECT_EQ(items[0].message_id, messageId);
        EXPECT_EQ(items[0].body, "hello again, Bob");
        EXPECT_EQ(items[0].revision, 2u);
        EXPECT_TRUE(items[0].edited_at.has_value());
    }

    AccountOutboundIntent revoke;
    revoke.kind = "revoke";
    revoke.targetMessageId = messageId;
    deliver(std::move(revoke));
    ASSERT_FALSE(HasFatalFailure());
    for (Profile* profile : {&alice_, &bob_}) {
        // The revoked message leaves the page altogether, on the sender's side as well.
        EXPECT_TRUE(profile->conversation().empty()) << profile->userId();
    }
}

TEST_F(AccountMainRoadTest, UploadedAttachmentOpensAsAnAttachmentMessage) {
    ASSERT_FALSE(HasFatalFailure());
    AccountOutboundAttempt attempt;
    // deliver() starts from an intent and send(), so this path carries out its steps by hand. It
    // follows only Bob's copy and leaves Alice's record without completion.
    const AccountOutboundRecord dispatched = alice_.sendAttachment(bob_, 300000, attempt);
    ASSERT_TRUE(dispatched.prepared.has_value());
    EXPECT_EQ(dispatched.intent.kind, "attachment");
    const Delivery delivery = service_.accept(dispatched);
    bob_.receive(delivery.recipientCopy);
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<RuntimeProjectionRecord> items = bob_.conversation();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, ProjectionKind::attachment);
    EXPECT_EQ(items[0].direction, numberOf(ProjectionDirection::incoming));
    EXPECT_EQ(items[0].message_id, delivery.acceptance.messageId);
}

}  // namespace
}  // namespace vesk::runtime::testing::main_road
