// Byte sinks: the fixed buffer that counts what it cannot store and the
// growing buffer.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "por/serialize/stream_buffers.h"

namespace {

using Serialization::Streams::DynamicBuffer;
using Serialization::Streams::StaticBuffer;
using Bytes = std::vector<std::uint8_t>;

// Each value equals its index plus one, so every stored byte shows which source offset it came
// from.
const std::uint8_t kSource[40] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14,
                                  15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                                  29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40};

// One step on a buffer of capacity 4 pre-filled with 0xEE.
struct StaticStep {
  enum { kWrite, kWriteAt } op;
  // The offset is ignored for kWrite steps.
  std::uint64_t offset;  // WriteAt only
  const void* data;
  std::uint64_t size;
};

struct StaticCase {
  const char* name;
  std::vector<StaticStep> steps;
  // The size that GetSize is expected to report after all steps.
  std::uint64_t size;
  Bytes memory;  // all 4 bytes plus the guard byte behind them
};

class StaticBufferTest : public testing::TestWithParam<StaticCase> {};

// The guard at memory[4] must stay 0xEE in every case, proving that nothing is written past the
// capacity.
TEST_P(StaticBufferTest, StoresWhatFitsAndCountsEverything) {
  std::uint8_t memory[5];
  std::memset(memory, 0xEE, sizeof memory);
  StaticBuffer buffer(memory, 4);  // memory[4] is a guard
  for (const auto& step : GetParam().steps) {
    if (step.op == StaticStep::kWrite) {
      // Write is expected to return true even when the data overflows the capacity.
      EXPECT_TRUE(buffer.Write(step.data, step.size));
    } else {
      // The result of WriteAt is not checked; per the cases, it never changes GetSize.
      buffer.WriteAt(step.offset, step.data, step.size);
    }
  }
  EXPECT_EQ(buffer.GetSize(), GetParam().size);
  EXPECT_EQ(Bytes(memory, memory + 5), GetParam().memory);
}

const StaticCase kStaticCases[] = {
    {"overflowing write stores the first bytes",
     {{StaticStep::kWrite, 0, kSource, 10}},
     10,
     {1, 2, 3, 4, 0xEE}},
    {"writes past the capacity only count",
     {{StaticStep::kWrite, 0, kSource, 10}, {StaticStep::kWrite, 0, kSource, 2}},
     12,
     {1, 2, 3, 4, 0xEE}},
    {"WriteAt near the end writes one byte",
     {{StaticStep::kWriteAt, 3, kSource, 4}},
     0,
     {0xEE, 0xEE, 0xEE, 1, 0xEE}},
    {"WriteAt at the capacity writes nothing",
     {{StaticStep::kWriteAt, 4, kSource, 1}},
     0,
     {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
    {"null data writes zeros",
     {{StaticStep::kWrite, 0, kSource, 1}, {StaticStep::kWrite, 0, nullptr, 5}},
     6,
     {1, 0, 0, 0, 0xEE}},
    {"null WriteAt writes zeros",
     {{StaticStep::kWrite, 0, kSource, 4}, {StaticStep::kWriteAt, 1, nullptr, 2}},
     4,
     {1, 0, 0, 4, 0xEE}},
    {"empty write", {{StaticStep::kWrite, 0, nullptr, 0}}, 0, {0xEE, 0xEE, 0xEE, 0xEE, 0xEE}},
};

INSTANTIATE_TEST_SUITE_P(Steps, StaticBufferTest, testing::ValuesIn(kStaticCases),
                         [](const auto& info) {
                           // Non-alphanumeric characters such as spaces become '_' to form a valid
                           // gtest name.
                           std::string name = info.param.name;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

// With a capacity of 0, Write still counts every byte, WriteAt adds nothing to the size, and Fits
// is false because 7 exceeds 0.
TEST(StaticBuffer, ZeroCapacityMeasures) {
  StaticBuffer buffer(nullptr, 0);
  EXPECT_TRUE(buffer.Write(kSource, 7));
  buffer.WriteAt(0, kSource, 3);
  EXPECT_EQ(buffer.GetSize(), 7u);
  EXPECT_FALSE(buffer.Fits());
}

struct GrowthCase {
  std::uint64_t first;   // bytes written first
  std::uint64_t second;  // then this many
  std::uint64_t capacityAfterFirst;
  std::uint64_t capacityAfterSecond;
};

// The new capacity is the larger of the old one plus half and the size the write needs; 10 then 1
// gives 15, 10 then 30 needs 40, and 1 then 1 gives 1 + 0 in integer halving, so the need of 2
// decides.
TEST(DynamicBuffer, GrowsByHalfOrToWhatTheWriteNeeds) {
  const GrowthCase cases[] = {
      {10, 1, 10, 15},   // starts exact, then grows by half
      {10, 30, 10, 40},  // a large write takes what it needs
      {10, 5, 10, 15},   // exactly the half
      {1, 1, 1, 2},      // halving 1 adds nothing: the need decides
      {0, 3, 0, 3},      // an empty write allocates nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << "+" << c.second);
    DynamicBuffer buffer;
    EXPECT_EQ(buffer.Capacity(), 0u);
    EXPECT_EQ(buffer.Data(), nullptr);
    EXPECT_TRUE(buffer.Write(kSource, c.first));
    EXPECT_EQ(buffer.Capacity(), c.capacityAfterFirst);
    EXPECT_TRUE(buffer.Write(kSource, c.second));
    EXPECT_EQ(buffer.Capacity(), c.capacityAfterSecond);
    ASSERT_EQ(buffer.GetSize(), c.first + c.second);
    EXPECT_EQ(0, std::memcmp(buffer.Data(), kSource, c.first));
    EXPECT_EQ(0, std::memcmp(buffer.Data() + c.first, kSource, c.second));
  }
}

// Five zeros after {1,2} give seven bytes, and WriteAt(3) overwrites indexes 3 and 4 with 10 and
// 11 without changing the size.
TEST(DynamicBuffer, NullDataAppendsZerosAndWriteAtPatches) {
  DynamicBuffer buffer;
  buffer.Write(kSource, 2);
  buffer.Write(nullptr, 5);
  buffer.WriteAt(3, kSource + 9, 2);
  EXPECT_EQ(Bytes(buffer.Data(), buffer.Data() + buffer.GetSize()),
            (Bytes{1, 2, 0, 10, 11, 0, 0}));
}

TEST(DynamicBuffer, ReleaseHandsOverTheArray) {
  DynamicBuffer buffer;
  buffer.Write(kSource, 6);
  std::uint32_t size = 0;
  // Ownership moves into the unique_ptr and the size is returned through the out parameter.
  std::unique_ptr<std::uint8_t[]> array = buffer.Release(size);
  ASSERT_NE(array, nullptr);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(0, std::memcmp(array.get(), kSource, 6));
  // The buffer starts over empty.
  EXPECT_EQ(buffer.GetSize(), 0u);
  EXPECT_EQ(buffer.Capacity(), 0u);
  buffer.Write(kSource, 1);
  // A capacity of exactly 1 shows the buffer grows from zero, as a new one would.
  EXPECT_EQ(buffer.Capacity(), 1u);
}

}  // namespace
