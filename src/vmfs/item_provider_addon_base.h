#pragma once
// Gtob::Gxt::ItemProviderAddOnBase: the base of add-ons that publish one item
// provider. The provider is made on the first GetProvider, kept (the add-on
// owns it) and handed out by pointer until ReleaseProvider or the add-on's
// end. GetProvider and ReleaseProvider are called from one host thread at a
// time and never throw.

#include <cstdint>
#include <memory>
#include <string>

#include "addons/addon_impl_base.h"
#include "gtob/gxt/item_provider.h"
#include "gtob/gxt/item_provider_addon.h"

namespace Gtob {
namespace Gxt {

class ItemProviderAddOnBase
    : public Core::AddOnImplBase<ItemProviderAddOn, Core::Detail::EmptyBase> {
 public:
  /// Code of a standard exception met while making the provider (with its
  /// what() text); std::bad_alloc is reported as kNotEnoughMemoryCode with
  /// such an error as its cause.
  static constexpr std::uint32_t kStandardExceptionCode = 0x14B0001;
  static constexpr std::uint32_t kNotEnoughMemoryCode = 0x40006;

  ItemProviderAddOnBase(std::string name, std::uint32_t version);
  ~ItemProviderAddOnBase() override;

  std::string GetName() const override;
  std::uint32_t GetVersion() const override;

  /// The cached provider, made first when there is none. A failure leaves
  /// no provider behind (the next call tries again) and `provider` unwritten.
  Common::Error GetProvider(Core::ComponentRegistry& componentRegistry,
                            ItemProvider*& provider) override;
  void ReleaseProvider() override;

 protected:
  /// A new provider made from the host's components; throws on failure.
  virtual std::unique_ptr<ItemProvider> CreateProvider(
      Core::ComponentRegistry& componentRegistry) = 0;

 private:
  // The add-on's own registration name and version; the defaults of the
  // implementation base ("UnnamedAddon", 1) go unused.
  std::string name;
  std::uint32_t version;
  std::unique_ptr<ItemProvider> provider;
};

}  // namespace Gxt
}  // namespace Gtob
