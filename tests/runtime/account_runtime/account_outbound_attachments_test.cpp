// The attachment operations of the account outbound runtime over the real store, the real crypto
// and the in-memory attachment storage: transfers are prepared, encrypted and uploaded by the
// attachment services, as the product does.
#include "outbound_runtime_support.h"

#include "account/account_attachment_route_rules.h"
#include "attachment_runtime/attachment_chunk_recovery.h"
#include "attachment_runtime/attachment_crypto_adapters.h"
#include "attachment_runtime/attachment_prepare_service.h"
#include "attachment_runtime/attachment_upload_service.h"
#include "core/enum_number.h"
#include "crypto_engine/crypto_core_handle.h"
#include "runtime/account/outbound_test_records.h"
#include "runtime/store/account/route_test_support.h"
#include "runtime/support/memory_attachment_storage.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <functional>
#include <optional>

namespace vesk::runtime::testing::outbound_runtime {
namespace {

using Status = AccountSecurityStatus;
using State = AttachmentTransferState;
namespace fx = vesk::runtime::testing::outbound;

constexpr std::uint64_t kUploadFileBytes = 300000;  // two chunks
// Default chunk count for admit. It has to follow kUploadFileBytes: if the file size changes
// enough to take another number of chunks, the admitted count would no longer describe the
// encrypted file.
constexpr std::uint32_t kFileChunks = 2;

// Carries a transfer through its stages in a fixed order: admit stores the route, encrypt prepares
// and seals the chunks, upload acknowledges them, and queue turns the uploaded transfer into an
// outbox record.
class OutboundAttachmentsTest : public OutboundRuntimeTest {
protected:
    // Must work when called again on a used fixture, because the admission table calls it before
    // each row. That is why storage and services are rebuilt here and not just once by their
    // initialisers.
    void SetUp() override {
        OutboundRuntimeTest::SetUp();
        // An ASSERT in the base set-up returns from that function alone. Without this check the
        // code below would dereference a store that may not have opened.
        if (HasFatalFailure()) return;
        storage_ = MemoryAttachmentStorage();
        // The services bind to the store SetUp opened.
        uploads_.reset();
        // The recovery and prepare services were built with the preflight object, so they are
        // dropped before emplace destroys and replaces it below.
        recovery_.reset();
        prepare_.reset();
        preflight_.emplace(*store_, storage_);
        prepare_.emplace(*store_, *preflight_, creator_);
        recovery_.emplace(*store_, storage_, *preflight_, encryptor_);
        uploads_.emplace(*store_, storage_);
        // Starts with sending allowed, so that a test has to withdraw the relation to see it
        // refused.
        allowRelation(true);
    }

    // Writes the stored relation decision directly, past the runtime. Allowing replaces the row
    // and so can be repeated; forbidding empties the table. The 7 in the row is what the queued
    // record later shows as its relationRevision.
    void allowRelation(bool allowed) {
        const std::string sql =
            allowed ? std::string("INSERT OR REPLACE INTO runtime_direct_relation_decisions VALUES('") + fx::kChatId +
                          "','" + fx::kRecipientUserId + "','device',1,7,1);"
                    : "DELETE FROM runtime_direct_relation_decisions;";
        ASSERT_EQ(sqlite3_exec(db(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    }

    // Stamps the route with the fixture's current generation. Two calls with the same arguments
    // give equal routes until generation_ changes, which the repeat and conflict rows depend on.
    AccountAttachmentRoute route(const std::string& transferId = "transfer-1", std::uint64_t number = 1) const {
        AccountAttachmentRoute value = routes::makeRoute(transferId, number);
        value.generation = static_cast<std::int64_t>(generation_);
        return value;
    }

    // Admits the route (queueing its message ids) and answers the status.
    Status admit(const AccountAttachmentRoute& value, std::uint32_t chunkCount = kFileChunks,
                 std::uint64_t number = 1) {
        // The ids depend on number alone, so admitting again with the same number offers the same
        // message and client ids as before.
        ids_.ids = {routes::messageIdFor(number)};
        ids_.clientIds = {routes::clientIdFor(number)};
        return runtime().admitAttachment(value, chunkCount, generation_);
    }

    AttachmentTransferTarget target(const AccountAttachmentRoute& value) const {
        return {value.transferId, static_cast<std::uint64_t>(value.generation)};
    }

    // Prepares the admitted transfer from a host file and encrypts it: it ends in Uploading.
    void encrypt(const AccountAttachmentRoute& value) {
        // The file is placed in the storage's host files under a path built from the transfer id,
        // so transfers of one test do not overwrite each other's source.
        storage_.hostFiles["host/" + value.transferId] = std::vector<std::uint8_t>(kUploadFileBytes, 0x5A);
        const AttachmentOutboundPrepareResult prepared =
            prepare_->prepare(target(value), kUploadFileBytes, "host/" + value.transferId, value.metadata);
        ASSERT_EQ(prepared.status, AttachmentOutboundPrepareStatus::kApplied) << prepared.reason;
        // A step either finishes a chunk or advances the phase. The assertion ends the loop on any
        // other status, so a failing service cannot make it spin forever.
        for (;;) {
            const AttachmentServiceResult step = recovery_->recoverOutboundAttachmentChunks(target(value));
            ASSERT_TRUE(step.status == AttachmentServiceStatus::kChunkDone ||
                        step.status == AttachmentServiceStatus::kPhaseAdvanced)
                << step.reason;
            if (step.status == AttachmentServiceStatus::kPhaseAdvanced) break;
        }
    }

    // Uploads every chunk of the first uploading transfer; it ends in Uploaded.
    void upload() {
        // Runs until the service has nothing left to hand out. It takes no transfer id, so with
        // several uploading transfers it would go through them all.
        for (;;) {
            const AttachmentUploadStepResult next = uploads_->nextChunkToUpload();
            if (next.status == AttachmentUploadStepStatus::kAllUploaded) return;
            ASSERT_EQ(next.status, AttachmentUploadStepStatus::kChunkDue) << next.reason;
            const AttachmentChunkUpload& chunk = *next.upload;
            // Plays the server's answer by echoing the chunk's own identity and ciphertext size,
            // which is what lets the service accept the chunk as stored.
            const AttachmentServiceResult applied = uploads_->applyChunkUploadResult(
                chunk, {0, chunk.ciphertextIdentity, chunk.ciphertext.size()});
            ASSERT_EQ(applied.status, AttachmentServiceStatus::kDone) << applied.reason;
        }
    }

    // The route's transfer prepared to MaterialReady and then removed from the store, as material
    // handed over for adoption; its message ids are queued.
    AttachmentTransfer materialReady(const AccountAttachmentRoute& value) {
        storage_.hostFiles["host/m"] = std::vector<std::uint8_t>(1000, 1);
        const AttachmentOutboundPrepareResult prepared =
            prepare_->prepare(target(value), 1000, "host/m", value.metadata);
        // EXPECT is used because ASSERT needs a function returning void; value_or below then keeps
        // a failed preparation from dereferencing an empty optional.
        EXPECT_EQ(prepared.status, AttachmentOutboundPrepareStatus::kApplied) << prepared.reason;
        // Removes the row that preparing created. Otherwise the admission under test would meet an
        // existing transfer and not material that is new to the store.
        EXPECT_EQ(sqlite3_exec(db(), "DELETE FROM runtime_attachment_transfers;", nullptr, nullptr, nullptr), SQLITE_OK);
        ids_.ids = {routes::messageIdFor(1)};
        ids_.clientIds = {routes::clientIdFor(1)};
        AttachmentTransfer material = prepared.transfer.value_or(AttachmentTransfer{});
        // Gives the material the same metadata as the route it will be admitted with, so the two
        // agree.
        material.applicationMetadata = value.metadata;
        return material;
    }

    // Reads the transfer back from the store, so checks on its state see what was written. After a
    // failed load it returns an empty transfer and the test goes on to report more.
    AttachmentTransfer transfer(const std::string& transferId) {
        AttachmentTransferLoadResult loaded = store_->loadAttachmentTransfer(transferId);
        EXPECT_EQ(loaded.status, RecordLoadStatus::found) << loaded.reason;
        return loaded.transfer.value_or(AttachmentTransfer{});
    }

    // Queues an outbox id and nothing else, since the message and client ids were fixed at
    // admission. A different number offers a different outbox id, which shows whether a repeat
    // would use it.
    AccountOutboundResult queue(const std::string& transferId, std::uint64_t number = 1) {
        ids_.ids = {fx::numberedUuid('6', number)};
        return runtime().queueAttachment(transferId, generation_);
    }

    std::vector<AccountAttachmentRoute> pending() {
        std::vector<AccountAttachmentRoute> listed;
        EXPECT_EQ(runtime().pendingAttachments(100, "", generation_, listed), Status::ok);
        return listed;
    }

    MemoryAttachmentStorage storage_;
    CryptoCoreHandle crypto_;
    // The creator and the encryptor keep a pointer to crypto_, so crypto_ must stay declared above
    // them: members are built in order and destroyed in reverse.
    AttachmentCryptoMaterialCreator creator_{&crypto_};
    AttachmentCryptoChunkEncryptor encryptor_{&crypto_};
    // Optional because the services need *store_, which does not exist until SetUp has run.
    // Declaring preflight_ before its users also means it is destroyed after them.
    std::optional<AttachmentTransferPreflight> preflight_;
    std::optional<AttachmentPrepareService> prepare_;
    std::optional<AttachmentChunkRecovery> recovery_;
    std::optional<AttachmentUploadService> uploads_;
};

// Each row sets up its own history inside run and returns the status of the call it is about.
// Earlier calls in a row are checked with EXPECT inside the lambda.
TEST_F(OutboundAttachmentsTest, AdmissionAnswers) {
    struct Case {
        const char* name;
        std::function<Status()> run;
        Status status;
    };
    // The chunk count is accepted up to 8192 and refused at 0 and 8193. A route that already names
    // an outbox id is invalid, since admission comes before binding.
    const std::vector<Case> cases = {
        {"chunk count 0", [this] { return admit(route(), 0); }, Status::invalid},
        {"chunk count 8193", [this] { return admit(route(), 8193); }, Status::invalid},
        {"chunk count 8192", [this] { return admit(route(), 8192); }, Status::ok},
        {"a bound route", [this] {
             AccountAttachmentRoute bound = route();
             bound.outboxId = fx::numberedUuid('6', 1);
             return admit(bound);
         }, Status::invalid},
        {"a route of another generation", [this] {
             AccountAttachmentRoute stale = route();
             stale.generation += 1;
             return admit(stale);
         }, Status::staleGeneration},
        {"the identical route under a later generation", [this] {
             EXPECT_EQ(admit(route()), Status::ok);
             const AccountAttachmentRoute first = route();
             // The first route keeps the old generation while the call passes the new one. It is
             // accepted because an identical route is already stored; the row above shows the
             // mismatch refused for a route not yet known.
             generation_ = lifecycle_.openGeneration().generation;
             return admit(first);
         }, Status::ok},
        {"another route for the transfer", [this] {
             EXPECT_EQ(admit(route()), Status::ok);
             AccountAttachmentRoute other = route();
             // One differing metadata byte is enough for a conflict: a transfer id stays tied to
             // the route it was first admitted with.
             other.metadata = {9};
             return admit(other);
         }, Status::conflict},
        {"another chunk count for the transfer", [this] {
             EXPECT_EQ(admit(route()), Status::ok);
             return admit(route(), kFileChunks + 1);
         }, Status::conflict},
        {"reuse of a transfer the server already holds", [this] {
             AttachmentTransfer held = materialReady(route());
             // Makes the material look as if its chunks were already on the server. Admitted with
             // the last argument true it is invalid; the same material with false is adopted,
             // which also shows the refused call left nothing in the way.
             held.state = numberOf(State::Uploaded);
             for (AttachmentTransferChunk& chunk : held.chunks) chunk.state = numberOf(AttachmentChunkState::Reused);
             const Status reused = runtime().admitAttachmentMaterial(route(), held, generation_, true);
             EXPECT_EQ(runtime().admitAttachmentMaterial(route(), held, generation_, false), Status::ok)
                 << "without reuse it is adopted";
             return reused;
         }, Status::invalid},
        {"bindAttachment of a missing transfer", [this] {
             ids_.ids = {routes::messageIdFor(1)};
             ids_.clientIds = {routes::clientIdFor(1)};
             return runtime().bindAttachment(route(), generation_);
         }, Status::notFound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // googletest has already run SetUp once for this test. Running it per row gives each one
        // an empty store, so rows can share the id transfer-1.
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(c.run(), c.status);
    }
}

// Admitting the same material twice answers ok both times, so a caller may repeat after a lost
// answer. Changing a single bit of the attachment id makes it a conflict.
TEST_F(OutboundAttachmentsTest, MaterialOfAPreparedTransferIsAdoptedOnce) {
    const AccountAttachmentRoute value = route("adopted");
    const AttachmentTransfer material = materialReady(value);
    EXPECT_EQ(runtime().admitAttachmentMaterial(value, material, generation_, true), Status::ok);
    EXPECT_EQ(runtime().admitAttachmentMaterial(value, material, generation_, true), Status::ok);
    AttachmentTransfer other = material;
    (*other.attachmentId)[0] ^= 1;
    EXPECT_EQ(runtime().admitAttachmentMaterial(value, other, generation_, true), Status::conflict);
    // Read after the conflict, to show that the refused material did not move the stored transfer.
    EXPECT_EQ(transfer("adopted").state, numberOf(State::MaterialReady));
}

// Walks one transfer through the refusals on the way to a queued record: first before its upload
// is finished, then without a relation, and at last successfully. The same transfer is used
// throughout, so a refusal that changed it would break a later step.
TEST_F(OutboundAttachmentsTest, QueueingAnUploadedAttachment) {
    const AccountAttachmentRoute value = route();
    ASSERT_EQ(admit(value), Status::ok);
    encrypt(value);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(pending().empty()) << "an unfinished upload is not pending";
    const AccountOutboundResult early = queue(value.transferId);
    EXPECT_EQ(early.status, Status::conflict);
    EXPECT_EQ(early.reason, "attachment_not_uploaded");

    upload();
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<AccountAttachmentRoute> listed = pending();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], value);

    // The refusal must leave the transfer uploaded and unbound, as the same call succeeds once the
    // relation is back.
    allowRelation(false);
    const AccountOutboundResult unrelated = queue(value.transferId);
    EXPECT_EQ(unrelated.status, Status::conflict);
    EXPECT_EQ(unrelated.reason, "relation_not_allowed");
    allowRelation(true);

    const AccountOutboundResult queued = queue(value.transferId);
    ASSERT_EQ(queued.status, Status::ok) << queued.reason;
    ASSERT_TRUE(queued.record.has_value());
    const AccountOutboundRecord& record = *queued.record;
    EXPECT_EQ(record.state, AccountOutboxState::created);
    EXPECT_EQ(record.messageId, routes::messageIdFor(1));
    EXPECT_EQ(record.clientId, routes::clientIdFor(1));
    EXPECT_EQ(record.intent.relationRevision, 7u);
    // The expected descriptor is exported afresh from the stored crypto record and compared with
    // the bytes in the intent, so the record must carry the descriptor of this very transfer.
    AttachmentCryptoDescriptorExporter exporter;
    const AttachmentCryptoBytesResult descriptor =
        exporter.exportDescriptor(transfer(value.transferId).opaqueCryptoRecord.bytes());
    ASSERT_EQ(descriptor.status, numberOf(AttachmentDescriptorExportStatus::kExported));
    EXPECT_TRUE(std::ranges::equal(record.intent.attachmentDescriptor.bytes(), descriptor.bytes.bytes()));
    EXPECT_EQ(transfer(value.transferId).state, numberOf(State::DescriptorQueued));
    EXPECT_TRUE(pending().empty()) << "a bound route is not pending";

    // Offers a second outbox id. The answer still names the first record at its old revision, so a
    // repeated call cannot send the attachment twice.
    const AccountOutboundResult again = queue(value.transferId, 2);
    ASSERT_EQ(again.status, Status::ok) << again.reason;
    ASSERT_TRUE(again.record.has_value());
    EXPECT_EQ(again.record->outboxId, record.outboxId);
    EXPECT_EQ(again.record->revision, record.revision);
}

TEST_F(OutboundAttachmentsTest, QueuedRecordIsSealedAsAnAttachmentMessage) {
    const AccountAttachmentRoute value = route();
    ASSERT_EQ(admit(value), Status::ok);
    encrypt(value);
    upload();
    ASSERT_FALSE(HasFatalFailure());
    const AccountOutboundResult queued = queue(value.transferId);
    ASSERT_EQ(queued.status, Status::ok) << queued.reason;
    // The argument is the revision the capabilities were gathered for, and a newly queued record
    // is at revision 1. A different number would be answered as a revision mismatch.
    const AccountOutboundResult prepared =
        runtime().prepare(queued.record->outboxId, capabilities(1), generation_);
    ASSERT_EQ(prepared.status, Status::ok) << prepared.reason;
    ASSERT_TRUE(prepared.record && prepared.record->prepared);
    EXPECT_EQ(prepared.record->state, AccountOutboxState::prepared);
    EXPECT_FALSE(prepared.record->prepared->recipientCopy.ciphertext.empty());
}

}  // namespace
}  // namespace vesk::runtime::testing::outbound_runtime
