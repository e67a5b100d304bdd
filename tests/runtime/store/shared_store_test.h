// One real store per test suite (each open migrates a fresh file), with direct access to its
// connection for arranging rows and reading what an operation left behind, and the rows and
// commands the mutation tests share.
#pragma once

#include "store/store_state.h"
#include "store_test_support.h"

#include "ports/message_mutation_command.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::runtime::testing::mutation_store {

inline constexpr char kConversation[] = "conversation-1";
inline constexpr char kMessage[] = "message-1";
inline constexpr std::int64_t kGeneration = 3;
inline constexpr char kCreatedAt[] = "2024-05-01T10:00:00.000000Z";

class SharedStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = std::make_unique<StoreFixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }

    static SqliteRuntimeStore& store() { return fixture_->store(); }
    static sqlite3* connection() { return fixture_->connection(); }
    static StoreState& state() { return store().state(); }

    // Runs `sql` on the store's connection; `unchecked` lifts CHECK constraints for it, to plant
    // rows the schema would refuse.
    static int exec(const std::string& sql, bool unchecked = false);
    static std::optional<std::int64_t> intOf(std::string_view sql) { return queryInt(connection(), sql); }
    static std::optional<std::string> textOf(std::string_view sql) { return queryText(connection(), sql); }
    static std::int64_t count(std::string_view table);

private:
    inline static std::unique_ptr<StoreFixture> fixture_;
};

// A projection of a message, stored as a history message so that either direction is allowed.
struct ProjectionRow {
    std::string messageId = kMessage;
    std::string conversationId = kConversation;
    std::int32_t direction = 1;
    std::int64_t generation = kGeneration;
    std::int64_t revision = 1;
    std::string body = "original";
    std::int32_t kind = 1;  // 2: an attachment message without a body
};
void insertProjection(sqlite3* connection, const ProjectionRow& row);

// The default row with `change` applied to it.
template <typename Change>
ProjectionRow projectionWith(Change change) {
    ProjectionRow row;
    change(row);
    return row;
}

// Dispositions of a mutation row, as insertMutationRow takes them and dispositionOf reads them.
inline constexpr std::int32_t kPendingDisposition = 0;
inline constexpr std::int32_t kAppliedDisposition = 1;

// A mutation row as the store records it.
void insertMutationRow(sqlite3* connection, const MessageMutationCommand& command, std::int32_t disposition);

MessageMutationCommand editCommand(std::string mutationId, std::uint32_t expectedRevision, std::string_view body,
                                   std::int32_t authorDirection = 1);
MessageMutationCommand removalCommand(MessageMutationKind kind, std::string mutationId,
                                      std::int32_t authorDirection = 1);

std::vector<std::uint8_t> bytesOf(std::string_view text);

// The projection's body as text, its revision and state; nothing when it is not stored.
std::optional<std::string> projectionBody(sqlite3* connection, std::string_view messageId = kMessage);
std::optional<std::int64_t> projectionRevision(sqlite3* connection, std::string_view messageId = kMessage);
std::optional<std::int64_t> projectionState(sqlite3* connection, std::string_view messageId = kMessage);
std::optional<std::int64_t> dispositionOf(sqlite3* connection, std::string_view mutationId);
std::optional<std::int64_t> tombstoneVisibility(sqlite3* connection, std::string_view messageId = kMessage);

}  // namespace vesk::runtime::testing::mutation_store
