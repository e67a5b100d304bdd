// A data folder's open and seven reads of its sign-in record while another open holds the
// data-protection key's lock (as another program holds it while its keyring's unlock prompt stays
// open), beside one load that waits the whole bound for it, in the same run, with the program's
// own bound (5 s). Every load is answered as under a locked keyring; only the first of a run waits
// the whole bound, the others try the lock briefly, so the ratio of the two is near 1, not 8.
// Each part starts as after the person's Retry (its first load waits the bound again); repeated
// inside the run (bench::repeatInside), with the ratio's median, minimum and maximum. The key is a
// file in a temporary configuration folder, off any bus.
// Run by hand: build/bench/bench_platform --benchmark_filter='LockHeld'.
#include "posix/data_protection.h"
#include "posix/file_lock.h"
#include "windows/auth_record_store.h"
#include "windows/data_directory.h"

#include "runtime/support/temp_database.h"
#include "bench_statistics.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using vesk::windows_platform::AuthRecordReadResult;
using vesk::windows_platform::AuthRecordStore;
using vesk::windows_platform::DataDirectory;
using vesk::windows_platform::DataDirectoryLayout;

constexpr int kLockHeldReads = 7;

// A configuration folder of its own (its key a file, the record of a data folder sealed under it)
// whose key's lock is held through another open for as long as this lives.
struct HeldKeyFolder {
    vesk::runtime::testing::TempFolder config;
    vesk::runtime::testing::TempFolder base;
    DataDirectoryLayout layout;
    int lock = -1;
    bool ready = false;

    HeldKeyFolder() {
        ::setenv("XDG_CONFIG_HOME", std::filesystem::canonical(config.path()).c_str(), 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        layout = vesk::windows_platform::layoutInBase(std::filesystem::canonical(base.path()).string());
        const std::string record = "the sign-in record";
        const auto store = DataDirectory::open(layout, nullptr) ? AuthRecordStore::open(layout.auth) : nullptr;
        if (!store || !store->write(reinterpret_cast<const std::uint8_t*>(record.data()), record.size())) return;
        const std::string lockPath = std::filesystem::canonical(config.path()).string() + "/" +
                                     vesk::posix::kProtectionFolderName + "/" + vesk::posix::kProtectionLockFileName;
        lock = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ready = lock >= 0 && vesk::posix::tryLockFirstByte(lock) == vesk::posix::LockAttempt::locked;
    }
    ~HeldKeyFolder() {
        if (lock >= 0) ::close(lock);
        vesk::posix::allowKeyringPromptAgain();
        ::unsetenv("XDG_CONFIG_HOME");
    }
    HeldKeyFolder(const HeldKeyFolder&) = delete;
    HeldKeyFolder& operator=(const HeldKeyFolder&) = delete;

    bool readRefused() const {
        const auto store = AuthRecordStore::open(layout.auth);
        std::vector<std::uint8_t> out;
        return store && store->read(out) == AuthRecordReadResult::failed;
    }
};

// One repetition from the state after a Retry: one load that waits the whole bound (the
// baseline), then, after another Retry, the folder's open and seven reads.
vesk::bench::RepetitionFigures lockHeldRepetition() {
    const HeldKeyFolder folder;
    if (!folder.ready) return {{}, "the key's folder could not be made with its lock held"};
    vesk::posix::allowKeyringPromptAgain();
    auto start = std::chrono::steady_clock::now();
    if (!folder.readRefused()) return {{}, "a read was not refused"};
    const double oneLoad = vesk::bench::millisecondsOf(std::chrono::steady_clock::now() - start);
    vesk::posix::allowKeyringPromptAgain();
    start = std::chrono::steady_clock::now();
    if (!DataDirectory::open(folder.layout, nullptr)) return {{}, "the folder did not open"};
    for (int read = 0; read < kLockHeldReads; ++read) {
        if (!folder.readRefused()) return {{}, "a read was not refused"};
    }
    const double openAndReads = vesk::bench::millisecondsOf(std::chrono::steady_clock::now() - start);
    if (oneLoad <= 0) return {{}, "the baseline took no time"};
    return {{{"one_load_ms", oneLoad}, {"open_and_reads_ms", openAndReads}, {"ratio", openAndReads / oneLoad}}, {}};
}

void BM_LockHeldOpenAndSevenReads(benchmark::State& state) {
    vesk::bench::repeatInside(state, 3, "open_and_reads_ms", lockHeldRepetition);
}

BENCHMARK(BM_LockHeldOpenAndSevenReads)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
