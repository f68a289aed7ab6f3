// Memory for arrays of megabytes (the program image): put
// on a large-page boundary and advised for large pages, so that touching it
// costs a few large page faults instead of one fault per 4 KiB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/platform.h"

namespace kivro {

inline constexpr size_t kLargePage = size_t{1} << 21;

// `bytes` of memory, or nullptr when there is none; smaller blocks come
// from the ordinary allocator.
inline void* allocate_large(size_t bytes) noexcept {
  if (bytes < kLargePage) return ::operator new(bytes, std::nothrow);
  void* data = ::operator new(bytes, std::align_val_t{kLargePage}, std::nothrow);
  if (data) platform::advise_huge_pages(data, bytes);
  return data;
}

// Frees what allocate_large(bytes) gave.
inline void free_large(void* data, size_t bytes) noexcept {
  if (bytes < kLargePage)
    ::operator delete(data);
  else
    ::operator delete(data, std::align_val_t{kLargePage});
}

// Deletes an array that allocate_large gave, of `bytes` bytes.
struct LargeArrayDelete {
  size_t bytes = 0;
  void operator()(void* data) const noexcept { free_large(data, bytes); }
};

}  // namespace kivro
