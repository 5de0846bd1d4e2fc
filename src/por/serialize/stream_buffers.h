#pragma once
// Byte sinks for binary records (serialized errors).
//
// StaticBuffer fills memory the caller owns and never overflows it, yet
// counts every byte offered, so one pass both fills a fixed area and tells
// how large the whole record is. DynamicBuffer owns a growing array.
//
// These live in a named namespace rather than an anonymous one because the
// error serializer and the property-object code share them.

#include <cstdint>
#include <memory>

#include "common/non_copyable.h"

namespace Serialization {
namespace Streams {

class Buffer {
 public:
  /// Appends `size` bytes; a null `data` appends zeros. Always true.
  virtual bool Write(const void* data, std::uint64_t size) = 0;
  /// Overwrites bytes at `offset`, to fill in a length or count afterwards.
  virtual void WriteAt(std::uint64_t offset, const void* data, std::uint64_t size) = 0;
  /// Bytes written so far (the logical size).
  virtual std::uint64_t GetSize() const = 0;
  virtual ~Buffer() = default;
};

/// Writes into caller-owned memory of `capacity` bytes.
class StaticBuffer : public Buffer, private Common::NonCopyable {
 public:
  StaticBuffer(void* data, std::uint64_t capacity)
      : data_(static_cast<std::uint8_t*>(data)), capacity_(capacity) {}

  /// Stores what fits; the position grows by the full size in any case, so a
  /// position beyond the capacity tells how large the record is.
  bool Write(const void* data, std::uint64_t size) override;
  /// Stores what fits below the capacity; a null `data` writes zeros.
  void WriteAt(std::uint64_t offset, const void* data, std::uint64_t size) override;
  std::uint64_t GetSize() const override { return position_; }

  /// True when everything written fitted.
  bool Fits() const { return position_ <= capacity_; }

 private:
  std::uint8_t* data_;
  std::uint64_t position_ = 0;
  std::uint64_t capacity_;
};

/// An owned array that grows by half its capacity (or to what a write needs).
class DynamicBuffer : public Buffer, private Common::NonCopyable {
 public:
  DynamicBuffer() = default;
  ~DynamicBuffer() override { delete[] data_; }

  /// Grows as needed; growth failure throws std::bad_alloc.
  bool Write(const void* data, std::uint64_t size) override;
  /// Copies `size` bytes at `offset`, which must lie inside the bytes
  /// already written; `data` must not be null.
  void WriteAt(std::uint64_t offset, const void* data, std::uint64_t size) override;
  std::uint64_t GetSize() const override { return position_; }

  const std::uint8_t* Data() const { return data_; }
  std::uint64_t Capacity() const { return capacity_; }

  /// Hands the array and its size over to the caller and leaves the buffer
  /// empty. Records are sized with 32 bits: one of 4 GiB or more is not
  /// handed out (null, size 0) and stays with the buffer.
  std::unique_ptr<std::uint8_t[]> Release(std::uint32_t& size);

 private:
  std::uint8_t* data_ = nullptr;
  std::uint64_t position_ = 0;
  std::uint64_t capacity_ = 0;
};

}  // namespace Streams
}  // namespace Serialization
