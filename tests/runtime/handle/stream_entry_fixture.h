// An open, bound handle over the C-only test host, for the conversation stream entries: a
// profile in a temporary folder, a current generation and this device's identity for the test
// user. Rows the entries read are planted through a second connection to the database file.
#pragma once

#include <vesk/runtime.h>

#include "runtime/support/runtime_test_host.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vesk::runtime::testing {

// A request or result with its header words set for version 1, everything else zero.
template <typename Struct>
Struct framed() {
    Struct value{};
    value.size = sizeof value;
    value.version = 1;
    return value;
}

class StreamEntryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs `sql` on a separate connection to the handle's database; fails the test otherwise.
    void exec(std::string_view sql) const;
    std::int64_t count(std::string_view sql) const;
    // An incoming shown text message `messageId` of `conversation` at `createdAt`.
    void addMessage(const std::string& conversation, const std::string& messageId, const std::string& createdAt,
                    int direction = 1) const;
    // Stops the current generation; later calls with it are stale.
    void stopGeneration() const;
    // Stops the current generation and opens the next, which later calls use.
    void nextGeneration();
    // How many times the host was asked for this device's identity item.
    int identityReads();

    RuntimeTestHost host_;
    VeskRuntimeHandle* handle_ = nullptr;
    std::uint64_t generation_ = 0;
    std::string userId_ = kTestUserId;
    std::string deviceId_;

private:
    sqlite3* db_ = nullptr;
};

}  // namespace vesk::runtime::testing
