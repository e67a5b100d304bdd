// The composition's attachment operations over the real store, the real crypto, the account
// runtime of the sender party and the host's attachment storage reached through its C callback
// table: a file is admitted, prepared, encrypted and uploaded; cached and reused media become
// uploads; downloads need a storage that keeps inbound chunks; a stopped generation gets the
// stale answer without an event; and a stop waits for a media cache maintenance call in the store.
#include "runtime/composition/attachment_fixture.h"

#include <atomic>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>

namespace vesk::runtime::testing::outbound_runtime {
namespace {

using Prepare = AttachmentOutboundPrepareStatus;
using Service = AttachmentServiceStatus;
using State = AttachmentTransferState;
using AttachmentOperationsTest = AttachmentFixture;

// One transfer goes through the outbound path in order: prepare leaves it MaterialReady,
// encryption supplies the ciphertext, two recorded chunks make it Uploaded. Every step relies on
// the state the step before it left in the store.
TEST_F(AttachmentOperationsTest, AFileIsAdmittedPreparedEncryptedAndUploaded) {
    const AccountAttachmentRoute value = route();
    const AttachmentOutboundPrepareResult prepared =
        ops_->prepareAccountAttachment(generation_, value, kFileBytes, kPhotoPath, value.metadata);
    ASSERT_EQ(prepared.status, Prepare::kApplied) << prepared.reason;
    EXPECT_EQ(prepared.transfer->state, numberOf(State::MaterialReady));
    // The same request a second time answers kNothingLeft instead of kApplied, so a caller that
    // repeats a prepare must not treat that answer as an error.
    const AttachmentOutboundPrepareResult again =
        ops_->prepareAccountAttachment(generation_, value, kFileBytes, kPhotoPath, value.metadata);
    EXPECT_EQ(again.status, Prepare::kNothingLeft) << again.reason;
    // The route comes first and the generation second here, the reverse of the prepare and upload
    // calls.
    const AttachmentTransferLoadResult inspected = ops_->inspectAccountAttachment(value, generation_);
    EXPECT_EQ(inspected.status, RecordLoadStatus::found) << inspected.reason;

    encryptAll();
    // A fatal assertion inside a helper returns from that helper alone. Without this check the
    // test would go on to ask for chunks that were not encrypted.
    ASSERT_FALSE(HasFatalFailure());
    // The fixture's file makes two chunks: both rounds must find one due, and the call after the
    // loop must answer kAllUploaded. A chunk is recorded before the next is asked for, since the
    // record is what moves the transfer on.
    for (int chunk = 0; chunk < 2; ++chunk) {
        const AttachmentUploadStepResult next = ops_->nextUploadChunk(generation_);
        ASSERT_EQ(next.status, AttachmentUploadStepStatus::kChunkDue) << next.reason;
        const AttachmentChunkUpload& upload = *next.upload;
        // The report is filled by position from the upload it answers, so the order of the fields
        // matters. It repeats the chunk's index, identity, size and storage key to tie the outcome
        // to that one chunk and attempt.
        const AttachmentChunkUploadReport report{upload.transferId,      upload.generation,
                                                 upload.attemptSequence, *upload.attachmentId,
                                                 upload.byteLength,      upload.chunkCount,
                                                 upload.chunkIndex,      upload.ciphertextIdentity,
                                                 upload.ciphertext.size(), upload.ciphertextStorageKey};
        // The last argument is the server's side of the outcome. Its identity and size equal those
        // in the report, which makes this a matching acceptance.
        const AttachmentServiceResult recorded = ops_->recordChunkUpload(
            generation_, report, {numberOf(AttachmentChunkUploadKind::kAccepted), upload.ciphertextIdentity,
                                  upload.ciphertext.size()});
        EXPECT_EQ(recorded.status, Service::kDone) << recorded.reason;
    }
    EXPECT_EQ(ops_->nextUploadChunk(generation_).status, AttachmentUploadStepStatus::kAllUploaded);
    EXPECT_EQ(stored(value.transferId).state, numberOf(State::Uploaded));
    const std::vector<RuntimeEventRecord> events = events_.events();
    // Preparing publishes nothing, as the cancellation test shows by finding the cancel event
    // first in the list. Both events here therefore come from the encryption and upload steps.
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, RuntimeEventKind::attachment);
    EXPECT_EQ(events[0].label, kAttachmentEventState);
    EXPECT_EQ(events[0].firstId, value.transferId);
    EXPECT_EQ(events[0].generation, generation_);
}

TEST_F(AttachmentOperationsTest, PrepareRequestsThatCannotBeAdmitted) {
    const AccountAttachmentRoute value = route();
    // The call is kept in a function so that it runs inside the loop, under its own trace and
    // followed by its own store check. The lambdas capture the local route by reference, so the
    // table must not outlive the test body.
    struct Case {
        const char* name;
        std::function<AttachmentOutboundPrepareResult()> run;
        Prepare status;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"a byte length of 2^31 + 1", [&] {
             // One byte above the limit, with the rest equal to the request the first test gets
             // applied, so the length alone causes the refusal.
             return ops_->prepareAccountAttachment(generation_, value, kAttachmentSourceMaxBytes + 1, kPhotoPath,
                                                   value.metadata);
         }, Prepare::kInvalid, std::string(kInvalidAccountAttachment)},
        {"other metadata", [&] {
             // The metadata passed beside the route must equal the metadata in the route. A single
             // differing byte string is refused as invalid input, before a transfer is stored.
             return ops_->prepareAccountAttachment(generation_, value, kFileBytes, kPhotoPath,
                                                   std::vector<std::uint8_t>{9});
         }, Prepare::kInvalid, std::string(kInvalidAccountAttachment)},
        {"a source file of another size", [&] {
             // The path names the real file but the declared size is one byte short. The request
             // itself is well formed, so the answer is kSourceRefused with the cache's reason and
             // not kInvalid.
             return ops_->prepareCachedAccountAttachment(generation_, value.transferId, kSource,
                                                         std::string_view(kPhotoPath), kFileBytes - 1, value);
         }, Prepare::kSourceRefused, std::string(kMediaCacheSourceSizeMismatch)},
        {"a source that was never cached", [&] {
             // With no path there is nothing to fill the cache from, so an unknown source key can
             // end only as a miss.
             return ops_->prepareCachedAccountAttachment(generation_, value.transferId, "source:unknown",
                                                         std::nullopt, 0, value);
         }, Prepare::kCacheMiss, std::string(kMediaCacheMiss)},
        {"a route of another transfer", [&] {
             // The transfer id is given twice, once as an argument and once inside the route. The
             // two must agree, otherwise a transfer could be stored under an id its route does not
             // carry.
             return ops_->prepareCachedAccountAttachment(generation_, "transfer-2", kSource, std::nullopt, 0, value);
         }, Prepare::kInvalid, std::string(kInvalidAccountAttachment)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AttachmentOutboundPrepareResult answer = c.run();
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.reason, c.reason);
        // The cases share one store and one route, so a record left behind by a refused request
        // would show up here, in its own round or a later one.
        EXPECT_FALSE(store_->loadAttachmentTransfer(value.transferId).transfer.has_value());
    }
}

// The first transfer fills the cache from a file; the second borrows that material and stays
// unfinished until the server's decision about the reuse is applied.
TEST_F(AttachmentOperationsTest, ACachedSourceIsPreparedAndItsReuseWaitsForTheServer) {
    const AccountAttachmentRoute first = route("transfer-1", 1);
    // The path and size are given because the source is not cached yet. The applied transfer then
    // carries a source, which links it to the cache entry.
    const AttachmentOutboundPrepareResult cached = ops_->prepareCachedAccountAttachment(
        generation_, first.transferId, kSource, std::string_view(kPhotoPath), kFileBytes, first);
    ASSERT_EQ(cached.status, Prepare::kApplied) << cached.reason;
    EXPECT_TRUE(cached.transfer->source.has_value());

    // This must follow the cached preparation, which creates the material that is read here under
    // the same source key.
    const MediaReuseMaterial material = materialOf(kSource);
    const AccountAttachmentRoute second = route("transfer-2", 2);
    AttachmentId otherId = material.attachmentId;
    // Flipping the lowest bit of the first byte gives a different id whatever the value was, for
    // example 0x10 becomes 0x11. The other arguments stay right, so the conflict can come only
    // from the attachment id.
    otherId[0] ^= 1;
    const AttachmentOutboundPrepareResult wrong = ops_->prepareReusedAccountAttachment(
        generation_, second.transferId, kSource, material.accountReuseIdentity, otherId,
        ProductMediaReuseServerDecision::kNotAsked, second);
    EXPECT_EQ(wrong.status, Prepare::kConflict);

    // The same transfer id is used again after the conflict and is applied, so the refused attempt
    // did not occupy it. With the server not asked yet, the transfer stops at MaterialReady.
    const AttachmentOutboundPrepareResult reused = ops_->prepareReusedAccountAttachment(
        generation_, second.transferId, kSource, material.accountReuseIdentity, material.attachmentId,
        ProductMediaReuseServerDecision::kNotAsked, second);
    ASSERT_EQ(reused.status, Prepare::kApplied) << reused.reason;
    EXPECT_EQ(reused.transfer->state, numberOf(State::MaterialReady));

    std::optional<AttachmentReuseDecision> decision;
    // The decision comes back through the optional argument, so the status is asserted before the
    // optional is dereferenced.
    ASSERT_EQ(ops_->nextReuseDecision(generation_, decision), AttachmentReuseDecisionRead::kPending);
    EXPECT_EQ(decision->transferId, second.transferId);
    EXPECT_EQ(decision->accountReuseIdentity, material.accountReuseIdentity);
    // A positive answer takes the transfer to Uploaded although no chunk of it was uploaded in
    // this test. The answer is addressed by transfer id and generation together.
    EXPECT_EQ(ops_->applyAttachmentReuseDecision(generation_, {second.transferId, generation_}, true),
              AttachmentReuseAnswer::kApplied);
    const AttachmentTransfer adopted = stored(second.transferId);
    EXPECT_EQ(adopted.state, numberOf(State::Uploaded));
    // The chunks are marked Reused and not as uploaded, which keeps the two ways of reaching
    // Uploaded apart in the store.
    for (const AttachmentTransferChunk& chunk : adopted.chunks) {
        EXPECT_EQ(chunk.state, numberOf(AttachmentChunkState::Reused));
    }
    // The decision is used up by the first answer. A second one changes nothing and says so, and
    // the queue read below is empty again.
    EXPECT_EQ(ops_->applyAttachmentReuseDecision(generation_, {second.transferId, generation_}, true),
              AttachmentReuseAnswer::kNothingPending);
    EXPECT_EQ(ops_->nextReuseDecision(generation_, decision), AttachmentReuseDecisionRead::kNone);
}

TEST_F(AttachmentOperationsTest, CancellingAndItsCleanUp) {
    const AccountAttachmentRoute value = route();
    ASSERT_EQ(ops_->prepareAccountAttachment(generation_, value, kFileBytes, kPhotoPath, value.metadata).status,
              Prepare::kApplied);
    // Preparing alone queues no clean-up; the entry read further down exists because of the
    // cancellation.
    EXPECT_EQ(ops_->nextAttachmentCleanup(generation_).status, RecordLoadStatus::none);
    EXPECT_EQ(ops_->cancelAttachmentTransfer(generation_, value.transferId).status, AttachmentCancelStatus::kCancelled);
    // Cancelling again gets its own answer, distinct from the one for an unknown transfer, so a
    // caller can repeat a cancel without mistaking it for a lost transfer.
    EXPECT_EQ(ops_->cancelAttachmentTransfer(generation_, value.transferId).status,
              AttachmentCancelStatus::kAlreadyCancelled);
    EXPECT_EQ(ops_->cancelAttachmentTransfer(generation_, "transfer-unknown").status,
              AttachmentCancelStatus::kNotFound);
    // One event after a prepare and three cancel calls: the repeated cancel and the unknown id
    // published nothing.
    ASSERT_EQ(events_.events().size(), 1u);
    EXPECT_EQ(events_.events()[0].label, kAttachmentEventCancelled);

    const AttachmentArtifactCleanupResult due = ops_->nextAttachmentCleanup(generation_);
    ASSERT_EQ(due.status, RecordLoadStatus::found) << due.reason;
    EXPECT_EQ(due.cleanup->terminalState, static_cast<std::int32_t>(numberOf(State::Cancelled)));
    // A completion must match the queued entry in its terminal state too, not just in its
    // transfer. The altered copy is answered kOtherQueued and leaves the entry in place, which is
    // why the exact one can still be completed on the next call.
    AttachmentArtifactCleanup other = *due.cleanup;
    other.terminalState = static_cast<std::int32_t>(numberOf(State::TerminalFailed));
    EXPECT_EQ(ops_->completeAttachmentCleanup(generation_, other), AttachmentCleanupAnswer::kOtherQueued);
    EXPECT_EQ(ops_->completeAttachmentCleanup(generation_, *due.cleanup), AttachmentCleanupAnswer::kCompleted);
    // The completed entry is gone, so completing it twice is reported and does no further work.
    EXPECT_EQ(ops_->completeAttachmentCleanup(generation_, *due.cleanup), AttachmentCleanupAnswer::kNotQueued);
}

TEST_F(AttachmentOperationsTest, AStorageWithoutInboundSupportServesUploadsOnly) {
    // A separate object over the same store, with its own storage slot, because the fixture's ops_
    // is set up for the other tests.
    AttachmentOperations outboundOnly(*store_, lifecycle_, crypto_, secureKeys_, ids_, events_, std::string(kProfile));
    auto storage = std::make_unique<MemoryAttachmentStorage>();
    // The flag has to be set before the storage is moved into the operations; the test has no
    // pointer to it afterwards.
    storage->inbound = false;
    ASSERT_TRUE(outboundOnly.installAttachmentStorage(std::move(storage)));
    // Storage can be installed once. A later install is refused, with a real storage or with null,
    // and the first one stays in use.
    EXPECT_FALSE(outboundOnly.installAttachmentStorage(std::make_unique<MemoryAttachmentStorage>()));
    EXPECT_FALSE(outboundOnly.installAttachmentStorage(nullptr));
    EXPECT_EQ(outboundOnly.nextUploadChunk(generation_).status, AttachmentUploadStepStatus::kNothingToUpload);
    // No download was requested here, yet the answer is a storage failure and not that there is
    // nothing to do. Inbound support is therefore checked before any work is looked up.
    const AttachmentDownloadStepResult advanced = outboundOnly.advanceAttachmentDownload(generation_);
    EXPECT_EQ(advanced.status, AttachmentDownloadStepStatus::kStorageFailed);
    EXPECT_EQ(advanced.reason, kAttachmentInboundStorageUnavailable);
    EXPECT_EQ(outboundOnly.assembleAttachment(generation_).reason, kAttachmentInboundStorageUnavailable);
    const AttachmentInboundResult recorded =
        outboundOnly.recordAttachmentDownload(generation_, {"t", generation_, {}, 3}, 0, {}, {});
    EXPECT_EQ(recorded.status, AttachmentInboundStatus::kStorageFailed);
    // The failure still names chunk 3 from the request, so the caller can tell which chunk was not
    // recorded.
    EXPECT_EQ(recorded.chunkIndex, std::optional<std::uint32_t>(3));

    // With no storage at all even the upload side fails, whereas the outbound storage above
    // answered kNothingToUpload. The prepare call below is one that is applied when storage is
    // present.
    AttachmentOperations uninstalled(*store_, lifecycle_, crypto_, secureKeys_, ids_, events_, std::string(kProfile));
    EXPECT_FALSE(uninstalled.hasAttachmentStorage());
    EXPECT_EQ(uninstalled.nextUploadChunk(generation_).reason, kAttachmentStorageUnavailable);
    const AccountAttachmentRoute value = route();
    EXPECT_EQ(uninstalled.prepareAccountAttachment(generation_, value, kFileBytes, kPhotoPath, value.metadata).status,
              Prepare::kStorageUnavailable);
}

TEST_F(AttachmentOperationsTest, AStoppedGenerationGetsTheStaleAnswerAndNoEvent) {
    const AccountAttachmentRoute value = route();
    // A real transfer is stored first, so that the answers below come from the stopped generation
    // and not from a missing transfer.
    ASSERT_EQ(ops_->prepareAccountAttachment(generation_, value, kFileBytes, kPhotoPath, value.metadata).status,
              Prepare::kApplied);
    const RuntimeGeneration stale = generation_;
    ASSERT_EQ(lifecycle_.stopGeneration(stale).code, RuntimeCommandCode::done);

    EXPECT_EQ(ops_->prepareAccountAttachment(stale, value, kFileBytes, kPhotoPath, value.metadata).status,
              Prepare::kStaleGeneration);
    EXPECT_EQ(ops_->inspectAccountAttachment(value, stale).reason, kStaleGenerationReason);
    EXPECT_EQ(ops_->nextUploadChunk(stale).status, AttachmentUploadStepStatus::kStaleGeneration);
    // The report holds made-up values. The stale answer comes back instead of a complaint about
    // them, and the same goes for the clean-up entry completed below.
    EXPECT_EQ(ops_->recordChunkUpload(stale, {value.transferId, stale, 1, {}, kFileBytes, 2, 1, "c", 10, "k"}, {})
                  .status,
              Service::kStaleGeneration);
    EXPECT_EQ(ops_->recoverAttachmentPrepare(stale).status, Service::kStaleGeneration);
    EXPECT_EQ(ops_->cancelAttachmentTransfer(stale, value.transferId).status,
              AttachmentCancelStatus::kStaleGeneration);
    EXPECT_EQ(ops_->applyAttachmentReuseDecision(stale, {value.transferId, stale}, true),
              AttachmentReuseAnswer::kStaleGeneration);
    std::optional<AttachmentReuseDecision> decision;
    EXPECT_EQ(ops_->nextReuseDecision(stale, decision), AttachmentReuseDecisionRead::kStaleGeneration);
    EXPECT_EQ(ops_->advanceAttachmentDownload(stale).status, AttachmentDownloadStepStatus::kStaleGeneration);
    EXPECT_EQ(ops_->assembleAttachment(stale).status, AttachmentInboundStatus::kStaleGeneration);
    EXPECT_EQ(ops_->nextAttachmentCleanup(stale).reason, kStaleGenerationReason);
    EXPECT_EQ(ops_->completeAttachmentCleanup(stale, {value.transferId, stale, 15}),
              AttachmentCleanupAnswer::kStaleGeneration);
    EXPECT_EQ(ops_->findMediaVariant(stale, value.transferId, kMediaVariantSource).reason, kStaleGenerationReason);
    // The list covers the prepare as well as the refused calls, so neither published anything.
    EXPECT_TRUE(events_.events().empty());
    // The refused cancel and the other calls left the stored state as the prepare had set it.
    EXPECT_EQ(stored(value.transferId).state, numberOf(State::MaterialReady));
}

// The real lifecycle, telling when it granted a lease.
class LeaseSignallingLifecycle final : public RuntimeLifecyclePort {
public:
    explicit LeaseSignallingLifecycle(RuntimeLifecycle& real) : real_(real) {}
    bool isCurrent(RuntimeGeneration generation) override { return real_.isCurrent(generation); }
    // The permit is released after the real lifecycle has granted the lease, so a thread that
    // acquires it knows the lease is held. A refused lease gives no permit, which would otherwise
    // wake the waiter too early.
    RuntimeLeaseAnswer beginOperation(RuntimeGeneration generation) override {
        RuntimeLeaseAnswer answer = real_.beginOperation(generation);
        if (answer.granted()) granted.release();
        return answer;
    }

    std::counting_semaphore<8> granted{0};

private:
    // Held by reference and not owned: the real lifecycle must outlive this wrapper.
    RuntimeLifecycle& real_;
};

// Each maintenance call holds its lease while it waits for the store (held here by an open
// transaction), so a stop of its generation returns only after the call has ended.
TEST_F(AttachmentOperationsTest, AGenerationStopWaitsForAMaintenanceCallInTheStore) {
    // Only the maintenance object goes through the wrapper. The stop and the probing below use
    // lifecycle_ directly, so their leases add no permits.
    LeaseSignallingLifecycle signalling(lifecycle_);
    AttachmentOperations maintenance(*store_, signalling, crypto_, secureKeys_, ids_, events_, std::string(kProfile));
    const AttachmentStoredBlob blob{"storage-key", "content-identity", 10};
    using Call = std::function<void(AttachmentOperations&, RuntimeGeneration)>;
    // The results are discarded because this test is about when the calls end, not what they
    // answer.
    const std::vector<std::pair<const char*, Call>> calls = {
        {"request message download",
         [&](AttachmentOperations& o, RuntimeGeneration g) { (void)o.requestMessageDownload(g, "transfer-1", blob); }},
        {"request transfer download",
         [](AttachmentOperations& o, RuntimeGeneration g) { (void)o.requestTransferDownload(g, "transfer-1"); }},
        {"measure", [](AttachmentOperations& o, RuntimeGeneration g) { (void)o.measureMediaCache(g); }},
        {"clear", [](AttachmentOperations& o, RuntimeGeneration g) { (void)o.clearMediaCache(g); }},
        {"check entry", [](AttachmentOperations& o, RuntimeGeneration g) { (void)o.mediaCacheEntryExists(g, "key"); }},
    };
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        // The transaction is opened before the caller thread starts. Opened later, the call could
        // finish first and the stop would have nothing to wait for.
        ASSERT_TRUE(store_->beginTransaction("maintenance-hold"));
        std::atomic<bool> storeReleased{false};
        std::atomic<bool> stopReturned{false};
        std::thread caller([&, call = call] { call(maintenance, generation_); });
        // The stopper may start only after this point. If the stop came first, the call could be
        // refused its lease and this acquire would block forever.
        signalling.granted.acquire();  // the call has its lease and now waits for the store
        std::thread stopper([&] {
            EXPECT_EQ(lifecycle_.stopGeneration(generation_).code, RuntimeCommandCode::done);
            // The call could not end before the store was released, nor its lease before the call.
            EXPECT_TRUE(storeReleased.load());
            stopReturned = true;
        });
        // Until the stop is under way (new leases answer stopping), or has already returned.
        while (!stopReturned.load() && lifecycle_.beginOperation(generation_).code != RuntimeLeaseCode::stopping) {
            std::this_thread::yield();
        }
        // Set before the rollback on purpose. In the other order the call could finish and the
        // stop return while the flag still read false, failing the check in the stopper although
        // the wait had worked.
        storeReleased = true;
        store_->rollbackTransaction();
        caller.join();
        stopper.join();
        const RuntimeOpenAnswer reopened = lifecycle_.openGeneration();
        ASSERT_EQ(reopened.code, RuntimeOpenCode::opened);
        // Both threads read generation_, so it is replaced after both joins. The next round needs
        // a fresh generation because this one has been stopped.
        generation_ = reopened.generation;
    }
}

}  // namespace
}  // namespace vesk::runtime::testing::outbound_runtime
