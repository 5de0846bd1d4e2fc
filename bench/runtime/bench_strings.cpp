// UTF-8 <-> UTF-16 conversion beside ICU on the same input, for three kinds
// of text at 16 B, 1 KiB and 64 KiB (sizes in UTF-8 bytes; texts end on a
// whole character):
//   ascii     path-like ASCII, as most item names and keys are;
//   european  ASCII with Latin-1, Latin Extended, Greek and Cyrillic names
//             (one- and two-byte UTF-8);
//   cjk       Japanese and Chinese names with emoji (three and four bytes)
//             and a little ASCII.
// UTF-16 -> UTF-8 has two yardsticks: ICU writing into a buffer allocated
// once outside the loop, and ICU allocating its output per call as
// ConvertToUtf8 does (preflight for the length, then a std::string of that
// size). UTF-8 -> UTF-16 reuses its output on both sides. Bytes processed
// are UTF-8 bytes in both directions, so MB/s figures compare directly.
//
// Arguments: kind (0 ascii, 1 european, 2 cjk), size in bytes.

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>
#include <vector>

#include "bench_support.h"
#include "runtime/strings.h"

namespace {

using BenchSupport::AllocationsPerOperation;

const char* const kKindNames[] = {"ascii", "european", "cjk"};

const char* const kPieces[] = {
    "zvfs:/vmfile?file://4C4C4544-0037-3010-8052-B4C04F4B4E31/datastore1/"
    "Windows Server 2019/Windows Server 2019-flat.vmdk\n",
    "datastore1/M\xC3\xBCller-Gr\xC3\xB6\xC3\x9F" "e/"
    "\xC5\x81\xC3\xB3\x64\xC5\xBA caf\xC3\xA9/"
    "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC/"
    "\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA-\xD0\xA1 \xD0\xB0\xD1\x80\xD1\x85\xD0\xB8\xD0\xB2.vmx\n",
    "\xE4\xBB\xAE\xE6\x83\xB3\xE6\xA9\x9F\xE5\x99\xA8/"
    "\xE3\x83\x90\xE3\x83\x83\xE3\x82\xAF\xE3\x82\xA2\xE3\x83\x83\xE3\x83\x97\xF0\x9F\x93\x81"
    "\xE6\x95\xB0\xE6\x8D\xAE\xE5\xBA\x93\xF0\x9F\x98\x80"
    "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88 2024/\n",
};

// Whole characters of the kind's piece, repeated, up to `size` bytes.
std::string MakeText(int kind, std::size_t size) {
  const std::string piece = kPieces[kind];
  std::string text;
  std::size_t at = 0;
  for (;;) {
    std::size_t length = 1;
    const auto lead = static_cast<unsigned char>(piece[at]);
    if (lead >= 0xF0) {
      length = 4;
    } else if (lead >= 0xE0) {
      length = 3;
    } else if (lead >= 0xC0) {
      length = 2;
    }
    if (text.size() + length > size) break;
    text.append(piece, at, length);
    at = (at + length) % piece.size();
  }
  return text;
}

const std::string& Utf8Input(const benchmark::State& state) {
  static std::vector<std::string> cache(3 * 3);
  const auto kind = static_cast<int>(state.range(0));
  const auto size = static_cast<std::size_t>(state.range(1));
  std::string& text = cache[kind * 3 + (size <= 16 ? 0 : size <= 1024 ? 1 : 2)];
  if (text.empty()) text = MakeText(kind, size);
  return text;
}

std::u16string Utf16Input(const benchmark::State& state) {
  const std::string& utf8 = Utf8Input(state);
  std::u16string out;
  Common::Utf8ToUtf16(out, utf8.data(), utf8.size());
  return out;
}

void Finish(benchmark::State& state) {
  state.SetLabel(kKindNames[state.range(0)]);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Utf8Input(state).size()));
}

// ---- UTF-16 -> UTF-8 ----------------------------------------------------------

void BM_ToUtf8_Ours(benchmark::State& state) {
  const std::u16string utf16 = Utf16Input(state);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    std::string out = Common::ConvertToUtf8(utf16);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void BM_ToUtf8_IcuAllocating(benchmark::State& state) {
  const std::u16string utf16 = Utf16Input(state);
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(nullptr, 0, &length, utf16.data(), static_cast<int32_t>(utf16.size()), &status);
    std::string out(static_cast<std::size_t>(length), '\0');
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), length, &length, utf16.data(), static_cast<int32_t>(utf16.size()),
                &status);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void BM_ToUtf8_IcuPreallocated(benchmark::State& state) {
  const std::u16string utf16 = Utf16Input(state);
  std::string out(utf16.size() * 3, '\0');
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                static_cast<int32_t>(utf16.size()), &status);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

// ---- UTF-8 -> UTF-16 ----------------------------------------------------------

void BM_ToUtf16_Ours(benchmark::State& state) {
  const std::string& utf8 = Utf8Input(state);
  std::u16string out;
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    benchmark::DoNotOptimize(Common::Utf8ToUtf16(out, utf8.data(), utf8.size()));
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void BM_ToUtf16_IcuPreallocated(benchmark::State& state) {
  const std::string& utf8 = Utf8Input(state);
  std::u16string out(utf8.size(), u'\0');
  AllocationsPerOperation allocations(state);
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(out.data());
  }
  Finish(state);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"kind", "bytes"})->ArgsProduct({{0, 1, 2}, {16, 1024, 64 * 1024}});
}

BENCHMARK(BM_ToUtf8_Ours)->Apply(Sizes);
BENCHMARK(BM_ToUtf8_IcuAllocating)->Apply(Sizes);
BENCHMARK(BM_ToUtf8_IcuPreallocated)->Apply(Sizes);
BENCHMARK(BM_ToUtf16_Ours)->Apply(Sizes);
BENCHMARK(BM_ToUtf16_IcuPreallocated)->Apply(Sizes);

}  // namespace
