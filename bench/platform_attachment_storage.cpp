// The attachment store's two heavy roads on real files, each beside the plain file work it must
// at least cost, in the same folder and run. Wall clock: every store ends in fsync.
// Run by hand: build/bench/bench_platform --benchmark_filter='Attachment'.
//
// - Storing 256 encrypted chunks of 262173 bytes (written under a temporary name, re-read and
//   digested, flushed, made 0400, moved into place without replacing, the folder flushed) beside
//   writing the same bytes to 256 plain files with one fsync each.
// - Assembling 256 authenticated chunks of 262144 bytes into one file (every chunk verified as a
//   stored file and copied, the result digested and flushed) beside concatenating the same files
//   with plain reads and writes and one fsync.
#include "windows/attachment_storage.h"

#include "runtime/support/temp_database.h"
#include "bench_statistics.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using vesk::runtime::AttachmentTransferTarget;
using vesk::windows_platform::AttachmentStorage;

// Times four loops in two pairs, where both members of a pair work on the same chunk contents and
// sizes. Profile makes a temporary folder, opens a store in it and builds all chunks in memory
// before the timed loop starts. The loops hand those chunks to the store or to writeWhole and
// report the bytes processed. Three loops reset the disk with the timer paused, while the
// concatenation empties its output inside the timing. A store, write or assembly that fails in a
// timed loop ends that benchmark with an error instead of a figure.
constexpr std::uint32_t kChunks = 256;
constexpr std::size_t kEncryptedChunkBytes = 262173;
constexpr std::size_t kPlainChunkBytes = 262144;

// The cast keeps the low 8 bits of the sum: with seed 1, byte 0 is 131, byte 1 is 138, and byte
// 4093 is 28783, kept as 111. Since 131 is odd, the 256 seeds used here give 256 different first
// bytes, so no two chunks are equal. The division shifts the pattern, which would otherwise repeat
// every 256 bytes.
std::vector<std::uint8_t> patterned(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed * 131 + i * 7 + i / 4093);
    return bytes;
}

// The order of the members matters: path is computed from folder, and destruction runs backwards,
// so the store is gone before the temporary folder is.
struct Profile {
    vesk::runtime::testing::TempFolder folder;
    std::string path = std::filesystem::canonical(folder.path()).string() + "/profile";
    std::unique_ptr<AttachmentStorage> storage;
    std::vector<std::vector<std::uint8_t>> chunks;

    explicit Profile(std::size_t chunkBytes) {
        ::mkdir(path.c_str(), 0700);
        // This may leave storage null; the two benchmarks that use the store test it before their
        // first call.
        storage = AttachmentStorage::open(path);
        for (std::uint32_t i = 0; i < kChunks; ++i) chunks.push_back(patterned(chunkBytes, i));
    }
};

// A write may accept fewer bytes than asked, so the loop goes on from where it stopped: if 200000
// of 262173 bytes are taken, the next call offers the remaining 62173. A result of zero counts as
// failure, which keeps the loop from spinning without progress. A size of zero succeeds without a
// call.
bool writeWhole(int fd, const std::uint8_t* data, std::size_t size) {
    while (size != 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

void BM_AttachmentStoreChunks(benchmark::State& state) {
    Profile profile(kEncryptedChunkBytes);
    if (!profile.storage) return state.SkipWithError("no storage");
    std::uint64_t generation = 0;
    for (auto _ : state) {
        // Each round stores under a generation of its own, starting at 1, so no round addresses
        // the chunks of an earlier one.
        const AttachmentTransferTarget target{"inbound-envelope:bench", ++generation};
        for (std::uint32_t i = 0; i < kChunks; ++i) {
            if (profile.storage->storeChunk(target, i, profile.chunks[i]).status !=
                vesk::runtime::AttachmentLocalStorageStatus::ok) {
                return state.SkipWithError("store failed");
            }
        }
        // Removing the round's files is not part of storing, so it stays out of the measured time;
        // it also keeps the disk use to about one round.
        state.PauseTiming();
        profile.storage->removeTransferFiles(target);
        state.ResumeTiming();
    }
    // One round counts 256 * 262173 = 67116288 bytes.
    state.SetBytesProcessed(state.iterations() * kChunks * kEncryptedChunkBytes);
}

void BM_PlainWriteAndFsync(benchmark::State& state) {
    Profile profile(kEncryptedChunkBytes);
    const std::string folder = profile.path + "/plain";
    std::uint64_t round = 0;
    for (auto _ : state) {
        // The number is appended to the name itself, giving sibling folders plain1, plain2 and so
        // on, each new and empty when its round begins.
        const std::string roundFolder = folder + std::to_string(++round);
        state.PauseTiming();
        ::mkdir(roundFolder.c_str(), 0700);
        state.ResumeTiming();
        for (std::uint32_t i = 0; i < kChunks; ++i) {
            const std::string file = roundFolder + "/" + std::to_string(i) + ".bin";
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            // The chain stops at the first failure, so fsync runs only after every byte was
            // written. The descriptor is closed on both outcomes before the result is looked at.
            const bool done = fd >= 0 && writeWhole(fd, profile.chunks[i].data(), kEncryptedChunkBytes) &&
                              ::fsync(fd) == 0;
            if (fd >= 0) ::close(fd);
            if (!done) return state.SkipWithError("write failed");
        }
        state.PauseTiming();
        std::filesystem::remove_all(roundFolder);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * kChunks * kEncryptedChunkBytes);
}

// The setup stores the chunks under this target once, and every timed round assembles from them
// again.
const AttachmentTransferTarget kAssembled{"inbound-envelope:assemble", 1};

void BM_AttachmentAssemble(benchmark::State& state) {
    Profile profile(kPlainChunkBytes);
    if (!profile.storage) return state.SkipWithError("no storage");
    for (std::uint32_t i = 0; i < kChunks; ++i) profile.storage->storeAuthenticatedChunk(kAssembled, i, profile.chunks[i]);
    // A first assembly, outside the timing, yields the storage key and with it the path that the
    // loop unlinks.
    const std::string assembled =
        profile.storage->root() + "/" + profile.storage->assembleAuthenticatedChunks(kAssembled, kChunks).blob->storageKey;
    for (auto _ : state) {
        // The result of the previous assembly is taken away first, the setup's own before round
        // one, so that the round has to produce the file again.
        state.PauseTiming();
        ::unlink(assembled.c_str());
        state.ResumeTiming();
        if (profile.storage->assembleAuthenticatedChunks(kAssembled, kChunks).status !=
            vesk::runtime::AttachmentLocalStorageStatus::ok) {
            return state.SkipWithError("assembly failed");
        }
    }
    state.SetBytesProcessed(state.iterations() * kChunks * kPlainChunkBytes);
}

void BM_PlainConcatenate(benchmark::State& state) {
    Profile profile(kPlainChunkBytes);
    const std::string folder = profile.path + "/plain";
    ::mkdir(folder.c_str(), 0700);
    std::vector<std::string> files;
    for (std::uint32_t i = 0; i < kChunks; ++i) {
        files.push_back(folder + "/" + std::to_string(i) + ".bin");
        // Mode 0400 limits later opens only; the descriptor that creates the file can still write
        // to it.
        const int fd = ::open(files.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0400);
        writeWhole(fd, profile.chunks[i].data(), kPlainChunkBytes);
        ::fsync(fd);
        ::close(fd);
    }
    const std::string joined = folder + "/joined.bin";
    // With 64 KiB blocks a chunk of 262144 bytes takes four full reads, and a fifth returns zero
    // at the end of the file.
    std::vector<std::uint8_t> block(65536);
    for (auto _ : state) {
        // The same output name serves every round; O_TRUNC drops the previous round's content as
        // part of the timed work.
        const int out = ::open(joined.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool done = out >= 0;
        for (const std::string& file : files) {
            const int in = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            // Once done is false it stays false: the remaining files are still opened and closed,
            // but nothing more is read or written.
            done = done && in >= 0;
            for (ssize_t got = 0; done && (got = ::read(in, block.data(), block.size())) > 0;) {
                done = writeWhole(out, block.data(), static_cast<std::size_t>(got));
            }
            if (in >= 0) ::close(in);
        }
        done = done && ::fsync(out) == 0;
        if (out >= 0) ::close(out);
        if (!done) return state.SkipWithError("concatenation failed");
    }
    state.SetBytesProcessed(state.iterations() * kChunks * kPlainChunkBytes);
}

// Each repetition calls the benchmark function anew and so gets a fresh Profile; the iterations
// within it share one.
constexpr int kRepetitions = 5;
constexpr int kIterations = 3;

// Real time is the measure because a thread waiting in fsync uses hardly any CPU time.
BENCHMARK(BM_AttachmentStoreChunks)->Iterations(kIterations)->Repetitions(kRepetitions)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_PlainWriteAndFsync)->Iterations(kIterations)->Repetitions(kRepetitions)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_AttachmentAssemble)->Iterations(kIterations)->Repetitions(kRepetitions)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Apply(vesk::bench::withMinAndMax);
BENCHMARK(BM_PlainConcatenate)->Iterations(kIterations)->Repetitions(kRepetitions)->UseRealTime()
    ->Unit(benchmark::kMillisecond)->Apply(vesk::bench::withMinAndMax);

}  // namespace
