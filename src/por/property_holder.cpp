#include "por/property_holder.h"

#include "por/dispose.h"
#include "por/errors.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("common/por/property_holder", 0x09CF4F3C762E7160ull);

namespace Por {

PropertyHolder::PropertyHolder(const Name& name, std::unique_ptr<Construction::Unit> unit)
    : name_(name), unit_(std::move(unit)) {
  if (!unit_) Detail::ThrowNullUnit(VMFS_AT_FN("PropertyHolder", __LINE__));
}

// The unit may be the top of a deep chain: see dispose.h.
PropertyHolder::~PropertyHolder() { Detail::DisposeUnit(unit_); }

}  // namespace Por
