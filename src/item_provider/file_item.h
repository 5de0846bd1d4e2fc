#pragma once
// The items of a file item provider: how one object of the host's virtual
// file system becomes an item with its key, name, parent keys and
// attribute unit.
//
// Attributes of a file item (a composite unit):
//   "ModificationTime"   SQWord, the VFS time copied unchanged (0 when absent)
//   "Size"               QWord (0 when absent)
//   "VolumeLabel"        string, only when the object has a non-empty label
//   "FileType"           DWord, the VFS kind code (absent when unreadable)
//   "MediaIsReady"       Boolean, only for kind 0x82: the object has a child
//   "NativePath"         string, when the VFS can tell it
//   "AlternativeNames"   array holding the name
// and then whatever the strategy's attribute builder adds.

#include <cstdint>
#include <memory>
#include <string>

#include "file_management/vfs_object.h"
#include "gtob/gxt/item.h"
#include "gtob/gxt/item_key.h"
#include "item_provider/resolve_strategy.h"
#include "por/unit.h"
#include "por/unit_factory.h"

namespace GctFileItemProvider {

/// The VFS kind code of a volume root, whose readiness an item reports.
inline constexpr std::uint32_t kMediaKindCode = 0x82;
/// The enumeration error that says a medium is not ready (not a failure).
inline constexpr std::uint32_t kMediaNotReadyCode = 0x4000B;

/// What an iterator knows when it makes an item: the key of the parent, the
/// strategy and the unit factory for the attributes.
struct FileItemContext {
  Gtob::Gxt::ItemKey parentKey;
  std::shared_ptr<const ResolveStrategy> strategy;
  Por::Construction::UnitFactory* unitFactory;
};

/// The item of `object`, of type `typeName`. A failure to read the name is
/// thrown; a Common::Error while building the attributes gives an item
/// without attributes. `extraKey` goes to the attribute builder.
std::unique_ptr<Gtob::Gxt::Item> MakeFileItem(const FileItemContext& context, VfsObject& object,
                                              const std::string& typeName,
                                              const Gtob::Gxt::ItemKey& extraKey);

/// The attribute unit of `object` (the item of `key`). Throws the
/// Common::Error of reading the name, of an enumeration that fails other
/// than with "not ready", and of the strategy's builder.
std::unique_ptr<Por::Construction::Unit> BuildFileItemAttributes(
    const FileItemContext& context, const Gtob::Gxt::ItemKey& key, VfsObject& object,
    const Gtob::Gxt::ItemKey& extraKey);

/// A file item from its parts: key (its id the full path), parent keys, name
/// and attributes. Its GetId() answers EncodeFileItemId(name); its clones
/// are plain ReadOnlyItems answering the full path.
std::unique_ptr<Gtob::Gxt::Item> MakeFileProviderItem(
    Gtob::Gxt::ItemKey key, std::vector<Gtob::Gxt::ItemKey> parentKeys, std::u16string name,
    std::unique_ptr<const Por::View::Unit> attributes);

/// `name` as a URI path segment: UTF-8, every byte other than the letters,
/// digits and - . _ ~ ! $ & ' ( ) * + , : = ? | written as "%xx" (lower-case
/// hexadecimal), back in UTF-16.
std::u16string EncodeFileItemId(const std::u16string& name);

}  // namespace GctFileItemProvider
