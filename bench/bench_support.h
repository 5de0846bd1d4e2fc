#pragma once
// Allocations per operation, reported as a benchmark counter.
//
// The program's own malloc, calloc and realloc count every call on the
// calling thread and hand it to glibc. Every allocator in the process ends
// there (operator new of libstdc++, RapidJSON's CrtAllocator, ICU, Abseil),
// so all sides of a comparison are counted alike. Counts are per thread:
// figures cover the thread that runs the benchmark loop, not worker threads.
//
// The hooks are definitions, not declarations: include this header from one
// source file of each benchmark program.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
}

namespace BenchSupport {
namespace Detail {
// Constant-initialised and trivially destroyed: no TLS wrapper, so it can be
// touched from inside malloc at any time, including thread start-up.
inline thread_local std::uint64_t allocations = 0;
}  // namespace Detail

/// Heap allocations made so far by the calling thread.
inline std::uint64_t Allocations() { return Detail::allocations; }

/// Sets the counter "allocs/op" of `state`: the calling thread's allocations
/// between construction and destruction, divided by the iterations. Build it
/// right before the timed loop and let it go right after.
class AllocationsPerOperation {
 public:
  explicit AllocationsPerOperation(benchmark::State& state)
      : state_(state), start_(Allocations()) {}
  ~AllocationsPerOperation() {
    state_.counters["allocs/op"] = benchmark::Counter(
        static_cast<double>(Allocations() - start_), benchmark::Counter::kAvgIterations);
  }
  AllocationsPerOperation(const AllocationsPerOperation&) = delete;
  AllocationsPerOperation& operator=(const AllocationsPerOperation&) = delete;

 private:
  benchmark::State& state_;
  std::uint64_t start_;
};

}  // namespace BenchSupport

extern "C" {
void* malloc(std::size_t size) noexcept {
  ++BenchSupport::Detail::allocations;
  return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) noexcept {
  ++BenchSupport::Detail::allocations;
  return __libc_calloc(count, size);
}
void* realloc(void* block, std::size_t size) noexcept {
  ++BenchSupport::Detail::allocations;
  return __libc_realloc(block, size);
}
}
#endif  // The sanitizers own malloc; counts stay 0 under them.
