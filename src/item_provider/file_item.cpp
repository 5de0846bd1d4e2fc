/*
 * Builds provider items for virtual-file-system objects. MakeFileItem keys each item by the
 * strategy's node path and the type name, names it, and attaches attributes from
 * BuildFileItemAttributes. Those attributes cover name, properties, kind and native path, and the
 * strategy then adds its own. Items answer GetId with a percent-encoding of their name's UTF-8
 * bytes. A Common::Error thrown while building attributes leaves the item without them, but a
 * failure to read the name is thrown to the caller.
 */
#include "item_provider/file_item.h"

#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "file_management/vfs_property_map.h"
#include "gtob/gxt/read_only_item.h"
#include "item_provider/unit_building.h"
#include "por/property_utils.h"
#include "runtime/strings.h"

namespace GctFileItemProvider {
namespace {

using FileManagement::Addon::VfsEnumerator;
using FileManagement::Addon::VfsPropertyMap;
using FileManagement::Addon::VfsTime;

/// A file item answers its identifier with its encoded name; the key keeps
/// the full path. Clones are plain ReadOnlyItems (see ReadOnlyItem::Clone).
class FileProviderItem final : public Gtob::Gxt::ReadOnlyItem {
 public:
  using ReadOnlyItem::ReadOnlyItem;
  ~FileProviderItem() override = default;

  // The id is derived from the name on each call rather than stored; for example, the name "a b"
  // gives "a%20b".
  Gtob::Gxt::ItemID GetId() const override { return EncodeFileItemId(GetName()); }
};

// ASCII letters, digits and the listed punctuation pass unchanged; every other byte, including
// each byte of a multi-byte UTF-8 sequence, is escaped.
bool IsUnreservedByte(unsigned char byte) {
  if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9'))
    return true;
  switch (byte) {
    case '-': case '.': case '_': case '~': case '!': case '$': case '&': case '\'':
    case '(': case ')': case '*': case '+': case ',': case ':': case '=': case '?': case '|':
      return true;
    default:
      return false;
  }
}

/// UTF-8 of the whole text; ConvertToUtf8 stops at a zero unit, so a name
/// holding one is converted piece by piece.
std::string ToUtf8Whole(const std::u16string& text) {
  std::string result;
  std::size_t start = 0;
  for (;;) {
    // Example: u"a\0b" converts "a", appends a zero byte, then converts "b", giving three bytes.
    const std::size_t zero = text.find(u'\0', start);
    const std::size_t end = zero == std::u16string::npos ? text.size() : zero;
    if (end > start) result += Common::ConvertToUtf8(text.data() + start, end - start);
    if (zero == std::u16string::npos) return result;
    result += '\0';
    start = zero + 1;
  }
}

/// Reads the property map once for one attribute, as the VFS expects;
/// null when the read fails or the entry is missing or of another kind.
template <std::size_t Alternative>
auto ReadProperty(VfsObject& object, const char* name)
    -> std::optional<std::variant_alternative_t<Alternative, FileManagement::Addon::VfsPropertyValue>> {
  VfsPropertyMap map;
  // A non-empty error from GetProperties means the read failed.
  if (object.GetProperties(map)) return std::nullopt;
  const auto entry = map.find(name);
  if (entry == map.end()) return std::nullopt;
  // get_if yields null when the entry holds another alternative, so a property of the wrong kind
  // reads as missing.
  if (const auto* value = std::get_if<Alternative>(&entry->second)) return *value;
  return std::nullopt;
}

/// True when the volume has a first child. "Not ready" counts as no child;
/// any other enumeration failure is thrown.
bool IsMediaReady(VfsObject& object) {
  std::unique_ptr<VfsEnumerator> enumerator;
  if (Common::Error error = object.Enumerate(enumerator)) {
    // Only the not-ready code counts as an answer; any other failure propagates to the attribute
    // builder.
    if (error.Contains(kMediaNotReadyCode)) return false;
    throw error;
  }
  if (!enumerator || !enumerator->Current()) return false;
  enumerator->MoveNext();
  return true;
}

}  // namespace

std::u16string EncodeFileItemId(const std::u16string& name) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string utf8 = ToUtf8Whole(name);
  std::string encoded;
  encoded.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsUnreservedByte(byte)) {
      encoded += c;
    } else {
      // Hex digits are lowercase, so byte 0xC3 becomes "%c3".
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0xF];
    }
  }
  // Pure ASCII by now: each byte is one UTF-16 unit.
  return std::u16string(encoded.begin(), encoded.end());
}

std::unique_ptr<Gtob::Gxt::Item> MakeFileProviderItem(
    Gtob::Gxt::ItemKey key, std::vector<Gtob::Gxt::ItemKey> parentKeys, std::u16string name,
    std::unique_ptr<const Por::View::Unit> attributes) {
  return std::make_unique<FileProviderItem>(std::move(key), std::move(parentKeys),
                                            std::move(name), std::move(attributes));
}

std::unique_ptr<Por::Construction::Unit> BuildFileItemAttributes(
    const FileItemContext& context, const Gtob::Gxt::ItemKey& key, VfsObject& object,
    const Gtob::Gxt::ItemKey& extraKey) {
  Por::Construction::UnitFactory& factory = *context.unitFactory;
  std::unique_ptr<Por::Construction::Unit> unit = factory.CreateComposite();

  std::u16string name;
  // A name failure is thrown, and MakeFileItem then drops all attributes instead of keeping a
  // partial set.
  if (Common::Error error = object.GetName(name)) throw error;

  const auto time = ReadProperty<3>(object, FileManagement::Addon::kVfsPropertyModificationTime);
  // A missing or unreadable time is stored as 0 rather than omitted, and Size is handled the same
  // way.
  Por::Util::AddProperty(*unit, "ModificationTime",
                         factory.CreateSQWord(time ? time->value : 0), factory);

  const auto size = ReadProperty<1>(object, FileManagement::Addon::kVfsPropertySize);
  Por::Util::AddProperty(*unit, "Size", factory.CreateQWord(size ? *size : 0), factory);

  const auto label = ReadProperty<0>(object, FileManagement::Addon::kVfsPropertyVolumeLabel);
  if (label && !label->empty()) {
    Por::Util::AddProperty(*unit, "VolumeLabel", factory.CreateString(*label), factory);
  }

  std::uint32_t kind = 0;
  // When GetKind fails, FileType and MediaIsReady are both omitted.
  if (!object.GetKind(kind)) {
    Por::Util::AddProperty(*unit, "FileType", factory.CreateDWord(kind), factory);
    if (kind == kMediaKindCode) {
      // IsMediaReady may throw an enumeration error, which discards the whole attribute unit in
      // MakeFileItem.
      Por::Util::AddProperty(*unit, "MediaIsReady", factory.CreateBoolean(IsMediaReady(object)),
                             factory);
    }
  }

  std::u16string nativePath;
  if (!object.GetNativePath(nativePath)) {
    Por::Util::AddProperty(*unit, "NativePath", factory.CreateString(nativePath), factory);
  }

  std::unique_ptr<Por::Construction::Unit> names = factory.CreateArray();
  // The item's own name is always the only entry.
  Detail::AppendToArray(*names, factory.CreateString(name));
  Por::Util::AddProperty(*unit, "AlternativeNames", std::move(names), factory);

  // The strategy runs last, so it sees every property added above.
  context.strategy->BuildAttributes(key, extraKey, *unit, factory);
  return unit;
}

std::unique_ptr<Gtob::Gxt::Item> MakeFileItem(const FileItemContext& context, VfsObject& object,
                                              const std::string& typeName,
                                              const Gtob::Gxt::ItemKey& extraKey) {
  Gtob::Gxt::ItemKey key(context.strategy->GetNodePath(object), typeName);

  std::u16string name;
  // Unlike attribute failures, a name failure escapes to the caller, because the item cannot exist
  // without a name.
  if (Common::Error error = object.GetName(name)) throw error;

  std::unique_ptr<Por::Construction::Unit> attributes;
  try {
    attributes = BuildFileItemAttributes(context, key, object, extraKey);
  } catch (const Common::Error&) {
    // A resolved item is still worth showing without its attributes.
  }

  return MakeFileProviderItem(std::move(key), {context.parentKey}, std::move(name),
                              std::move(attributes));
}

}  // namespace GctFileItemProvider
