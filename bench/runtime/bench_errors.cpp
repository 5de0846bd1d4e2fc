// Costs of the error value: building from a catalogue text (one 80-byte
// block, nothing copied), copying (one atomic increment), building with a
// copied text, and a write/read round trip of a three-frame chain.

#include <benchmark/benchmark.h>

#include <string>

#include "common/error.h"
#include "por/serialize/stream_buffers.h"
#include "runtime/catalogue.h"
#include "runtime/error_serialization.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("bench/runtime/bench_errors", 0xBE7C000000000000ull);

namespace {

void BuildFromCatalogueText(benchmark::State& state) {
  const char16_t* text = Common::Message(Msg::kComponentNotFoundById);
  for (auto _ : state) {
    Common::Error error(0x00AC0002, text, VMFS_HERE);
    benchmark::DoNotOptimize(error);
  }
}
BENCHMARK(BuildFromCatalogueText);

void Copy(benchmark::State& state) {
  const Common::Error error(0x00AC0002, Common::Message(Msg::kComponentNotFoundById), VMFS_HERE);
  for (auto _ : state) {
    Common::Error copy = error;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(Copy);

void BuildWithCopiedText(benchmark::State& state) {
  const std::u16string text = Common::FormatMessage(Msg::kComponentNotFoundById, {u"202"});
  for (auto _ : state) {
    Common::Error error(0x00AC0002, text, VMFS_HERE);
    benchmark::DoNotOptimize(error);
  }
}
BENCHMARK(BuildWithCopiedText);

Common::Error ThreeFrames() {
  const Common::Error inner(0x00260003, u"Cannot convert the string while parsing URI.",
                            Common::kStringErrorFamily, {"zvfs:/vmfile?%%"}, VMFS_HERE);
  const Common::Error middle(0xFA0019, Common::Message(Msg::kComponentNotFoundById), VMFS_HERE,
                             inner);
  return Common::Error(0xF90001, VMFS_HERE, middle);
}

void WriteAndReadThreeFrames(benchmark::State& state) {
  const Common::Error error = ThreeFrames();
  std::size_t bytes = 0;
  for (auto _ : state) {
    Serialization::Streams::DynamicBuffer buffer;
    Common::WriteError(buffer, error);
    Common::Error read = Common::ReadError(buffer.Data(), buffer.GetSize());
    benchmark::DoNotOptimize(read);
    bytes += buffer.GetSize();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(WriteAndReadThreeFrames);

void WriteThreeFramesIntoStaticBuffer(benchmark::State& state) {
  const Common::Error error = ThreeFrames();
  unsigned char area[512];
  for (auto _ : state) {
    Serialization::Streams::StaticBuffer buffer(area, sizeof area);
    Common::WriteError(buffer, error);
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(WriteThreeFramesIntoStaticBuffer);

}  // namespace
