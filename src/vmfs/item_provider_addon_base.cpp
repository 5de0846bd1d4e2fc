/*
 * Implements the add-on base that makes its one item provider on demand and reports every failure
 * as a returned error. GetProvider asks the subclass's CreateProvider for a provider only while
 * none is cached, keeps it in the owned pointer and hands out that same pointer on later calls.
 * ReleaseProvider drops it, so the next GetProvider builds a new one.
 */
#include "vmfs/item_provider_addon_base.h"

#include <exception>
#include <new>
#include <utility>

#include "runtime/catalogue.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("managers/gtob/gxt/common/item_provider_addon", 0x6D2B79F5A3C1E047ull);

namespace Gtob {
namespace Gxt {

ItemProviderAddOnBase::ItemProviderAddOnBase(std::string name, std::uint32_t version)
    : name(std::move(name)), version(version) {}

ItemProviderAddOnBase::~ItemProviderAddOnBase() = default;

std::string ItemProviderAddOnBase::GetName() const { return name; }

std::uint32_t ItemProviderAddOnBase::GetVersion() const { return version; }

Common::Error ItemProviderAddOnBase::GetProvider(Core::ComponentRegistry& componentRegistry,
                                                 ItemProvider*& out) {
  // The host gets errors, never exceptions.
  try {
    // Nothing is stored until CreateProvider returns, so a throw here leaves the cache empty for
    // the next call.
    if (!provider) provider = CreateProvider(componentRegistry);
    out = provider.get();
    return Common::Error();
  } catch (const Common::Error& error) {
    // A Common::Error thrown by CreateProvider is returned as it stands, without wrapping.
    return error;
  } catch (const std::bad_alloc& exception) {
    // This handler must stay above the std::exception one, since std::bad_alloc derives from it;
    // there it gets the out-of-memory code, with the standard-exception error attached as its
    // cause.
    return Common::Error(kNotEnoughMemoryCode, Common::Message(Msg::kNotEnoughMemory), VMFS_AT(39),
                         Common::Error(kStandardExceptionCode, exception.what(), VMFS_AT(39)));
  } catch (const std::exception& exception) {
    return Common::Error(kStandardExceptionCode, exception.what(), VMFS_AT(43));
  } catch (...) {
    return Common::Error(kStandardExceptionCode, Common::Message(Msg::kUnknownException),
                         VMFS_HERE);
  }
}

void ItemProviderAddOnBase::ReleaseProvider() { provider.reset(); }

}  // namespace Gxt
}  // namespace Gtob
