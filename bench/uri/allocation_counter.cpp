// Counting allocations; in a file of its own so that the compiler never sees
// the replaced operators inlined beside the program's own new and delete.

#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

std::uint64_t g_allocations = 0;

void* CountingMalloc(UriMemoryManager*, size_t size) {
  ++g_allocations;
  return std::malloc(size);
}
void* CountingCalloc(UriMemoryManager*, size_t count, size_t size) {
  ++g_allocations;
  return std::calloc(count, size);
}
void* CountingRealloc(UriMemoryManager*, void* p, size_t size) {
  ++g_allocations;
  return std::realloc(p, size);
}
void* CountingReallocarray(UriMemoryManager* manager, void* p, size_t count, size_t size) {
  return uriEmulateReallocarray(manager, p, count, size);
}
void CountingFree(UriMemoryManager*, void* p) { std::free(p); }

UriMemoryManager g_countingManager = {CountingMalloc, CountingCalloc,  CountingRealloc,
                                      CountingReallocarray, CountingFree, nullptr};

}  // namespace

namespace UriBench {

std::uint64_t Allocations() { return g_allocations; }

UriMemoryManager* CountingUriparserMemory() { return &g_countingManager; }

}  // namespace UriBench

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
