// Direct outbox entries, drafts and descriptor sends for the outbox store tests: the parties'
// conversation, a direct message from the sender's number "1001" to device 6…06 of "2002", the
// conversation's allowed send decision, and the explicit transaction that prepares an entry.
#pragma once

#include "core/enum_number.h"
#include "runtime/support/test_parties.h"
#include "store/sqlite_runtime_store.h"
#include "transfer_store_fixture.h"
#include "transfer_store_support.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing::outbox {

inline constexpr const char* kOwnerNumber = "1001";
inline constexpr const char* kRecipientNumber = "2002";
inline constexpr const char* kOwnerDevice = parties::kSenderDeviceId;
inline constexpr const char* kRecipientDevice = "60000000-0000-4000-8000-000000000006";
inline constexpr const char* kSessionKey = "session:40-60";
inline constexpr const char* kCreatedAt = "2024-05-01T10:00:00Z";

enum class Route { none, device, pendingDirect };

std::vector<std::uint8_t> bytesOf(std::string_view text);

// Entry `number` of the parties' conversation: outbox id 'a…', client message id 'c…', queued
// in generation kGeneration with the given route; a device route carries the session key.
OutboxEntry queuedEntry(std::uint64_t number, Route route = Route::none);
// The entry's draft projection with `body`.
MessageProjectionRecord draftOf(const OutboxEntry& entry, std::string_view body = "hello");

// Stores the conversation's send decision: `code` 1 allows sending.
void decideRelation(SqliteRuntimeStore& store, std::int32_t code, std::int64_t revision,
                    std::string_view conversationId = parties::kChatId);

// Prepares the queued entry in an explicit transaction labelled with its session key: the
// ciphertext 0x01 0x02, the session saved, committed. True when the commit succeeded.
bool prepare(SqliteRuntimeStore& store, const OutboxEntry& entry);
// The entry as prepared.
PreparedOutboxEntry preparedOf(const OutboxEntry& entry);

// The device route of upload `transferId` in the parties' conversation.
AttachmentDescriptorRoute descriptorRoute();
// An Uploaded upload with its route bound, and the entry and projection that queue its descriptor
// as entry `number`.
struct DescriptorSend {
    AttachmentTransferTarget target;
    OutboxEntry entry;
    MessageProjectionRecord projection;
};
DescriptorSend uploadedWithRoute(SqliteRuntimeStore& store, const std::string& transferId, std::uint64_t number);

// Every test starts without outbox rows, completions, relation decisions, mutations or transfers.
class OutboxStoreTest : public TransferStoreTest {
protected:
    void SetUp() override;
    // The outbox, projection, route, binding, completion, transfer and chunk rows as one text, to
    // show that an operation changed nothing.
    static std::string snapshot();
    static std::optional<std::int64_t> count(std::string_view sql) { return queryInt(connection(), sql); }
};

}  // namespace vesk::runtime::testing::outbox
