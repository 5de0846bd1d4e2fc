#pragma once
// DynamicCaster over an ordered map from cast key to interface pointer.
// Header-only so that the module and the host can both use it.

#include <map>
#include <string>

#include "common/dynamic_caster.h"

namespace Common {

class DynamicCasterImpl : public virtual DynamicCaster {
 public:
  void* Cast(const char* typeName) override {
    if (typeName == nullptr) return nullptr;
    auto it = interfaces.find(typeName);
    return it == interfaces.end() ? nullptr : it->second;
  }

 protected:
  /// Offers `object` under `typeName`; a name offered twice keeps its first
  /// object.
  void AddInterface(const char* typeName, void* object) {
    interfaces.emplace(typeName, object);
  }

  /// Cast key -> the object viewed as that interface.
  std::map<std::string, void*> interfaces;
};

}  // namespace Common
