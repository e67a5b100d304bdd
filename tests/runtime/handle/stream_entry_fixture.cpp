/*
 * Brings a test handle to the state the stream entries expect and takes it down again. SetUp opens
 * the handle, then a generation, then binds the profile, because the bind request carries the
 * generation number and the identity is loaded after the bind. Its last step opens a second SQLite
 * connection to the same file, and exec, count and addMessage work through that connection, past
 * the handle. generation_ is the shared state: the bind, planted rows and stop requests use it,
 * and nextGeneration replaces it.
 */
#include "runtime/handle/stream_entry_fixture.h"

#include "handle/runtime_handle.h"
#include "handle/secure_item_names.h"

namespace vesk::runtime::testing {

// A failed ASSERT returns from here at once. GoogleTest then skips the test body but still runs
// TearDown, so the members keep their initial values for the steps not reached.
void StreamEntryTest::SetUp() {
    const RuntimeTestHost::Opened opened = host_.open(&handle_);
    ASSERT_EQ(opened.result.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_OPENED));
    auto generation = framed<VeskRuntimeOpenGenerationResultV1>();
    ASSERT_EQ(vesk_runtime_handle_open_generation_v1(handle_, &generation), 0U);
    generation_ = generation.generation;
    auto bind = framed<VeskRuntimeBindProfileRequestV2>();
    // framed() writes version 1, so the V2 request has to overwrite it. The result struct is still
    // V1 and keeps what framed() set.
    bind.version = 2;
    bind.generation = generation_;
    bind.userId = textView(userId_);
    bind.clientKind = 3;
    auto bound = framed<VeskRuntimeBindProfileResultV1>();
    ASSERT_EQ(vesk_runtime_handle_bind_profile_v2(handle_, &bind, &bound), 0U);
    ASSERT_EQ(bound.status, static_cast<std::uint32_t>(VESK_RUNTIME_BIND_BOUND));
    const std::optional<DeviceIdentity> identity = handle_->adapters->identity.load();
    ASSERT_TRUE(identity.has_value());
    deviceId_ = identity->deviceId;
    // Without SQLITE_OPEN_CREATE a wrong path fails here instead of quietly making an empty
    // database beside the real one.
    ASSERT_EQ(sqlite3_open_v2(host_.databaseFile().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    // The handle has its own connection to this file, so a lock it holds is waited for up to 5000
    // ms before SQLite reports busy.
    sqlite3_busy_timeout(db_, 5000);
}

// sqlite3_close accepts the null left by a SetUp that stopped early. It would refuse a connection
// with open statements, which is why count finalizes its own.
void StreamEntryTest::TearDown() {
    sqlite3_close(db_);
    vesk_runtime_handle_close(&handle_);
}

// The view need not end in a null character, so it is copied into a string that lives until the
// call ends. A failure is recorded with SQLite's message and the statement, and the test goes on.
void StreamEntryTest::exec(std::string_view sql) const {
    char* message = nullptr;
    const int code = sqlite3_exec(db_, std::string(sql).c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(code, SQLITE_OK) << (message != nullptr ? message : "") << "\n" << sql;
    sqlite3_free(message);
}

// Returns the first column of the first row. A statement that fails to prepare or yields no row
// gives -1, which cannot be mistaken for a real count of 0.
std::int64_t StreamEntryTest::count(std::string_view sql) const {
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = -1;
    if (sqlite3_prepare_v2(db_, std::string(sql).c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        value = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
    return value;
}

void StreamEntryTest::addMessage(const std::string& conversation, const std::string& messageId,
                                 const std::string& createdAt, int direction) const {
    // Just one of the two source columns is filled. For message m1, direction 1 gives
    // NULL,'envelope-m1' and another direction gives 'outbox-m1',NULL, in the order
    // source_outbox_id, source_envelope_id.
    const std::string source = direction == 1 ? "NULL,'envelope-" + messageId + "'" : "'outbox-" + messageId + "',NULL";
    exec("INSERT INTO runtime_projections(projection_id,message_id,conversation_id,body,created_at,direction,state,"
         "source_outbox_id,source_envelope_id,generation,kind,attachment_transfer_id) VALUES('p-" +
         messageId + "','" + messageId + "','" + conversation + "',X'68656C6C6F','" + createdAt + "'," +
         std::to_string(direction) + ",1," + source + "," + std::to_string(generation_) + ",1,NULL);");
}

// generation_ keeps the stopped number, which lets a test send it on purpose. A failed ASSERT
// leaves only this helper, not the test that called it.
void StreamEntryTest::stopGeneration() const {
    auto request = framed<VeskRuntimeStopGenerationRequestV1>();
    request.generation = generation_;
    auto result = framed<VeskRuntimeStopGenerationResultV1>();
    ASSERT_EQ(vesk_runtime_handle_stop_generation_v1(handle_, &request, &result), 0U);
    ASSERT_EQ(result.status, static_cast<std::uint32_t>(VESK_RUNTIME_STOP_GENERATION_STOPPED));
}

void StreamEntryTest::nextGeneration() {
    stopGeneration();
    auto generation = framed<VeskRuntimeOpenGenerationResultV1>();
    ASSERT_EQ(vesk_runtime_handle_open_generation_v1(handle_, &generation), 0U);
    ASSERT_EQ(generation.status, static_cast<std::uint32_t>(VESK_RUNTIME_OPEN_GENERATION_OPENED));
    // Reached only after both the return code and the status passed, so a refused open leaves the
    // old number in place.
    generation_ = generation.generation;
}

int StreamEntryTest::identityReads() { return host_.secrets.readsOf(std::string(kDeviceIdentityItem)); }

}  // namespace vesk::runtime::testing
