#pragma once
// Gtob::Gxt::ItemTypeVisitor: receives the item types a provider serves.
// Called on the thread that asked, one type per call.

#include <memory>

#include "common/non_copyable.h"
#include "gtob/gxt/item_type.h"

namespace Gtob {
namespace Gxt {

class ItemTypeVisitor : private Common::NonCopyable {
 public:
  virtual ~ItemTypeVisitor() = default;
  virtual void Add(std::shared_ptr<const ItemType> type) = 0;
};

}  // namespace Gxt
}  // namespace Gtob
