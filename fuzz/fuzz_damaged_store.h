// The set-up every damaged-row target shares: one real runtime database (migrated by
// SqliteRuntimeStore::open) in a temporary folder for the whole process, and the second
// connection (DamagedRowWriter) the input's rows are written through.
// Members go away in reverse order: the writer closes before the store, the store before its
// folder is removed.
#pragma once

#include "store/sqlite_runtime_store.h"

#include "fuzz_cells.h"
#include "fuzz_check.h"
#include "fuzz_temp_folder.h"

#include <memory>
#include <string>
#include <vector>

// A table written whole: "INSERT INTO <name> VALUES(?1..?columns)".
struct DamagedTable {
    const char* name;
    int columns;
};

class DamagedStore {
public:
    DamagedStore() {
        std::string error;
        store_ = vesk::runtime::SqliteRuntimeStore::open(file(), &error);
        FUZZ_SET_UP(store_ != nullptr, error.c_str());
    }

    // Opens the writer with one prepared insert per text; call after any set-up through the store.
    void openWriter(const std::vector<std::string>& inserts) { FUZZ_SET_UP(writer_.open(file(), inserts), "writer"); }

    template <std::size_t N>
    void openWriter(const DamagedTable (&tables)[N]) {
        std::vector<std::string> inserts;
        for (const DamagedTable& table : tables) inserts.push_back(insertEveryColumn(table.name, table.columns));
        openWriter(inserts);
    }

    vesk::runtime::SqliteRuntimeStore& store() { return *store_; }
    DamagedRowWriter& writer() { return writer_; }

private:
    std::string file() const { return (folder_.path() / "runtime.sqlite").string(); }

    FuzzTempFolder folder_;
    std::unique_ptr<vesk::runtime::SqliteRuntimeStore> store_;
    DamagedRowWriter writer_;
};
