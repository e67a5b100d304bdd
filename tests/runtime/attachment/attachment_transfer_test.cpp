// The transfer model as tables over steps, gates and payloads. Fixtures are reached through the
// model itself, so every fixture is also a walk of the happy path.
#include "attachment/attachment_transfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace vesk::runtime {
namespace {

using State = AttachmentTransferState;
using ChunkState = AttachmentChunkState;
using Step = AttachmentTransferStep;
using ChunkStep = AttachmentChunkStep;
using TransitionStatus = AttachmentTransferTransitionStatus;

// Must not be 0, which the model refuses as a malformed generation; the tests use this value plus
// one as the wrong generation.
constexpr std::uint64_t kTransferGeneration = 7;
const std::string kTransferId = "transfer-1";
// Two is the smallest count that lets one chunk finish a step while the other stays behind, which
// the gate tests need.
constexpr std::uint32_t kChunks = 2;

// The model keeps states as plain numbers, so tests can also store values that no enumerator has,
// such as 16. These helpers turn the named states into the same numbers for comparison.
constexpr std::uint32_t v(State state) { return static_cast<std::uint32_t>(state); }
constexpr std::uint32_t v(ChunkState state) { return static_cast<std::uint32_t>(state); }

// Changing only the length is enough to make another source: `sourceBlob(999)` conflicts with the
// default of 1000 although key and content identity are the same.
AttachmentStoredBlob sourceBlob(std::uint64_t length = 1000) { return {"profile/source.bin", "sha256:source", length}; }

AttachmentId attachmentId(std::uint8_t fill = 0x0A) {
    AttachmentId id{};
    id.fill(fill);
    return id;
}

// Size and fill vary independently: the size tests the bounds, and another fill gives a record of
// equal length but different content, which must count as a conflict.
SensitiveBytes cryptoRecord(std::size_t size = 100, std::uint8_t fill = 0x5C) {
    return SensitiveBytes(std::vector<std::uint8_t>(size, fill));
}

// A command with the right target and no payload. That is complete for steps that take no data,
// while StoreSource and CreateMaterial are refused in this form; the two builders below add what
// those need.
AttachmentTransferAdvanceCommand advance(Step step) {
    AttachmentTransferAdvanceCommand command;
    command.transferId = kTransferId;
    command.generation = kTransferGeneration;
    command.step = static_cast<std::int32_t>(step);
    return command;
}

AttachmentTransferAdvanceCommand storeSource(AttachmentStoredBlob blob = sourceBlob()) {
    auto command = advance(Step::StoreSource);
    command.source = std::move(blob);
    return command;
}

AttachmentTransferAdvanceCommand createMaterial(AttachmentId id = attachmentId(), SensitiveBytes record = cryptoRecord()) {
    auto command = advance(Step::CreateMaterial);
    command.attachmentId = id;
    command.opaqueCryptoRecord = std::move(record);
    return command;
}

// Identity and key depend on the index alone, so two commands for the same chunk are equal by
// default. This makes a repeated step an exact repeat, and lets Upload or Authenticate name the
// ciphertext that the earlier step recorded.
std::string identityOf(std::uint32_t index) { return "ct-" + std::to_string(index); }
std::string chunkKeyOf(std::uint32_t index) { return "chunks/" + std::to_string(index); }

AttachmentTransferChunkCommand chunkCommand(ChunkStep step, std::uint32_t index) {
    return {kTransferId, kTransferGeneration, static_cast<std::int32_t>(step), index, identityOf(index),
            chunkKeyOf(index)};
}
// For cases where identity or key must differ from the defaults, be empty, or exceed their length
// bounds.
AttachmentTransferChunkCommand chunkCommand(ChunkStep step, std::uint32_t index, std::string identity, std::string key) {
    return {kTransferId, kTransferGeneration, static_cast<std::int32_t>(step), index, std::move(identity),
            std::move(key)};
}

AttachmentTransferFailureCommand failure(std::string code) {
    return {kTransferId, kTransferGeneration, std::move(code)};
}
AttachmentTransferTarget target() { return {kTransferId, kTransferGeneration}; }

// Moves the chunks but not the transfer: the caller still has to issue the step that takes the
// transfer to its next state, and that step is refused while a chunk lags behind.
void allChunks(AttachmentTransfer& t, ChunkStep step) {
    for (std::uint32_t i = 0; i < t.chunkCount; ++i) EXPECT_EQ(applyTransferChunk(t, chunkCommand(step, i)), TransitionStatus::Applied);
}

// An upload driven by the model into a working state (0..7) or Completed.
AttachmentTransfer outboundIn(State state, std::uint32_t chunks = kChunks) {
    auto created = createOutboundTransfer(kTransferId, kTransferGeneration, chunks, {1, 2, 3});
    EXPECT_TRUE(created.has_value());
    AttachmentTransfer t = std::move(*created);
    // The conditions are cumulative, so asking for state 4 runs the steps to 1, 2, 3 and 4 in
    // turn. Completed is 12 and therefore passes every threshold. States 8 to 11 belong to
    // downloads; asking for one would stop at 7 and fail the check at the end.
    const std::uint32_t to = v(state);
    if (to >= 1) {
        EXPECT_EQ(advanceTransfer(t, storeSource()), TransitionStatus::Applied);
    }
    if (to >= 2) {
        EXPECT_EQ(advanceTransfer(t, createMaterial()), TransitionStatus::Applied);
    }
    if (to >= 3) {
        EXPECT_EQ(advanceTransfer(t, advance(Step::BeginEncryption)), TransitionStatus::Applied);
    }
    if (to >= 4) {
        // Chunks have to be encrypted before BeginUpload, which answers ChunksNotReady while one
        // is still pending. The upload of the chunks before FinishUpload follows the same pattern.
        allChunks(t, ChunkStep::Encrypt);
        EXPECT_EQ(advanceTransfer(t, advance(Step::BeginUpload)), TransitionStatus::Applied);
    }
    if (to >= 5) {
        allChunks(t, ChunkStep::Upload);
        EXPECT_EQ(advanceTransfer(t, advance(Step::FinishUpload)), TransitionStatus::Applied);
    }
    if (to >= 6) {
        EXPECT_EQ(advanceTransfer(t, advance(Step::QueueDescriptor)), TransitionStatus::Applied);
    }
    if (to >= 7) {
        EXPECT_EQ(advanceTransfer(t, advance(Step::MarkSent)), TransitionStatus::Applied);
    }
    if (to >= 12) {
        EXPECT_EQ(advanceTransfer(t, advance(Step::CompleteOutbound)), TransitionStatus::Applied);
    }
    // Catches a request this walk cannot meet: 13, for instance, would end in 12 and be reported
    // here rather than give the test a wrong fixture.
    EXPECT_EQ(t.state, to);
    return t;
}

// A download driven by the model into a working state (8..11) or Completed.
AttachmentTransfer inboundIn(State state, std::uint32_t chunks = kChunks) {
    auto created = createInboundTransfer(kTransferId, kTransferGeneration, chunks, attachmentId(), cryptoRecord());
    EXPECT_TRUE(created.has_value());
    AttachmentTransfer t = std::move(*created);
    // No step is needed for state 8, because a download is created with its attachment id and
    // crypto record and starts there. A lower state would leave the transfer at 8 and fail the
    // final check.
    const std::uint32_t to = v(state);
    if (to >= 9) {
        EXPECT_EQ(advanceTransfer(t, advance(Step::BeginDownload)), TransitionStatus::Applied);
    }
    if (to >= 10) {
        // Each phase first moves its chunks and then the transfer, since BeginAuthentication,
        // BeginAssembly and CompleteInbound each require all chunks to have finished the phase
        // before.
        allChunks(t, ChunkStep::Download);
        EXPECT_EQ(advanceTransfer(t, advance(Step::BeginAuthentication)), TransitionStatus::Applied);
    }
    if (to >= 11) {
        allChunks(t, ChunkStep::Authenticate);
        EXPECT_EQ(advanceTransfer(t, advance(Step::BeginAssembly)), TransitionStatus::Applied);
    }
    if (to >= 12) {
        allChunks(t, ChunkStep::Assemble);
        EXPECT_EQ(advanceTransfer(t, advance(Step::CompleteInbound)), TransitionStatus::Applied);
    }
    EXPECT_EQ(t.state, to);
    return t;
}

// Any state of either direction; 13, 14 and 15 are reached from a working state in the middle.
AttachmentTransfer transferIn(std::uint32_t direction, State state) {
    const bool out = direction == kAttachmentOutbound;
    // Encrypting (3) and Authenticating (10) are used because both can fail either way and be
    // cancelled. A retry-pending fixture therefore records 3 for an upload and 10 for a download,
    // which the invariant cases below rely on.
    const State working = out ? State::Encrypting : State::Authenticating;
    const auto reach = [&](State s) { return out ? outboundIn(s) : inboundIn(s); };
    AttachmentTransfer t;
    switch (state) {
    case State::RetryPending:
        t = reach(working);
        EXPECT_EQ(failTransferRetryable(t, failure("network_retryable")), TransitionStatus::Applied);
        break;
    case State::TerminalFailed:
        t = reach(working);
        EXPECT_EQ(failTransferTerminal(t, failure("corrupt_chunk")), TransitionStatus::Applied);
        break;
    case State::Cancelled:
        t = reach(working);
        EXPECT_EQ(cancelTransfer(t, target()), TransitionStatus::Applied);
        break;
    default:
        // The remaining states lie on the happy path. A state of the other direction is not
        // rejected here but by the state check in the walk.
        t = reach(state);
    }
    EXPECT_TRUE(t.isValid());
    return t;
}

// Goes from MaterialReady straight to Uploaded without encryption or upload, which leaves the
// chunks marked Reused and without ciphertext. The state number is the same as after a real
// upload, so only the chunks tell the two apart.
AttachmentTransfer adoptedOutbound() {
    AttachmentTransfer t = outboundIn(State::MaterialReady);
    EXPECT_EQ(advanceTransfer(t, advance(Step::AdoptReuse)), TransitionStatus::Applied);
    return t;
}

bool sameChunk(const AttachmentTransferChunk& a, const AttachmentTransferChunk& b) {
    return a.chunkIndex == b.chunkIndex && a.state == b.state && a.ciphertextIdentity == b.ciphertextIdentity &&
           a.ciphertextStorageKey == b.ciphertextStorageKey;
}

bool sameTransfer(const AttachmentTransfer& a, const AttachmentTransfer& b) {
    // Comparing the sizes first keeps the index into `b.chunks` in range for transfers whose chunk
    // lists differ.
    if (a.chunks.size() != b.chunks.size()) return false;
    for (std::size_t i = 0; i < a.chunks.size(); ++i) {
        if (!sameChunk(a.chunks[i], b.chunks[i])) return false;
    }
    // This comparison is how the tests prove that a refused transition changed nothing. A field
    // added to the transfer has to be added here as well, or a change to it would go unnoticed.
    // The crypto record is compared by content, since copies have their own storage.
    return a.transferId == b.transferId && a.direction == b.direction && a.state == b.state &&
           a.generation == b.generation && a.chunkCount == b.chunkCount && a.source == b.source &&
           a.applicationMetadata == b.applicationMetadata && a.attachmentId == b.attachmentId &&
           std::ranges::equal(a.opaqueCryptoRecord.bytes(), b.opaqueCryptoRecord.bytes()) &&
           a.retryPending == b.retryPending && a.retryState == b.retryState && a.lastErrorCode == b.lastErrorCode;
}

// The state alone is not enough to name a case, because 12 to 15 exist in both directions.
struct StateOfDirection {
    std::uint32_t direction;
    State state;
};

// Uploads use 0 to 7 and 12 to 15, downloads use 8 to 15. That makes twelve outbound and eight
// inbound entries, so the tests over this list run twenty transfers.
std::vector<StateOfDirection> everyState() {
    std::vector<StateOfDirection> states;
    for (std::uint32_t s = 0; s <= 15; ++s) {
        if (s <= 7 || s >= 12) states.push_back({kAttachmentOutbound, static_cast<State>(s)});
        if (s >= 8) states.push_back({kAttachmentInbound, static_cast<State>(s)});
    }
    return states;
}

std::string describe(const StateOfDirection& c) {
    return std::string(c.direction == kAttachmentOutbound ? "outbound" : "inbound") + " state " +
           std::to_string(v(c.state));
}

// ---- creation and the invariant ----

TEST(AttachmentTransferModelCreate, BoundsOfIdGenerationChunksMetadataAndRecord) {
    struct Case {
        const char* name;
        std::function<std::optional<AttachmentTransfer>()> create;
        bool created;
    };
    // The bounds come in pairs of the last accepted and the first refused value: 8192 and 8193
    // chunks, 16384 and 16385 bytes of metadata, 16457 and 16458 bytes of record. Metadata may be
    // empty but a crypto record may not.
    const Case cases[] = {
        {"one chunk", [] { return createOutboundTransfer("t", 1, 1, {}); }, true},
        {"8192 chunks", [] { return createOutboundTransfer("t", 1, 8192, {}); }, true},
        {"8193 chunks", [] { return createOutboundTransfer("t", 1, 8193, {}); }, false},
        {"0 chunks", [] { return createOutboundTransfer("t", 1, 0, {}); }, false},
        {"empty id", [] { return createOutboundTransfer("", 1, 1, {}); }, false},
        {"generation 0", [] { return createOutboundTransfer("t", 0, 1, {}); }, false},
        {"metadata 16384", [] { return createOutboundTransfer("t", 1, 1, std::vector<std::uint8_t>(16384, 1)); }, true},
        {"metadata 16385", [] { return createOutboundTransfer("t", 1, 1, std::vector<std::uint8_t>(16385, 1)); }, false},
        {"record 16457", [] { return createInboundTransfer("t", 1, 1, attachmentId(), cryptoRecord(16457)); }, true},
        {"record 16458", [] { return createInboundTransfer("t", 1, 1, attachmentId(), cryptoRecord(16458)); }, false},
        {"empty record", [] { return createInboundTransfer("t", 1, 1, attachmentId(), SensitiveBytes()); }, false},
        {"inbound 8193 chunks", [] { return createInboundTransfer("t", 1, 8193, attachmentId(), cryptoRecord()); }, false},
        {"inbound generation 0", [] { return createInboundTransfer("t", 0, 1, attachmentId(), cryptoRecord()); }, false},
    };
    for (const Case& c : cases) {
        const auto transfer = c.create();
        EXPECT_EQ(transfer.has_value(), c.created) << c.name;
        if (transfer) {
            // Creation and the invariant have to agree: a transfer at the upper bound that
            // creation accepts must not be found invalid afterwards.
            EXPECT_TRUE(transfer->isValid()) << c.name;
        }
    }
}

// Optional fields distinguish absent from empty. An upload created with empty metadata holds an
// empty value, while a download holds none.
TEST(AttachmentTransferModelCreate, FreshTransfersStartEmpty) {
    const auto out = createOutboundTransfer("up", 3, 3, {});
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(out->direction, kAttachmentOutbound);
    EXPECT_EQ(out->state, v(State::AwaitingSource));
    ASSERT_TRUE(out->applicationMetadata.has_value());  // empty metadata is present
    EXPECT_TRUE(out->applicationMetadata->empty());
    ASSERT_EQ(out->chunks.size(), 3u);
    // The chunk list is filled on creation with indexes that match their positions; later steps
    // address a chunk by that index.
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(out->chunks[i].chunkIndex, i);
        EXPECT_EQ(out->chunks[i].state, v(ChunkState::Pending));
        EXPECT_FALSE(out->chunks[i].ciphertextIdentity.has_value());
    }
    // One check for five fields: it fails if a source, attachment id, retry state, error code or
    // retry flag is already set.
    EXPECT_FALSE(out->source || out->attachmentId || out->retryState || out->lastErrorCode || out->retryPending);

    const auto in = createInboundTransfer("down", 3, 2, attachmentId(0x44), cryptoRecord(10, 0x99));
    ASSERT_TRUE(in.has_value());
    EXPECT_EQ(in->direction, kAttachmentInbound);
    EXPECT_EQ(in->state, v(State::AwaitingDownload));
    EXPECT_EQ(in->attachmentId, attachmentId(0x44));
    EXPECT_EQ(in->opaqueCryptoRecord.size(), 10u);
    EXPECT_FALSE(in->applicationMetadata.has_value());
}

TEST(AttachmentTransferModelInvariant, EveryReachableStateIsValid) {
    for (const StateOfDirection& c : everyState()) {
        EXPECT_TRUE(transferIn(c.direction, c.state).isValid()) << describe(c);
    }
    EXPECT_TRUE(adoptedOutbound().isValid());
    // Repeats the walk with the largest chunk count, so the limit also holds through encryption
    // and upload and not just at creation.
    EXPECT_TRUE(outboundIn(State::Uploaded, 8192).isValid());
}

// Each row starts from a valid transfer and breaks, or just reaches, one rule by writing to the
// fields directly. Rows that stay valid mark the edge, such as a source of exactly 2^31 bytes
// beside one of a byte more.
TEST(AttachmentTransferModelInvariant, BrokenRules) {
    using Mutate = std::function<void(AttachmentTransfer&)>;
    struct Case {
        const char* name;
        std::function<AttachmentTransfer()> fixture;
        Mutate mutate;
        bool valid;
    };
    // The number in a fixture's name is the state it stands in: `out4` is an upload in state 4,
    // `in9` a download in state 9.
    const auto out0 = [] { return outboundIn(State::AwaitingSource); };
    const auto out1 = [] { return outboundIn(State::SourceStored); };
    const auto out2 = [] { return outboundIn(State::MaterialReady); };
    const auto out4 = [] { return outboundIn(State::Uploading); };
    const auto in9 = [] { return inboundIn(State::Downloading); };
    const auto in10 = [] { return inboundIn(State::Authenticating); };
    const auto retrying = [] { return transferIn(kAttachmentOutbound, State::RetryPending); };
    const auto inRetrying = [] { return transferIn(kAttachmentInbound, State::RetryPending); };
    const auto failed = [] { return transferIn(kAttachmentOutbound, State::TerminalFailed); };
    const auto inCancelled = [] { return transferIn(kAttachmentInbound, State::Cancelled); };
    // Retry state 13 is judged by the state it would resume: an upload may not resume 8 or 12 and
    // a download may not resume 7. The download resuming 11 is valid although its chunks are only
    // downloaded, so chunk progress is left to the gates. Metadata is required in states 0 and 1,
    // optional in 2 and forbidden in 14.
    const Case cases[] = {
        {"source of 2^31 bytes", out4, [](auto& t) { t.source->byteLength = 2147483648ULL; }, true},
        {"source of 2^31 + 1 bytes", out4, [](auto& t) { t.source->byteLength = 2147483649ULL; }, false},
        {"source of 0 bytes", out4, [](auto& t) { t.source->byteLength = 0; }, false},
        {"source key of 512", out4, [](auto& t) { t.source->storageKey.assign(512, 'k'); }, true},
        {"source key of 513", out4, [](auto& t) { t.source->storageKey.assign(513, 'k'); }, false},
        {"empty source key", out4, [](auto& t) { t.source->storageKey.clear(); }, false},
        {"content identity of 128", out4, [](auto& t) { t.source->contentIdentity.assign(128, 'c'); }, true},
        {"content identity of 129", out4, [](auto& t) { t.source->contentIdentity.assign(129, 'c'); }, false},
        {"metadata of 16384", out0, [](auto& t) { t.applicationMetadata->assign(16384, 1); }, true},
        {"metadata of 16385", out0, [](auto& t) { t.applicationMetadata->assign(16385, 1); }, false},
        {"record of 16457", out2, [](auto& t) { t.opaqueCryptoRecord = cryptoRecord(16457); }, true},
        {"record of 16458", out2, [](auto& t) { t.opaqueCryptoRecord = cryptoRecord(16458); }, false},
        {"empty id", out4, [](auto& t) { t.transferId.clear(); }, false},
        {"generation 0", out4, [](auto& t) { t.generation = 0; }, false},
        {"count above chunks", out4, [](auto& t) { t.chunkCount = 3; }, false},
        {"no chunks at all", out0, [](auto& t) { t.chunkCount = 0; t.chunks.clear(); }, false},
        {"chunk indexes swapped", out0, [](auto& t) { std::swap(t.chunks[0].chunkIndex, t.chunks[1].chunkIndex); }, false},
        {"outbound in an inbound state", out4, [](auto& t) { t.state = v(State::Downloading); }, false},
        {"inbound in an outbound state", in9, [](auto& t) { t.state = v(State::Sent); }, false},
        {"unknown direction", out4, [](auto& t) { t.direction = 2; }, false},
        {"state 16", failed, [](auto& t) { t.state = 16; }, false},
        {"retry pending outside 13", out4, [](auto& t) { t.retryPending = true; t.retryState = 4; }, false},
        {"13 without retry state", retrying, [](auto& t) { t.retryState.reset(); }, false},
        {"13 without retry pending", retrying, [](auto& t) { t.retryPending = false; }, false},
        {"13 with empty error code", retrying, [](auto& t) { t.lastErrorCode = ""; }, false},
        {"13 without error code", retrying, [](auto& t) { t.lastErrorCode.reset(); }, false},
        {"outbound 13 resuming 8", retrying, [](auto& t) { t.retryState = 8; }, false},
        {"outbound 13 resuming 12", retrying, [](auto& t) { t.retryState = 12; }, false},
        {"inbound 13 resuming 11", inRetrying, [](auto& t) { t.retryState = 11; }, true},
        {"inbound 13 resuming 7", inRetrying, [](auto& t) { t.retryState = 7; }, false},
        {"14 without error code", failed, [](auto& t) { t.lastErrorCode.reset(); }, false},
        {"error code in a working state", out4, [](auto& t) { t.lastErrorCode = "x"; }, false},
        {"empty error code in a working state", out4, [](auto& t) { t.lastErrorCode = ""; }, false},
        {"inbound with a source", in9, [](auto& t) { t.source = sourceBlob(); }, false},
        {"inbound with metadata", in9, [](auto& t) { t.applicationMetadata.emplace(); }, false},
        {"inbound without attachment id", in9, [](auto& t) { t.attachmentId.reset(); }, false},
        {"inbound without record", in9, [](auto& t) { t.opaqueCryptoRecord = SensitiveBytes(); }, false},
        {"cancelled inbound without material", inCancelled,
         [](auto& t) {
             // A working download must hold both its attachment id and its record, but a cancelled
             // one may have lost them.
             t.attachmentId.reset();
             t.opaqueCryptoRecord = SensitiveBytes();
         },
         true},
        {"outbound attachment id without record", out1, [](auto& t) { t.attachmentId = attachmentId(); }, false},
        {"outbound record without attachment id", out4, [](auto& t) { t.attachmentId.reset(); }, false},
        {"outbound material without source", out4, [](auto& t) { t.source.reset(); }, false},
        {"state 0 with a source", out0, [](auto& t) { t.source = sourceBlob(); }, false},
        {"state 0 without metadata", out0, [](auto& t) { t.applicationMetadata.reset(); }, false},
        {"state 1 without metadata", out1, [](auto& t) { t.applicationMetadata.reset(); }, false},
        {"state 2 without metadata", out2, [](auto& t) { t.applicationMetadata.reset(); }, true},
        {"state 14 with metadata", failed, [](auto& t) { t.applicationMetadata.emplace(); }, false},
        {"13 judged by the state it resumes", retrying,
         [](auto& t) {
             // The fixture failed while encrypting, so it resumes 3 and already holds an
             // attachment id and a record. Those are right for 3 and wrong for 1.
             t.retryState = 1;  // a transfer resuming 1 may not hold crypto material yet
         },
         false},
        {"pending chunk with identity", out0, [](auto& t) { t.chunks[0].ciphertextIdentity = "x"; }, false},
        {"pending chunk with key", out0, [](auto& t) { t.chunks[0].ciphertextStorageKey = "x"; }, false},
        {"encrypted chunk without key", out4, [](auto& t) { t.chunks[0].ciphertextStorageKey.reset(); }, false},
        {"encrypted chunk with empty identity", out4, [](auto& t) { t.chunks[0].ciphertextIdentity = ""; }, false},
        {"chunk key of 512", out4, [](auto& t) { t.chunks[0].ciphertextStorageKey->assign(512, 'k'); }, true},
        {"chunk key of 513", out4, [](auto& t) { t.chunks[0].ciphertextStorageKey->assign(513, 'k'); }, false},
        {"outbound chunk in an inbound chunk state", out4, [](auto& t) { t.chunks[0].state = v(ChunkState::Downloaded); }, false},
        {"inbound chunk in an outbound chunk state", in10, [](auto& t) { t.chunks[0].state = v(ChunkState::Encrypted); }, false},
        {"inbound chunk reused", in9, [](auto& t) { t.chunks[0].state = v(ChunkState::Reused); }, false},
        {"reused chunk with identity", [] { return adoptedOutbound(); },
         [](auto& t) {
             // Both fields are set so that the pair is complete; what breaks the rule is that a
             // reused chunk may not carry ciphertext details at all.
             t.chunks[0].ciphertextIdentity = "x";
             t.chunks[0].ciphertextStorageKey = "y";
         },
         false},
        {"chunk state 7", out4, [](auto& t) { t.chunks[0].state = 7; }, false},
    };
    for (const Case& c : cases) {
        AttachmentTransfer t = c.fixture();
        // Without this check an already invalid fixture would let the rows that expect false pass
        // for the wrong reason.
        ASSERT_TRUE(t.isValid()) << c.name;
        c.mutate(t);
        EXPECT_EQ(t.isValid(), c.valid) << c.name;
    }
}

// ---- the target check every transition starts with ----

TEST(AttachmentTransferModelTarget, CheckedBeforeAnythingElse) {
    using Transition = std::function<TransitionStatus(AttachmentTransfer&, const std::string&, std::uint64_t)>;
    struct Named {
        const char* name;
        Transition run;
    };
    // The six entry points are wrapped to one signature so that the same target cases run against
    // each. They are called on an encrypting upload whose chunks are still pending.
    const Named transitions[] = {
        {"advance",
         [](auto& t, const std::string& id, std::uint64_t g) {
             // With the right target this step would be answered with ChunksNotReady. Getting a
             // target error instead shows that the target is checked before the gate.
             auto command = advance(Step::BeginUpload);
             command.transferId = id;
             command.generation = g;
             return advanceTransfer(t, command);
         }},
        {"chunk",
         [](auto& t, const std::string& id, std::uint64_t g) {
             // This command would be applied if its target were right, so an unchanged transfer
             // afterwards is due to the target check alone.
             return applyTransferChunk(t, {id, g, static_cast<std::int32_t>(ChunkStep::Encrypt), 0, "ct", "key"});
         }},
        {"retryable failure", [](auto& t, const std::string& id, std::uint64_t g) {
             return failTransferRetryable(t, {id, g, "e"});
         }},
        {"terminal failure", [](auto& t, const std::string& id, std::uint64_t g) {
             return failTransferTerminal(t, {id, g, "e"});
         }},
        {"retry", [](auto& t, const std::string& id, std::uint64_t g) { return retryTransfer(t, {id, g}); }},
        {"cancel", [](auto& t, const std::string& id, std::uint64_t g) { return cancelTransfer(t, {id, g}); }},
    };
    // The rows fix the order of the checks: a malformed command first, then a broken transfer,
    // then the id, then the generation. Rows with two faults show which one wins; a wrong id
    // together with a wrong generation gives TransferMismatch.
    struct Case {
        const char* name;
        bool breakTransfer;
        std::string id;
        std::uint64_t generation;
        TransitionStatus expected;
    };
    const Case cases[] = {
        {"generation 0 on a broken transfer", true, kTransferId, 0, TransitionStatus::InvalidCommand},
        {"empty id on a broken transfer", true, "", kTransferGeneration, TransitionStatus::InvalidCommand},
        {"generation 0", false, kTransferId, 0, TransitionStatus::InvalidCommand},
        {"broken transfer", true, kTransferId, kTransferGeneration, TransitionStatus::InvalidTransfer},
        {"broken transfer, other id", true, "other", kTransferGeneration, TransitionStatus::InvalidTransfer},
        {"other id", false, "other", kTransferGeneration, TransitionStatus::TransferMismatch},
        {"other id and generation", false, "other", kTransferGeneration + 1, TransitionStatus::TransferMismatch},
        {"other generation", false, kTransferId, kTransferGeneration + 1, TransitionStatus::GenerationMismatch},
    };
    for (const Named& transition : transitions) {
        for (const Case& c : cases) {
            AttachmentTransfer t = outboundIn(State::Encrypting);
            // Leaves one chunk where `chunkCount` still says two, which breaks the invariant
            // without touching the id or the generation.
            if (c.breakTransfer) t.chunks.pop_back();
            const AttachmentTransfer before = t;
            EXPECT_EQ(transition.run(t, c.id, c.generation), c.expected) << transition.name << ": " << c.name;
            // Also holds for the broken transfer: a refusal does not try to repair it.
            EXPECT_TRUE(sameTransfer(t, before)) << transition.name << ": " << c.name;
        }
    }
}

// ---- advanceTransfer ----

struct AdvanceCase {
    const char* name;
    // Fixture and command are functions, so each row gets a fresh transfer. A step changes the
    // transfer, and a shared one would carry the effect of one row into the next.
    std::function<AttachmentTransfer()> fixture;
    std::function<AttachmentTransferAdvanceCommand()> command;
    TransitionStatus expected;
    // For any answer other than Applied this is the state the fixture was already in.
    State stateAfter;
};

void runAdvanceCases(const std::vector<AdvanceCase>& cases) {
    for (const AdvanceCase& c : cases) {
        AttachmentTransfer t = c.fixture();
        const AttachmentTransfer before = t;
        EXPECT_EQ(advanceTransfer(t, c.command()), c.expected) << c.name;
        EXPECT_EQ(t.state, v(c.stateAfter)) << c.name;
        // An applied step has to leave a valid transfer. Any other answer, AlreadyApplied
        // included, must leave each compared field as it was, not just the state.
        if (c.expected == TransitionStatus::Applied) {
            EXPECT_TRUE(t.isValid()) << c.name;
        } else {
            EXPECT_TRUE(sameTransfer(t, before)) << c.name;
        }
    }
}

// Covers the steps that carry data and the answers to a repeat. In the state the step leads to, an
// equal payload is AlreadyApplied and a different one is a Conflict. One state further, even the
// same source is NotAllowed.
TEST(AttachmentTransferModelAdvance, PayloadsAndRepeats) {
    const auto out0 = [] { return outboundIn(State::AwaitingSource); };
    const auto out1 = [] { return outboundIn(State::SourceStored); };
    const auto out2 = [] { return outboundIn(State::MaterialReady); };
    // A payload with a missing, extra or oversized part is InvalidCommand, although the transfer
    // is in the right state for the step. Changing only the record or only the attachment id is
    // enough for a conflict.
    runAdvanceCases({
        {"store source", out0, [] { return storeSource(); }, TransitionStatus::Applied, State::SourceStored},
        {"store a source of 2^31 bytes", out0, [] { return storeSource(sourceBlob(2147483648ULL)); },
         TransitionStatus::Applied, State::SourceStored},
        {"store a source of 2^31 + 1 bytes", out0, [] { return storeSource(sourceBlob(2147483649ULL)); },
         TransitionStatus::InvalidCommand, State::AwaitingSource},
        {"store without a source", out0, [] { return advance(Step::StoreSource); }, TransitionStatus::InvalidCommand,
         State::AwaitingSource},
        {"store a source with an attachment id",
         out0,
         [] {
             // The source itself is fine; the command is refused because StoreSource may not bring
             // an attachment id along. The row after it does the same with a record.
             auto c = storeSource();
             c.attachmentId = attachmentId();
             return c;
         },
         TransitionStatus::InvalidCommand, State::AwaitingSource},
        {"store a source with a record",
         out0,
         [] {
             auto c = storeSource();
             c.opaqueCryptoRecord = cryptoRecord();
             return c;
         },
         TransitionStatus::InvalidCommand, State::AwaitingSource},
        {"store the same source again", out1, [] { return storeSource(); }, TransitionStatus::AlreadyApplied,
         State::SourceStored},
        {"store another source", out1, [] { return storeSource(sourceBlob(999)); }, TransitionStatus::Conflict,
         State::SourceStored},
        {"store the same source past the step", out2, [] { return storeSource(); }, TransitionStatus::NotAllowed,
         State::MaterialReady},
        {"create material", out1, [] { return createMaterial(); }, TransitionStatus::Applied, State::MaterialReady},
        {"create material with a 16457-byte record", out1,
         [] { return createMaterial(attachmentId(), cryptoRecord(16457)); }, TransitionStatus::Applied,
         State::MaterialReady},
        {"create material with a 16458-byte record", out1,
         [] { return createMaterial(attachmentId(), cryptoRecord(16458)); }, TransitionStatus::InvalidCommand,
         State::SourceStored},
        {"create material with an empty record", out1, [] { return createMaterial(attachmentId(), SensitiveBytes()); },
         TransitionStatus::InvalidCommand, State::SourceStored},
        {"create material without attachment id",
         out1,
         [] {
             auto c = createMaterial();
             // An attachment id and a record belong together, so a command with only one of them
             // is malformed. The row above covers the other half, an id with an empty record.
             c.attachmentId.reset();
             return c;
         },
         TransitionStatus::InvalidCommand, State::SourceStored},
        {"create material with a source",
         out1,
         [] {
             auto c = createMaterial();
             c.source = sourceBlob();
             return c;
         },
         TransitionStatus::InvalidCommand, State::SourceStored},
        {"create the same material again", out2, [] { return createMaterial(); }, TransitionStatus::AlreadyApplied,
         State::MaterialReady},
        {"create material with another record", out2,
         [] { return createMaterial(attachmentId(), cryptoRecord(100, 0x5D)); }, TransitionStatus::Conflict,
         State::MaterialReady},
        {"create material with another attachment id", out2, [] { return createMaterial(attachmentId(0x0B)); },
         TransitionStatus::Conflict, State::MaterialReady},
        {"begin encryption carrying a record",
         out2,
         [] {
             auto c = advance(Step::BeginEncryption);
             // The record equals the one the transfer already holds and is refused all the same: a
             // step that takes no data must not carry any, even matching data.
             c.opaqueCryptoRecord = cryptoRecord();
             return c;
         },
         TransitionStatus::InvalidCommand, State::MaterialReady},
        {"begin encryption carrying an attachment id",
         out2,
         [] {
             auto c = advance(Step::BeginEncryption);
             c.attachmentId = attachmentId();
             return c;
         },
         TransitionStatus::InvalidCommand, State::MaterialReady},
    });
}

// Checks which steps each state accepts and that a phase cannot be closed while a chunk lags
// behind. Each gate fixture leaves exactly one of its two chunks one stage short.
TEST(AttachmentTransferModelAdvance, StatesDirectionsAndGates) {
    // Chunk 0 is encrypted and chunk 1 still pending, so BeginUpload has to look past the first
    // chunk.
    const auto oneChunkEncrypted = [] {
        AttachmentTransfer t = outboundIn(State::Encrypting);
        EXPECT_EQ(applyTransferChunk(t, chunkCommand(ChunkStep::Encrypt, 0)), TransitionStatus::Applied);
        return t;
    };
    const auto oneChunkUploaded = [] {
        AttachmentTransfer t = outboundIn(State::Uploading);
        // Here the second chunk is ahead and the first lags behind, so a gate that looked only at
        // the last chunk would let it through. The assembly fixture below does the same.
        EXPECT_EQ(applyTransferChunk(t, chunkCommand(ChunkStep::Upload, 1)), TransitionStatus::Applied);
        return t;
    };
    const auto oneChunkDownloaded = [] {
        AttachmentTransfer t = inboundIn(State::Downloading);
        EXPECT_EQ(applyTransferChunk(t, chunkCommand(ChunkStep::Download, 0)), TransitionStatus::Applied);
        return t;
    };
    const auto oneChunkAuthenticated = [] {
        AttachmentTransfer t = inboundIn(State::Authenticating);
        // Chunk 0 is authenticated while chunk 1 is only downloaded. Having every chunk on disk is
        // not enough to begin assembly.
        EXPECT_EQ(applyTransferChunk(t, chunkCommand(ChunkStep::Authenticate, 0)), TransitionStatus::Applied);
        return t;
    };
    const auto oneChunkAssembled = [] {
        AttachmentTransfer t = inboundIn(State::Assembling);
        EXPECT_EQ(applyTransferChunk(t, chunkCommand(ChunkStep::Assemble, 1)), TransitionStatus::Applied);
        return t;
    };
    // These helpers return functions that build the fixture or command later. They capture the
    // argument by value because it is gone by the time the row runs.
    const auto outIn = [](State s) { return [s] { return transferIn(kAttachmentOutbound, s); }; };
    const auto inIn = [](State s) { return [s] { return transferIn(kAttachmentInbound, s); }; };
    const auto step = [](Step s) { return [s] { return advance(s); }; };
    // Writes the number over a valid step, so values without an enumerator can be sent. They come
    // with a right target and no payload, and are answered NotAllowed rather than InvalidCommand.
    const auto raw = [](std::int32_t s) {
        return [s] {
            auto c = advance(Step::StoreSource);
            c.step = s;
            return c;
        };
    };
    // Completed is shared by both directions, so a repeated completion is recognised only for the
    // matching one: CompleteOutbound on a completed download is NotAllowed, not AlreadyApplied. A
    // transfer waiting for retry takes no step until it is resumed.
    runAdvanceCases({
        {"begin upload with a chunk pending", oneChunkEncrypted, step(Step::BeginUpload),
         TransitionStatus::ChunksNotReady, State::Encrypting},
        {"finish upload with a chunk only encrypted", oneChunkUploaded, step(Step::FinishUpload),
         TransitionStatus::ChunksNotReady, State::Uploading},
        {"begin authentication with a chunk pending", oneChunkDownloaded, step(Step::BeginAuthentication),
         TransitionStatus::ChunksNotReady, State::Downloading},
        {"begin assembly with a chunk only downloaded", oneChunkAuthenticated, step(Step::BeginAssembly),
         TransitionStatus::ChunksNotReady, State::Authenticating},
        {"complete inbound with a chunk only authenticated", oneChunkAssembled, step(Step::CompleteInbound),
         TransitionStatus::ChunksNotReady, State::Assembling},
        {"begin upload before encryption began", outIn(State::MaterialReady), step(Step::BeginUpload),
         TransitionStatus::NotAllowed, State::MaterialReady},
        {"begin upload again", outIn(State::Uploading), step(Step::BeginUpload), TransitionStatus::AlreadyApplied,
         State::Uploading},
        {"queue descriptor again", outIn(State::DescriptorQueued), step(Step::QueueDescriptor),
         TransitionStatus::AlreadyApplied, State::DescriptorQueued},
        {"mark sent before queued", outIn(State::Uploaded), step(Step::MarkSent), TransitionStatus::NotAllowed,
         State::Uploaded},
        {"complete outbound", outIn(State::Sent), step(Step::CompleteOutbound), TransitionStatus::Applied,
         State::Completed},
        {"complete outbound again", outIn(State::Completed), step(Step::CompleteOutbound),
         TransitionStatus::AlreadyApplied, State::Completed},
        {"complete outbound from queued", outIn(State::DescriptorQueued), step(Step::CompleteOutbound),
         TransitionStatus::NotAllowed, State::DescriptorQueued},
        {"begin download", inIn(State::AwaitingDownload), step(Step::BeginDownload), TransitionStatus::Applied,
         State::Downloading},
        {"inbound step on an upload", outIn(State::AwaitingSource), step(Step::BeginDownload),
         TransitionStatus::NotAllowed, State::AwaitingSource},
        {"outbound step on a download", inIn(State::AwaitingDownload), step(Step::BeginEncryption),
         TransitionStatus::NotAllowed, State::AwaitingDownload},
        {"store source on a download", inIn(State::AwaitingDownload), [] { return storeSource(); },
         TransitionStatus::NotAllowed, State::AwaitingDownload},
        {"complete outbound on a completed download", inIn(State::Completed), step(Step::CompleteOutbound),
         TransitionStatus::NotAllowed, State::Completed},
        {"complete inbound on a completed upload", outIn(State::Completed), step(Step::CompleteInbound),
         TransitionStatus::NotAllowed, State::Completed},
        {"step 13", outIn(State::Encrypting), raw(13), TransitionStatus::NotAllowed, State::Encrypting},
        {"step -1", outIn(State::Encrypting), raw(-1), TransitionStatus::NotAllowed, State::Encrypting},
        {"a step while waiting for retry", outIn(State::RetryPending), step(Step::BeginUpload),
         TransitionStatus::NotAllowed, State::RetryPending},
        {"a step after terminal failure", inIn(State::TerminalFailed), step(Step::BeginAuthentication),
         TransitionStatus::NotAllowed, State::TerminalFailed},
    });
}

// Adoption is possible only from MaterialReady with every chunk still pending. It leads to
// Uploaded, where a real upload also ends, so the model has to tell an adopted transfer from an
// uploaded one.
TEST(AttachmentTransferModelAdvance, AdoptReuse) {
    const auto out2 = [] { return outboundIn(State::MaterialReady); };
    const auto step = [] { return advance(Step::AdoptReuse); };
    const auto encryptedInState2 = [] {
        AttachmentTransfer t = outboundIn(State::MaterialReady);
        // Set by hand, because the chunk step Encrypt is not allowed before BeginEncryption. The
        // transfer still counts as valid, so it is adoption itself that has to refuse it.
        t.chunks[1].state = v(ChunkState::Encrypted);
        t.chunks[1].ciphertextIdentity = "ct";
        t.chunks[1].ciphertextStorageKey = "key";
        EXPECT_TRUE(t.isValid());
        return t;
    };
    // Both kinds of transfer are in state 5 when adoption is repeated: reused chunks make it
    // AlreadyApplied, uploaded ones a Conflict. From there an adopted transfer continues like any
    // other, and QueueDescriptor takes it to 6.
    runAdvanceCases({
        {"adopt from material ready", out2, step, TransitionStatus::Applied, State::Uploaded},
        {"adopt again", adoptedOutbound, step, TransitionStatus::AlreadyApplied, State::Uploaded},
        {"adopt after a real upload", [] { return outboundIn(State::Uploaded); }, step, TransitionStatus::Conflict,
         State::Uploaded},
        {"adopt while encrypting", [] { return outboundIn(State::Encrypting); }, step, TransitionStatus::NotAllowed,
         State::Encrypting},
        {"adopt with a chunk already encrypted", encryptedInState2, step, TransitionStatus::NotAllowed,
         State::MaterialReady},
        {"adopt on a download", [] { return inboundIn(State::Downloading); }, step, TransitionStatus::NotAllowed,
         State::Downloading},
        {"adopt carrying a source on a download",
         [] { return inboundIn(State::Downloading); },
         [] {
             auto c = advance(Step::AdoptReuse);
             // Two things are wrong here, the payload and the direction. The answer is
             // InvalidCommand, so the shape of the command is judged before the question whether
             // the step fits the transfer.
             c.source = sourceBlob();
             return c;
         },
         TransitionStatus::InvalidCommand, State::Downloading},
        {"adopt carrying a record",
         out2,
         [] {
             auto c = advance(Step::AdoptReuse);
             c.opaqueCryptoRecord = cryptoRecord();
             return c;
         },
         TransitionStatus::InvalidCommand, State::MaterialReady},
        {"finish upload on an adopted transfer", adoptedOutbound, [] { return advance(Step::FinishUpload); },
         TransitionStatus::AlreadyApplied, State::Uploaded},
        {"queue the descriptor of an adopted transfer", adoptedOutbound, [] { return advance(Step::QueueDescriptor); },
         TransitionStatus::Applied, State::DescriptorQueued},
    });
    const AttachmentTransfer adopted = adoptedOutbound();
    // The chunks must show that no ciphertext of this transfer exists: they are marked Reused and
    // have no identity.
    for (const AttachmentTransferChunk& chunk : adopted.chunks) {
        EXPECT_EQ(chunk.state, v(ChunkState::Reused));
        EXPECT_FALSE(chunk.ciphertextIdentity.has_value());
    }
}

TEST(AttachmentTransferModelAdvance, AppliedStepsCarryTheirPayload) {
    AttachmentTransfer t = outboundIn(State::SourceStored);
    EXPECT_EQ(t.source, sourceBlob());
    // Id, size and fill all differ from the defaults, so the values found afterwards can only have
    // come from this command.
    AttachmentTransferAdvanceCommand material = createMaterial(attachmentId(0x21), cryptoRecord(40, 0x77));
    ASSERT_EQ(advanceTransfer(t, material), TransitionStatus::Applied);
    EXPECT_EQ(t.attachmentId, attachmentId(0x21));
    // The record is copied: the command keeps its own bytes in its own storage.
    EXPECT_TRUE(std::ranges::equal(t.opaqueCryptoRecord.bytes(), material.opaqueCryptoRecord.bytes()));
    EXPECT_NE(t.opaqueCryptoRecord.data(), material.opaqueCryptoRecord.data());
    EXPECT_EQ(material.opaqueCryptoRecord.size(), 40u);
}

// ---- applyTransferChunk ----

struct ChunkCase {
    const char* name;
    // Built anew for each row, as with the advance cases, because an applied chunk step changes
    // the transfer.
    std::function<AttachmentTransfer()> fixture;
    AttachmentTransferChunkCommand command;
    TransitionStatus expected;
    ChunkState chunkStateAfter;  // of the command's chunk, or chunk 0 when the index is out of range
};

// Runs one chunk command per row. An applied command must store its identity and key in the chunk;
// a refused or repeated one must leave the whole transfer as it was.
void runChunkCases(const std::vector<ChunkCase>& cases) {
    for (const ChunkCase& c : cases) {
        AttachmentTransfer t = c.fixture();
        const AttachmentTransfer before = t;
        EXPECT_EQ(applyTransferChunk(t, c.command), c.expected) << c.name;
        // An index equal to the count, 2 here, would read past the end of the list, so such rows
        // look at chunk 0 instead.
        const std::uint32_t index = c.command.chunkIndex < t.chunkCount ? c.command.chunkIndex : 0;
        EXPECT_EQ(t.chunks[index].state, v(c.chunkStateAfter)) << c.name;
        if (c.expected == TransitionStatus::Applied) {
            EXPECT_TRUE(t.isValid()) << c.name;
            EXPECT_EQ(t.chunks[index].ciphertextIdentity, c.command.ciphertextIdentity) << c.name;
            // The chunk takes the key from the command, so a later step may move the file: after
            // an upload under "sent/0" that is the key the chunk holds.
            EXPECT_EQ(t.chunks[index].ciphertextStorageKey, c.command.ciphertextStorageKey) << c.name;
            // Even the step that finishes the last chunk does not advance the transfer; that takes
            // a separate command.
            EXPECT_EQ(t.state, before.state) << c.name;
        } else {
            EXPECT_TRUE(sameTransfer(t, before)) << c.name;
        }
    }
}

TEST(AttachmentTransferModelChunk, OutboundChunks) {
    const auto out3 = [] { return outboundIn(State::Encrypting); };
    // One chunk is encrypted and the transfer is still encrypting. This serves both the repeated
    // Encrypt and an Upload that comes before BeginUpload.
    const auto out3Encrypted = [] {
        AttachmentTransfer t = outboundIn(State::Encrypting);
        EXPECT_EQ(applyTransferChunk(t, chunkCommand(ChunkStep::Encrypt, 0)), TransitionStatus::Applied);
        return t;
    };
    const auto out4 = [] { return outboundIn(State::Uploading); };
    const auto out5 = [] { return outboundIn(State::Uploaded); };
    // The longest accepted identity and key; the rows below append one character to each to get
    // the first refused length.
    const std::string id128(128, 'i');
    const std::string key512(512, 'k');
    // Going forward, the identity must match the recorded ciphertext while the key may change. A
    // repeat has to match in both, or it is a Conflict. Repeats are still recognised when the
    // chunk is further on: Encrypt on an uploaded chunk with the same values is AlreadyApplied,
    // even in state 5.
    runChunkCases({
        {"encrypt", out3, chunkCommand(ChunkStep::Encrypt, 1), TransitionStatus::Applied, ChunkState::Encrypted},
        {"encrypt with a 128-byte identity and 512-byte key", out3, chunkCommand(ChunkStep::Encrypt, 0, id128, key512),
         TransitionStatus::Applied, ChunkState::Encrypted},
        {"encrypt with a 129-byte identity", out3, chunkCommand(ChunkStep::Encrypt, 0, id128 + "i", "k"),
         TransitionStatus::InvalidCommand, ChunkState::Pending},
        {"encrypt with a 513-byte key", out3, chunkCommand(ChunkStep::Encrypt, 0, "i", key512 + "k"),
         TransitionStatus::InvalidCommand, ChunkState::Pending},
        {"encrypt with an empty identity", out3, chunkCommand(ChunkStep::Encrypt, 0, "", "k"),
         TransitionStatus::InvalidCommand, ChunkState::Pending},
        {"encrypt with an empty key", out3, chunkCommand(ChunkStep::Encrypt, 0, "i", ""),
         TransitionStatus::InvalidCommand, ChunkState::Pending},
        {"encrypt chunk index = count", out3, chunkCommand(ChunkStep::Encrypt, kChunks),
         TransitionStatus::InvalidCommand, ChunkState::Pending},
        {"malformed beats wrong step", out3, chunkCommand(static_cast<ChunkStep>(9), 0, "", "k"),
         TransitionStatus::InvalidCommand, ChunkState::Pending},
        {"encrypt again alike", out3Encrypted, chunkCommand(ChunkStep::Encrypt, 0), TransitionStatus::AlreadyApplied,
         ChunkState::Encrypted},
        {"encrypt again with another key", out3Encrypted, chunkCommand(ChunkStep::Encrypt, 0, identityOf(0), "other"),
         TransitionStatus::Conflict, ChunkState::Encrypted},
        {"encrypt again with another identity", out3Encrypted,
         chunkCommand(ChunkStep::Encrypt, 0, "other", chunkKeyOf(0)),
         TransitionStatus::Conflict, ChunkState::Encrypted},
        {"encrypt an uploaded chunk alike", out5, chunkCommand(ChunkStep::Encrypt, 1), TransitionStatus::AlreadyApplied,
         ChunkState::Uploaded},
        {"encrypt an uploaded chunk with another key", out5,
         chunkCommand(ChunkStep::Encrypt, 1, identityOf(1), "other"), TransitionStatus::Conflict, ChunkState::Uploaded},
        {"encrypt before encryption began", [] { return outboundIn(State::MaterialReady); },
         chunkCommand(ChunkStep::Encrypt, 0), TransitionStatus::NotAllowed, ChunkState::Pending},
        {"upload", out4, chunkCommand(ChunkStep::Upload, 0), TransitionStatus::Applied, ChunkState::Uploaded},
        {"upload storing the file under a new key", out4, chunkCommand(ChunkStep::Upload, 0, identityOf(0), "sent/0"),
         TransitionStatus::Applied, ChunkState::Uploaded},
        {"upload another ciphertext", out4, chunkCommand(ChunkStep::Upload, 0, "other", chunkKeyOf(0)),
         TransitionStatus::Conflict, ChunkState::Encrypted},
        {"upload while encrypting", out3Encrypted, chunkCommand(ChunkStep::Upload, 0), TransitionStatus::NotAllowed,
         ChunkState::Encrypted},
        {"upload a reused chunk", adoptedOutbound, chunkCommand(ChunkStep::Upload, 0), TransitionStatus::NotAllowed,
         ChunkState::Reused},
        {"download on an upload", out3, chunkCommand(ChunkStep::Download, 0), TransitionStatus::NotAllowed,
         ChunkState::Pending},
        {"download an uploaded chunk of an upload", out5, chunkCommand(ChunkStep::Download, 0),
         TransitionStatus::NotAllowed, ChunkState::Uploaded},
        {"chunk step 5", out3, chunkCommand(static_cast<ChunkStep>(5), 0), TransitionStatus::NotAllowed,
         ChunkState::Pending},
        {"chunk step -1", out3, chunkCommand(static_cast<ChunkStep>(-1), 0), TransitionStatus::NotAllowed,
         ChunkState::Pending},
    });
}

// The same rules for downloads. Authenticate may give the chunk a new key but has to name the
// ciphertext that was downloaded, and a repeated Download is still recognised once the chunk is
// authenticated.
TEST(AttachmentTransferModelChunk, InboundChunks) {
    const auto in9 = [] { return inboundIn(State::Downloading); };
    const auto in10 = [] { return inboundIn(State::Authenticating); };
    const auto in11 = [] { return inboundIn(State::Assembling); };
    runChunkCases({
        {"download", in9, chunkCommand(ChunkStep::Download, 0), TransitionStatus::Applied, ChunkState::Downloaded},
        {"download before the download began", [] { return inboundIn(State::AwaitingDownload); },
         chunkCommand(ChunkStep::Download, 0), TransitionStatus::NotAllowed, ChunkState::Pending},
        {"authenticate the downloaded ciphertext", in10, chunkCommand(ChunkStep::Authenticate, 0, identityOf(0), "plain/0"),
         TransitionStatus::Applied, ChunkState::Authenticated},
        {"authenticate another ciphertext", in10, chunkCommand(ChunkStep::Authenticate, 0, "other", chunkKeyOf(0)),
         TransitionStatus::Conflict, ChunkState::Downloaded},
        {"assemble", in11, chunkCommand(ChunkStep::Assemble, 1), TransitionStatus::Applied, ChunkState::Assembled},
        {"download an authenticated chunk alike", in11, chunkCommand(ChunkStep::Download, 1),
         TransitionStatus::AlreadyApplied, ChunkState::Authenticated},
        {"authenticate while downloading", [] {
             // The chunk is ready to be authenticated but the transfer is still downloading, so
             // the refusal comes from the state of the transfer. BeginAuthentication has to come
             // first.
             AttachmentTransfer t = inboundIn(State::Downloading);
             EXPECT_EQ(applyTransferChunk(t, chunkCommand(ChunkStep::Download, 0)), TransitionStatus::Applied);
             return t;
         },
         chunkCommand(ChunkStep::Authenticate, 0), TransitionStatus::NotAllowed, ChunkState::Downloaded},
        {"encrypt on a download", in9, chunkCommand(ChunkStep::Encrypt, 0), TransitionStatus::NotAllowed,
         ChunkState::Pending},
        {"encrypt an authenticated chunk of a download", in11, chunkCommand(ChunkStep::Encrypt, 0),
         TransitionStatus::NotAllowed, ChunkState::Authenticated},
    });
}

// ---- failures, retry and cancel in every state ----

TEST(AttachmentTransferModelFailure, RetryableFailureAndRetryRestoreTheTransfer) {
    // Covers all twenty states. Those that cannot fail and those already waiting are handled first
    // and skipped; the rest must fail and then come back unchanged.
    for (const StateOfDirection& c : everyState()) {
        AttachmentTransfer t = transferIn(c.direction, c.state);
        const AttachmentTransfer before = t;
        const TransitionStatus status = failTransferRetryable(t, failure("network_retryable"));
        // Completed, failed and cancelled transfers are final. A late failure report must not
        // reopen them.
        if (c.state == State::Completed || c.state == State::TerminalFailed || c.state == State::Cancelled) {
            EXPECT_EQ(status, TransitionStatus::NotAllowed) << describe(c);
            EXPECT_TRUE(sameTransfer(t, before)) << describe(c);
            continue;
        }
        if (c.state == State::RetryPending) {
            // transferIn failed it with this very code.
            EXPECT_EQ(status, TransitionStatus::AlreadyApplied) << describe(c);
            // The first recorded code stands: another code is refused, and the check below shows
            // that it did not overwrite the first.
            EXPECT_EQ(failTransferRetryable(t, failure("disk_full_retryable")), TransitionStatus::Conflict)
                << describe(c);
            EXPECT_TRUE(sameTransfer(t, before)) << describe(c);
            continue;
        }
        ASSERT_EQ(status, TransitionStatus::Applied) << describe(c);
        EXPECT_EQ(t.state, v(State::RetryPending));
        // The state that failed is kept as the place to resume, so a failure in 4 gives state 13
        // with retry state 4.
        EXPECT_EQ(t.retryState, v(c.state));
        EXPECT_TRUE(t.retryPending);
        EXPECT_EQ(t.lastErrorCode, "network_retryable");
        EXPECT_TRUE(t.isValid()) << describe(c);

        EXPECT_EQ(retryTransfer(t, target()), TransitionStatus::Applied) << describe(c);
        // Retry has to undo the failure completely: the old state is back, and the error code,
        // retry flag and retry state are cleared. Chunks, source and crypto material were never
        // touched.
        EXPECT_TRUE(sameTransfer(t, before)) << describe(c);
        // The transfer is no longer in state 13, so a second retry is refused rather than treated
        // as a repeat.
        EXPECT_EQ(retryTransfer(t, target()), TransitionStatus::NotAllowed) << describe(c);
    }
}

// A terminal failure is accepted in more states than cancelling is, including DescriptorQueued,
// Sent and AwaitingDownload. It also ends a transfer that is waiting for retry, replacing the code
// recorded there.
TEST(AttachmentTransferModelFailure, TerminalFailureInEveryState) {
    for (const StateOfDirection& c : everyState()) {
        AttachmentTransfer t = transferIn(c.direction, c.state);
        const AttachmentTransfer before = t;
        const TransitionStatus status = failTransferTerminal(t, failure("corrupt_chunk"));
        if (c.state == State::Completed || c.state == State::Cancelled) {
            EXPECT_EQ(status, TransitionStatus::NotAllowed) << describe(c);
            EXPECT_TRUE(sameTransfer(t, before)) << describe(c);
            continue;
        }
        if (c.state == State::TerminalFailed) {
            EXPECT_EQ(status, TransitionStatus::AlreadyApplied) << describe(c);
            // As with retryable failures, the same code again is a harmless repeat and another one
            // is a conflict that leaves the first in place.
            EXPECT_EQ(failTransferTerminal(t, failure("other_failed")), TransitionStatus::Conflict) << describe(c);
            EXPECT_TRUE(sameTransfer(t, before)) << describe(c);
            continue;
        }
        ASSERT_EQ(status, TransitionStatus::Applied) << describe(c);
        EXPECT_EQ(t.state, v(State::TerminalFailed));
        EXPECT_EQ(t.lastErrorCode, "corrupt_chunk");
        // Failing for good drops the retry data and the application metadata, which the invariant
        // forbids in state 14. For the retry-pending fixtures this means that retry flag and retry
        // state are actually cleared.
        EXPECT_FALSE(t.retryPending || t.retryState.has_value() || t.applicationMetadata.has_value()) << describe(c);
        // Source and attachment id survive the failure, so the record still names what had been
        // stored before it.
        EXPECT_EQ(t.source, before.source);
        EXPECT_EQ(t.attachmentId, before.attachmentId);
        EXPECT_TRUE(t.isValid()) << describe(c);
        EXPECT_EQ(retryTransfer(t, target()), TransitionStatus::NotAllowed) << describe(c);
    }
}

TEST(AttachmentTransferModelFailure, CancelInEveryState) {
    for (const StateOfDirection& c : everyState()) {
        AttachmentTransfer t = transferIn(c.direction, c.state);
        const AttachmentTransfer before = t;
        const TransitionStatus status = cancelTransfer(t, target());
        // Inside this switch `continue` goes on with the next state of the outer loop, while
        // `break` only leaves the switch. Only the default branch therefore reaches the checks
        // below.
        switch (c.state) {
        case State::Cancelled:
            EXPECT_EQ(status, TransitionStatus::AlreadyApplied) << describe(c);
            EXPECT_TRUE(sameTransfer(t, before)) << describe(c);
            continue;
        // An upload can be cancelled up to Uploaded but not once its descriptor is queued. A
        // download cannot be cancelled before it begins, though it can from Downloading to
        // Assembling. A transfer waiting for retry can be cancelled in both directions.
        case State::DescriptorQueued:
        case State::Sent:
        case State::AwaitingDownload:
        case State::Completed:
        case State::TerminalFailed:
            EXPECT_EQ(status, TransitionStatus::NotAllowed) << describe(c);
            EXPECT_TRUE(sameTransfer(t, before)) << describe(c);
            continue;
        default:
            break;
        }
        ASSERT_EQ(status, TransitionStatus::Applied) << describe(c);
        EXPECT_EQ(t.state, v(State::Cancelled));
        // For a transfer that was waiting for retry this also removes the error code, unlike a
        // terminal failure, which has to keep one.
        EXPECT_FALSE(t.retryPending || t.retryState.has_value() || t.lastErrorCode.has_value() ||
                     t.applicationMetadata.has_value())
            << describe(c);
        // Stored material stays with the record.
        EXPECT_EQ(t.source, before.source) << describe(c);
        EXPECT_EQ(t.attachmentId, before.attachmentId) << describe(c);
        EXPECT_TRUE(std::ranges::equal(t.opaqueCryptoRecord.bytes(), before.opaqueCryptoRecord.bytes())) << describe(c);
        EXPECT_TRUE(t.isValid()) << describe(c);
    }
}

TEST(AttachmentTransferModelFailure, EmptyErrorCodeIsMalformed) {
    // In these three states a proper code would get different answers, among them Applied,
    // Conflict and NotAllowed. An empty one is InvalidCommand in each, so the code is checked
    // before the state.
    for (const State state : {State::Encrypting, State::RetryPending, State::TerminalFailed}) {
        AttachmentTransfer t = transferIn(kAttachmentOutbound, state);
        const AttachmentTransfer before = t;
        EXPECT_EQ(failTransferRetryable(t, failure("")), TransitionStatus::InvalidCommand) << v(state);
        EXPECT_EQ(failTransferTerminal(t, failure("")), TransitionStatus::InvalidCommand) << v(state);
        // Compared once after both calls, so neither of them may have changed the transfer.
        EXPECT_TRUE(sameTransfer(t, before)) << v(state);
    }
}

// Fails a download in its last working phase, state 11, and shows that retry goes back to that
// phase and not to the start of the download.
TEST(AttachmentTransferModelFailure, RetryResumesTheRecordedInboundState) {
    AttachmentTransfer t = inboundIn(State::Assembling);
    ASSERT_EQ(failTransferRetryable(t, failure("disk_busy_retryable")), TransitionStatus::Applied);
    ASSERT_EQ(retryTransfer(t, target()), TransitionStatus::Applied);
    EXPECT_EQ(t.state, v(State::Assembling));
    EXPECT_FALSE(t.lastErrorCode.has_value());
    // The walk carries on from there.
    allChunks(t, ChunkStep::Assemble);
    // Completion is accepted only because both chunks were assembled after the retry, which shows
    // that chunk steps and gates work again on a resumed transfer.
    EXPECT_EQ(advanceTransfer(t, advance(Step::CompleteInbound)), TransitionStatus::Applied);
}

}  // namespace
}  // namespace vesk::runtime
