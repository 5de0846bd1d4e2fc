// Costs of the error value beside absl::Status, the same operation on both
// sides in one run:
//   success: make (return one from a function), test, copy, destroy, and the
//            four in a row;
//   failure: make from a catalogue text (one 80-byte block, nothing copied)
//            against absl::NotFoundError with the same text, copy (one atomic
//            increment, one decrement);
// and, ours only, building with a copied text and a write/read round trip of
// a three-frame chain. Every case reports its heap allocations per operation.
//
// The values a loop reads are passed through DoNotOptimize each time, so the
// compiler cannot fold a copy of a value it knows to be success.

#include <absl/status/status.h>
#include <benchmark/benchmark.h>

#include <string>

#include "bench_support.h"
#include "common/error.h"
#include "por/serialize/stream_buffers.h"
#include "runtime/catalogue.h"
#include "runtime/error_serialization.h"
#include "runtime/error_source.h"
#include "runtime/strings.h"

VMFS_ERROR_SOURCE("bench/runtime/bench_errors", 0xBE7C000000000000ull);

namespace {

using BenchSupport::AllocationsPerOperation;

// ---- Success ----------------------------------------------------------------

// What an operation that succeeds hands back: code 0 through the same
// constructor a failure takes, so that the zero test is part of the cost.
__attribute__((noinline)) Common::Error OurOperation(std::uint32_t code) {
  return Common::Error(code, u"unused", VMFS_HERE);
}
__attribute__((noinline)) absl::Status AbslOperation(std::uint32_t code) {
  if (code != 0) return absl::NotFoundError("unused");
  return absl::OkStatus();
}

void BM_Success_Make_Ours(benchmark::State& state) {
  std::uint32_t code = 0;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(code);
    Common::Error error = OurOperation(code);
    benchmark::DoNotOptimize(error);
  }
}
void BM_Success_Make_Absl(benchmark::State& state) {
  std::uint32_t code = 0;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(code);
    absl::Status status = AbslOperation(code);
    benchmark::DoNotOptimize(status);
  }
}

void BM_Success_Test_Ours(benchmark::State& state) {
  Common::Error error;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(error);
    benchmark::DoNotOptimize(static_cast<bool>(error));
  }
}
void BM_Success_Test_Absl(benchmark::State& state) {
  absl::Status status;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(status);
    benchmark::DoNotOptimize(status.ok());
  }
}

// Copy and destroy the copy.
void BM_Success_Copy_Ours(benchmark::State& state) {
  Common::Error error;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(error);
    Common::Error copy = error;
    benchmark::DoNotOptimize(copy);
  }
}
void BM_Success_Copy_Absl(benchmark::State& state) {
  absl::Status status;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(status);
    absl::Status copy = status;
    benchmark::DoNotOptimize(copy);
  }
}

// Destroy a value whose content the compiler cannot see.
void BM_Success_Destroy_Ours(benchmark::State& state) {
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Common::Error error;
    benchmark::DoNotOptimize(error);
  }
}
void BM_Success_Destroy_Absl(benchmark::State& state) {
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    absl::Status status;
    benchmark::DoNotOptimize(status);
  }
}

// Make, test, copy into a result slot, destroy both: a call that succeeds
// and whose result is kept.
void BM_Success_All_Ours(benchmark::State& state) {
  std::uint32_t code = 0;
  Common::Error kept;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(code);
    Common::Error error = OurOperation(code);
    if (error) state.SkipWithError("failed");
    kept = error;
    benchmark::DoNotOptimize(kept);
  }
}
void BM_Success_All_Absl(benchmark::State& state) {
  std::uint32_t code = 0;
  absl::Status kept;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(code);
    absl::Status status = AbslOperation(code);
    if (!status.ok()) state.SkipWithError("failed");
    kept = status;
    benchmark::DoNotOptimize(kept);
  }
}

BENCHMARK(BM_Success_Make_Ours);
BENCHMARK(BM_Success_Make_Absl);
BENCHMARK(BM_Success_Test_Ours);
BENCHMARK(BM_Success_Test_Absl);
BENCHMARK(BM_Success_Copy_Ours);
BENCHMARK(BM_Success_Copy_Absl);
BENCHMARK(BM_Success_Destroy_Ours);
BENCHMARK(BM_Success_Destroy_Absl);
BENCHMARK(BM_Success_All_Ours);
BENCHMARK(BM_Success_All_Absl);

// ---- Failure ----------------------------------------------------------------

void BM_Failure_Make_Ours(benchmark::State& state) {
  const char16_t* text = Common::Message(Msg::kComponentNotFoundById);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Common::Error error(0x00AC0002, text, VMFS_HERE);
    benchmark::DoNotOptimize(error);
  }
}
// absl keeps its message as UTF-8 and copies it into the status.
void BM_Failure_Make_Absl(benchmark::State& state) {
  const std::string text =
      Common::ConvertToUtf8(Common::Message(Msg::kComponentNotFoundById));
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    absl::Status status = absl::NotFoundError(text);
    benchmark::DoNotOptimize(status);
  }
}

void BM_Failure_Copy_Ours(benchmark::State& state) {
  const Common::Error error(0x00AC0002, Common::Message(Msg::kComponentNotFoundById), VMFS_HERE);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(error);
    Common::Error copy = error;
    benchmark::DoNotOptimize(copy);
  }
}
void BM_Failure_Copy_Absl(benchmark::State& state) {
  const absl::Status status = absl::NotFoundError(
      Common::ConvertToUtf8(Common::Message(Msg::kComponentNotFoundById)));
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(status);
    absl::Status copy = status;
    benchmark::DoNotOptimize(copy);
  }
}

BENCHMARK(BM_Failure_Make_Ours);
BENCHMARK(BM_Failure_Make_Absl);
BENCHMARK(BM_Failure_Copy_Ours);
BENCHMARK(BM_Failure_Copy_Absl);

// ---- Ours only --------------------------------------------------------------

void BM_Failure_MakeWithCopiedText_Ours(benchmark::State& state) {
  const std::u16string text = Common::FormatMessage(Msg::kComponentNotFoundById, {u"202"});
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Common::Error error(0x00AC0002, text, VMFS_HERE);
    benchmark::DoNotOptimize(error);
  }
}
BENCHMARK(BM_Failure_MakeWithCopiedText_Ours);

Common::Error ThreeFrames() {
  const Common::Error inner(0x00260003, u"Cannot convert the string while parsing URI.",
                            Common::kStringErrorFamily, {"zvfs:/vmfile?%%"}, VMFS_HERE);
  const Common::Error middle(0xFA0019, Common::Message(Msg::kComponentNotFoundById), VMFS_HERE,
                             inner);
  return Common::Error(0xF90001, VMFS_HERE, middle);
}

void BM_WriteAndReadThreeFrames(benchmark::State& state) {
  const Common::Error error = ThreeFrames();
  std::size_t bytes = 0;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Serialization::Streams::DynamicBuffer buffer;
    Common::WriteError(buffer, error);
    Common::Error read = Common::ReadError(buffer.Data(), buffer.GetSize());
    benchmark::DoNotOptimize(read);
    bytes += buffer.GetSize();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_WriteAndReadThreeFrames);

void BM_WriteThreeFramesIntoStaticBuffer(benchmark::State& state) {
  const Common::Error error = ThreeFrames();
  unsigned char area[512];
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    Serialization::Streams::StaticBuffer buffer(area, sizeof area);
    Common::WriteError(buffer, error);
    benchmark::DoNotOptimize(area);
  }
}
BENCHMARK(BM_WriteThreeFramesIntoStaticBuffer);

}  // namespace
