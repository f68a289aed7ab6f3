// A fixed-size array of zero-initialised values for large counts: its pages
// come zeroed from the system and are not written before first use, on
// large pages where the system has them, which are far cheaper to fault in
// than 4 KiB ones when the array is touched all over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <type_traits>

#include "platform/platform.h"

namespace kivro {

template <typename T>
class ZeroedArray {
  static_assert(std::is_trivial_v<T>);

 public:
  ZeroedArray() : ZeroedArray(0) {}
  explicit ZeroedArray(size_t size) : data_(nullptr, Free{size * sizeof(T)}), size_(size) {
    if (size == 0) return;
    if (size > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    void* data = size * sizeof(T) < kFromSystem ? calloc(size, sizeof(T)) : platform::allocate_zeroed_pages(size * sizeof(T));
    if (!data) throw std::bad_alloc();
    data_.reset(static_cast<T*>(data));
  }
  size_t size() const { return size_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](size_t i) { return data_.get()[i]; }
  const T& operator[](size_t i) const { return data_.get()[i]; }

 private:
  // Smaller arrays come from the ordinary allocator.
  static constexpr size_t kFromSystem = 64 * 1024;
  struct Free {
    size_t bytes;
    void operator()(T* p) const {
      if (bytes < kFromSystem)
        free(p);
      else
        platform::free_zeroed_pages(p, bytes);
    }
  };
  std::unique_ptr<T, Free> data_;
  size_t size_;
};

}  // namespace kivro
