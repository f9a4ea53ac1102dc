// Memory for the engine's large read-only tables.
//
// Loading the dictionary fills a few arrays of several megabytes each. Touching
// fresh memory one 4 KiB page at a time costs a page fault per page, which on
// virtual machines can dominate the whole load; the same arrays backed by 2 MiB
// transparent huge pages fault a handful of times instead. Large blocks therefore
// come straight from mmap, aligned for huge pages and advised to use them where
// the system offers that; small blocks use the ordinary heap.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace ime_core {

namespace table_memory {

// Blocks at least this large are mapped directly.
inline constexpr std::size_t kLargeBlock = std::size_t{1} << 20;

void* allocate_large(std::size_t bytes);
void release_large(void* block, std::size_t bytes) noexcept;

// Bytes currently mapped for large blocks in this process (for measurements).
std::size_t mapped_bytes() noexcept;

}  // namespace table_memory

// Elements made without a value (vector(n), resize(n)) are default-initialised, as
// by `new T`: the tables are filled right after they are sized, and zeroing them
// first would write every byte twice. Give a value where zeros are wanted.
template <class T>
struct TableAllocator {
    using value_type = T;

    TableAllocator() noexcept = default;
    template <class U>
    TableAllocator(const TableAllocator<U>&) noexcept {}  // NOLINT: allocators convert implicitly

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= table_memory::kLargeBlock) return static_cast<T*>(table_memory::allocate_large(bytes));
        return std::allocator<T>().allocate(n);
    }

    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes >= table_memory::kLargeBlock) {
            table_memory::release_large(p, bytes);
        } else {
            std::allocator<T>().deallocate(p, n);
        }
    }

    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    friend bool operator==(const TableAllocator&, const TableAllocator<U>&) noexcept {
        return true;
    }
};

template <class T>
using TableVector = std::vector<T, TableAllocator<T>>;

}  // namespace ime_core
