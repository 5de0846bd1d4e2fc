/*
 * Copies an error by writing it into a growing buffer and reading it back, returning an empty
 * error unchanged and the original if writing fails.
 */
#include "por/error_copy.h"

#include "por/serialize/stream_buffers.h"
#include "runtime/error_serialization.h"

namespace Por {
namespace Detail {

Common::Error CopyErrorValue(const Common::Error& error) {
  if (!error) return Common::Error();
  Serialization::Streams::DynamicBuffer buffer;
  if (!Common::WriteError(buffer, error)) return error;  // a DynamicBuffer never refuses
  return Common::ReadError(buffer.Data(), static_cast<std::size_t>(buffer.GetSize()));
}

}  // namespace Detail
}  // namespace Por
