#pragma once
// Matching units against patterns.
//
// A pattern is a unit tree shaped like the units it accepts. Match(source,
// pattern):
// 1. A nil pattern without traits matches any source.
// 2. Source and pattern of different kinds never match.
// 3. A pattern with traits, or a composite pattern, applies each of its
//    traits in order as a condition named by the trait (see below) with the
//    trait value as operand; the first condition that fails ends the match.
//    A trait name that is not a condition fails with "POR: Name '{0}' of the
//    trait is not registered for pattern." (0xfa000e). Any other pattern
//    without traits must have the source's value.
// 4. Each property of a composite pattern must exist in the source and its
//    unit must match the pattern property's unit; the source may have more
//    properties. Element i of an array pattern must match element i of the
//    source; the source may have more elements.
//
// Equality and order. "Unit equality" is CompareUnits == 0 (value and
// traits). "Value equality" and "value order" are the unit order applied to
// values alone: traits are ignored at every level of the two values, so a
// pattern [1, 2] whose elements carry "EqualValue" still has the value of
// the source [1, 2]. The ordering conditions compare values only as well: a
// source 5 carrying a "Version" trait is not "Greater" than 5.
//
// Conditions (source s, operand o):
//   AnyValue              always
//   EqualValue            s has o's value
//   Greater, GreaterEqual, Less, LessEqual
//                         value order of s against o (same kind); doubles
//                         follow the unit order, where a NaN orders after
//                         everything
//   Between               o is a composite with "From" and "To"; From <= s <=
//                         To. Numbers of any kinds (bytes, words, double and
//                         quad words, signed or not, doubles) are compared by
//                         their numeric value, exactly; a NaN is in no range.
//                         Other bounds must be of s's kind, else "POR: Failed
//                         to check range inclusion.". A missing bound or an
//                         o that is no composite fails with "POR: Object
//                         internal structure mismatch."
//   In, ValueIn           o is an array holding a unit equal (unit / value
//                         equality) to s
//   IncludedInArray, ValueIncludedInArray
//                         s is an array holding a unit equal to o
//   Is, PrimaryKey, ForeignKey
//                         s carries a trait of that name whose value equals
//                         o (unit equality)
//   Source                s carries a trait "Source" (any value when o
//                         carries "AnyValue", else one equal to o)
//   Like                  o is a string; s is a string matching it, or an
//                         array carrying "Searchable" with a string element
//                         matching it. "%" stands for any run of characters,
//                         "_" for exactly one character (a code point; a
//                         surrogate pair counts once); there is no escape
//                         character. Both texts are lower-cased with the
//                         locale-independent Unicode rules first, so the match
//                         ignores case. A source that is neither does not
//                         match.
//   Not                   s does not match o taken as a pattern
//   Or                    o is an array of patterns; empty matches, else s
//                         matches at least one of them
//   HasIntersection       o is an array; s is an array sharing at least one
//                         unit with it (unit equality). A source that is no
//                         array does not match; an empty o matches nothing.
//   DirectRelative        o is an array of patterns; each of them is matched
//                         by at least one direct child of s (a property's
//                         unit of a composite, an element of an array; not s
//                         itself, not grandchildren). An empty o matches.
// Operands of the wrong shape (In, ValueIn, Or, HasIntersection and
// DirectRelative without an array, Like without a string) fail with "POR:
// Object internal structure mismatch." (0xfa000e).

#include <string>

#include "por/name.h"
#include "por/unit.h"
#include "por/unit_factory.h"

namespace Por {

bool Match(const View::Unit& source, const View::Unit& pattern);

/// Turns a sample tree into a pattern that its own values satisfy: every
/// unit of the tree holding a value (boolean to error) gets the trait
/// "EqualValue" with a new unit of its kind and value made by `factory`.
/// Traits the sample already carries stay and act as conditions.
void FinalizeMatchingPattern(Construction::Unit& sample, Construction::UnitFactory& factory);

namespace Detail {

using PatternFunction = bool (*)(const View::Unit& source, const View::Unit& operand);

/// The condition registered under `name`; fails for an unknown name.
PatternFunction GetPatternByName(const Name& name);

/// LIKE matching of two texts already lower-cased.
bool LikeMatches(const std::u16string& text, const std::u16string& pattern);

}  // namespace Detail
}  // namespace Por
