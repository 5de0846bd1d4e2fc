#pragma once
// What the unit-tree fuzz targets share: reading the input byte by byte,
// choosing a depth, failing loudly, and one unit factory.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "por/por.h"

// The deepest chain of units and of error causes the input can ask for.
// Every walk over units must stand these; lower them locally only to look
// at other faults.
#ifndef VMFS_FUZZ_DEEP_LEVELS
#define VMFS_FUZZ_DEEP_LEVELS 100000
#endif

namespace FuzzInput {

inline Por::Construction::InMemoryUnitFactory& Factory() {
  static Por::Construction::InMemoryUnitFactory factory;
  return factory;
}

/// A finding: libFuzzer keeps the input that aborts.
inline void Check(bool condition) {
  if (!condition) std::abort();
}

/// The fuzz bytes, read from the front; zeros once they run out.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }
  std::uint64_t Bits(int bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = (value << 8) | Byte();
    return value;
  }
  bool Done() const { return position_ >= size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

/// How deep, from three bytes: a power of two up to 2^17 from the first and
/// lower bits from the other two, at most `limit`. Deep inputs cost seconds,
/// so most of them are only some hundred levels deep.
inline std::uint64_t Depth(Input& in, std::uint64_t limit) {
  const unsigned shift = in.Byte() % 18;
  const std::uint64_t low = in.Bits(2) & ((std::uint64_t{1} << shift) - 1);
  return std::min<std::uint64_t>(limit, (std::uint64_t{1} << shift) + low);
}

}  // namespace FuzzInput
