// Byte sinks for binary records.

#include "por/serialize/stream_buffers.h"

#include <cstring>
#include <limits>
#include <new>

namespace Serialization {
namespace Streams {

namespace {

// Returning on a zero size first means memcpy and memset never receive a pointer when no byte is
// to move.
void CopyOrZero(std::uint8_t* to, const void* data, std::uint64_t size) {
  if (size == 0) return;
  if (data) {
    std::memcpy(to, data, size);
  } else {
    std::memset(to, 0, size);
  }
}

}  // namespace

bool StaticBuffer::Write(const void* data, std::uint64_t size) {
  // Once the position has passed the capacity, nothing more is copied. With capacity 8, position 6
  // and a write of 5, two bytes are stored, the position becomes 11 and Fits() turns false.
  if (position_ < capacity_) {
    const std::uint64_t room = capacity_ - position_;
    CopyOrZero(data_ + position_, data, size < room ? size : room);
  }
  position_ += size;
  return true;
}

void StaticBuffer::WriteAt(std::uint64_t offset, const void* data, std::uint64_t size) {
  if (offset >= capacity_) return;
  const std::uint64_t room = capacity_ - offset;
  CopyOrZero(data_ + offset, data, size < room ? size : room);
}

bool DynamicBuffer::Write(const void* data, std::uint64_t size) {
  if (size > std::numeric_limits<std::uint64_t>::max() - position_) throw std::bad_alloc();
  const std::uint64_t needed = position_ + size;
  if (needed > capacity_) {
    // Growth is by half the capacity, or to exactly what is needed when that is more. With
    // capacity 100, position 90 and a write of 20, the buffer needs 110 and gets 150. From an
    // empty buffer the growth is 0, which gives exactly the write's size.
    const std::uint64_t grown = capacity_ + capacity_ / 2;
    const std::uint64_t capacity = grown > needed ? grown : needed;
    // The new[] size is a size_t, so on narrower platforms a capacity beyond it is refused as
    // bad_alloc.
    if (capacity > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    auto* array = new std::uint8_t[capacity];
    if (position_) std::memcpy(array, data_, position_);
    delete[] data_;
    data_ = array;
    capacity_ = capacity;
  }
  CopyOrZero(data_ + position_, data, size);
  position_ = needed;
  return true;
}

void DynamicBuffer::WriteAt(std::uint64_t offset, const void* data, std::uint64_t size) {
  if (size) std::memcpy(data_ + offset, data, size);
}

std::unique_ptr<std::uint8_t[]> DynamicBuffer::Release(std::uint32_t& size) {
  if (position_ > std::numeric_limits<std::uint32_t>::max()) {
    size = 0;
    return nullptr;
  }
  size = static_cast<std::uint32_t>(position_);
  std::unique_ptr<std::uint8_t[]> array(data_);
  data_ = nullptr;
  position_ = 0;
  capacity_ = 0;
  return array;
}

}  // namespace Streams
}  // namespace Serialization
