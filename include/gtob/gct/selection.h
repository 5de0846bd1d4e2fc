#pragma once
// Gtob::Gct::Selection: the items chosen for a protection, as the host's
// protection framework keeps them. A protector may wrap the host's
// selection in its own (Protector::CreateSelection); a wrapper that adds
// nothing forwards every operation to the selection it wraps.
//
// Used from one host thread at a time.

#include "common/error.h"
#include "common/non_copyable.h"
#include "gtob/gxt/item.h"
#include "gtob/gxt/item_key.h"

namespace Gtob {
namespace Gct {

class Selection : private Common::NonCopyable {
 public:
  virtual ~Selection() = default;

  /// Adds the item of `key` (with `item`, when the caller has it, and
  /// `recursive` for containers: their contents come with them); `added`
  /// is false when the item was there already.
  virtual Common::Error Include(const Gxt::ItemKey& key, const Gxt::Item* item, bool recursive,
                                bool& added) = 0;
  /// True when the item of `key` is selected.
  virtual bool Contains(const Gxt::ItemKey& key) = 0;
  /// Removes the item of `key`, if selected.
  virtual void Exclude(const Gxt::ItemKey& key) = 0;
};

}  // namespace Gct
}  // namespace Gtob
