#pragma once
// Gtob::Gxt::ReadOnlyItem: the item the module hands out, fixed at
// construction.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gtob/gxt/item.h"
#include "por/unit.h"

namespace Gtob {
namespace Gxt {

/// Immutable. The attribute unit is shared, not copied, by Clone(), so an
/// item and its clones read the same unit.
class ReadOnlyItem : public Item {
 public:
  /// `id` is a copy of `key.id`. A null `attributes` gives an item without
  /// attributes.
  ReadOnlyItem(ItemKey key, std::vector<ItemKey> parentKeys, std::u16string name,
               std::unique_ptr<const Por::View::Unit> attributes)
      : ReadOnlyItem(key, key.id, std::move(parentKeys), std::move(name), std::move(attributes)) {}

  ReadOnlyItem(ItemKey key, ItemID id, std::vector<ItemKey> parentKeys, std::u16string name,
               std::unique_ptr<const Por::View::Unit> attributes)
      : id_(std::move(id)),
        parentKeys_(std::move(parentKeys)),
        key_(std::move(key)),
        name_(std::move(name)),
        attributes_(std::move(attributes)) {}

  ItemKey GetKey() const override { return key_; }
  ItemID GetId() const override { return id_; }
  std::u16string GetName() const override { return name_; }
  std::shared_ptr<const Por::View::Unit> GetAttributes() const override { return attributes_; }
  std::vector<ItemKey> GetParentKeys() const override { return parentKeys_; }

  /// A plain ReadOnlyItem with copies of the stored fields, even for derived
  /// items that answer GetId() differently.
  std::unique_ptr<Item> Clone() const override {
    return std::unique_ptr<Item>(new ReadOnlyItem(*this));
  }

 protected:
  /// Copies the fields and shares the attribute unit; what Clone() uses.
  ReadOnlyItem(const ReadOnlyItem& other)
      : Item(),
        id_(other.id_),
        parentKeys_(other.parentKeys_),
        key_(other.key_),
        name_(other.name_),
        attributes_(other.attributes_) {}

 private:
  ItemID id_;
  std::vector<ItemKey> parentKeys_;
  ItemKey key_;
  std::u16string name_;
  std::shared_ptr<const Por::View::Unit> attributes_;
};

}  // namespace Gxt
}  // namespace Gtob
