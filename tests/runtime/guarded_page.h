#pragma once
// A page of readable memory followed by one that is not: text placed at
// the end of the first page shows any read past its end as a crash.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace Testing {

class GuardedPage {
 public:
  GuardedPage() : size_(static_cast<std::size_t>(sysconf(_SC_PAGESIZE))) {
    void* memory = mmap(nullptr, 2 * size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                        -1, 0);
    if (memory == MAP_FAILED) return;
    base_ = static_cast<unsigned char*>(memory);
    if (mprotect(base_ + size_, size_, PROT_NONE) != 0) {
      munmap(base_, 2 * size_);
      base_ = nullptr;
    }
  }
  ~GuardedPage() {
    if (base_) munmap(base_, 2 * size_);
  }
  GuardedPage(const GuardedPage&) = delete;
  GuardedPage& operator=(const GuardedPage&) = delete;

  bool ok() const { return base_ != nullptr; }

  /// Copies `count` elements so that the last one ends the readable page.
  template <typename T>
  const T* PlaceAtEnd(const T* data, std::size_t count) {
    unsigned char* at = base_ + size_ - count * sizeof(T);
    std::memcpy(at, data, count * sizeof(T));
    return reinterpret_cast<const T*>(at);
  }

 private:
  std::size_t size_;
  unsigned char* base_ = nullptr;
};

}  // namespace Testing
