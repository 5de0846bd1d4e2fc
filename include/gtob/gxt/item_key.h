#pragma once
// Gtob::Gxt::ItemKey: the identity of an item.

#include <string>
#include <utility>

namespace Gtob {
namespace Gxt {

/// The identifier text of an item (UTF-16). For file items: the item's full
/// path in the virtual file system.
using ItemID = std::u16string;

/// A plain value. `type` is an item-type name such as "mms::vm::dir";
/// `extra` is carried along but every key this module forms leaves it empty.
struct ItemKey {
  ItemID id;
  std::string type;
  std::string extra;

  ItemKey() = default;
  ItemKey(ItemID keyId, std::string keyType) : id(std::move(keyId)), type(std::move(keyType)) {}
};

/// Field by field; type names compare byte for byte (no case folding).
inline bool operator==(const ItemKey& a, const ItemKey& b) {
  return a.id == b.id && a.type == b.type && a.extra == b.extra;
}
inline bool operator!=(const ItemKey& a, const ItemKey& b) { return !(a == b); }

}  // namespace Gxt
}  // namespace Gtob
