#include "vmfs/vmfs_resolve_strategy.h"

#include <list>
#include <utility>

#include "common/error.h"
#include "por/property_utils.h"
#include "por/serialize/por_serializer.h"
#include "serialization/codec.h"
#include "uri/uri.h"

namespace GctFileItemProvider {

const std::string kVmfsMachineItemType = "mms::vm::machine";
const std::string kVmfsSysRootItemType = "mms::vm::sys_root";
const std::string kVmfsDirItemType = "mms::vm::dir";
const std::string kVmfsFileItemType = "mms::vm::file";

namespace {

// The URI text that stands for the machine-level top of the tree.
constexpr const char16_t* kVmfsRootUri = u"zvfs:/vmfile";

void ThrowIfFailed(const Common::Error& error) {
  if (error) throw error;
}

// Empty text stands for the empty URI value: the URI parser refuses to
// parse it, yet the root key (empty id) and the bare root path (empty
// query) are empty text here.
Common::Uri UriOf(const std::u16string& text) {
  return text.empty() ? Common::Uri() : Common::Uri(text);
}

// `list` as a unit of the POR format: an array of its elements marked
// "IsContainer" = "list".
template <class T>
std::unique_ptr<Por::Construction::Unit> ListUnit(const std::list<T>& list,
                                                  Por::Construction::UnitFactory& factory) {
  using Codec = Serialization::Codec<std::list<T>>;
  std::unique_ptr<Por::Construction::Unit> unit;
  {
    // The serializer hands the finished root to `unit` when it goes.
    Por::Serialization::PORSerializer serializer(factory, unit);
    Codec::WriteNode(serializer, Serialization::NodeDescriptor(Codec::kKind), list);
  }
  return unit;
}

}  // namespace

VmfsResolveStrategy::VmfsResolveStrategy(
    Por::Construction::UnitFactory& porViewUnitFactory,
    const std::vector<Gtob::Gxt::ItemKey>& rootItemKeysList, const std::u16string& vfsRootPrefix,
    std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> attributeBuilder)
    : FsResolveStrategyBase(porViewUnitFactory, rootItemKeysList, vfsRootPrefix,
                            std::move(attributeBuilder)) {
  sysRootType = MakeItemType(kVmfsSysRootItemType, false, ParentTypes(), porViewUnitFactory);
  dirType = MakeItemType(kVmfsDirItemType, true, {kVmfsSysRootItemType, kVmfsDirItemType},
                         porViewUnitFactory);
  fileType = MakeItemType(kVmfsFileItemType, false, {kVmfsDirItemType, kVmfsSysRootItemType},
                          porViewUnitFactory);
}

VmfsResolveStrategy::~VmfsResolveStrategy() = default;

std::shared_ptr<Gtob::Gxt::ItemType> VmfsResolveStrategy::MakeItemType(
    const std::string& name, bool recursive, const std::vector<std::string>& parentTypes,
    Por::Construction::UnitFactory& factory) {
  std::unique_ptr<Por::Construction::Unit> description = factory.CreateComposite();
  Por::Util::AddProperty(*description, Por::Name("AlternativeNames"),
                         ListUnit(std::list<std::u16string>{u"vm_file"}, factory), factory);
  Por::Util::AddProperty(*description, Por::Name("ResolveRoots"),
                         ListUnit(std::list<std::string>{kVmfsMachineItemType}, factory), factory);
  return std::make_shared<Gtob::Gxt::ItemType>(name, recursive, parentTypes,
                                                std::move(description));
}

std::string VmfsResolveStrategy::GetItemType(VfsObject& object) const {
  std::uint32_t kind = 0;
  ThrowIfFailed(object.GetKind(kind));
  std::u16string nativePath;
  ThrowIfFailed(object.GetNativePath(nativePath));

  if (IsSystemRoot(kind, nativePath)) return kVmfsSysRootItemType;
  if (kind != kMachineKind) return kind > 127 ? kVmfsDirItemType : kVmfsFileItemType;

  std::u16string path;
  ThrowIfFailed(object.GetPath(path));
  return KeyFromVfsPath(path).type;
}

bool VmfsResolveStrategy::IsContainerType(const std::string& type) const {
  return type == kVmfsDirItemType || type == kVmfsSysRootItemType;
}

std::u16string VmfsResolveStrategy::MachineOf(const std::u16string& vfsPath) {
  const std::u16string query = UriOf(vfsPath).Query();
  return UriOf(query).Host();
}

Gtob::Gxt::ItemKey VmfsResolveStrategy::KeyFromVfsPath(const std::u16string& vfsPath) const {
  return Gtob::Gxt::ItemKey(MachineOf(vfsPath), kVmfsMachineItemType);
}

std::u16string VmfsResolveStrategy::VfsPathFromKey(const Gtob::Gxt::ItemKey& key) const {
  // The whole id travels as the host of the inner URI, so that the
  // machine's path keeps its form inside the outer URI's query.
  Common::Uri inner = UriOf(key.id);
  inner.SetHost(key.id);
  inner.SetPath(std::u16string());

  Common::Uri outer(kVmfsRootUri);
  outer.SetQuery(inner.ToString());
  return outer.ToString();
}

}  // namespace GctFileItemProvider
