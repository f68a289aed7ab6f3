// A fixed-size array of zero-initialised values for large counts: its pages
// come zeroed from the system and are not written before first use, and
// large pages are asked for, which are far cheaper to fault in than 4 KiB
// ones when the array is touched all over.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

namespace kivro {

// Asks for transparent huge pages over the whole 2 MiB blocks of a block of
// memory; a hint only, nothing changes when the system declines.
inline void advise_huge_pages(void* data, size_t size) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kHugePage = uintptr_t{1} << 21;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

template <typename T>
class ZeroedArray {
  static_assert(std::is_trivial_v<T>);

 public:
  explicit ZeroedArray(size_t size) : size_(size) {
    if (size == 0) return;
    data_.reset(static_cast<T*>(calloc(size, sizeof(T))));
    if (!data_) throw std::bad_alloc();
    advise_huge_pages(data_.get(), size * sizeof(T));
  }
  size_t size() const { return size_; }
  T& operator[](size_t i) { return data_.get()[i]; }

 private:
  struct Free {
    void operator()(T* p) const { free(p); }
  };
  std::unique_ptr<T, Free> data_;
  size_t size_;
};

}  // namespace kivro
