#include "por/trait_holder.h"

#include "por/dispose.h"
#include "por/errors.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("common/por/trait_holder", 0x3C4FCF098815F7ABull);

namespace Por {

TraitHolder::TraitHolder(const Name& name, std::unique_ptr<Construction::Unit> value)
    : name_(name), value_(std::move(value)) {
  if (!value_) Detail::ThrowNullUnit(VMFS_AT_FN("TraitHolder", __LINE__));
}

// The value may be the top of a deep chain: see dispose.h.
TraitHolder::~TraitHolder() { Detail::DisposeUnit(value_); }

}  // namespace Por
