// The binary record of an error chain: exact bytes, round trip, and reading
// of short, cut and malformed input.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "por/serialize/stream_buffers.h"
#include "runtime/error_serialization.h"
#include "runtime/error_source.h"

// The base value given here reappears in the head frame's expected line tag, 0x5E41A10000000000 +
// 10, for the line passed to VMFS_AT_FN.
VMFS_ERROR_SOURCE("tests/runtime/error_serialization_test", 0x5E41A10000000000ull);

namespace {

using Common::Error;
using Bytes = std::vector<std::uint8_t>;

// Little-endian record builder for expected bytes.
struct Record {
  // Bytes are appended in order, so chained calls lay out a record field by field.
  Bytes bytes;
  Record& U8(std::uint8_t v) { bytes.push_back(v); return *this; }
  Record& U32(std::uint32_t v) {
    // Writes the least significant byte first, whatever the host's byte order.
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  Record& U64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    return *this;
  }
  // Texts are stored with a NUL terminator.
  Record& Text(const std::string& s) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.push_back(0);
    return *this;
  }
  // A named value is a NUL-terminated name, one tag byte, then the value. 'A' and 'W' values are
  // NUL-terminated UTF-8; 'N' values are 8-byte numbers.
  Record& Named(const std::string& name, char tag, const std::string& text) {
    return Text(name).U8(static_cast<std::uint8_t>(tag)).Text(text);
  }
  Record& NamedNumber(const std::string& name, std::uint64_t n) { return Text(name).U8('N').U64(n); }
  // Each frame written by this module carries "$module" with the module's name.
  Record& Module() { return Named("$module", 'A', Common::kModuleName); }
};

// A failed write is flagged by the EXPECT, but the bytes gathered so far are still returned.
Bytes Write(const Error& error) {
  Serialization::Streams::DynamicBuffer buffer;
  EXPECT_TRUE(Common::WriteError(buffer, error));
  return Bytes(buffer.Data(), buffer.Data() + buffer.GetSize());
}

// Reads from a heap block of exactly the given size, so that any read past
// the end is caught by AddressSanitizer.
Error Read(const Bytes& bytes, std::size_t length) {
  // The block is exactly length bytes long, so any overrun lands outside it. For length 0 one byte
  // is allocated but 0 is still passed.
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[length ? length : 1]);
  if (length) std::memcpy(exact.get(), bytes.data(), length);
  return Common::ReadError(exact.get(), length);
}
Error Read(const Bytes& bytes) { return Read(bytes, bytes.size()); }

// Walks Cause until an empty Error, listing codes head first; a read that recovers nothing gives
// an empty vector.
std::vector<std::uint32_t> Codes(Error error) {
  std::vector<std::uint32_t> codes;
  for (; error; error = error.Cause()) codes.push_back(error.Code());
  return codes;
}

constexpr std::uint32_t kHeadCode = 0x00260003;
constexpr std::uint32_t kMiddleCode = 0x2;
constexpr std::uint32_t kInnerCode = 0xFFFF0001;

// head (string family, located) -> middle (narrow text, located) -> inner (plain, no location)
Error ThreeFrames() {
  // With a default location, the frame gets line tag 0 and no file, function or line values.
  const Error inner(kInnerCode, Common::ErrorLocation{});
  const Error middle(kMiddleCode, "narrow message", Common::ErrorLocation{0x1234, "core/x", "Fn", 20},
                     inner);
  return Error(kHeadCode, u"Cannot convert \u00E9", Common::kStringErrorFamily, {"bad"},
               VMFS_AT_FN("ToString", 10), middle);
}

// The expected record, with the offset where each frame ends.
Record ExpectedThreeFrames(std::vector<std::size_t>* frameEnds = nullptr) {
  // A record is version byte 1, then per frame: code, 8-byte line tag, UTF-8 message, named
  // values, and a zero byte where the next name would start. The head writes the family's value,
  // then "$module", "$file", "$func" and "$line".
  Record r;
  r.U8(1);
  r.U32(kHeadCode).U64(0x5E41A10000000000ull + 10).Text("Cannot convert \xC3\xA9");
  r.Named("string", 'A', "bad").Module();
  r.Named("$file", 'A', "tests/runtime/error_serialization_test").Named("$func", 'A', "ToString");
  r.NamedNumber("$line", 10).U8(0);
  // Each recorded end lies just past a frame's closing zero byte.
  if (frameEnds) frameEnds->push_back(r.bytes.size());
  // The middle frame keeps the line tag 0x1234 given in its ErrorLocation.
  r.U32(kMiddleCode).U64(0x1234).Text("narrow message").Module();
  r.Named("$file", 'A', "core/x").Named("$func", 'A', "Fn").NamedNumber("$line", 20).U8(0);
  if (frameEnds) frameEnds->push_back(r.bytes.size());
  // The inner frame still carries "$module" although it has no location.
  r.U32(kInnerCode).U64(0).Text("").Module().U8(0);
  if (frameEnds) frameEnds->push_back(r.bytes.size());
  return r;
}

TEST(WriteError, ThreeFrameChainHasTheExactBytes) {
  EXPECT_EQ(Write(ThreeFrames()), ExpectedThreeFrames().bytes);
}

TEST(WriteError, SuccessIsTheVersionByteAlone) {
  EXPECT_EQ(Write(Error()), Bytes{1});
  // Reading the lone version byte back gives an empty Error.
  EXPECT_FALSE(Read(Bytes{1}));
}

TEST(ReadError, ThreeFrameChainRoundTrips) {
  const Error original = ThreeFrames();
  const Error read = Read(Write(original));
  ASSERT_EQ(Codes(read), (std::vector<std::uint32_t>{kHeadCode, kMiddleCode, kInnerCode}));
  // Walks both chains in step; the length check above makes them end together.
  Error a = original, b = read;
  for (; a; a = a.Cause(), b = b.Cause()) {
    SCOPED_TRACE(a.Code());
    EXPECT_EQ(b.LineTag(), a.LineTag());
    EXPECT_EQ(b.Message(), a.Message());
    EXPECT_STREQ(b.GetString("$module"), Common::kModuleName);
    EXPECT_EQ(b.File() == nullptr, a.File() == nullptr);
    if (a.File()) {
      EXPECT_STREQ(b.File(), a.File());
    }
    EXPECT_EQ(b.Function() == nullptr, a.Function() == nullptr);
    if (a.Function()) {
      EXPECT_STREQ(b.Function(), a.Function());
    }
    EXPECT_EQ(b.Line(), a.Line());
  }
  // Names are listed comma-separated in stored order, and the location values are not among them.
  EXPECT_STREQ(read.GetParameterNames(), "string,$module");
  EXPECT_STREQ(read.GetString("string"), "bad");
  // Written again, the received chain gives the same record.
  EXPECT_EQ(Write(read), ExpectedThreeFrames().bytes);
}

TEST(ReadError, ValuesKeepTheirTags) {
  // The family supplies four names, and each value keeps its wide or number tag through the round
  // trip.
  const Error original(0x40014, u"not found", Common::kAccessResourceErrorFamily,
                       {u"r\u00F6ot", std::uint64_t{9}, u"HOST", u"esx"}, VMFS_HERE);
  const Error read = Read(Write(original));
  EXPECT_STREQ(read.GetParameterNames(),
               "UserName,ResourceType,ResourceAddress,ResourceName,$module");
  EXPECT_EQ(std::u16string(read.GetWideString("UserName")), u"r\u00F6ot");
  EXPECT_EQ(read.GetNumber("ResourceType"), 9u);
  // Asking with the getter for another tag gives null rather than a converted value.
  EXPECT_EQ(read.GetString("UserName"), nullptr);
  EXPECT_EQ(read.GetWideString("ResourceType"), nullptr);
  EXPECT_EQ(Write(read), Write(original));
}

// Read frees its input block before returning. Equal pointers from two reads therefore show the
// file and function texts are kept apart from the input and shared.
TEST(ReadError, FileAndFunctionTextsAreInternedAndOutliveTheInput) {
  const Bytes record = Write(ThreeFrames());
  const Error first = Read(record);
  const Error second = Read(record);
  ASSERT_NE(first.File(), nullptr);
  EXPECT_EQ(first.File(), second.File());
  EXPECT_EQ(first.Function(), second.Function());
  EXPECT_STREQ(first.Cause().File(), "core/x");
}

// A received frame answers each name with the first value stored under it,
// and a name held with another tag still reads "$module" as the module name;
// writing follows the getters exactly.
TEST(WriteError, ReceivedFrameWritesWhatItsGettersAnswer) {
  Record in;
  // "a" arrives three times with three tags, and "$module" arrives as a wide value with other
  // text.
  in.U8(1).U32(kHeadCode).U64(7).Text("m");
  in.Named("a", 'A', "first").Named("w", 'W', "\xC3\xBC").Named("a", 'W', "second");
  in.NamedNumber("n", 5).Named("$module", 'W', "other").NamedNumber("a", 9).U8(0);
  const Error read = Read(in.bytes);
  ASSERT_EQ(Codes(read), std::vector<std::uint32_t>{kHeadCode});
  // Duplicate names stay in the list, in arrival order.
  EXPECT_STREQ(read.GetParameterNames(), "a,w,a,n,$module,a");
  EXPECT_STREQ(read.GetString("a"), "first");
  // "$module" answers with this module's name whatever the record held.
  EXPECT_STREQ(read.GetString("$module"), Common::kModuleName);

  Record out;
  out.U8(1).U32(kHeadCode).U64(7).Text("m");
  // Each "a" is written as its first value, narrow, and "$module" as this module's name, matching
  // the getters.
  out.Named("a", 'A', "first").Named("w", 'W', "\xC3\xBC").Named("a", 'A', "first");
  out.NamedNumber("n", 5).Module().Named("a", 'A', "first").U8(0);
  EXPECT_EQ(Write(read), out.bytes);
}

// Tens of thousands of names in one frame, as a hostile record may carry:
// each is written with its own value, in order. (Looking every name up in
// the list made this take close to a minute.)
TEST(WriteError, ManyNamedValuesWriteBackUnchanged) {
  // The 40000 names rotate over the three tags by i % 3.
  constexpr int kNames = 40000;
  Record in;
  in.U8(1).U32(kHeadCode).U64(7).Text("many");
  for (int i = 0; i < kNames; ++i) {
    const std::string name = "p" + std::to_string(i);
    switch (i % 3) {
      case 0: in.Named(name, 'A', std::to_string(i)); break;
      case 1: in.Named(name, 'W', "w" + std::to_string(i)); break;
      default: in.NamedNumber(name, static_cast<std::uint64_t>(i)); break;
    }
  }
  // Neither frame carries "$module", yet the bytes written back must equal the input, so nothing
  // is added to a received frame.
  in.Named("$file", 'A', "f").Named("$func", 'A', "g").NamedNumber("$line", 3).U8(0);
  in.U32(kInnerCode).U64(0).Text("").Named("z", 'A', "1").U8(0);

  const Error read = Read(in.bytes);
  ASSERT_EQ(Codes(read), (std::vector<std::uint32_t>{kHeadCode, kInnerCode}));
  // A name near the end still yields its own value.
  EXPECT_EQ(read.GetNumber("p39998"), 39998u);
  EXPECT_EQ(Write(read), in.bytes);
}

// Every prefix of a valid record reads as the frames that end within it.
TEST(ReadError, EveryCutKeepsTheCompletedFrames) {
  std::vector<std::size_t> ends;
  const Bytes record = ExpectedThreeFrames(&ends).bytes;
  // Tries every length from 0 to the full record, and complete counts the frames whose end fits.
  // One byte short of ends[0] gives 0 frames; ends[0] itself gives 1.
  for (std::size_t length = 0; length <= record.size(); ++length) {
    SCOPED_TRACE(length);
    std::size_t complete = 0;
    while (complete < ends.size() && ends[complete] <= length) ++complete;
    EXPECT_EQ(Codes(Read(record, length)).size(), complete);
  }
}

// codes lists what the reader must recover, head first.
struct MalformedCase {
  const char* name;
  Bytes (*bytes)();
  std::vector<std::uint32_t> codes;
};

Bytes Valid() { return ExpectedThreeFrames().bytes; }
// Gives the offset just past the head frame in the valid record.
std::size_t FirstFrameEnd() {
  std::vector<std::size_t> ends;
  ExpectedThreeFrames(&ends);
  return ends[0];
}
// A valid first frame followed by `rest` as the second.
Bytes FirstThen(const Record& rest) {
  // Cutting at the head's end keeps one valid frame, so each case shows what a broken second frame
  // does.
  Bytes bytes = Valid();
  bytes.resize(FirstFrameEnd());
  bytes.insert(bytes.end(), rest.bytes.begin(), rest.bytes.end());
  return bytes;
}

// A broken header or first frame yields nothing, while a broken second frame is dropped and the
// head kept. Twelve bytes end inside the 8-byte line tag. A comma is refused in a name, and an
// invalid wide value is still accepted. Bytes after the last frame are ignored.
const MalformedCase kMalformed[] = {
    {"empty", [] { return Bytes{}; }, {}},
    {"twelve bytes", [] { return Record().U8(1).U32(5).U32(0).U8(0).U8(0).U8(0).bytes; }, {}},
    {"version 2",
     [] {
       Bytes b = Valid();
       // Any version byte other than 1 makes the whole record unreadable.
       b[0] = 2;
       return b;
     },
     {}},
    {"version 0",
     [] {
       Bytes b = Valid();
       b[0] = 0;
       return b;
     },
     {}},
    {"invalid UTF-8 in the first message",
     [] { return Record().U8(1).U32(5).U64(0).Text("a\xFF").U8(0).bytes; }, {}},
    {"overlong UTF-8 in the first message",
     [] { return Record().U8(1).U32(5).U64(0).Text("\xC1\x81").U8(0).bytes; }, {}},
    {"code 0 ends the reading",
     [] {
       Bytes b = Valid();
       // Zeroes the second frame's code, which ends reading there.
       std::memset(b.data() + FirstFrameEnd(), 0, 4);
       return b;
     },
     {kHeadCode}},
    {"second message without NUL", [] { return FirstThen(Record().U32(7).U64(1).U8('x')); },
     {kHeadCode}},
    {"second message invalid UTF-8",
     [] { return FirstThen(Record().U32(7).U64(1).Text("\xE2\x82").U8(0)); }, {kHeadCode}},
    {"name runs past the end", [] { return FirstThen(Record().U32(7).U64(1).Text("m").U8('n')); },
     {kHeadCode}},
    {"tag past the end", [] { return FirstThen(Record().U32(7).U64(1).Text("m").Text("n")); },
     {kHeadCode}},
    {"narrow value past the end",
     [] { return FirstThen(Record().U32(7).U64(1).Text("m").Text("n").U8('A').U8('v')); },
     {kHeadCode}},
    {"number value cut",
     [] { return FirstThen(Record().U32(7).U64(1).Text("m").Text("n").U8('N').U32(3)); },
     {kHeadCode}},
    {"wide value invalid UTF-8 is kept",
     [] { return FirstThen(Record().U32(7).U64(1).Text("m").Named("n", 'W', "\xFF").U8(0)); },
     {kHeadCode, 7}},
    {"unknown tag",
     [] { return FirstThen(Record().U32(7).U64(1).Text("m").Named("n", 'Q', "v").U8(0)); },
     {kHeadCode}},
    {"comma inside a name",
     [] { return FirstThen(Record().U32(7).U64(1).Text("m").Named("a,b", 'A', "v").U8(0)); },
     {kHeadCode}},
    {"missing frame terminator",
     [] { return FirstThen(Record().U32(7).U64(1).Text("m").Named("n", 'A', "v")); },
     {kHeadCode}},
    {"trailing bytes after the last frame",
     [] {
       Bytes b = Valid();
       b.insert(b.end(), {9, 9, 9, 9, 9});
       return b;
     },
     {kHeadCode, kMiddleCode, kInnerCode}},
    {"frame without names",
     [] { return Record().U8(1).U32(5).U64(0).Text("").U8(0).bytes; }, {5}},
};

class MalformedRecordTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedRecordTest, ReadsWhatItCanAndRoundTrips) {
  const Bytes bytes = GetParam().bytes();
  const Error read = Read(bytes);
  EXPECT_EQ(Codes(read), GetParam().codes);
  // Whatever was read writes and reads back to the same record.
  const Bytes again = Write(read);
  // Rewriting the reread record must give identical bytes, so every partial read is itself a
  // well-formed record.
  EXPECT_EQ(Write(Read(again)), again);
}

INSTANTIATE_TEST_SUITE_P(Inputs, MalformedRecordTest, testing::ValuesIn(kMalformed),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// A sink that refuses from its n-th write on and notes writes after that.
class RefusingSink : public Serialization::Streams::Buffer {
 public:
  // accepted is how many Write calls succeed before the first refusal.
  explicit RefusingSink(int accepted) : accepted_(accepted) {}
  bool Write(const void*, std::uint64_t size) override {
    // Counts calls that arrive after a refusal; the tests expect none.
    if (refused_) ++afterRefusal_;
    // The decrement happens after the test, so with accepted 2 calls one and two succeed and call
    // three is refused.
    if (accepted_-- > 0) {
      size_ += size;
      return true;
    }
    refused_ = true;
    return false;
  }
  void WriteAt(std::uint64_t, const void*, std::uint64_t) override {}
  // The size counts accepted bytes only.
  std::uint64_t GetSize() const override { return size_; }
  int afterRefusal() const { return afterRefusal_; }
  bool refused() const { return refused_; }

 private:
  int accepted_;
  bool refused_ = false;
  int afterRefusal_ = 0;
  std::uint64_t size_ = 0;
};

TEST(WriteError, StopsAtTheFirstRefusedWrite) {
  const Error error = ThreeFrames();
  // Raises the accepted count until a write finishes. Each shorter run must return false and stop
  // at the refusal, and the finishing run must write the full record length.
  for (int accepted = 0;; ++accepted) {
    SCOPED_TRACE(accepted);
    RefusingSink sink(accepted);
    const bool written = Common::WriteError(sink, error);
    EXPECT_EQ(sink.afterRefusal(), 0);
    if (!sink.refused()) {
      EXPECT_TRUE(written);
      EXPECT_EQ(sink.GetSize(), ExpectedThreeFrames().bytes.size());
      break;
    }
    EXPECT_FALSE(written);
  }
}

TEST(WriteError, StaticBufferMeasuresTheWholeRecord) {
  const Bytes expected = ExpectedThreeFrames().bytes;
  // The area is far smaller than the record.
  std::uint8_t area[16] = {};
  Serialization::Streams::StaticBuffer buffer(area, sizeof area);
  // Writing past the area still succeeds: GetSize counts the whole record and Fits reports the
  // overflow. The area holds the record's first 16 bytes.
  EXPECT_TRUE(Common::WriteError(buffer, ThreeFrames()));
  EXPECT_EQ(buffer.GetSize(), expected.size());
  EXPECT_FALSE(buffer.Fits());
  EXPECT_TRUE(std::equal(area, area + sizeof area, expected.begin()));
}

}  // namespace
