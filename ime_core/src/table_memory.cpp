#include "table_memory.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>

namespace ime_core::table_memory {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t bytes, std::size_t unit) { return (bytes + unit - 1) / unit * unit; }

std::atomic<std::size_t> g_mapped{0};

}  // namespace

void* allocate_large(std::size_t bytes) {
    const std::size_t size = round_up(bytes, kHugePage);
    // Map one huge page more than needed and trim both ends, so the block starts
    // on a huge-page boundary (the kernel backs only aligned ranges with them).
    const std::size_t mapped = size + kHugePage;
    void* raw = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = round_up(start, kHugePage);
    if (aligned > start) munmap(raw, aligned - start);
    const std::uintptr_t end = start + mapped;
    if (end > aligned + size) munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // Only advice: where huge pages are unavailable the block simply uses small ones.
    madvise(block, size, MADV_HUGEPAGE);
#endif
    g_mapped += size;
    return block;
}

void release_large(void* block, std::size_t bytes) noexcept {
    munmap(block, round_up(bytes, kHugePage));
    g_mapped -= round_up(bytes, kHugePage);
}

std::size_t mapped_bytes() noexcept { return g_mapped.load(); }

}  // namespace ime_core::table_memory
