// Unit trees and error chains far deeper than a native stack could walk by
// recursion: every walk over them (destroy, copy, compare, assign, print,
// match, the trait and property utilities, serialization) finishes, and a
// pattern whose conditions nest without end fails cleanly.
//
// The chains are 200,000 levels deep so that the sanitizer build stays
// quick; VMFS_DEEP_UNITS_DEPTH=1000000 runs the same walks a million levels
// deep.

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "por/match.h"
#include "por/serialize/por_deserializer.h"
#include "por/serialize/por_serializer.h"
#include "por/unit_builders.h"
#include "runtime/error_source.h"
#include "runtime/error_text.h"

VMFS_ERROR_SOURCE("tests/por/deep_units_test", 0x7E57000000000D0Bull);

namespace {

using namespace PorTest;
using Por::Serialization::PORDeserializer;
using Por::Serialization::PORSerializer;

constexpr Por::LiteralName kNext("next");
constexpr Por::LiteralName kIs("Is");
constexpr Por::LiteralName kMarker("Marker");
constexpr Por::LiteralName kNot("Not");

std::size_t Depth() {
  const char* text = std::getenv("VMFS_DEEP_UNITS_DEPTH");
  return text != nullptr ? std::strtoul(text, nullptr, 10) : 200000;
}

enum class Level { kComposite, kArray, kTrait };

struct Shape {
  const char* name;
  std::vector<Level> cycle;  // the levels from the leaf upwards, repeated
  // Whether the property and trait explorers reach the leaf (they do not
  // enter trait values).
  bool explorersReachLeaf;
  // Whether Assign reaches the leaf: traits must be equal, and a trait
  // holding the chain below differs as soon as the leaves differ.
  bool assignReachesLeaf;
};

// Test listings show the shape's name, not its bytes.
void PrintTo(const Shape& shape, std::ostream* out) { *out << shape.name; }

/// A chain `depth` levels deep over a string leaf carrying "Marker";
/// built from the leaf up, so building needs no recursion either.
UnitPtr Chain(const Shape& shape, std::size_t depth, const std::u16string& leaf) {
  UnitPtr unit = Str(leaf);
  Por::Util::AddNilTrait(*unit, kMarker, Factory());
  for (std::size_t i = 0; i < depth; ++i) {
    UnitPtr outer;
    switch (shape.cycle[i % shape.cycle.size()]) {
      case Level::kComposite:
        outer = Factory().CreateComposite();
        Por::Util::AddProperty(*outer, kNext, std::move(unit), Factory());
        break;
      case Level::kArray:
        outer = Factory().CreateArray();
        ArrayOf(*outer).PushBack(std::move(unit));
        break;
      case Level::kTrait:
        outer = Factory().CreateNil();
        Por::Util::AddTrait(*outer, kIs, std::move(unit), Factory());
        break;
    }
    unit = std::move(outer);
  }
  return unit;
}

/// Passes every call on to the in-memory factory, so that copies take the
/// path for factories other than the in-memory one.
class ForwardingFactory final : public Por::Construction::UnitFactory {
 public:
  using Unit = Por::Construction::Unit;
  std::unique_ptr<Unit> CreateNil() override { return f_.CreateNil(); }
  std::unique_ptr<Unit> CreateBoolean(bool v) override { return f_.CreateBoolean(v); }
  std::unique_ptr<Unit> CreateByte(unsigned char v) override { return f_.CreateByte(v); }
  std::unique_ptr<Unit> CreateSByte(signed char v) override { return f_.CreateSByte(v); }
  std::unique_ptr<Unit> CreateWord(unsigned short v) override { return f_.CreateWord(v); }
  std::unique_ptr<Unit> CreateSWord(short v) override { return f_.CreateSWord(v); }
  std::unique_ptr<Unit> CreateDWord(unsigned int v) override { return f_.CreateDWord(v); }
  std::unique_ptr<Unit> CreateSDWord(int v) override { return f_.CreateSDWord(v); }
  std::unique_ptr<Unit> CreateQWord(unsigned long long v) override { return f_.CreateQWord(v); }
  std::unique_ptr<Unit> CreateSQWord(long long v) override { return f_.CreateSQWord(v); }
  std::unique_ptr<Unit> CreateDouble(double v) override { return f_.CreateDouble(v); }
  std::unique_ptr<Unit> CreateBlob(const std::vector<unsigned char>& v) override { return f_.CreateBlob(v); }
  std::unique_ptr<Unit> CreateGuid(const Por::Guid& v) override { return f_.CreateGuid(v); }
  std::unique_ptr<Unit> CreateString(const std::u16string& v) override { return f_.CreateString(v); }
  std::unique_ptr<Unit> CreateError(const Common::Error& v) override { return f_.CreateError(v); }
  std::unique_ptr<Unit> CreateArray() override { return f_.CreateArray(); }
  std::unique_ptr<Unit> CreateComposite() override { return f_.CreateComposite(); }
  std::unique_ptr<Por::View::Trait> CreateTrait(const Por::Name& n, std::unique_ptr<Unit> v) override {
    return f_.CreateTrait(n, std::move(v));
  }
  std::unique_ptr<Por::Construction::Property> CreateProperty(const Por::Name& n,
                                                              std::unique_ptr<Unit> u) override {
    return f_.CreateProperty(n, std::move(u));
  }

 private:
  Por::Construction::InMemoryUnitFactory f_;
};

const Shape kShapes[] = {
    {"composite", {Level::kComposite}, true, true},
    {"array", {Level::kArray}, true, true},
    {"traits", {Level::kTrait}, false, false},
    {"mixed", {Level::kComposite, Level::kArray, Level::kTrait}, false, false},
};

class DeepUnits : public ::testing::TestWithParam<Shape> {
 protected:
  const Shape& shape() const { return GetParam(); }
  const std::size_t depth_ = Depth();
};

TEST_P(DeepUnits, CopiesCompareEqualAndDifferAtTheLeaf) {
  const UnitPtr chain = Chain(shape(), depth_, u"a");
  const UnitPtr copy = Por::Util::CopyUnit(*chain, Factory());
  ForwardingFactory forwarding;
  const UnitPtr forwarded = Por::Util::CopyUnit(*chain, forwarding);
  EXPECT_EQ(Por::Util::CompareUnits(*chain, *copy), 0);
  EXPECT_EQ(Por::Util::CompareUnits(*forwarded, *copy), 0);

  const UnitPtr other = Chain(shape(), depth_, u"b");
  EXPECT_EQ(Por::Util::CompareUnits(*chain, *other), -1);
  EXPECT_EQ(Por::Util::CompareUnits(*other, *chain), 1);
  // Without the root's own traits a chain whose root is a trait level has
  // nothing left to differ in.
  const bool traitRoot = shape().cycle[(depth_ - 1) % shape().cycle.size()] == Level::kTrait;
  EXPECT_EQ(Por::Util::CompareValues(*other, *chain), traitRoot ? 0 : 1);
}

TEST_P(DeepUnits, AssignReachesTheLeafOrRefusesWithoutChange) {
  const UnitPtr target = Chain(shape(), depth_, u"a");
  const UnitPtr source = Chain(shape(), depth_, u"b");
  if (shape().assignReachesLeaf) {
    Por::Util::Assign(*target, *source);
    EXPECT_EQ(Por::Util::CompareUnits(*target, *source), 0);
  } else {
    const Common::Error error = Caught([&] { Por::Util::Assign(*target, *source); });
    EXPECT_EQ(error.Code(), 0xFA0012u);
    EXPECT_EQ(Por::Util::CompareUnits(*target, *Chain(shape(), depth_, u"a")), 0);
  }
}

TEST_P(DeepUnits, PrintsOneLinePerUnitWithIndentationCapped) {
  const UnitPtr chain = Chain(shape(), depth_, u"a");
  const std::string text = Por::Util::UnitToString(*chain);
  std::size_t lines = 0;
  std::size_t widest = 0;
  std::string last;
  for (std::size_t begin = 0; begin < text.size();) {
    const std::size_t end = text.find('\n', begin);
    ASSERT_NE(end, std::string::npos);
    last.assign(text, begin, end - begin);
    widest = std::max(widest, last.find_first_not_of(' '));
    ++lines;
    begin = end + 1;
  }
  // Every level and the leaf are one line each; the leaf's marker one more.
  EXPECT_EQ(lines, depth_ + 2);
  EXPECT_EQ(widest, 2 * Common::kMaxIndentedLevels);
  EXPECT_EQ(last, std::string(2 * Common::kMaxIndentedLevels, ' ') + "[Marker] (NIL)");
}

TEST_P(DeepUnits, MatchesItsCopyAsPattern) {
  // A trait level is an "Is" condition, which compares the whole chain
  // below it; matching a chain of many such levels is quadratic by
  // definition, so mixed chains are matched at their composite and array
  // levels only.
  if (shape().cycle.size() > 1) GTEST_SKIP() << "quadratic by definition";
  const UnitPtr chain = Chain(shape(), depth_, u"a");
  const UnitPtr pattern = Por::Util::CopyUnit(*chain, Factory());
  Por::Util::RemoveTraitsEverywhere(*pattern, kMarker);
  EXPECT_TRUE(Por::Match(*chain, *pattern));
  const UnitPtr other = Chain(shape(), depth_, u"b");
  Por::Util::RemoveTraitsEverywhere(*other, kMarker);
  EXPECT_FALSE(Por::Match(*chain, *other));

  Por::FinalizeMatchingPattern(*pattern, Factory());
  EXPECT_TRUE(Por::Match(*chain, *pattern));
}

TEST_P(DeepUnits, TraitAndPropertyUtilitiesWalkTheWholeTree) {
  const UnitPtr chain = Chain(shape(), depth_, u"a");
  EXPECT_EQ(Por::Util::HasTraitAnywhere(*chain, kMarker), shape().explorersReachLeaf);
  EXPECT_FALSE(Por::Util::HasTraitAnywhere(*chain, Por::Name(std::string("Absent"))));
  const UnitPtr copy = Por::Util::CopyUnit(*chain, Factory());
  EXPECT_EQ(Por::Util::RemoveTraitsEverywhere(*copy, kMarker), shape().explorersReachLeaf ? 1u : 0u);
  const std::vector<std::u16string> paths = Por::Util::EnumerateTraitPaths(*chain, kMarker);
  if (shape().cycle == std::vector<Level>{Level::kComposite}) {
    EXPECT_EQ(Por::Util::CountProperties(*chain), depth_);
    ASSERT_EQ(paths.size(), 1u);
    EXPECT_EQ(paths[0].size(), depth_ * 5);  // ".next" per level
  } else if (shape().cycle.size() == 1) {
    // Arrays and trait values are not entered.
    EXPECT_EQ(Por::Util::CountProperties(*chain), 0u);
    EXPECT_TRUE(paths.empty());
  }
}

TEST_P(DeepUnits, SerializesAndDeserializesUnderDeepNodes) {
  const UnitPtr chain = Chain(shape(), depth_, u"a");
  // The object nests as deep as the unit it carries.
  const std::size_t nodes = depth_;
  UnitPtr tree;
  {
    PORSerializer serializer(Factory(), tree);
    serializer.OpenNode({"Root"});
    for (std::size_t i = 0; i < nodes; ++i) serializer.OpenNode({"n"});
    serializer.WriteUnit({"unit"}, chain.get());
    for (std::size_t i = 0; i <= nodes; ++i) serializer.CloseNode();
  }
  ASSERT_TRUE(tree);

  PORDeserializer deserializer(*tree, Factory());
  deserializer.OpenNode({"Root"});
  for (std::size_t i = 0; i < nodes; ++i) deserializer.OpenNode({"n"});
  UnitPtr read;
  deserializer.ReadUnit({"unit"}, read);
  ASSERT_TRUE(read);
  EXPECT_EQ(Por::Util::CompareUnits(*read, *chain), 0);
  const Common::Error missing = Caught([&] {
    int value = 0;
    deserializer.Read({"missing"}, value);
  });
  EXPECT_EQ(missing.Code(), 0xFA001Au);
  for (std::size_t i = 0; i <= nodes; ++i) deserializer.CloseNode();
}

INSTANTIATE_TEST_SUITE_P(Shapes, DeepUnits, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

TEST(DeepSerializer, AbandonedSerializerDropsItsOpenNodes) {
  UnitPtr tree;
  {
    PORSerializer serializer(Factory(), tree);
    serializer.OpenNode({"Root"});
    for (std::size_t i = 0, depth = Depth(); i < depth; ++i) serializer.OpenNode({"n"});
    serializer.WriteUnit({"unit"}, Str(u"a").get());
  }
  EXPECT_FALSE(tree);
}

TEST(DeepPatterns, ConditionsNestedWithoutEndFailCleanly) {
  // "Not" of "Not" of ... : an even number of negations of the empty
  // pattern matches; far too many fail with a clear error.
  const auto nested = [](std::size_t count) {
    UnitPtr pattern = Nil();
    for (std::size_t i = 0; i < count; ++i) {
      UnitPtr outer = Nil();
      Por::Util::AddTrait(*outer, kNot, std::move(pattern), Factory());
      pattern = std::move(outer);
    }
    return pattern;
  };
  const UnitPtr source = Nil();
  EXPECT_TRUE(Por::Match(*source, *nested(100)));
  EXPECT_FALSE(Por::Match(*source, *nested(101)));

  const Common::Error error = Caught([&] { Por::Match(*source, *nested(Depth())); });
  EXPECT_EQ(error.Code(), 0xFA000Eu);
  EXPECT_NE(Utf8(error.Message()).find("256"), std::string::npos) << Utf8(error.Message());
}

TEST(DeepErrors, LongChainsPrintAndCopy) {
  constexpr std::size_t kFrames = 100000;
  Common::Error chain;
  for (std::size_t i = 0; i < kFrames; ++i) {
    chain = Common::Error(0x10000 + static_cast<std::uint32_t>(i % 7), u"frame", VMFS_HERE, chain);
  }

  std::string text;
  Common::AppendErrorText(text, chain, "Error", 0);
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), kFrames);
  EXPECT_LT(text.size(), kFrames * 160);

  // A unit keeps an independent copy of the error; copies and prints of
  // the unit go through it.
  const UnitPtr unit = ErrorUnit(chain);
  const UnitPtr copy = Por::Util::CopyUnit(*unit, Factory());
  EXPECT_EQ(Por::Util::CompareUnits(*unit, *copy), 0);
  Common::Error copied = Por::Util::GetValue<Common::Error>(*copy);
  std::size_t frames = 0;
  for (; copied; copied = copied.Cause()) ++frames;
  EXPECT_EQ(frames, kFrames);
  const std::string printed = Por::Util::UnitToString(*copy);
  EXPECT_EQ(static_cast<std::size_t>(std::count(printed.begin(), printed.end(), '\n')), kFrames);
}

}  // namespace
