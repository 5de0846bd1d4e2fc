// UTF-8 <-> UTF-16 conversion throughput, beside ICU's u_strFromUTF8 /
// u_strToUTF8 on the same input. Bytes processed are counted in UTF-8 bytes
// in both directions, so the MB/s figures compare directly.

#include <benchmark/benchmark.h>
#include <unicode/ustring.h>

#include <string>

#include "runtime/strings.h"

namespace {

constexpr std::size_t kTextBytes = 64 * 1024;

// Path-like ASCII, as most item names and keys are.
std::string AsciiText() {
  const std::string piece =
      "zvfs:/vmfile?file://4C4C4544-0037-3010-8052-B4C04F4B4E31/datastore1/"
      "Windows Server 2019/Windows Server 2019-flat.vmdk\n";
  std::string text;
  while (text.size() + piece.size() <= kTextBytes) {
    text += piece;
  }
  return text;
}

// Names in several scripts: ASCII, Latin-1, Cyrillic, CJK and emoji.
std::string MixedText() {
  const std::string piece =
      "datastore1/M\xC3\xBCller-Gr\xC3\xB6\xC3\x9F" "e/"
      "\xD0\x94\xD0\xB8\xD1\x81\xD0\xBA-\xD0\xA1/"
      "\xE4\xBB\xAE\xE6\x83\xB3\xE6\xA9\x9F\xE5\x99\xA8/"
      "backup \xF0\x9F\x93\x81 2024.vmx\n";
  std::string text;
  while (text.size() + piece.size() <= kTextBytes) {
    text += piece;
  }
  return text;
}

std::u16string ToUtf16(const std::string& utf8) {
  std::u16string out;
  Common::Utf8ToUtf16(out, utf8.data(), utf8.size());
  return out;
}

const std::string& Input(int kind) {
  static const std::string ascii = AsciiText();
  static const std::string mixed = MixedText();
  return kind == 0 ? ascii : mixed;
}

void SetLabel(benchmark::State& state, int kind) {
  state.SetLabel(kind == 0 ? "ascii" : "mixed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(Input(kind).size()));
}

void BM_Utf8ToUtf16(benchmark::State& state) {
  const std::string& utf8 = Input(static_cast<int>(state.range(0)));
  std::u16string out;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Common::Utf8ToUtf16(out, utf8.data(), utf8.size()));
    benchmark::DoNotOptimize(out.data());
  }
  SetLabel(state, static_cast<int>(state.range(0)));
}

void BM_IcuFromUtf8(benchmark::State& state) {
  const std::string& utf8 = Input(static_cast<int>(state.range(0)));
  std::u16string out(utf8.size(), u'\0');
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf8.data(),
                  static_cast<int32_t>(utf8.size()), &status);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(out.data());
  }
  SetLabel(state, static_cast<int>(state.range(0)));
}

void BM_ConvertToUtf8(benchmark::State& state) {
  const std::u16string utf16 = ToUtf16(Input(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    std::string out = Common::ConvertToUtf8(utf16);
    benchmark::DoNotOptimize(out.data());
  }
  SetLabel(state, static_cast<int>(state.range(0)));
}

void BM_IcuToUtf8(benchmark::State& state) {
  const std::u16string utf16 = ToUtf16(Input(static_cast<int>(state.range(0))));
  std::string out(utf16.size() * 3, '\0');
  for (auto _ : state) {
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &length, utf16.data(),
                static_cast<int32_t>(utf16.size()), &status);
    benchmark::DoNotOptimize(length);
    benchmark::DoNotOptimize(out.data());
  }
  SetLabel(state, static_cast<int>(state.range(0)));
}

// Argument 0: ASCII text, 1: mixed text.
BENCHMARK(BM_Utf8ToUtf16)->Arg(0)->Arg(1);
BENCHMARK(BM_IcuFromUtf8)->Arg(0)->Arg(1);
BENCHMARK(BM_ConvertToUtf8)->Arg(0)->Arg(1);
BENCHMARK(BM_IcuToUtf8)->Arg(0)->Arg(1);

}  // namespace
