// The facade's attachment transfer steps: a file admitted and uploaded chunk by chunk through the
// real runtime and the profile's real storage, cached material admitted and settled by a reuse
// decision, and the answers a real runtime cannot give through entries that script them.
#include "kit/attachment/attachment_records.h"
#include "kit/limits.h"
#include "kit/runtime/runtime.h"
#include "kit/runtime/runtime_fixture.h"
#include "kit/support/account_road.h"

#include "platform_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace vesk::kit::testing {
namespace {

// The conversation id that routeOf puts into each route. It is written in lower case.
constexpr char kStepsChat[] = "0c0c0c0c-0000-4000-8000-00000000000c";
// Fills the device id of the scripted download answer, which nextDownloadChunk accepts once the
// chunk index is in range.
constexpr char kStepsDevice[] = "0d0d0d0d-0000-4000-8000-00000000000d";

// The same bytes go into each route and into the cache entry published by the reuse test.
const QByteArray kMetadata = QByteArrayLiteral("{\"kind\":\"file\"}");

// An outgoing attachment of `sender` (a registered profile) to another person.
OutboundAttachmentRoute routeOf(const RoadProfile& sender, const QString& transferId) {
    // The members are filled by position and nearly all are strings, so a changed member order
    // could still compile while mixing up ids. Every value but the transfer id is fixed or comes
    // from the profile, so two calls with the same arguments give equal routes. The repeated
    // admission below depends on that.
    return {transferId,        QString::fromLatin1(kStepsChat), sender.userId(),
            sender.number(),   sender.deviceId(),          QStringLiteral("4200002"),
            QStringLiteral("2026-01-02T03:04:05.000Z"), QString(), kMetadata};
}

// A stored answer for a result the scripted entry writes whole (its header is kept).
template <typename Result>
void answerStep(Result* result, const Result& scripted) {
    // A script built with {} has zero in size and version, and the copy overwrites the whole
    // struct. The two header values are therefore saved first and put back afterwards, so the
    // facade still finds the header it sent. The copy is bytewise, so Result must be a plain
    // struct.
    const std::uint32_t size = result->size;
    const std::uint32_t version = result->version;
    std::memcpy(result, &scripted, sizeof scripted);
    result->size = size;
    result->version = version;
}

// Writes text into a fixed field and returns its length for the matching length member. No
// terminator is written and bytes behind the text keep their old content, so a shorter text needs
// its new length stored too. The text must fit into N bytes.
template <std::size_t N>
std::uint32_t putStepText(char (&field)[N], const std::string& text) {
    // N is the capacity of the field and takes no part in the copy; the length of the text alone
    // decides how much is written.
    std::memcpy(field, text.data(), text.size());
    return static_cast<std::uint32_t>(text.size());
}

// The scripted entries' state: calls counted per entry.
struct StepsScript {
    int pendingCalls = 0;
    // Counts the routes a pass really tried to queue, which is how the limit of sixteen is
    // checked.
    int queueCalls = 0;
    int routes = 0;           // routes "t01".."tNN" pending, none of them processable
    // With the default a pass goes on to the next route. The account test later sets the OK and
    // stale statuses, which end the pass instead.
    std::uint32_t queueStatus = 5;
    int cleanupCalls = 0;
    // Shows whether the facade confirmed a cleanup. It must stay 0 when the answer before it was
    // refused.
    int completeCalls = 0;
    // The default is a state the facade accepts, so each cleanup is followed by a completion. The
    // rules test replaces it with 9, which is refused, and 14, which is accepted.
    std::uint32_t cleanupState = 7;
    // Separates a photo refused by the facade itself, where the count stays 0, from one that
    // reached the entry.
    int publishCalls = 0;
    // Copied whole by scriptedAdvance, so a test changes the next answer by editing this value
    // between two calls.
    VeskRuntimeAdvanceAttachmentDownloadResultV1 advance{};
    VeskRuntimeFindMediaVariantResultV1 variant{};
};
// The entries are plain functions without a context argument, so their script has to be global.
// SetUp resets it for each test.
StepsScript stepsScript;

// The leading zero makes text order equal number order, which the cursor comparison needs: "t09"
// sorts before "t10", while "t9" would sort after it. This holds up to 99.
std::string routeName(int number) { return (number < 10 ? "t0" : "t") + std::to_string(number); }

// One entry serves several operations. A queue request gets the scripted status; any other
// operation is answered as a search for the next pending route after the cursor. The generation is
// echoed from the request in both cases.
std::uint32_t scriptedAccountAttachment(VeskRuntimeHandle*, const VeskRuntimeAccountAttachmentRequestV2* request,
                                        VeskRuntimeAccountAttachmentResultV2* result) {
    result->generation = request->generation;
    if (request->operation == VESK_RUNTIME_ATTACHMENT_QUEUE) {
        ++stepsScript.queueCalls;
        result->status = stepsScript.queueStatus;
        // The returned 0 says that the call itself worked. The outcome travels in the status
        // field, so even a refused route returns 0 here.
        return 0;
    }
    ++stepsScript.pendingCalls;
    // The cursor comes as a pointer with a length. A null pointer is replaced by an empty text
    // before the string is built.
    const std::string after(request->afterTransferId.data == nullptr ? "" : request->afterTransferId.data,
                            request->afterTransferId.length);
    for (int number = 1; number <= stepsScript.routes; ++number) {
        // The comparison is strict, so the route named by the cursor is not handed out again. With
        // 17 routes an empty cursor gives "t01", "t16" gives "t17", and "t17" gives nothing.
        if (routeName(number) > after) {
            result->status = VESK_RUNTIME_ACCOUNT_OK;
            result->routeGeneration = 4;
            putStepText(result->transferId, routeName(number));
            return 0;
        }
    }
    result->status = VESK_RUNTIME_ACCOUNT_NOT_FOUND;
    return 0;
}

// This entry never runs out of work: each call reports another finished transfer. A caller that
// loops until nothing is left would not end, so the loop's own limit is what stops it.
std::uint32_t scriptedNextCleanup(VeskRuntimeHandle*, const VeskRuntimeNextAttachmentCleanupRequestV1*,
                                  VeskRuntimeNextAttachmentCleanupResultV1* result) {
    ++stepsScript.cleanupCalls;
    result->status = 1;
    result->terminalState = stepsScript.cleanupState;
    result->cleanupGeneration = 9;
    // The counter was raised just above, so the ids start at "finished-1" and no two calls within
    // a test return the same one.
    result->transferIdLength = putStepText(result->transferId, "finished-" + std::to_string(stepsScript.cleanupCalls));
    return 0;
}

// Accepts whatever cleanup it is given. The tests look only at how often it was reached.
std::uint32_t scriptedCompleteCleanup(VeskRuntimeHandle*, const VeskRuntimeCompleteAttachmentCleanupRequestV1*,
                                      VeskRuntimeCompleteAttachmentCleanupResultV1* result) {
    ++stepsScript.completeCalls;
    result->status = 1;
    return 0;
}

// Ignores the request, so the facade's verdict depends on the scripted answer alone.
std::uint32_t scriptedAdvance(VeskRuntimeHandle*, const VeskRuntimeAdvanceAttachmentDownloadRequestV1*,
                              VeskRuntimeAdvanceAttachmentDownloadResultV1* result) {
    answerStep(result, stepsScript.advance);
    return 0;
}

std::uint32_t scriptedVariant(VeskRuntimeHandle*, const VeskRuntimeFindMediaVariantRequestV1*,
                              VeskRuntimeFindMediaVariantResultV1* result) {
    answerStep(result, stepsScript.variant);
    return 0;
}

// Counts the call and then hands it to the real entry unchanged, so a photo that passes the facade
// is really stored and can be measured afterwards.
std::uint32_t countedPublish(VeskRuntimeHandle* handle, const VeskRuntimePublishMediaCacheRequestV1* request,
                             VeskRuntimePublishMediaCacheResultV1* result) {
    ++stepsScript.publishCalls;
    return vesk_runtime_handle_publish_media_cache_v1(handle, request, result);
}

// Tests with scripted entries get their runtime from open(). The first two tests use a RoadProfile
// instead and overwrite generation_ with that profile's generation, so sourceFile and the later
// calls work the same way in both setups.
class AttachmentStepsTest : public ::testing::Test {
protected:
    // The script outlives the fixture, so without this a test would start with the counts and
    // statuses of the one before it.
    void SetUp() override { stepsScript = StepsScript{}; }

    // Opens the profile in folder_ and binds it under generation_, the value the tests then pass
    // to each call. A failed opening returns null, which callers must check. A failed binding is
    // recorded as a test failure, but the runtime is still returned.
    std::unique_ptr<Runtime> open(const RuntimeEntries& entries = RuntimeEntries{}) {
        std::unique_ptr<Runtime> runtime = folder_.openWithGeneration(generation_, entries);
        if (runtime) {
            // bindProfile needs somewhere to put the identity state; these tests do not look at
            // it.
            DeviceIdentityState state{};
            EXPECT_FALSE(runtime->bindProfile(QStringLiteral("Halvo Windows"), generation_, state));
        }
        return runtime;
    }

    // A file of `size` bytes outside the profile.
    QString sourceFile(qsizetype size) {
        // The size is part of the name, so files of different sizes do not collide. Asking for the
        // same size again rewrites the same path with the same bytes, as the second admission in
        // the first test does.
        const std::string path = outside_.path("picked-" + std::to_string(size) + ".bin");
        windows_platform::testing::writeFile(path, std::string(static_cast<std::size_t>(size), 'f'));
        return QString::fromStdString(path);
    }

    // A test's runtime is a local variable, so it is destroyed before this folder is.
    RuntimeProfileFolder folder_;
    windows_platform::testing::PlatformFolder outside_;
    RuntimeGeneration generation_;
};

// The size is chosen to give two chunks with the smallest possible second one: 262145 = 262144 +
// 1. The test follows the full order of calls: admit, prepare until nothing proceeds, then take a
// chunk and record its upload, twice.
TEST_F(AttachmentStepsTest, AFileIsAdmittedAndItsChunksAreHandedOutAndRecorded) {
    RoadProfile sender(QString::fromLatin1(kProfileUser), QStringLiteral("4200001"));
    sender.open();
    Runtime* runtime = &sender.runtime();
    generation_ = sender.generation();
    const QString transferId = QStringLiteral("0e0e0e0e-0000-4000-8000-00000000000e");
    // The size is passed apart from the path and must match the file. The empty identity and the
    // missing material mark this as a plain file with no cached copy to reuse.
    const RuntimeResult<AttachmentAdmission> admitted = runtime->admitAccountAttachment(
        routeOf(sender, transferId), sourceFile(262145), 262145, QString(), std::nullopt, generation_);
    ASSERT_TRUE(admitted.succeeded()) << numberOf(admitted.failure.kind) << "/" << admitted.failure.code;
    EXPECT_EQ(admitted.value->status, static_cast<std::uint32_t>(VESK_RUNTIME_PREPARE_PREPARED));
    EXPECT_TRUE(admitted.value->ready);

    // The chunks are encrypted and stored one preparation step at a time.
    int steps = 0;
    // The bound keeps an endless Proceed from hanging the test. The break skips the increment, so
    // steps counts only calls that did work, and the check after the loop asks for at least one.
    for (; steps < 8; ++steps) {
        const RuntimeResult<AttachmentStep> prepared = runtime->recoverAttachmentPrepare(generation_);
        ASSERT_TRUE(prepared.succeeded()) << numberOf(prepared.failure.kind) << "/" << prepared.failure.code;
        if (*prepared.value != AttachmentStep::Proceed) break;
    }
    EXPECT_GT(steps, 0);

    // Each round records its chunk before the next one is requested, which is why the second round
    // can expect index 1.
    for (std::uint32_t index = 0; index < 2; ++index) {
        const RuntimeResult<UploadStep> next = runtime->nextUploadChunk(generation_);
        ASSERT_TRUE(next.succeeded()) << index << ": " << numberOf(next.failure.kind) << "/" << next.failure.code;
        ASSERT_EQ(next.value->kind, AttachmentStep::Proceed);
        ASSERT_TRUE(next.value->chunk);
        const AttachmentUploadChunk& chunk = *next.value->chunk;
        EXPECT_EQ(chunk.transferId, transferId);
        EXPECT_EQ(chunk.chunkIndex, index);
        EXPECT_EQ(chunk.chunkCount, 2u);
        EXPECT_EQ(chunk.plaintextSize, 262145u);
        // Both stored chunks are 29 bytes longer than their plaintext: 262144 + 29 = 262173 for
        // the first and 1 + 29 = 30 for the last.
        EXPECT_EQ(chunk.bytes.size(), index == 0 ? 262173 : 30);
        EXPECT_TRUE(isValidUploadChunk(chunk));
        // Plays the part of a server that stored the chunk. The digest and size are taken from the
        // chunk itself, so the answer matches what was handed out.
        const ChunkUploadResult stored{ChunkUploadResult::Kind::Stored, chunk.ciphertextSha256, {}, chunk.bytes.size()};
        const RuntimeResult<AttachmentStep> recorded = runtime->recordChunkUpload(chunk, stored, generation_);
        ASSERT_TRUE(recorded.succeeded()) << numberOf(recorded.failure.kind) << "/" << recorded.failure.code;
        EXPECT_EQ(*recorded.value, AttachmentStep::Proceed);
    }
    // With both uploads recorded the call still succeeds, but it carries no chunk.
    const RuntimeResult<UploadStep> done = runtime->nextUploadChunk(generation_);
    ASSERT_TRUE(done.succeeded());
    EXPECT_FALSE(done.value->chunk);

    // A second admission of the same route is already prepared.
    const RuntimeResult<AttachmentAdmission> again = runtime->admitAccountAttachment(
        routeOf(sender, transferId), sourceFile(262145), 262145, QString(), std::nullopt, generation_);
    ASSERT_TRUE(again.succeeded());
    EXPECT_EQ(again.value->status, static_cast<std::uint32_t>(VESK_RUNTIME_PREPARE_ALREADY_PREPARED));

    // A generation one higher than the current one is refused as a failure, not reported as an
    // idle step.
    const RuntimeResult<AttachmentStep> stale = runtime->cleanupAttachments(RuntimeGeneration{generation_.value + 1});
    EXPECT_EQ(stale.failure.kind, RuntimeFailureKind::StaleGeneration);
}

// The 300000 bytes span two chunks, 262144 + 37856. The identity links the steps: the entry is
// published under it, read back by it and named again in the admission.
TEST_F(AttachmentStepsTest, CachedMaterialWaitsForTheReuseDecisionAndReuseSettlesIt) {
    RoadProfile sender(QString::fromLatin1(kProfileUser), QStringLiteral("4200001"));
    sender.open();
    Runtime* runtime = &sender.runtime();
    generation_ = sender.generation();
    const QString identity = QStringLiteral("picked:photo-1");
    const RuntimeResult<bool> published =
        runtime->publishMediaCache(identity, sourceFile(300000), kMetadata, generation_);
    // The value is read only after success is known. A successful call may still answer false, so
    // both parts are needed.
    ASSERT_TRUE(published.succeeded() && *published.value);
    // The result has two layers: the outer one tells whether the read worked, the inner one
    // whether an entry exists for this identity.
    const RuntimeResult<std::optional<AttachmentReuseRequest>> material = runtime->readMediaCache(identity, generation_);
    ASSERT_TRUE(material.succeeded() && material.value->has_value());
    EXPECT_EQ((*material.value)->chunkCount, 2u);

    const QString transferId = QStringLiteral("0e0e0e0e-0000-4000-8000-0000000000e2");
    // The path is empty and the size 0 because the bytes come from the cached material, not from a
    // file.
    const RuntimeResult<AttachmentAdmission> admitted =
        runtime->admitAccountAttachment(routeOf(sender, transferId), QString(), 0, identity, *material.value, generation_);
    ASSERT_TRUE(admitted.succeeded()) << numberOf(admitted.failure.kind) << "/" << admitted.failure.code;

    const RuntimeResult<std::optional<AttachmentReuseDecision>> decision = runtime->nextReuseDecision(generation_);
    ASSERT_TRUE(decision.succeeded()) << numberOf(decision.failure.kind) << "/" << decision.failure.code;
    ASSERT_TRUE(decision.value->has_value());
    EXPECT_EQ((*decision.value)->transferId, transferId);
    // The decision must carry exactly the material that was admitted. The two stars unwrap the
    // result's value and then the optional inside it.
    EXPECT_EQ((*decision.value)->request, **material.value);

    const RuntimeResult<AttachmentStep> applied =
        runtime->applyReuseDecision(**decision.value, ReuseInitOutcome::ReuseAvailable, generation_);
    ASSERT_TRUE(applied.succeeded());
    EXPECT_EQ(*applied.value, AttachmentStep::Proceed);
    // Every chunk is taken as uploaded: nothing is handed out and no decision is pending.
    const RuntimeResult<UploadStep> next = runtime->nextUploadChunk(generation_);
    ASSERT_TRUE(next.succeeded());
    EXPECT_FALSE(next.value->chunk);
    const RuntimeResult<std::optional<AttachmentReuseDecision>> none = runtime->nextReuseDecision(generation_);
    ASSERT_TRUE(none.succeeded());
    EXPECT_FALSE(none.value->has_value());
    // Applying the same decision a second time is harmless to the caller: it succeeds with Idle,
    // since the first application already settled it.
    const RuntimeResult<AttachmentStep> nothing =
        runtime->applyReuseDecision(**decision.value, ReuseInitOutcome::ReuseAvailable, generation_);
    ASSERT_TRUE(nothing.succeeded());
    EXPECT_EQ(*nothing.value, AttachmentStep::Idle);
}

// The cursor is both input and output. A pass starts after it and leaves it at the last route
// examined, or clears it when the end is reached, so repeated passes get past routes that cannot
// be processed.
TEST_F(AttachmentStepsTest, AccountAttachmentStopsAfterSixteenUnprocessableRoutes) {
    RuntimeEntries entries;
    entries.accountAttachmentV2 = &scriptedAccountAttachment;
    const std::unique_ptr<Runtime> runtime = open(entries);
    ASSERT_TRUE(runtime);

    QString cursor;
    // No route is scripted yet. An empty cursor with nothing found is the one case here that gives
    // NothingPending.
    RuntimeResult<AccountAttachmentPass> pass = runtime->accountAttachment(cursor, generation_);
    ASSERT_TRUE(pass.succeeded());
    EXPECT_EQ(*pass.value, AccountAttachmentPass::NothingPending);

    // One route more than a pass examines. The first pass queues "t01" to "t16" without success
    // and stops there, leaving "t17" for the next.
    stepsScript.routes = 17;
    pass = runtime->accountAttachment(cursor, generation_);
    ASSERT_TRUE(pass.succeeded());
    EXPECT_EQ(*pass.value, AccountAttachmentPass::Examined);
    EXPECT_EQ(cursor, QStringLiteral("t16"));
    EXPECT_EQ(stepsScript.queueCalls, 16);

    // The seventeenth is examined, then nothing follows: the cursor is cleared.
    pass = runtime->accountAttachment(cursor, generation_);
    ASSERT_TRUE(pass.succeeded());
    EXPECT_EQ(*pass.value, AccountAttachmentPass::Examined);
    EXPECT_TRUE(cursor.isEmpty());
    EXPECT_EQ(stepsScript.queueCalls, 17);
    // The search finds nothing at once, yet the answer is not NothingPending, because routes
    // before the cursor still exist. Clearing the cursor lets the next pass begin at "t01" again.
    cursor = QStringLiteral("t17");
    pass = runtime->accountAttachment(cursor, generation_);
    ASSERT_TRUE(pass.succeeded());
    EXPECT_EQ(*pass.value, AccountAttachmentPass::Examined) << "a cursor with nothing after it";
    EXPECT_TRUE(cursor.isEmpty());

    stepsScript.queueStatus = VESK_RUNTIME_ACCOUNT_OK;  // a queued record without a message id
    pass = runtime->accountAttachment(cursor, generation_);
    EXPECT_EQ(pass.failure.kind, RuntimeFailureKind::MalformedAnswer);
    // Here a stale status is a successful pass with the value Stale. The media variant call
    // reports its stale status as a failure instead.
    stepsScript.queueStatus = VESK_RUNTIME_ACCOUNT_STALE_GENERATION;
    pass = runtime->accountAttachment(cursor, generation_);
    ASSERT_TRUE(pass.succeeded());
    EXPECT_EQ(*pass.value, AccountAttachmentPass::Stale);
}

TEST_F(AttachmentStepsTest, AnswersThatBreakTheirRulesAreMalformed) {
    RuntimeEntries entries;
    entries.nextAttachmentCleanupV1 = &scriptedNextCleanup;
    entries.completeAttachmentCleanupV1 = &scriptedCompleteCleanup;
    entries.advanceAttachmentDownloadV1 = &scriptedAdvance;
    const std::unique_ptr<Runtime> runtime = open(entries);
    ASSERT_TRUE(runtime);

    // An unaccepted terminal state must stop the step before the completion call; otherwise a
    // cleanup would be confirmed on a malformed answer.
    stepsScript.cleanupState = 9;
    RuntimeResult<AttachmentStep> cleanup = runtime->cleanupAttachments(generation_);
    EXPECT_EQ(cleanup.failure.kind, RuntimeFailureKind::MalformedAnswer);
    EXPECT_EQ(stepsScript.completeCalls, 0);
    stepsScript.cleanupState = 14;
    cleanup = runtime->cleanupAttachments(generation_);
    ASSERT_TRUE(cleanup.succeeded());
    EXPECT_EQ(*cleanup.value, AttachmentStep::Proceed);
    EXPECT_EQ(stepsScript.completeCalls, 1);

    // A reference, so each change below alters what the entry answers next.
    VeskRuntimeAdvanceAttachmentDownloadResultV1& advance = stepsScript.advance;
    advance.status = 1;
    // Indexes start at 0, so the count itself is the first value out of range. All other fields
    // are valid and stay unchanged, which ties the refusal to the index alone.
    advance.chunkIndex = kAttachmentMaxChunkCount;
    advance.transferGeneration = 3;
    advance.transferIdLength = putStepText(advance.transferId, "incoming-1");
    advance.attemptIdLength = putStepText(advance.attemptId, "00112233445566778899aabbccddeeff");
    advance.deviceIdLength = putStepText(advance.deviceId, kStepsDevice);
    RuntimeResult<DownloadStep> next = runtime->nextDownloadChunk(generation_);
    EXPECT_EQ(next.failure.kind, RuntimeFailureKind::MalformedAnswer);
    advance.chunkIndex = kAttachmentMaxChunkCount - 1;
    next = runtime->nextDownloadChunk(generation_);
    ASSERT_TRUE(next.succeeded());
    ASSERT_TRUE(next.value->chunk);
    // The attempt id of the answer becomes the attachment id of the chunk.
    EXPECT_EQ(next.value->chunk->attachmentId, QStringLiteral("00112233445566778899aabbccddeeff"));
    EXPECT_EQ(next.value->chunk->chunkIndex, kAttachmentMaxChunkCount - 1);
    // Clears the ids and lengths as well, so only the status is left to decide the result. The
    // call succeeds and the failure appears as the step's kind.
    advance = {};
    advance.status = 7;
    next = runtime->nextDownloadChunk(generation_);
    ASSERT_TRUE(next.succeeded());
    EXPECT_EQ(next.value->kind, AttachmentStep::Failed) << "a storage failure is never progress";
}

// The scripted cleanup always has another transfer ready, so only the pass limit ends the loop.
// The two equal counts show that each cleanup taken was also completed. Nothing was published in
// this profile, so the value is 0.
TEST_F(AttachmentStepsTest, ClearingTheCacheRunsAtMost512Cleanups) {
    RuntimeEntries entries;
    entries.nextAttachmentCleanupV1 = &scriptedNextCleanup;
    entries.completeAttachmentCleanupV1 = &scriptedCompleteCleanup;
    const std::unique_ptr<Runtime> runtime = open(entries);
    ASSERT_TRUE(runtime);
    const RuntimeResult<std::int64_t> cleared = runtime->clearMediaCache(generation_);
    ASSERT_TRUE(cleared.succeeded()) << numberOf(cleared.failure.kind) << "/" << cleared.failure.code;
    EXPECT_EQ(*cleared.value, 0);
    EXPECT_EQ(stepsScript.cleanupCalls, kMediaCacheCleanupPasses);
    EXPECT_EQ(stepsScript.completeCalls, kMediaCacheCleanupPasses);
}

TEST_F(AttachmentStepsTest, MediaVariantsAndPhotosFollowTheirRules) {
    RuntimeEntries entries;
    entries.findMediaVariantV1 = &scriptedVariant;
    entries.publishMediaCacheV1 = &countedPublish;
    const std::unique_ptr<Runtime> runtime = open(entries);
    ASSERT_TRUE(runtime);

    VeskRuntimeFindMediaVariantResultV1& variant = stepsScript.variant;
    variant.status = 1;
    variant.storageKeyLength = putStepText(variant.storageKey, "media-cache/one.bin");
    // The digest has the right length but upper-case letters, and that alone makes the answer
    // malformed.
    variant.contentDigestLength = putStepText(variant.contentDigest, std::string(64, 'A'));
    variant.byteLength = 10;
    RuntimeResult<std::optional<StoredBlob>> found = runtime->mediaVariant(QStringLiteral("media-1"), generation_);
    EXPECT_EQ(found.failure.kind, RuntimeFailureKind::MalformedAnswer);
    // The new digest is also 64 characters long, so the length stored earlier still fits.
    putStepText(variant.contentDigest, std::string(64, 'a'));
    found = runtime->mediaVariant(QStringLiteral("media-1"), generation_);
    ASSERT_TRUE(found.succeeded() && found.value->has_value());
    EXPECT_EQ(**found.value, (StoredBlob{QStringLiteral("media-cache/one.bin"), QString(64, u'a'), 10}));
    variant = {};
    variant.status = 3;
    EXPECT_EQ(runtime->mediaVariant(QStringLiteral("media-1"), generation_).failure.kind,
              RuntimeFailureKind::StaleGeneration);

    // One byte over the limit is a successful call that answers false, and the entry is not
    // reached. The limit itself is accepted below, so the bound is inclusive.
    const RuntimeResult<bool> tooLarge = runtime->publishPhoto(
        QStringLiteral("generated:1"), QByteArray(kMaxGeneratedPhotoBytes + 1, 'p'), QByteArray(), generation_);
    ASSERT_TRUE(tooLarge.succeeded());
    EXPECT_FALSE(*tooLarge.value);
    EXPECT_EQ(stepsScript.publishCalls, 0);
    const RuntimeResult<bool> largest = runtime->publishPhoto(
        QStringLiteral("generated:1"), QByteArray(kMaxGeneratedPhotoBytes, 'p'), QByteArray(), generation_);
    ASSERT_TRUE(largest.succeeded());
    EXPECT_TRUE(*largest.value);
    EXPECT_EQ(stepsScript.publishCalls, 1);
    const RuntimeResult<std::int64_t> measured = runtime->mediaCacheCommand(generation_);
    ASSERT_TRUE(measured.succeeded());
    // Only a lower bound is checked, so the test does not depend on how much the stored form adds
    // to the photo's own bytes.
    EXPECT_GE(*measured.value, kMaxGeneratedPhotoBytes);
}

}  // namespace
}  // namespace vesk::kit::testing
