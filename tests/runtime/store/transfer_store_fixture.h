// One store per test suite (each open migrates a fresh file); every test starts with no
// transfers, projections or reuse materials.
#pragma once

#include "store_test_support.h"
#include "transfer_store_support.h"

#include <gtest/gtest.h>

#include <memory>

namespace vesk::runtime::testing {

class TransferStoreTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { fixture_ = std::make_unique<StoreFixture>(); }
    static void TearDownTestSuite() { fixture_.reset(); }

    void SetUp() override {
        ASSERT_EQ(execOnStore(store(),
                              "DELETE FROM runtime_projections; DELETE FROM runtime_attachment_transfers;"
                              " DELETE FROM runtime_media_reuse_materials;"),
                  SQLITE_OK);
    }

    static SqliteRuntimeStore& store() { return fixture_->store(); }
    static sqlite3* connection() { return fixture_->connection(); }

private:
    inline static std::unique_ptr<StoreFixture> fixture_;
};

}  // namespace vesk::runtime::testing
