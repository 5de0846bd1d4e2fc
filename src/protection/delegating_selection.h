#pragma once
// Gtob::Gct::DelegatingSelection: a wrapper that adds nothing; every
// operation answers as the wrapped selection does. Chains of them answer as
// the innermost selection.

#include "protection/selection_base.h"

namespace Gtob {
namespace Gct {

class DelegatingSelection : public SelectionBase {
 public:
  using SelectionBase::SelectionBase;

  Common::Error Include(const Gxt::ItemKey& key, const Gxt::Item* item, bool recursive,
                        bool& added) override {
    return delegate->Include(key, item, recursive, added);
  }
  bool Contains(const Gxt::ItemKey& key) override { return delegate->Contains(key); }
};

}  // namespace Gct
}  // namespace Gtob
