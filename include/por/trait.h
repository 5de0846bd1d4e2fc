#pragma once
// A trait: a name and a value unit, immutable once made.

#include "por/name.h"
#include "common/non_copyable.h"
#include "por/unit.h"

namespace Por {
namespace View {
class Trait : private Common::NonCopyable {
 public:
  virtual ~Trait() = default;
  virtual const Name& GetName() const = 0;
  virtual const Unit& GetValue() const = 0;
};
}  // namespace View
}  // namespace Por
