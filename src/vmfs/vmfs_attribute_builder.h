#pragma once
// The VMFS provider's own attribute: "CaseSensitiveResolveFlag", true when
// the module runs from a bootable medium prepared for Linux.

#include <memory>

#include "gtob/gct/item_attribute_builder.h"
#include "por/unit_factory.h"

namespace Vmfs {

/// A builder that writes "CaseSensitiveResolveFlag" (a boolean made by
/// `factory`, which must outlive it) into every item's attribute unit.
std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> MakeVmfsAttributeBuilder(
    Por::Construction::UnitFactory& factory);

}  // namespace Vmfs
