#pragma once
// The unit: one value of one of seventeen kinds plus a set of named traits,
// reached through three layers over the same object:
//   View          read values and traits, walk children;
//   Modification  change values in place and the contents of existing
//                 arrays, composites and traits;
//   Construction  build trees from units a UnitFactory made.
// A unit handed out as View::Unit is the same object as its Construction unit.

#include "por/fwd.h"
#include "common/non_copyable.h"

namespace Por {
namespace View {

class Unit : private Common::NonCopyable {
 public:
  virtual ~Unit() = default;
  /// Calls reader.Visit with the View value interface of this unit's kind.
  virtual void Accept(UnitReader& reader) const = 0;
  virtual const Traits& GetTraits() const = 0;
};

}  // namespace View

namespace Modification {

class Unit : public View::Unit {
 public:
  using View::Unit::Accept;
  /// Calls writer.Visit with the Modification value interface.
  virtual void Accept(UnitWriter& writer) = 0;
};

}  // namespace Modification

namespace Construction {

class Unit : public Modification::Unit {
 public:
  using Modification::Unit::Accept;
  using Modification::Unit::GetTraits;
  /// Calls builder.Visit with the Construction value interface.
  virtual void Accept(UnitBuilder& builder) = 0;
  /// The same traits object as the const overload, with Add and Remove.
  virtual Traits& GetTraits() = 0;
};

}  // namespace Construction
}  // namespace Por
