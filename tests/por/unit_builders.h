/*
 * Builds Construction units for tests through one shared in-memory factory, so a whole tree can be
 * written as one nested expression. Each scalar helper forwards its value to the matching factory
 * call. Composite and Array create an empty container and move the given units into it: Composite
 * goes through AddProperty, and Array goes through the array value that a visitor reaches. ArrayOf
 * and CompositeOf reach the same inner values of an existing unit. With adds a trait and returns
 * the unit so calls can nest, and DescribeTraits, Caught and Utf8 turn traits, thrown errors and
 * strings into values a test can compare.
 */
#pragma once
// Small builders that keep unit trees in tests readable:
//   auto u = Composite(Prop("a", DWord(1)), Prop("b", Array(Str(u"x"), Nil())));

#include <memory>
#include <string>
#include <utility>

#include "por/por.h"

namespace PorTest {

using UnitPtr = std::unique_ptr<Por::Construction::Unit>;

// A function-local static, so every helper and every test in the process shares one factory,
// created on first use; the same factory is handed to AddProperty and AddTrait.
inline Por::Construction::InMemoryUnitFactory& Factory() {
  static Por::Construction::InMemoryUnitFactory factory;
  return factory;
}

inline UnitPtr Nil() { return Factory().CreateNil(); }
inline UnitPtr Bool(bool v) { return Factory().CreateBoolean(v); }
inline UnitPtr Byte(unsigned char v) { return Factory().CreateByte(v); }
inline UnitPtr SByte(signed char v) { return Factory().CreateSByte(v); }
inline UnitPtr Word(unsigned short v) { return Factory().CreateWord(v); }
inline UnitPtr SWord(short v) { return Factory().CreateSWord(v); }
inline UnitPtr DWord(unsigned int v) { return Factory().CreateDWord(v); }
inline UnitPtr SDWord(int v) { return Factory().CreateSDWord(v); }
inline UnitPtr QWord(unsigned long long v) { return Factory().CreateQWord(v); }
inline UnitPtr SQWord(long long v) { return Factory().CreateSQWord(v); }
inline UnitPtr Double(double v) { return Factory().CreateDouble(v); }
inline UnitPtr BlobUnit(Por::Blob v) { return Factory().CreateBlob(v); }
inline UnitPtr GuidUnit(const Por::Guid& v) { return Factory().CreateGuid(v); }
inline UnitPtr Str(const std::u16string& v) { return Factory().CreateString(v); }
inline UnitPtr ErrorUnit(const Common::Error& v) { return Factory().CreateError(v); }

// Holds the unit by unique_ptr and Composite moves it out, so each Prop can feed only one
// Composite call.
struct Prop {
  Prop(std::string n, UnitPtr u) : name(std::move(n)), unit(std::move(u)) {}
  std::string name;
  UnitPtr unit;
};

template <class... Props>
UnitPtr Composite(Props&&... props) {
  // The comma fold adds properties left to right; AddProperty replaces an existing name, so with a
  // repeated name the later Prop is the one kept.
  UnitPtr unit = Factory().CreateComposite();
  (Por::Util::AddProperty(*unit, Por::Name(props.name), std::move(props.unit), Factory()), ...);
  return unit;
}

template <class... Units>
UnitPtr Array(Units&&... units) {
  UnitPtr unit = Factory().CreateArray();
  struct Pusher : Por::Construction::ArrayVisitor {
    using Por::Construction::ArrayVisitor::Visit;
    // Only records where the array value lives, so units can be pushed after Accept has returned.
    void Visit(Por::Construction::ArrayValue& value) override { array = &value; }
    Por::Construction::ArrayValue* array = nullptr;
  } pusher;
  // The cast selects the Accept that takes a UnitBuilder, which hands over the writable
  // ArrayValue; the fold then pushes in argument order, so Array(a, b) puts a at index 0.
  unit->Accept(static_cast<Por::Construction::UnitBuilder&>(pusher));
  (pusher.array->PushBack(std::move(units)), ...);
  return unit;
}

/// Adds a trait and hands the unit back.
inline UnitPtr With(UnitPtr unit, const std::string& name, UnitPtr value) {
  // Taking and returning the unit by value is what lets calls nest, as in With(With(Nil(), "Is",
  // ...), "Isx", ...).
  Por::Util::AddTrait(*unit, Por::Name(name), std::move(value), Factory());
  return unit;
}

/// The Construction array value of an array unit.
inline Por::Construction::ArrayValue& ArrayOf(Por::Construction::Unit& unit) {
  // Same capture as in Array; the returned reference points into unit itself, so edits through it
  // change that tree.
  struct Catcher : Por::Construction::ArrayVisitor {
    using Por::Construction::ArrayVisitor::Visit;
    void Visit(Por::Construction::ArrayValue& value) override { array = &value; }
    Por::Construction::ArrayValue* array = nullptr;
  } catcher;
  unit.Accept(static_cast<Por::Construction::UnitBuilder&>(catcher));
  return *catcher.array;
}

// Composite counterpart of ArrayOf; tests use it to call Add, Remove and CreateIterator on a
// composite that already exists.
inline Por::Construction::CompositeValue& CompositeOf(Por::Construction::Unit& unit) {
  struct Catcher : Por::Construction::CompositeVisitor {
    using Por::Construction::CompositeVisitor::Visit;
    void Visit(Por::Construction::CompositeValue& value) override { composite = &value; }
    Por::Construction::CompositeValue* composite = nullptr;
  } catcher;
  unit.Accept(static_cast<Por::Construction::UnitBuilder&>(catcher));
  return *catcher.composite;
}

/// Names of a trait set in stored order with their printed values.
inline std::string DescribeTraits(const Por::View::Unit& unit) {
  std::string text;
  // Each trait becomes name=value; followed by a semicolon, with the value printed by
  // UnitToString(value, 0, false), which the tests expect as e.g. "Root (i) = 9". Returning false
  // lets ForEach continue through every trait.
  auto collect = Por::MakeItemProcessor<const Por::View::Trait>([&](const Por::View::Trait& trait) {
    text += trait.GetName().c_str();
    text += "=";
    text += Por::Util::UnitToString(trait.GetValue(), 0, false);
    text += ";";
    return false;
  });
  unit.GetTraits().ForEach(collect);
  return text;
}

/// Runs `action` and returns the Common::Error it throws (success if none).
template <class F>
Common::Error Caught(F&& action) {
  // Only Common::Error is caught, so any other exception still propagates; a default-constructed
  // Error means success and tests check it with EXPECT_FALSE.
  try {
    action();
  } catch (const Common::Error& error) {
    return error;
  }
  return Common::Error();
}

inline std::string Utf8(const std::u16string& text) {
  std::string out;
  for (char16_t c : text) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace PorTest
