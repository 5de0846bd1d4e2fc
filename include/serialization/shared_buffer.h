#pragma once
// A byte buffer shared between the object that owns the data and the
// serializer that writes it.

#include <cstddef>
#include <cstring>
#include <memory>

namespace Serialization {

struct SharedBuffer {
  std::shared_ptr<unsigned char[]> data;
  std::size_t size = 0;

  SharedBuffer() = default;
  SharedBuffer(std::shared_ptr<unsigned char[]> bytes, std::size_t count)
      : data(std::move(bytes)), size(count) {}

  /// A new buffer holding a copy of `count` bytes at `bytes`.
  static SharedBuffer Copy(const void* bytes, std::size_t count) {
    SharedBuffer buffer;
    if (count != 0) {
      buffer.data.reset(new unsigned char[count]);
      std::memcpy(buffer.data.get(), bytes, count);
    }
    buffer.size = count;
    return buffer;
  }

  bool empty() const { return size == 0; }
  const unsigned char* begin() const { return data.get(); }
  const unsigned char* end() const { return data.get() + size; }
};

}  // namespace Serialization
