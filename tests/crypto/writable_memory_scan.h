// Looks for a secret in every writable mapping of this process, to show that nothing of it is left
// once its owner is done: the heap (freed blocks included), every thread's stack, the data
// segments and the libraries' own heaps.
//
// The memory is read through /proc/self/mem, so freed or poisoned blocks are read without the
// sanitizers' checks, into a buffer of its own mapping. The needle also lives in a mapping of its
// own: the scan leaves both out, so the only copy the test holds is never counted. Mappings above
// 1 GiB are left out too: those are the sanitizers' shadow and allocator reservations, which are
// not read byte by byte in a test (the allocator's blocks in use lie in smaller mappings).
#pragma once

#include <sys/mman.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace vesk::test {

class WritableMemoryNeedle {
public:
    // Copies `bytes` (1 to 4096 of them) into a private mapping; the caller then wipes its own copy.
    explicit WritableMemoryNeedle(std::span<const std::uint8_t> bytes) : length_(bytes.size()) {
        if (length_ == 0 || length_ > kPage) return;
        void* page = ::mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (page == MAP_FAILED) return;
        page_ = static_cast<std::uint8_t*>(page);
        std::memcpy(page_, bytes.data(), length_);
    }
    ~WritableMemoryNeedle() {
        if (page_ == nullptr) return;
        std::memset(page_, 0, kPage);
        ::munmap(page_, kPage);
    }
    WritableMemoryNeedle(const WritableMemoryNeedle&) = delete;
    WritableMemoryNeedle& operator=(const WritableMemoryNeedle&) = delete;

    bool valid() const { return page_ != nullptr; }

    // The addresses at which the needle's bytes lie in writable memory, outside the needle's own
    // page and the scan's buffer. Empty when the maps cannot be read (valid() tells the rest).
    std::vector<std::uintptr_t> occurrences() const {
        std::vector<std::uintptr_t> found;
        if (page_ == nullptr) return found;
        std::vector<Range> ranges = writableRanges();
        const int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
        void* buffer = ::mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mem < 0 || buffer == MAP_FAILED) {
            if (mem >= 0) ::close(mem);
            if (buffer != MAP_FAILED) ::munmap(buffer, kChunk);
            return found;
        }
        auto* chunk = static_cast<std::uint8_t*>(buffer);
        const auto own = reinterpret_cast<std::uintptr_t>(page_);
        const auto scratch = reinterpret_cast<std::uintptr_t>(chunk);
        for (const Range& range : ranges) {
            if (range.end - range.begin > kLargestScanned) continue;
            if (overlaps(range, own, kPage) || overlaps(range, scratch, kChunk)) continue;
            // Chunks overlap by length_ - 1 bytes, so a needle across a chunk border is seen.
            for (std::uintptr_t at = range.begin; at < range.end; at += kChunk - (length_ - 1)) {
                const std::size_t want = static_cast<std::size_t>(std::min<std::uintptr_t>(kChunk, range.end - at));
                const ssize_t got = ::pread(mem, chunk, want, static_cast<off_t>(at));
                if (got < static_cast<ssize_t>(length_)) {
                    if (want == static_cast<std::size_t>(range.end - at)) break;
                    continue;
                }
                for (std::size_t i = 0; i + length_ <= static_cast<std::size_t>(got); ++i) {
                    if (chunk[i] == page_[0] && std::memcmp(chunk + i, page_, length_) == 0) {
                        found.push_back(at + i);
                    }
                }
                if (want == static_cast<std::size_t>(range.end - at)) break;
            }
        }
        std::memset(chunk, 0, kChunk);
        ::munmap(chunk, kChunk);
        ::close(mem);
        return found;
    }

private:
    static constexpr std::size_t kPage = 4096;
    static constexpr std::size_t kChunk = 1 << 20;
    static constexpr std::uintptr_t kLargestScanned = std::uintptr_t{1} << 30;

    struct Range {
        std::uintptr_t begin;
        std::uintptr_t end;
    };

    static bool overlaps(const Range& range, std::uintptr_t begin, std::size_t length) {
        return begin < range.end && begin + length > range.begin;
    }

    // Every mapping that is readable and writable, from /proc/self/maps.
    static std::vector<Range> writableRanges() {
        std::vector<Range> ranges;
        std::FILE* maps = std::fopen("/proc/self/maps", "re");
        if (maps == nullptr) return ranges;
        char line[4096];
        while (std::fgets(line, sizeof line, maps) != nullptr) {
            unsigned long long begin = 0;
            unsigned long long end = 0;
            char permissions[5] = {};
            if (std::sscanf(line, "%llx-%llx %4s", &begin, &end, permissions) == 3 && permissions[0] == 'r' &&
                permissions[1] == 'w') {
                ranges.push_back({static_cast<std::uintptr_t>(begin), static_cast<std::uintptr_t>(end)});
            }
        }
        std::fclose(maps);
        return ranges;
    }

    std::size_t length_;
    std::uint8_t* page_ = nullptr;
};

}  // namespace vesk::test
