// The records of the runtime's read model: conversation projections, outbox rows and inbound
// envelopes as the store hands them out after testing every row. An optional text is absent
// when its column is NULL; a present empty column gives a present empty text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vesk::runtime {

// The numbers below are stored (runtime_projections), so they never change.
enum class ProjectionKind : std::int32_t {
    text = 1,
    attachment = 2,
};

enum class ProjectionDirection : std::int32_t {
    outgoing = 0,
    incoming = 1,
};

enum class ProjectionState : std::int32_t {
    unsent = 0,   // not yet sent
    shown = 1,    // sent or received
    failed = 2,
    deleted = 3,
};

// One runtime_projections row: what a conversation shows of one message.
struct RuntimeProjectionRecord {
    std::string projection_id;
    std::optional<std::string> message_id;
    std::string conversation_id;
    std::optional<std::string> client_message_id;
    std::string body;  // the stored bytes exactly; empty for an attachment
    std::string created_at;
    std::int32_t direction = 0;  // a ProjectionDirection
    std::int32_t state = 0;      // a ProjectionState
    std::optional<std::string> source_outbox_id;
    std::optional<std::string> source_envelope_id;
    // The read model stamps the generation it was asked for; the history page gives the row's.
    std::int64_t generation = 0;
    std::uint32_t revision = 1;  // 1..4294967294
    std::optional<std::string> edited_at;
    std::optional<std::string> reply_to_message_id;
    ProjectionKind kind = ProjectionKind::text;
};

struct RuntimeOutboxRecord {
    std::string outbox_id;
    std::string conversation_id;
    std::string client_message_id;
    std::int32_t state = 0;  // 0..9
    std::int64_t generation = 0;
    bool retry_pending = false;
    std::optional<std::string> last_error_code;
    std::int64_t ciphertext_length = 0;  // 0 while nothing is sealed
};

struct RuntimeInboundRecord {
    std::string envelope_id;
    std::string conversation_id;
    std::string sender_user_id;
    std::string sender_device_id;
    std::string recipient_user_id;
    std::string recipient_device_id;
    std::int32_t state = 0;  // an InboundEnvelopeState: 1, 4, 6 or 7
    std::int64_t generation = 0;
    std::optional<std::string> message_id;
    std::optional<std::string> last_error_code;
    std::int64_t ciphertext_length = 0;  // at least 1
    bool delivery_ack_pending = false;   // only ever set in state 4
};

// The answer of one reader. A failed result holds no records.
template <typename Record>
struct RuntimeRecordsResult {
    bool failed = true;
    std::vector<Record> records;
    std::string reason;  // empty unless failed
};

enum class ReadModelSnapshotStatus : std::uint32_t {
    read = 0,
    failed = 1,  // then all three lists are empty
};

// Projections, outbox rows and inbound envelopes read inside one read transaction.
struct RuntimeReadModelSnapshot {
    ReadModelSnapshotStatus status = ReadModelSnapshotStatus::failed;
    std::vector<RuntimeProjectionRecord> projections;
    std::vector<RuntimeOutboxRecord> outbox;
    std::vector<RuntimeInboundRecord> inbound;
    std::string reason;  // empty unless failed
};

}  // namespace vesk::runtime
