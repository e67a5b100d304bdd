// test_runtime's global allocation functions: malloc and free, with the calling thread's watches
// shown each block just before it is freed. Alone in its unit (no unity batch), so that they are
// not inlined into neighbours, where GCC then reports mismatched new and free.
#include "runtime/support/freed_memory_watch.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <string_view>

namespace vesk::runtime::testing {
namespace {

thread_local FreedBlockWatch* blockWatch = nullptr;
thread_local FreedTextWatch* textWatch = nullptr;

void inspectBeforeFree(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (blockWatch != nullptr) blockWatch->inspect(block);
    // malloc's usable size when the caller did not say: every byte of it is still allocated.
    if (textWatch != nullptr) textWatch->inspect(block, size != 0 ? size : malloc_usable_size(block));
}

void* allocate(std::size_t size) noexcept { return std::malloc(size == 0 ? 1 : size); }

}  // namespace

FreedBlockWatch::FreedBlockWatch(const void* storage, std::size_t length) : storage_(storage), length_(length) {
    blockWatch = this;
}

FreedBlockWatch::~FreedBlockWatch() { blockWatch = nullptr; }

void FreedBlockWatch::inspect(const void* block) noexcept {
    if (block != storage_ || released_) return;
    released_ = true;
    // The block is still allocated here; only the bytes the buffer held are read.
    const auto* bytes = static_cast<const unsigned char*>(block);
    zeroed_ = std::all_of(bytes, bytes + length_, [](unsigned char b) { return b == 0; });
}

FreedTextWatch::FreedTextWatch(std::string_view text) : text_(text) { textWatch = this; }

FreedTextWatch::~FreedTextWatch() { textWatch = nullptr; }

void FreedTextWatch::inspect(const void* block, std::size_t size) noexcept {
    if (block == text_.data() || text_.empty() || size < text_.size()) return;
    // A search that allocates nothing: this runs inside the deallocation functions.
    if (std::string_view(static_cast<const char*>(block), size).find(text_) != std::string_view::npos) ++found_;
}

}  // namespace vesk::runtime::testing

using vesk::runtime::testing::allocate;
using vesk::runtime::testing::inspectBeforeFree;

void* operator new(std::size_t size) {
    void* block = allocate(size);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept {
    inspectBeforeFree(block, 0);
    std::free(block);
}
void operator delete(void* block, std::size_t size) noexcept {
    inspectBeforeFree(block, size);
    std::free(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    inspectBeforeFree(block, 0);
    std::free(block);
}
