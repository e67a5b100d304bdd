// The facade's readers of the runtime's conversation results over arbitrary result bytes (the
// first byte picks the reader, the rest fills the struct). Properties: an accepted read point
// holds two lower-case UUIDs and a time of 1..64 bytes; a hide value lies in 1..7 and a queued or
// duplicate one echoes the hide's id; a listed mutation holds lower-case UUIDs, a generation and
// never the cursor's id; a decision read is Found only with a decision 1..5 and revisions of 1 or
// more, and carries decision 3 and zero revisions otherwise; a key notice names a lower-case UUID,
// a generation in 1..2147483647 and a revision.
#include "fuzz_check.h"
#include "kit/http/value_checks.h"
#include "kit/numbers.h"
#include "kit/runtime/conversation_reads.h"
#include "kit/runtime/message_mutations.h"
#include "kit/runtime/peer_key_notice.h"
#include "kit/runtime/relation_decision.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace vesk::kit;

namespace {

template <typename Struct>
std::unique_ptr<Struct> filled(const std::uint8_t* data, std::size_t size) {
    auto value = std::make_unique<Struct>();
    std::memset(value.get(), 0, sizeof(Struct));
    std::memcpy(value.get(), data, std::min(size, sizeof(Struct)));
    return value;
}

const QString kHideId = QStringLiteral("00000000-0000-4000-8000-000000000001");

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t which = data[0];
    ++data;
    --size;
    switch (which % 5) {
    case 0: {
        const auto result = filled<VeskRuntimeListPendingConversationReadsResultV1>(data, size);
        const RuntimeResult<std::optional<ConversationReadPoint>> read = readPendingConversationReads(0, *result);
        if (read.value && *read.value) {
            const ConversationReadPoint& point = **read.value;
            const qsizetype timeBytes = point.readAt.toUtf8().size();
            FUZZ_CHECK(isUuidText(point.conversationId) && isUuidText(point.messageId));
            FUZZ_CHECK(timeBytes >= 1 && timeBytes <= 64);
        }
        break;
    }
    case 1: {
        const auto result = filled<VeskRuntimeCreateMessageMutationResultV1>(data, size);
        const RuntimeResult<std::uint32_t> hidden = readHideResult(0, *result, kHideId);
        if (hidden.value) {
            FUZZ_CHECK(*hidden.value >= 1 && *hidden.value <= 7);
            if (*hidden.value <= 2) {
                FUZZ_CHECK(result->mutationIdLength == 36 && std::memcmp(result->mutationId, "00000000-", 9) == 0);
            }
            if (*hidden.value == 1) FUZZ_CHECK(result->generation != 0);
        }
        break;
    }
    case 2: {
        const auto result = filled<VeskRuntimeListOutboundMessageMutationsResultV1>(data, size);
        const QString cursor = (which & 0x80) != 0 ? QString() : kHideId;
        const RuntimeResult<std::optional<OutboundMessageMutation>> listed =
            readOutboundMutationList(0, *result, which & 0x40, cursor);
        if (listed.value && *listed.value) {
            const OutboundMessageMutation& mutation = **listed.value;
            FUZZ_CHECK(isUuidText(mutation.mutationId) && isUuidText(mutation.conversationId) &&
                       isUuidText(mutation.messageId));
            FUZZ_CHECK(mutation.generation != 0 && mutation.mutationId != cursor && (which & 0x40) == 0);
        }
        break;
    }
    case 3: {
        const auto result = filled<VeskRuntimeReadDirectRelationDecisionResultV1>(data, size);
        const RuntimeResult<DirectRelationDecisionRead> read = readRelationDecisionResult(0, *result);
        FUZZ_CHECK(read.value.has_value());
        if (read.value->outcome == numberOf(DecisionReadOutcome::Found)) {
            FUZZ_CHECK(read.value->decision >= 1 && read.value->decision <= 5);
            FUZZ_CHECK(read.value->relationRevision >= 1 && read.value->decisionVersion >= 1);
        } else {
            FUZZ_CHECK(read.value->decision == 3 && read.value->relationRevision == 0 &&
                       read.value->decisionVersion == 0);
        }
        break;
    }
    default: {
        const auto result = filled<VeskRuntimeAccountTrustResultV2>(data, size);
        const RuntimeResult<std::optional<PeerKeyNotice>> read = readPeerKeyNotice(0, *result, 0);
        if (read.value && *read.value) {
            const PeerKeyNotice& notice = **read.value;
            FUZZ_CHECK(isUuidText(notice.accountId) && notice.trustRevision != 0);
            FUZZ_CHECK(notice.keyGeneration >= 1 && notice.keyGeneration <= 2147483647u);
        }
        break;
    }
    }
    return 0;
}
