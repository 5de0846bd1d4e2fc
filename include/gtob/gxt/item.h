#pragma once
// Gtob::Gxt::Item: the host's abstract item.

#include <memory>
#include <string>
#include <vector>

#include "common/non_copyable.h"
#include "gtob/gxt/item_key.h"
#include "por/fwd.h"

namespace Gtob {
namespace Gxt {

/// Items are immutable; getters return copies, so an item may be read from
/// several threads at once.
class Item : private Common::NonCopyable {
 public:
  virtual ~Item() = default;

  virtual ItemKey GetKey() const = 0;
  virtual ItemID GetId() const = 0;
  /// The display name (UTF-16).
  virtual std::u16string GetName() const = 0;
  /// The read-only attribute unit, shared with the item's clones; null when
  /// the item has none.
  virtual std::shared_ptr<const Por::View::Unit> GetAttributes() const = 0;
  virtual std::vector<ItemKey> GetParentKeys() const = 0;
  virtual std::unique_ptr<Item> Clone() const = 0;
};

}  // namespace Gxt
}  // namespace Gtob
