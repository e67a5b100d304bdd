// One store per test suite (each open migrates a fresh file); every test starts with no
// messages, points, outbox rows, envelopes or attachments. Rows are written with SQL on the
// store's own connection, under its lock.
#pragma once

#include "store/sqlite_runtime_store.h"
#include "store_test_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vesk::runtime::testing::store_reads {

// A canonical time `second` seconds after 2024-03-01T10:00:00 (second < 3600).
std::string timeAt(int second);

// One runtime_projections row. An outgoing row names an outbox id ("outbox-" + id), an incoming
// one an envelope id ("envelope-" + id), as the table's rules require.
struct ProjectionRow {
    std::string id{};
    std::string conversation = "conv";
    std::optional<std::string> messageId{};
    std::string createdAt{};
    int direction = 1;
    int state = 1;
    int kind = 1;
    std::string body = "hello";  // ignored for kind 2
    std::optional<std::string> transferId{};  // kind 2
    std::int64_t generation = 7;
};

class StoreReadsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = std::make_unique<StoreFixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }
    void SetUp() override { clear(); }
    // Removes every row the suites write.
    static void clear();

    static SqliteRuntimeStore& store() { return fixture_->store(); }
    static sqlite3* connection() { return fixture_->connection(); }

    // Runs `sql` under the store lock; fails the test when it does not succeed.
    static void exec(std::string_view sql);
    // As exec, with CHECK constraints off, for rows another writer or a damaged file could leave.
    static void execUnchecked(std::string_view sql);

    static void addProjection(const ProjectionRow& row);
    // A tombstone (with its mutation) hiding `messageId` for `generation`.
    static void addTombstone(std::string_view messageId, std::int64_t generation);

    // An upload in `state` with a source of `sourceLength` bytes in `chunkCount` chunks (no
    // source in state 0; state 13 waits to retry state 3; state 14 failed), chunks in state 0.
    static void addOutboundTransfer(std::string_view transferId, int state, std::int64_t generation = 7,
                                    int chunkCount = 3, std::int64_t sourceLength = 600000);
    // The account route of an upload, with metadata "meta".
    static void addRoute(std::string_view transferId);
    // A download in `state` (8..12) with one chunk and its account descriptor (sender "sender-user"
    // on "sender-device", metadata "meta-in").
    static void addInboundTransfer(std::string_view transferId, int state);
    // The stored file of a download: key "stored/<id>", content "content-<id>", 1234 bytes.
    static void addArtifact(std::string_view transferId);

private:
    inline static std::unique_ptr<StoreFixture> fixture_;
};

}  // namespace vesk::runtime::testing::store_reads
