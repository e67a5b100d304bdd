// Rows of runtime_outbound_message_mutations in a damaged or tampered runtime database, read back
// through the store. One real database (migrated by SqliteRuntimeStore::open) lives in a
// temporary folder for the whole process; each input empties the mutation tables, writes
// fuzzer-chosen column values into the outbound one on a second connection with CHECK
// constraints ignored, then reads them through pendingMessageMutationRoutes,
// loadOutboundMessageMutation, listOutboundMessageMutations (from the start and after each row's
// id) and resolveOutboundMessageMutation (with an answer the input chooses).
// Properties: no crash, sanitizer report or hang; a row out of shape is answered as a failure and
// never comes back, not even in part: every mutation answered keeps the row rules (ids, kind and
// revision ranges, its form, route, retry and artifact by state), the pending walk answers state
// 0 and the list state 1; a pending route has three non-empty texts; a resolution answers one of
// its statuses and always leaves the store without an open transaction.
#include "ports/message_limits.h"
#include "ports/outbound_message_mutation.h"
#include "store/sqlite_runtime_store.h"

#include "fuzz_cells.h"
#include "fuzz_damaged_store.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_temp_folder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vesk::runtime;

namespace {

constexpr std::size_t kMaxRows = 4;
constexpr int kColumns = 18;

bool present(const std::optional<std::string>& text) { return text.has_value() && !text->empty(); }

void checkMutation(const OutboundMessageMutation& mutation) {
    const MessageMutationCommand& command = mutation.command;
    FUZZ_CHECK(!command.mutationId.empty() && !command.conversationId.empty() && !command.messageId.empty());
    FUZZ_CHECK(!mutation.usedAt.empty() && command.mutatedAt == mutation.usedAt && command.authorDirection == 0);
    FUZZ_CHECK(command.kind >= 0 && command.kind <= 2 && command.expectedRevision <= kMessageRevisionMax);
    FUZZ_CHECK(command.generation >= 1 && mutation.state >= 0 && mutation.state <= 3);
    FUZZ_CHECK(mutation.retryPending ? present(mutation.lastErrorCode) : (!mutation.lastErrorCode || mutation.state == 3));
    const bool hide = command.kind == 0;
    if (hide) {
        FUZZ_CHECK(command.expectedRevision == 0 && command.replacementPlaintext.empty());
        FUZZ_CHECK(!mutation.recipientUserNumber && !mutation.senderDeviceId && !mutation.recipientDeviceId &&
                   !mutation.sessionKey && mutation.authenticatedArtifact.empty());
    } else {
        FUZZ_CHECK(mutation.isBound() || (mutation.isRecipientOnly() && mutation.state == 0));
        if (command.kind == 2) {
            FUZZ_CHECK(command.expectedRevision > 0 && !command.replacementPlaintext.empty() &&
                       command.replacementPlaintext.size() <= kMessageEditReplacementMaxBytes);
        } else {
            FUZZ_CHECK(command.expectedRevision == 0 && command.replacementPlaintext.empty());
        }
    }
    FUZZ_CHECK(mutation.state != 0 || mutation.authenticatedArtifact.empty());
    FUZZ_CHECK(mutation.state != 1 || hide || !mutation.authenticatedArtifact.empty());
}

void checkLoad(const OutboundMessageMutationLoadResult& result, std::int32_t state) {
    if (result.status != RecordLoadStatus::found) {
        FUZZ_CHECK(!result.mutation.has_value());
        FUZZ_CHECK(result.status == RecordLoadStatus::none || !result.reason.empty());
        return;
    }
    FUZZ_CHECK(result.mutation.has_value() && result.reason.empty());
    FUZZ_CHECK(result.mutation->state == state);
    checkMutation(*result.mutation);
}

class Harness {
public:
    Harness() {
        damaged_.openWriter({insertEveryColumn("runtime_outbound_message_mutations", kColumns)});
    }

    void run(FuzzInput& input) {
        FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE; DELETE FROM runtime_message_tombstones;"
                                 " DELETE FROM runtime_message_mutations;"
                                 " DELETE FROM runtime_outbound_message_mutations; COMMIT;"),
                    "reset");
        std::vector<std::vector<Cell>> rows(input.u8() % (kMaxRows + 1));
        FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE"), "begin");
        for (auto& row : rows) {
            for (int i = 0; i < kColumns; ++i) row.push_back(readCell(input, true, 256));
            writer_.insert(0, row);
        }
        FUZZ_SET_UP(writer_.exec("COMMIT"), "commit");

        const PendingMessageMutationRouteResult pending = store_->pendingMessageMutationRoutes();
        if (pending.status == RecordLoadStatus::found) {
            FUZZ_CHECK(pending.route.has_value() && !pending.route->mutationId.empty() &&
                       !pending.route->conversationId.empty() && !pending.route->recipientUserNumber.empty());
            FUZZ_CHECK(pending.route->generation <= static_cast<std::uint64_t>(INT64_MAX));
        } else {
            FUZZ_CHECK(!pending.route.has_value());
        }
        checkLoad(store_->loadOutboundMessageMutation(), 0);
        checkLoad(store_->listOutboundMessageMutations(std::nullopt), 1);
        for (const auto& row : rows) {
            const std::optional<std::string> id = keyOf(row[0]);
            if (!id || id->empty()) continue;
            checkLoad(store_->listOutboundMessageMutations(*id), 1);
        }
        for (const auto& row : rows) {
            const std::optional<std::string> id = keyOf(row[0]);
            const std::optional<std::string> message = keyOf(row[2]);
            if (!id || !message) continue;
            OutboundMessageMutationResolution resolution;
            resolution.mutationId = *id;
            resolution.messageId = *message;
            resolution.generation = row[11].type == SQLITE_INTEGER ? static_cast<std::uint64_t>(row[11].integer)
                                                                   : input.u8();
            resolution.outcome = input.u8() % 4;
            resolution.serverRevision = input.u8() % 3 == 0 ? input.u32() : 0;
            resolution.serverEditedAt = input.bytes(64);
            resolution.errorCode = input.bytes(64);
            const OutboundMessageMutationResolveResult result = store_->resolveOutboundMessageMutation(resolution);
            FUZZ_CHECK(static_cast<std::int32_t>(result.status) >= 0 && static_cast<std::int32_t>(result.status) <= 8);
            const bool settled = result.status == OutboundMessageMutationResolveStatus::kCompleted ||
                                 result.status == OutboundMessageMutationResolveStatus::kRetryRecorded ||
                                 result.status == OutboundMessageMutationResolveStatus::kFailureRecorded ||
                                 result.status == OutboundMessageMutationResolveStatus::kAlreadyCompleted;
            FUZZ_CHECK(settled == result.reason.empty());
            // The store is left idle: a read that refuses inside a transaction still runs.
            FUZZ_CHECK(store_->loadOutboundMessageMutation().reason != "outbound_message_mutation_transaction_open");
        }
    }

private:
    DamagedStore damaged_;
    SqliteRuntimeStore* store_ = &damaged_.store();
    DamagedRowWriter& writer_ = damaged_.writer();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    FuzzInput input(data, size);
    harness.run(input);
    return 0;
}
