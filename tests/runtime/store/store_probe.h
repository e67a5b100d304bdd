// Test access to a store's transaction bookkeeping: the record the explicit-transaction steps
// keep (the saved session key, the one step) and the connection, for the tests of the lock and
// the transaction forms.
#pragma once

#include "store/sqlite_runtime_store.h"
#include "store/store_state.h"

namespace vesk::runtime::testing {

class SqliteRuntimeStoreProbe {
public:
    static StoreState& state(SqliteRuntimeStore& store) { return *store.state_; }
    static sqlite3* connection(SqliteRuntimeStore& store) { return store.state_->connection; }
};

}  // namespace vesk::runtime::testing
