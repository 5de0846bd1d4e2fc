#pragma once
// The value of a nil unit: no operations.

#include "common/non_copyable.h"

namespace Por {
namespace View {
class NilValue : private Common::NonCopyable {
 public:
  virtual ~NilValue() = default;
};
}  // namespace View

namespace Modification {
class NilValue : public View::NilValue {};
}  // namespace Modification

namespace Construction {
class NilValue : public Modification::NilValue {};
}  // namespace Construction
}  // namespace Por
