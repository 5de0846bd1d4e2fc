// ReadError on arbitrary bytes: never a read past the end, never a throw,
// and what it returns survives a round trip: written again, it reads back
// to the same record.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "por/serialize/stream_buffers.h"
#include "runtime/error_serialization.h"

namespace {

bool SameRecord(const Serialization::Streams::DynamicBuffer& a,
                const Serialization::Streams::DynamicBuffer& b) {
  return a.GetSize() == b.GetSize() &&
         (a.GetSize() == 0 || std::memcmp(a.Data(), b.Data(), a.GetSize()) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Common::Error read = Common::ReadError(data, size);

  Serialization::Streams::DynamicBuffer first;
  if (!Common::WriteError(first, read)) std::abort();
  const Common::Error again = Common::ReadError(first.Data(), first.GetSize());

  Serialization::Streams::DynamicBuffer second;
  if (!Common::WriteError(second, again)) std::abort();
  if (!SameRecord(first, second)) std::abort();

  // The chain length survives too.
  Common::Error a = read, b = again;
  for (; a && b; a = a.Cause(), b = b.Cause()) {
    if (a.Code() != b.Code() || a.LineTag() != b.LineTag() || a.Line() != b.Line()) std::abort();
  }
  if (a || b) std::abort();
  return 0;
}
