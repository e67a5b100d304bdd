// A later start of the program on one data folder: opens the data folder "Halvo" in the base
// folder of its argument (its start steps run, the data-protection key's load among them) and
// closes it again. Exits 0 when it opened, 1 when it did not. With "record" after the folder, the
// data folder's sign-in record must open too (exit 1 when it does not).
// "start" and a text in place of the folder: the program's start on the data and configuration
// folders its environment names (HALVO_DATA_DIRECTORY, XDG_CONFIG_HOME). Neither may stand where
// another user can change it (else what is wrong goes to stderr, exit 1), the data folder must
// open, and its sign-in record, stored as the text when there is none ("stored" on stdout), must
// otherwise open and equal the text ("kept").
// Under the address sanitizer, a child that finds no /proc (a test hides it) ends without the
// exit-time leak check, which would fail to list its threads there and end it with an error,
// losing its buffered output; wherever /proc is there, the check runs as in every other program.
#include "windows/auth_record_store.h"
#include "windows/data_directory.h"

#include "posix/data_protection.h"
#include "posix/trusted_folders.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vesk;

// The start's refusal of either folder, said on stderr as the program says it.
bool foldersTrusted() {
    for (const posix::UntrustedFolder& unsafe :
         {windows_platform::unsafeDataBaseFolder(), posix::unsafeConfigurationFolder()}) {
        if (unsafe.cause != posix::FolderDistrust::none) {
            std::fprintf(stderr, "%s\n", posix::untrustedFolderReason(unsafe).c_str());
            return false;
        }
    }
    return true;
}

}  // namespace

// LeakSanitizer's hook, asked at exit (unused in a build without it): nonzero skips the check.
// The answer stays the same for the whole run: the child's /proc is there or hidden from its start.
extern "C" __attribute__((used)) int __lsan_is_turned_off() {
    static const int withoutProc = ::access("/proc/self/task", F_OK) != 0 ? 1 : 0;
    return withoutProc;
}

int main(int argc, char** argv) {
    using namespace vesk::windows_platform;
    const bool start = argc == 3 && std::strcmp(argv[1], "start") == 0;
    if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "record") == 0) && !start) return 2;
    if (start && !foldersTrusted()) return 1;
    const DataDirectoryLayout layout = start ? resolveDataRoot() : layoutInBase(argv[1]);
    bool alreadyRunning = false;
    const std::unique_ptr<DataDirectory> opened = DataDirectory::open(layout, &alreadyRunning);
    if (opened == nullptr) return 1;
    if (argc == 2) return 0;
    const auto store = AuthRecordStore::open(layout.auth);
    std::vector<std::uint8_t> record;
    const AuthRecordReadResult read = store ? store->read(record) : AuthRecordReadResult::failed;
    if (!start) return read == AuthRecordReadResult::present ? 0 : 1;
    const std::string text(argv[2]);
    if (read == AuthRecordReadResult::absent) {
        if (!store->write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())) return 1;
        std::printf("stored\n");
        return 0;
    }
    if (read != AuthRecordReadResult::present || std::string(record.begin(), record.end()) != text) return 1;
    std::printf("kept\n");
    return 0;
}
