#pragma once
// Gtob::Gct::SelectionBase: a selection that wraps another one (its
// delegate, not owned) and forwards removals to it.

#include "gtob/gct/selection.h"

namespace Gtob {
namespace Gct {

class SelectionBase : public Selection {
 public:
  /// `delegate` must outlive this selection.
  explicit SelectionBase(Selection& delegate) : delegate(&delegate) {}

  void Exclude(const Gxt::ItemKey& key) override { delegate->Exclude(key); }

 protected:
  Selection* delegate;
};

}  // namespace Gct
}  // namespace Gtob
