// Rows of the direct inbound store in a damaged or tampered runtime database, read back through
// the store: critical application events, read points, removal points, resume cursors and
// received envelopes. One real database (migrated by SqliteRuntimeStore::open) lives in a
// temporary folder for the whole process; each input empties those tables, writes fuzzer-chosen
// column values into them on a second connection with CHECK constraints ignored (every column's
// type and value is the input's), then reads them through nextCriticalApplicationEvent,
// unreportedConversationReads, loadConversationRemoval, loadResumeCursor and
// nextPendingInboundRecovery.
// Properties: no crash, sanitizer report or hang; a row out of shape is answered as a failure and
// never comes back, not even in part: an event answered has a cursor of digits, a type, a payload,
// a generation that fits and the recipient asked for; a list of read points is within its limit,
// oldest first by (time, message id), every point unreported; a removal answered names the
// conversation asked for with generation 0; a cursor answered is digits; a recovered envelope is
// the asked recipient's, received and carrying a cursor.
#include "ports/conversation_reads.h"
#include "ports/inbound_limits.h"
#include "store/sqlite_runtime_store.h"

#include "fuzz_cells.h"
#include "fuzz_damaged_store.h"
#include "fuzz_check.h"
#include "fuzz_input.h"
#include "fuzz_temp_folder.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

using namespace vesk::runtime;

namespace {

constexpr std::size_t kMaxRows = 4;

bool isDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The tables written, with their column counts.
using Table = DamagedTable;
constexpr Table kEvents{"runtime_critical_application_events", 6};
constexpr Table kReads{"runtime_conversation_reads", 5};
constexpr Table kRemovals{"runtime_removed_conversations", 5};
constexpr Table kCursors{"runtime_resume_cursors", 5};
constexpr Table kEnvelopes{"inbound_envelopes", 16};
constexpr Table kContexts{"runtime_inbound_crypto_context", 8};
constexpr Table kTables[] = {kEvents, kReads, kRemovals, kCursors, kEnvelopes, kContexts};

class Harness {
public:
    Harness() {
        damaged_.openWriter(kTables);
    }

    void run(FuzzInput& input);

private:
    void checkEvent(std::string_view user, std::string_view device);
    void checkReads(std::uint64_t limit);
    void checkRemoval(std::string_view conversation);
    void checkCursor(std::string_view user, std::string_view device);
    void checkRecovery(std::string_view user, std::string_view device);

    DamagedStore damaged_;
    SqliteRuntimeStore* store_ = &damaged_.store();
    DamagedRowWriter& writer_ = damaged_.writer();
};

void Harness::checkEvent(std::string_view user, std::string_view device) {
    const CriticalApplicationEventResult result = store_->nextCriticalApplicationEvent(user, device);
    if (result.status != RecordLoadStatus::found) {
        FUZZ_CHECK(!result.event.has_value());
        return;
    }
    FUZZ_CHECK(result.event.has_value() && result.reason.empty());
    const CriticalApplicationEvent& event = *result.event;
    FUZZ_CHECK(event.recipientUserId == user && event.recipientDeviceId == device);
    FUZZ_CHECK(isDigits(event.resumeCursor));
    FUZZ_CHECK(!event.eventType.empty() && !event.payload.empty());
    FUZZ_CHECK(event.generation <= static_cast<std::uint64_t>(INT64_MAX));
    FUZZ_CHECK(!event.relationDecision.has_value());
}

void Harness::checkReads(std::uint64_t limit) {
    std::vector<ConversationReadPoint> points(1);
    const ConversationReadStatus status = store_->unreportedConversationReads(limit, points);
    if (status != ConversationReadStatus::done) {
        FUZZ_CHECK(points.empty());
        FUZZ_CHECK(status == ConversationReadStatus::none || status == ConversationReadStatus::invalid ||
                   status == ConversationReadStatus::failed);
        FUZZ_CHECK(status != ConversationReadStatus::invalid || limit == 0 || limit > kUnreportedReadsMaxLimit);
        return;
    }
    FUZZ_CHECK(!points.empty() && points.size() <= limit);
    for (std::size_t i = 0; i < points.size(); ++i) {
        FUZZ_CHECK(!points[i].reported && points[i].generation >= 0);
        if (i > 0) {
            FUZZ_CHECK(std::tie(points[i - 1].read_up_to_at, points[i - 1].read_up_to_message_id) <=
                       std::tie(points[i].read_up_to_at, points[i].read_up_to_message_id));
        }
    }
}

void Harness::checkRemoval(std::string_view conversation) {
    const ConversationRemovalResult result = store_->loadConversationRemoval(conversation);
    if (result.status != ConversationRemovalStatus::stored) {
        FUZZ_CHECK(!result.removal.has_value());
        return;
    }
    FUZZ_CHECK(result.removal.has_value() && result.reason.empty());
    FUZZ_CHECK(result.removal->conversation_id == conversation && result.removal->generation == 0);
}

void Harness::checkCursor(std::string_view user, std::string_view device) {
    const ResumeCursorResult result = store_->loadResumeCursor(user, device);
    if (result.status != RecordLoadStatus::found) {
        FUZZ_CHECK(!result.cursor.has_value());
        return;
    }
    FUZZ_CHECK(result.cursor.has_value() && isDigits(*result.cursor));
}

void Harness::checkRecovery(std::string_view user, std::string_view device) {
    const InboundEnvelopeLoadResult result = store_->nextPendingInboundRecovery(user, device);
    if (result.status != RecordLoadStatus::found) {
        FUZZ_CHECK(!result.envelope.has_value());
        return;
    }
    FUZZ_CHECK(result.envelope.has_value());
    const InboundEnvelopeRecord& envelope = *result.envelope;
    FUZZ_CHECK(envelope.recipientUserId == user && envelope.recipientDeviceId == device);
    FUZZ_CHECK(envelope.state == InboundEnvelopeState::received && envelope.resumeCursor.has_value());
    FUZZ_CHECK(!envelope.envelopeId.empty() && !envelope.ciphertext.empty());
}

void Harness::run(FuzzInput& input) {
    // Every input starts from empty tables.
    FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE; DELETE FROM runtime_critical_relation_decisions;"
                 " DELETE FROM runtime_critical_application_events; DELETE FROM runtime_conversation_reads;"
                 " DELETE FROM runtime_removed_conversations; DELETE FROM runtime_resume_cursors;"
                 " DELETE FROM runtime_inbound_crypto_context; DELETE FROM inbound_envelopes; COMMIT;"),
            "reset");

    std::vector<std::vector<std::vector<Cell>>> rows(std::size(kTables));
    FUZZ_SET_UP(writer_.exec("BEGIN IMMEDIATE"), "begin");
    for (std::size_t table = 0; table < std::size(kTables); ++table) {
        rows[table].resize(input.u8() % (kMaxRows + 1));
        for (auto& row : rows[table]) {
            for (int i = 0; i < kTables[table].columns; ++i) row.push_back(readCell(input, true, 256));
            writer_.insert(table, row);
        }
    }
    FUZZ_SET_UP(writer_.exec("COMMIT"), "commit");
    const std::uint64_t limit = input.u16() % 260;  // 0 and above 256 are refused

    // Each recipient as a row names it (user, device in the first two columns), and each
    // conversation of a removal row.
    for (std::size_t table : {std::size_t{0}, std::size_t{3}}) {
        for (const auto& row : rows[table]) {
            const std::optional<std::string> user = keyOf(row[0]);
            const std::optional<std::string> device = keyOf(row[1]);
            if (!user || !device) continue;
            checkEvent(*user, *device);
            checkCursor(*user, *device);
        }
    }
    for (const auto& row : rows[4]) {
        const std::optional<std::string> user = keyOf(row[4]);
        const std::optional<std::string> device = keyOf(row[5]);
        if (!user || !device) continue;
        checkRecovery(*user, *device);
        checkCursor(*user, *device);
    }
    for (const auto& row : rows[2]) {
        if (const std::optional<std::string> conversation = keyOf(row[0])) checkRemoval(*conversation);
    }
    checkReads(limit);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness harness;
    FuzzInput input(data, size);
    harness.run(input);
    return 0;
}
