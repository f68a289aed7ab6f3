// A fixed-size array of zero-initialised values for large counts: its pages
// come zeroed from the system and are not written before first use, and
// large pages are asked for, which are far cheaper to fault in than 4 KiB
// ones when the array is touched all over.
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
  explicit ZeroedArray(size_t size) : size_(size) {
    if (size == 0) return;
    data_.reset(static_cast<T*>(calloc(size, sizeof(T))));
    if (!data_) throw std::bad_alloc();
    platform::advise_huge_pages(data_.get(), size * sizeof(T));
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
