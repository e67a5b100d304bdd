// Two profiles, each with its own database file, secure storage, attachment storage and the real
// crypto, talk through the account road. Every account operation goes through each profile's
// account facade: registration aside (the enrolment's), trust in each other's published keys,
// sealing and dispatch on one side, adoption and processing on the other, and completion with
// the sender's own copy. A photo travels as the product sends it: prepared, encrypted and
// uploaded chunk by chunk to the service stand-in, queued as an account message, then downloaded
// and assembled by the recipient.
#include "account_runtime/account_key_ceremony.h"
#include "account_runtime/account_outbound_runtime.h"
#include "account_runtime/mobile_account_runtime_facade.h"
#include "attachment_runtime/attachment_chunk_recovery.h"
#include "attachment_runtime/attachment_crypto_adapters.h"
#include "attachment_runtime/attachment_download_service.h"
#include "attachment_runtime/attachment_prepare_service.h"
#include "attachment_runtime/attachment_transfer_preflight.h"
#include "attachment_runtime/attachment_upload_service.h"
#include "core/enum_number.h"
#include "crypto_engine/crypto_core_handle.h"
#include "lifecycle_runtime/runtime_lifecycle.h"
#include "loopback_service.h"
#include "ports/conversation_reads.h"
#include "runtime/store/account/inbox_test_support.h"
#include "runtime/support/memory_attachment_storage.h"
#include "runtime/support/memory_secure_key_storage.h"
#include "runtime/support/recording_event_sink.h"
#include "runtime/support/temp_database.h"
#include "store/local_history_page.h"
#include "store/sqlite_runtime_store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime::testing::main_road {
namespace {

using Status = AccountSecurityStatus;

constexpr const char* kChatId = "c4a70000-0000-4000-8000-000000000001";

// Counts up from 1 and prints ids of UUID shape whose first character tells the profiles apart:
// prefix 'a' gives a0000000-0000-4000-8000-000000000001 first. Both methods draw on the same
// counter, so one generator does not give an id twice. The prefix must be a hex digit for the text
// to be a UUID, and the ids sort in the order they were made, which the test of texts within one
// second relies on.
class SequentialIds final : public OutboxIdGeneratorPort {
public:
    explicit SequentialIds(char prefix) : prefix_(prefix) {}
    std::optional<std::string> nextId() override { return next(); }
    std::optional<std::string> nextClientId() override { return next(); }

private:
    std::string next() {
        char text[40];
        std::snprintf(text, sizeof text, "%c0000000-0000-4000-8000-%012llx", prefix_,
                      static_cast<unsigned long long>(++count_));
        return text;
    }
    char prefix_;
    std::uint64_t count_ = 0;
};

// One person's device: its own database, secure storage, attachment storage, runtime generation
// and account facade, and the attachment services the composition would build over them.
class Profile {
public:
    Profile(std::string name, std::string userId, std::string securityId, std::string deviceId, char idPrefix)
        : name_(std::move(name)), userId_(std::move(userId)), securityId_(std::move(securityId)),
          deviceId_(std::move(deviceId)), ids_(idPrefix) {}

    // Has to run before the methods that use the store, the facade or the generation, since it
    // creates them. The schema is copied into the database file before the store opens that file.
    // A failed assertion leaves just this function, so the caller checks HasFatalFailure.
    void open() {
        inbox::copyMigratedSchema(database_.db());
        std::string error;
        store_ = SqliteRuntimeStore::open(database_.file().string(), &error);
        ASSERT_NE(store_, nullptr) << error;
        generation_ = lifecycle_.openGeneration().generation;
        ASSERT_NE(generation_, 0u);
        AccountRuntimeConfiguration configuration;
        // The configuration holds plain pointers to this profile's members, so the profile must
        // stay at its address while holder_ lives.
        configuration.lifecycle = &lifecycle_;
        configuration.secureKeys = &keys_;
        configuration.events = &events_;
        configuration.outboxIds = &ids_;
        configuration.profile = name_;
        configuration.accountSecurityStore = store_.get();
        holder_ = std::make_unique<AccountFacadeHolder>(std::move(configuration), nullptr, nullptr, lifecycle_);
        attachments_ = std::make_unique<AttachmentServices>(*store_, storage_);
    }

    // Registers the account on this device; the published bundle is what peers learn.
    void registerAccount() {
        // Keeps the capability bundle in bundle_, which is read in two places: by the peer's
        // observe and by this profile's own sealAndDispatch.
        AccountBootstrap bootstrap;
        bootstrap.userId = userId_;
        bootstrap.securityId = securityId_;
        bootstrap.mode = AccountBootstrapMode::registering;
        const std::vector<std::uint8_t> recoverySecret = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        const AccountKeyCeremonyResult registered = AccountKeyCeremony(*store_, keys_, lifecycle_, name_)
                                                        .prepareRegistration(bootstrap, recoverySecret, 2, generation_);
        ASSERT_EQ(registered.status, Status::ok) << registered.reason;
        bundle_ = registered.capabilityBundle;
    }

    // Trusts the peer's published keys as the client does when it first sees them, and records
    // the service's word that the two may write to each other.
    void observe(const Profile& peer) {
        // The peer has to be registered first, as its bundle is empty until then. The resulting
        // trust revision is kept because sealAndDispatch hands it to prepare as the revision it
        // expects.
        AccountTrustCommand command;
        command.action = AccountTrustAction::observe;
        command.subjectUserId = peer.userId_;
        command.subjectSecurityAccountId = peer.securityId_;
        command.capabilityBundle = peer.bundle_;
        const AccountSecurityResult observed = facade().trust(command, generation_);
        ASSERT_EQ(observed.status, Status::ok) << observed.reason;
        ASSERT_TRUE(observed.trust.has_value());
        peerTrustRevision_ = static_cast<std::uint64_t>(observed.trust->revision);
        const DirectRelationDecision allowed{kChatId, peer.userId_, peer.deviceId_, 1, 1, 1};
        ASSERT_EQ(store_->saveDirectRelationDecision(allowed), RelationDecisionSave::stored);
    }

    // The intent of a message of `kind` to the peer, with a fresh submission id.
    AccountOutboundIntent intentTo(const Profile& peer, const char* kind) {
        // Fills what the kinds have in common; body, target message and expected revision are left
        // to the caller. Each call uses up one id of ids_, which also supplies the facade, so it
        // moves the ids of later records.
        AccountOutboundIntent intent;
        intent.kind = kind;
        intent.submissionId = ids_.nextId().value();
        intent.chatId = kChatId;
        intent.senderUserId = userId_;
        intent.senderSecurityAccountId = securityId_;
        intent.senderDeviceId = deviceId_;
        intent.recipientUserId = peer.userId_;
        intent.recipientSecurityAccountId = peer.securityId_;
        return intent;
    }

    // Creates, prepares and dispatches one outgoing record; answers it as dispatched.
    AccountOutboundRecord send(AccountOutboundIntent intent, const Profile& peer, AccountOutboundAttempt& attempt) {
        // Failures are recorded with EXPECT because a function that returns a value cannot use
        // ASSERT. When creation fails, the caller gets an empty record and attempt stays as it
        // was; deliver then stops at the absent prepared part.
        const AccountOutboundResult created = facade().create(intent, generation_);
        EXPECT_EQ(created.status, Status::ok) << created.reason;
        if (!created.record) return {};
        return sealAndDispatch(*created.record, peer, attempt);
    }

    // Prepares and dispatches a created record.
    AccountOutboundRecord sealAndDispatch(const AccountOutboundRecord& created, const Profile& peer,
                                          AccountOutboundAttempt& attempt) {
        // The profile's one bundle serves as both its signing and its encryption bundle. Prepare
        // is also told two revisions, the trust revision kept by observe and the record's own, so
        // created must be the record as the facade last returned it.
        AccountOutboundCapabilities capabilities;
        capabilities.ownSigningBundle = capabilities.ownEncryptionBundle = bundle_;
        capabilities.peerBundle = peer.bundle_;
        capabilities.ownSigningBundleAvailable = capabilities.ownEncryptionBundleAvailable = true;
        capabilities.peerBundleAvailable = true;
        capabilities.expectedTrustRevision = peerTrustRevision_;
        capabilities.revision = static_cast<std::uint64_t>(created.revision);
        const AccountOutboundResult prepared = facade().prepare(created.outboxId, capabilities, generation_);
        EXPECT_EQ(prepared.status, Status::ok) << prepared.reason;

        const AccountOutboundResult dispatched = facade().dispatch(created.outboxId, generation_);
        EXPECT_EQ(dispatched.status, Status::ok) << dispatched.reason;
        if (!dispatched.attempt || !dispatched.record) return {};
        attempt = *dispatched.attempt;
        return *dispatched.record;
    }

    // How the file's account message is admitted: by the route before the file is prepared (the
    // transfer is made from the route), or bound to the transfer the preparation made.
    enum class Admission { routeFirst, bindPrepared };

    // Admits the file's account message, prepares the file, encrypts and uploads every chunk to
    // the service, and queues the message; answers the created record.
    AccountOutboundRecord uploadPhoto(const std::vector<std::uint8_t>& photo, const Profile& peer,
                                      LoopbackService& service, Admission admission) {
        // Runs the sender's side up to a created record; sealing and dispatch are left to
        // sealAndDispatch. The transfer id depends on the profile name alone, so a second photo
        // from the same profile would reuse it.
        AccountAttachmentRoute route;
        route.transferId = "photo-" + name_;
        route.generation = static_cast<std::int64_t>(generation_);
        route.intent = intentTo(peer, "attachment");
        route.createdAt = "2026-12-17T10:00:00Z";
        route.metadata = {'i', 'm', 'a', 'g', 'e', '/', 'j', 'p', 'e', 'g'};
        const AttachmentTransferTarget target{route.transferId, generation_};
        storage_.hostFiles["host/photo.jpg"] = photo;

        // In this mode the transfer does not exist yet, so the chunk count is worked out from the
        // size, rounding up: exactly one chunk of bytes gives 1, one byte more gives 2. In the
        // other mode the binding waits until prepare has made the transfer.
        if (admission == Admission::routeFirst) {
            // Admission is the composition's attachment operation, not the facade's.
            const auto chunks = static_cast<std::uint32_t>((photo.size() + kAttachmentPlaintextChunkBytes - 1) /
                                                           kAttachmentPlaintextChunkBytes);
            EXPECT_EQ(AccountOutboundRuntime(*store_, keys_, lifecycle_, ids_, name_)
                          .admitAttachment(route, chunks, generation_),
                      Status::ok);
        }
        const AttachmentOutboundPrepareResult prepared =
            attachments_->prepare.prepare(target, photo.size(), "host/photo.jpg", route.metadata);
        EXPECT_EQ(prepared.status, AttachmentOutboundPrepareStatus::kApplied) << prepared.reason;
        if (admission == Admission::bindPrepared) {
            EXPECT_EQ(facade().bindAttachment(route, generation_), Status::ok);
        }

        // Encrypts chunk by chunk until a status other than kChunkDone ends the loop;
        // kPhaseAdvanced is the one expected there. The cap of 16 stops a run that makes no
        // progress from hanging the test, so a photo must be small enough to finish within it.
        for (int step = 0; step < 16; ++step) {
            const AttachmentServiceResult encrypted = attachments_->recovery.recoverNext();
            EXPECT_TRUE(encrypted.status == AttachmentServiceStatus::kChunkDone ||
                        encrypted.status == AttachmentServiceStatus::kPhaseAdvanced)
                << encrypted.reason;
            if (encrypted.status != AttachmentServiceStatus::kChunkDone) break;
        }
        // The upload service picks the chunk, the loopback service keeps it and answers with a
        // receipt, and the receipt goes back to the upload service before the next chunk is asked
        // for. The loop ends when no chunk is due, which must mean kAllUploaded.
        for (int step = 0; step < 16; ++step) {
            const AttachmentUploadStepResult next = attachments_->uploads.nextChunkToUpload();
            if (next.status != AttachmentUploadStepStatus::kChunkDue || !next.upload) {
                EXPECT_EQ(next.status, AttachmentUploadStepStatus::kAllUploaded) << next.reason;
                break;
            }
            const AttachmentChunkUpload& upload = *next.upload;
            const AttachmentChunkUploadOutcome receipt = service.keepChunk(upload);
            const AttachmentServiceResult applied = attachments_->uploads.applyChunkUploadResult(upload, receipt);
            EXPECT_EQ(applied.status, AttachmentServiceStatus::kDone) << applied.reason;
        }

        // The message comes from the intent that the route carried at admission, so the transfer
        // id is enough here.
        const AccountOutboundResult queued = facade().queueAttachment(route.transferId, generation_);
        EXPECT_EQ(queued.status, Status::ok) << queued.reason;
        return queued.record.value_or(AccountOutboundRecord{});
    }

    void complete(const AccountOutboundAttempt& attempt, const AccountOutboundAcceptance& acceptance) {
        const AccountOutboundResult completed = facade().complete(attempt, acceptance, generation_);
        ASSERT_EQ(completed.status, Status::ok) << completed.reason;
    }

    // Adopts a delivered copy, processes it and confirms the acknowledgement the client sent.
    void receive(const AccountInboundEnvelopeV2& copy) {
        // Takes the copy through adopt, process and confirmAck in that order: process finds it by
        // its envelope id, and the acknowledgement repeats envelope id, message id and sequence
        // number. ASSERT ends the function at the first failed step, so later failures do not hide
        // the cause.
        const AccountSecurityResult adopted = facade().adopt(copy, generation_, 500, false);
        ASSERT_EQ(adopted.status, Status::ok) << adopted.reason;
        const AccountSecurityResult processed = facade().process(copy.accountEnvelopeId, generation_);
        ASSERT_EQ(processed.status, Status::ok) << processed.reason;
        ASSERT_TRUE(processed.record.has_value());
        ASSERT_EQ(processed.record->state, AccountInboxState::applied) << processed.record->reason;
        EXPECT_TRUE(processed.applied);
        const AccountSecurityResult confirmed =
            facade().confirmAck(copy.accountEnvelopeId, copy.messageId, copy.seq, generation_);
        ASSERT_EQ(confirmed.status, Status::ok) << confirmed.reason;
    }

    // Downloads every chunk of the received copy's attachment from the service and assembles
    // the file; answers its bytes.
    std::vector<std::uint8_t> downloadPhoto(const AccountInboundEnvelopeV2& copy, const LoopbackService& service) {
        // Call this after receive has processed the copy: the download service is not handed the
        // copy here and finds the chunks that are due by itself.
        for (int step = 0; step < 16; ++step) {
            const AttachmentDownloadStepResult next = attachments_->downloads.resumeNext();
            if (next.status != AttachmentDownloadStepStatus::kChunkDue || !next.download) {
                EXPECT_EQ(next.status, AttachmentDownloadStepStatus::kAllDownloaded) << next.reason;
                break;
            }
            const std::vector<std::uint8_t> body = service.chunk(next.download->attachmentId, next.download->chunkIndex);
            const AttachmentInboundResult stored = attachments_->downloads.storeDownloadedChunk(
                *next.download, numberOf(AttachmentFetchOutcome::kReceived), body, {});
            EXPECT_EQ(stored.status, AttachmentInboundStatus::kChunkStored) << stored.reason;
        }
        // Assembly advances a step per call. Reports of authenticated chunks are the steps allowed
        // before kAssembled, which ends the loop.
        for (int step = 0; step < 16; ++step) {
            const AttachmentInboundResult assembled = attachments_->downloads.assembleNext();
            if (assembled.status == AttachmentInboundStatus::kAssembled) break;
            EXPECT_TRUE(assembled.status == AttachmentInboundStatus::kChunkAuthenticated ||
                        assembled.status == AttachmentInboundStatus::kAllAuthenticated)
                << assembled.reason;
        }
        // On the receiving side the transfer is named after the account envelope and not after the
        // sender's photo id. An absent file gives an empty vector, so the caller's comparison
        // fails instead of reading through an end iterator.
        const AttachmentTransferTarget target{"account-envelope:" + copy.accountEnvelopeId, generation_};
        const auto file = storage_.files.find(MemoryAttachmentStorage::assembledKey(target));
        return file == storage_.files.end() ? std::vector<std::uint8_t>{} : file->second.bytes;
    }

    // The conversation as the view draws it, oldest first.
    std::vector<RuntimeProjectionRecord> conversation() {
        const LocalItemHistoryPageResult page = store_->localItemHistoryPage(generation_, kChatId, std::nullopt, 100);
        EXPECT_EQ(page.status, LocalHistoryPageStatus::ok) << page.reason;
        std::vector<RuntimeProjectionRecord> items;
        for (const LocalHistoryItem& item : page.items) items.push_back(item.projection);
        return items;
    }

    // Reads the conversation up to the message, as the view does, and answers what stays unread.
    std::int64_t readUpTo(const std::string& messageId) {
        // An unchanged mark is accepted too, so reading up to a point that was already read is no
        // failure. The unread count is then asked of the store and not derived from the mark.
        const ConversationReadStatus marked = store_->markConversationRead(kChatId, messageId, generation_);
        EXPECT_TRUE(marked == ConversationReadStatus::done || marked == ConversationReadStatus::unchanged);
        const ConversationUnreadResult unread = store_->conversationUnreadCount(kChatId);
        EXPECT_EQ(unread.status, ConversationReadStatus::done) << unread.reason;
        return unread.count;
    }

    // Creates an outgoing text without preparing or dispatching it, as a text waits in the outbox.
    AccountOutboundRecord write(const Profile& peer, const std::string& text) {
        // Stops after creation, so several texts can be written first and sent later in another
        // order; send does both at once.
        AccountOutboundIntent intent = intentTo(peer, "text");
        intent.body = SensitiveBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
        const AccountOutboundResult created = facade().create(intent, generation_);
        EXPECT_EQ(created.status, Status::ok) << created.reason;
        return created.record.value_or(AccountOutboundRecord{});
    }

    const std::string& userId() const { return userId_; }
    std::vector<RuntimeEventRecord> events() const { return events_.events(); }

private:
    // The attachment services over this profile's store and storage, as the composition makes them.
    struct AttachmentServices {
        AttachmentServices(SqliteRuntimeStore& store, MemoryAttachmentStorage& storage)
            : preflight(store, storage),
              prepare(store, preflight, creator),
              recovery(store, storage, preflight, encryptor),
              uploads(store, storage),
              downloads(store, store, storage, decryptor) {}

        // Members are initialised in the order declared here, whatever the initialiser list says.
        // The crypto handle and the three adapters that point to it therefore stand above the
        // services, and preflight above prepare and recovery, which take it. The struct refers to
        // its own members, so it must stay where it was built; attachments_ holds it by pointer.
        CryptoCoreHandle crypto;
        AttachmentCryptoMaterialCreator creator{&crypto};
        AttachmentCryptoChunkEncryptor encryptor{&crypto};
        AttachmentCryptoChunkDecryptor decryptor{&crypto};
        AttachmentTransferPreflight preflight;
        AttachmentPrepareService prepare;
        AttachmentChunkRecovery recovery;
        AttachmentUploadService uploads;
        AttachmentDownloadService downloads;
    };

    MobileAccountRuntimeFacade& facade() { return holder_->facade(); }

    std::string name_;
    std::string userId_;
    std::string securityId_;
    std::string deviceId_;
    // Members are destroyed from the bottom up, so this order matters: attachments_ and holder_ go
    // first, then the ports and the lifecycle they refer to, then the store, and after it the
    // database whose file it has open.
    TempDatabase database_;
    std::unique_ptr<SqliteRuntimeStore> store_;
    MemorySecureKeyStorage keys_;
    MemoryAttachmentStorage storage_;
    RuntimeLifecycle lifecycle_;
    RuntimeGeneration generation_ = 0;
    SequentialIds ids_;
    RecordingEventSink events_;
    std::unique_ptr<AccountFacadeHolder> holder_;
    std::unique_ptr<AttachmentServices> attachments_;
    std::string bundle_;
    std::uint64_t peerTrustRevision_ = 0;
};

SensitiveBytes textOf(const std::string& text) {
    return SensitiveBytes(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Gives each test two registered profiles that trust each other and one loopback service between
// them. Alice sends and Bob receives; the service turns her dispatched record into the copies and
// the acceptance.
class AccountMainRoadTest : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT inside open or registerAccount returns from that function alone, so each call
        // is followed by a check. Both accounts are registered before the first observe, because
        // each side reads the other's bundle.
        for (Profile* profile : {&alice_, &bob_}) {
            profile->open();
            ASSERT_FALSE(HasFatalFailure());
            profile->registerAccount();
            ASSERT_FALSE(HasFatalFailure());
        }
        alice_.observe(bob_);
        bob_.observe(alice_);
    }

    // The service takes Alice's dispatched record (at its next second, or at `createdAt`) and
    // delivers it to Bob and back to Alice's own inbox.
    Delivery deliver(const AccountOutboundRecord& dispatched, const AccountOutboundAttempt& attempt,
                     std::string createdAt = {}) {
        // A record that send or sealAndDispatch gave up on has no prepared part; there is nothing
        // to accept then, and the result is an empty Delivery.
        EXPECT_TRUE(dispatched.prepared.has_value());
        if (!dispatched.prepared) return {};
        Delivery delivery = service_.accept(dispatched, std::move(createdAt));
        // Bob's copy is handled first, then Alice completes her attempt, and her own copy reaches
        // her inbox after that, when the record is already completed.
        bob_.receive(delivery.recipientCopy);
        alice_.complete(attempt, delivery.acceptance);
        alice_.receive(delivery.senderCopy);
        return delivery;
    }

    // Alice sends; the service delivers.
    Delivery deliver(const char* kind, std::string body, const std::string& target = {}, std::int32_t revision = 0) {
        // An empty body leaves intent.body untouched, as the revoke test uses it; target and
        // revision keep their defaults for a new text. An edit names the message and the revision
        // it replaces.
        AccountOutboundIntent intent = alice_.intentTo(bob_, kind);
        if (!body.empty()) intent.body = textOf(body);
        intent.targetMessageId = target;
        intent.expectedRevision = revision;
        AccountOutboundAttempt attempt;
        const AccountOutboundRecord dispatched = alice_.send(std::move(intent), bob_, attempt);
        return deliver(dispatched, attempt);
    }

    Profile alice_{"profile-alice", "a1100000-0000-4000-8000-00000000000a", "1001",
                   "ad100000-0000-4000-8000-00000000000a", 'a'};
    Profile bob_{"profile-bob", "b2200000-0000-4000-8000-00000000000b", "2002",
                 "bd200000-0000-4000-8000-00000000000b", 'b'};
    LoopbackService service_;
};

// Follows one message id through text, edit and revoke, and looks at both conversations after each
// delivery. The text shows as revision 1, the edit expects 1 and shows as 2 under the same id, and
// the revoke removes the row on both sides.
TEST_F(AccountMainRoadTest, TextEditAndRevokeReachBothConversations) {
    ASSERT_FALSE(HasFatalFailure());

    const Delivery sent = deliver("text", "hello, Bob");
    ASSERT_FALSE(HasFatalFailure());
    const std::string messageId = sent.acceptance.messageId;

    for (Profile* profile : {&alice_, &bob_}) {
        const std::vector<RuntimeProjectionRecord> items = profile->conversation();
        ASSERT_EQ(items.size(), 1u) << profile->userId();
        EXPECT_EQ(items[0].message_id, messageId);
        EXPECT_EQ(items[0].body, "hello, Bob");
        EXPECT_EQ(items[0].state, numberOf(ProjectionState::shown));
        EXPECT_EQ(items[0].revision, 1u);
        EXPECT_EQ(items[0].direction, numberOf(profile == &alice_ ? ProjectionDirection::outgoing
                                                                  : ProjectionDirection::incoming));
    }
    const std::vector<RuntimeEventRecord> bobEvents = bob_.events();
    ASSERT_EQ(bobEvents.size(), 1u);
    EXPECT_EQ(bobEvents[0].label, "incoming");
    EXPECT_EQ(bobEvents[0].secondId, messageId);

    deliver("edit", "hello again, Bob", messageId, 1);
    ASSERT_FALSE(HasFatalFailure());
    for (Profile* profile : {&alice_, &bob_}) {
        const std::vector<RuntimeProjectionRecord> items = profile->conversation();
        ASSERT_EQ(items.size(), 1u) << profile->userId();
        EXPECT_EQ(items[0].message_id, messageId);
        EXPECT_EQ(items[0].body, "hello again, Bob");
        EXPECT_EQ(items[0].revision, 2u);
        EXPECT_TRUE(items[0].edited_at.has_value());
    }

    deliver("revoke", "", messageId);
    ASSERT_FALSE(HasFatalFailure());
    for (Profile* profile : {&alice_, &bob_}) {
        EXPECT_TRUE(profile->conversation().empty()) << profile->userId();
    }
}

// The service stamps texts of one second apart by their fractions. Alice's ids ascend in the
// order she wrote, and she sends them newest first, so an order that lost the fraction (and fell
// back on ids) would show the reverse of the service's order.
TEST_F(AccountMainRoadTest, TextsOfOneSecondKeepTheServiceOrderAndReadPoint) {
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<std::string> times = {"2026-12-17T10:00:07.000001Z", "2026-12-17T10:00:07.250000Z",
                                            "2026-12-17T10:00:07.999999Z", "2026-12-17T10:00:07.5Z"};
    std::vector<AccountOutboundRecord> written;
    // The four texts are all created before one is sent, which gives text 1 the lowest ids and
    // text 4 the highest.
    for (int number = 1; number <= 4; ++number) written.push_back(alice_.write(bob_, "text " + std::to_string(number)));
    ASSERT_FALSE(HasFatalFailure());
    // Service order: text 4, 3, 2 in the first three times; text 1 last, at half past.
    std::vector<std::string> serviceOrder;
    for (std::size_t i = 0; i < written.size(); ++i) {
        AccountOutboundAttempt attempt;
        // The index walks the list backwards: i = 0 sends text 4 at .000001, i = 1 text 3 at
        // .250000, i = 2 text 2 at .999999 and i = 3 text 1 at .5.
        const AccountOutboundRecord dispatched = alice_.sealAndDispatch(written[written.size() - 1 - i], bob_, attempt);
        serviceOrder.push_back(deliver(dispatched, attempt, times[i]).acceptance.messageId);
        ASSERT_FALSE(HasFatalFailure());
    }
    // By time the fourth delivery, at .5, belongs between .250000 and .999999, hence 0, 1, 3, 2,
    // which is text 4, 3, 1, 2. Neither the order of arrival nor the order of ids gives this
    // sequence.
    const std::vector<std::string> expected = {serviceOrder[0], serviceOrder[1], serviceOrder[3], serviceOrder[2]};
    for (Profile* profile : {&alice_, &bob_}) {
        const std::vector<RuntimeProjectionRecord> items = profile->conversation();
        std::vector<std::string> shown;
        for (const RuntimeProjectionRecord& item : items) shown.push_back(item.message_id.value_or(std::string()));
        EXPECT_EQ(shown, expected) << profile->userId();
        ASSERT_EQ(items.size(), 4u);
        // The stamp .5Z given for text 1 comes back with six digits of fraction.
        EXPECT_EQ(items[2].created_at, "2026-12-17T10:00:07.500000Z");
    }
    // Reading the last row Bob sees leaves nothing unread; the one before it leaves that last one.
    EXPECT_EQ(bob_.readUpTo(expected[2]), 1);
    // The last row is text 2: it arrived third but has the latest time, so reading up to it clears
    // the count.
    EXPECT_EQ(bob_.readUpTo(expected[3]), 0);
}

TEST_F(AccountMainRoadTest, APhotoReachesTheOtherProfileByteForByte) {
    ASSERT_FALSE(HasFatalFailure());
    // Two chunks: the last one short.
    std::vector<std::uint8_t> photo(kAttachmentPlaintextChunkBytes + 4321);
    // The product alone repeats every 256 bytes; the shifted index changes the pattern from one
    // 512-byte block to the next, so content that slipped by 512 bytes would not compare equal.
    for (std::size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<std::uint8_t>((i * 31) ^ (i >> 9));

    const AccountOutboundRecord queued = alice_.uploadPhoto(photo, bob_, service_, Profile::Admission::bindPrepared);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(queued.state, AccountOutboxState::created);
    EXPECT_EQ(service_.chunkCount(), 2u);
    AccountOutboundAttempt attempt;
    const AccountOutboundRecord dispatched = alice_.sealAndDispatch(queued, bob_, attempt);
    const Delivery delivery = deliver(dispatched, attempt);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(delivery.recipientCopy.kind, "attachment");

    EXPECT_EQ(bob_.downloadPhoto(delivery.recipientCopy, service_), photo);
    for (Profile* profile : {&alice_, &bob_}) {
        const std::vector<RuntimeProjectionRecord> items = profile->conversation();
        ASSERT_EQ(items.size(), 1u) << profile->userId();
        EXPECT_EQ(items[0].message_id, delivery.acceptance.messageId);
        EXPECT_EQ(items[0].kind, ProjectionKind::attachment);
        EXPECT_EQ(items[0].direction, numberOf(profile == &alice_ ? ProjectionDirection::outgoing
                                                                  : ProjectionDirection::incoming));
    }
    const std::vector<RuntimeEventRecord> bobEvents = bob_.events();
    ASSERT_EQ(bobEvents.size(), 1u);
    EXPECT_EQ(bobEvents[0].label, "incoming");
    EXPECT_EQ(bobEvents[0].firstId, kChatId);
    EXPECT_EQ(bobEvents[0].secondId, delivery.acceptance.messageId);
}

TEST_F(AccountMainRoadTest, UploadedAttachmentOpensAsAnAttachmentMessage) {
    ASSERT_FALSE(HasFatalFailure());
    // Admits the route before the file is prepared, the other order than in the photo test. The
    // content is one repeated byte, since this test looks at the message and does not download the
    // file.
    const AccountOutboundRecord queued = alice_.uploadPhoto(std::vector<std::uint8_t>(300000, 0x42), bob_, service_,
                                                            Profile::Admission::routeFirst);
    ASSERT_FALSE(HasFatalFailure());
    AccountOutboundAttempt attempt;
    const AccountOutboundRecord dispatched = alice_.sealAndDispatch(queued, bob_, attempt);
    ASSERT_TRUE(dispatched.prepared.has_value());
    EXPECT_EQ(dispatched.intent.kind, "attachment");
    // Goes to the service directly and lets Bob alone receive, so Alice's attempt stays
    // uncompleted and her conversation is not examined. The assertion on prepared above takes the
    // place of the check in deliver.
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
