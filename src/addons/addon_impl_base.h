#pragma once
// Core::AddOnImplBase<Interface>: the base every add-on of the module
// derives from. It is Core::AddonImpl plus `Interface` as a virtual base,
// and offers the object under Interface's cast key, e.g.
// "PN4Gtob3Gxt17ItemProviderAddOnE".

#include <cstdint>
#include <string>

#include "addons/addon_impl.h"

namespace Core {
namespace Detail {

struct EmptyBase {};

template <class Interface, class Base>
struct MakeAddOnImplBase {
  class Type : public AddonImpl, public virtual Interface, public Base {};
};

}  // namespace Detail

template <class Interface, class Base = Detail::EmptyBase>
class AddOnImplBase : public Detail::MakeAddOnImplBase<Interface, Base>::Type {
 public:
  AddOnImplBase() {
    if (Interface* object = dynamic_cast<Interface*>(this)) {
      this->AddInterface(Common::InterfaceKey<Interface>(), object);
    }
  }

  std::string GetName() const override { return name; }
  std::uint32_t GetVersion() const override { return version; }

 protected:
  std::string name = "UnnamedAddon";
  std::uint32_t version = 1;
};

}  // namespace Core
