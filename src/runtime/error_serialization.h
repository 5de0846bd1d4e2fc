#pragma once
// The binary record of an error chain, as stored in property objects.
//
// Little-endian. One version byte 0x01, then per frame from the head along
// the causes: code u32, LineTag u64, the UTF-8 message with NUL, named values
// (name NUL, then 'A' text NUL | 'W' UTF-8 text NUL | 'N' u64) including
// "$file", "$func" and "$line", and an empty name ending the frame.

#include <cstddef>

#include "common/error.h"
#include "por/serialize/stream_buffers.h"

namespace Common {

/// Writes the record of `error` (just the version byte for success). Stops
/// at the first write the sink refuses and returns false; the partial output
/// is then not a record.
bool WriteError(Serialization::Streams::Buffer& sink, const Error& error);

/// Reads a record. Never reads past `length` and never throws: input that is
/// short or of another version reads as success, and reading stops at the
/// first malformed or cut frame, keeping the frames completed before it.
Error ReadError(const void* data, std::size_t length) noexcept;

}  // namespace Common
