// What test_runtime's global allocation functions (freed_memory_watch.cpp: malloc and free, with
// a look at each block just before it is freed) let a test see on its own thread, without reading
// freed memory:
// - FreedBlockWatch: whether one block was freed, and whether its first `length` bytes were all
//   zero then (a wiped buffer);
// - FreedTextWatch: whether any block freed while the watch lives still held `text` (a plaintext
//   copy that went back to the allocator unwiped).
// One watch of each kind at a time per thread; each ends with its scope.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vesk::runtime::testing {

class FreedBlockWatch {
public:
    FreedBlockWatch(const void* storage, std::size_t length);
    ~FreedBlockWatch();
    FreedBlockWatch(const FreedBlockWatch&) = delete;
    FreedBlockWatch& operator=(const FreedBlockWatch&) = delete;

    bool released() const { return released_; }
    bool zeroed() const { return zeroed_; }

    // Called by the deallocation functions with the block about to be freed.
    void inspect(const void* block) noexcept;

private:
    const void* storage_;
    std::size_t length_;
    bool released_ = false;
    bool zeroed_ = false;
};

class FreedTextWatch {
public:
    explicit FreedTextWatch(std::string_view text);
    ~FreedTextWatch();
    FreedTextWatch(const FreedTextWatch&) = delete;
    FreedTextWatch& operator=(const FreedTextWatch&) = delete;

    // Blocks freed meanwhile that held the text.
    int found() const { return found_; }

    void inspect(const void* block, std::size_t size) noexcept;

private:
    std::string text_;  // allocated before the watch starts, freed after it ends
    int found_ = 0;
};

}  // namespace vesk::runtime::testing
