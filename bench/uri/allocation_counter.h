#pragma once
// Counts the allocations made through operator new (replaced for the whole
// benchmark program in allocation_counter.cpp) and through uriparser's memory
// manager. The benchmarks run on one thread, so a plain counter keeps the
// hook cheap in the timed loops too.

#include <uriparser/Uri.h>

#include <cstdint>

namespace UriBench {

/// Allocations so far.
std::uint64_t Allocations();

/// A uriparser memory manager that counts each allocation.
UriMemoryManager* CountingUriparserMemory();

}  // namespace UriBench
