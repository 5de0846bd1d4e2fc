#pragma once
// Gtob::Gct::ItemIterator: a sequence of items, pulled one at a time.

#include <memory>

#include "common/error.h"
#include "common/non_copyable.h"
#include "gtob/gxt/item.h"

namespace Gtob {
namespace Gct {

class ItemIterator : private Common::NonCopyable {
 public:
  virtual ~ItemIterator() = default;

  /// Releases whatever `item` held and fills it with the next item. Success
  /// with an empty `item` is the end of the sequence.
  virtual Common::Error Next(std::unique_ptr<Gxt::Item>& item) = 0;
};

}  // namespace Gct
}  // namespace Gtob
