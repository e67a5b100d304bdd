// A later start of the program on one data folder: opens the data folder "Halvo" in the base
// folder of its argument (its start steps run, the data-protection key's load among them) and
// closes it again. Exits 0 when it opened, 1 when it did not. With "record" after the folder, the
// data folder's sign-in record must open too (exit 1 when it does not).
#include "windows/auth_record_store.h"
#include "windows/data_directory.h"

#include <cstring>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "record") == 0)) return 2;
    using namespace vesk::windows_platform;
    const DataDirectoryLayout layout = layoutInBase(argv[1]);
    bool alreadyRunning = false;
    const std::unique_ptr<DataDirectory> opened = DataDirectory::open(layout, &alreadyRunning);
    if (opened == nullptr) return 1;
    if (argc == 2) return 0;
    const auto store = AuthRecordStore::open(layout.auth);
    std::vector<std::uint8_t> record;
    return store && store->read(record) == AuthRecordReadResult::present ? 0 : 1;
}
