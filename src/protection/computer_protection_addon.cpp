/*
 * Provides a protection add-on that makes its single protector lazily through a pluggable factory
 * and caches it. The constructor builds the behaviour unit once. GetProtector creates the
 * protector on its first call, passing the add-on's id and that shared behaviour, and afterwards
 * returns the cached pointer. A factory failure, whether a Common::Error or a std::exception,
 * comes back as a kCannotCreateCode error naming the add-on. ReleaseProtector drops the protector
 * so that the next GetProtector makes a new one.
 */
#include "protection/computer_protection_addon.h"

#include <exception>
#include <utility>

#include "por/in_memory_unit_factory.h"
#include "por/serialize/por_serializer.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"
#include "runtime/safe_assert.h"
#include "runtime/strings.h"
#include "serialization/codec.h"

VMFS_ERROR_SOURCE("managers/gtob/protection/computer_protector/addon", 0x3C6EF372FE94F82Bull);

namespace Gtob {
namespace Gct {
namespace {

constexpr std::uint32_t kStandardExceptionCode = 0x14B0001;

// {"ItemType": itemTypeName} under the root "Root", built once per add-on
// and shared with its protectors. The module's own factory makes it: the
// add-on is created while the module loads, before the host is asked for
// anything.
std::shared_ptr<const Por::View::Unit> MakeBehaviour(const std::string& itemTypeName) {
  Por::Construction::InMemoryUnitFactory factory;
  std::unique_ptr<Por::Construction::Unit> unit;
  {
    // The serializer delivers the root into `unit` when it goes.
    Por::Serialization::PORSerializer serializer(factory, unit);
    serializer.OpenNode(Serialization::NodeDescriptor(Serialization::Names::kRoot));
    serializer.Write(Serialization::NodeDescriptor("ItemType"), itemTypeName);
    serializer.CloseNode();
  }
  // The braces end the serializer before this move; without them `unit` would still be empty here.
  return std::shared_ptr<const Por::View::Unit>(std::move(unit));
}

// FormatMessage takes UTF-16 arguments, so the UTF-8 add-on name is converted first.
std::u16string Utf16(const std::string& text) {
  std::u16string result;
  Common::Utf8ToUtf16(result, text.data(), text.size());
  return result;
}

}  // namespace

// Uses the placeholder factory, so such an add-on gets a DummyProtector.
ComputerProtectionAddon::ComputerProtectionAddon(const Common::Guid& id,
                                                 const std::string& itemTypeName,
                                                 const std::string& name)
    : ComputerProtectionAddon(id, itemTypeName, name, MakeDummyProtectorFactory()) {}

ComputerProtectionAddon::ComputerProtectionAddon(
    const Common::Guid& id, const std::string& itemTypeName, const std::string& name,
    std::unique_ptr<ComputerProtectorFactory> factory)
    : id(id), behaviour(MakeBehaviour(itemTypeName)), name(name), factory(std::move(factory)) {}

ComputerProtectionAddon::~ComputerProtectionAddon() = default;

Common::Error ComputerProtectionAddon::GetProtector(ProtectionContext* context, Protector*& out) {
  // Only the first call, or the first call after a release, creates a protector, so the `context`
  // given to later calls is not used.
  if (!protector) {
    if (!factory) {
      // On this path and on both catch paths `out` is left untouched.
      Common::SafeAssert("Factory.get()", vmfs_error_source::kFile, 96);
      return Common::Error(kCannotCreateCode,
                           Common::FormatMessage(Msg::kCannotCreate, {Utf16(name)}), VMFS_AT(96));
    }
    // The host gets errors, never exceptions.
    try {
      // `protector` is assigned only when creation succeeds, so a failed attempt is retried on the
      // next call.
      protector = factory->CreateProtector(context, id, behaviour);
    } catch (const Common::Error& error) {
      return Common::Error(kCannotCreateCode,
                           Common::FormatMessage(Msg::kCannotCreate, {Utf16(name)}), VMFS_AT(106),
                           error);
    } catch (const std::exception& exception) {
      // A standard exception becomes the nested cause, with kStandardExceptionCode and its what()
      // text.
      return Common::Error(kCannotCreateCode,
                           Common::FormatMessage(Msg::kCannotCreate, {Utf16(name)}), VMFS_AT(106),
                           Common::Error(kStandardExceptionCode, exception.what(), VMFS_HERE));
    }
  }
  // `out` does not own the protector; it stays valid until ReleaseProtector or the add-on's
  // destruction.
  out = protector.get();
  return Common::Error();
}

void ComputerProtectionAddon::ReleaseProtector() { protector.reset(); }

}  // namespace Gct
}  // namespace Gtob
