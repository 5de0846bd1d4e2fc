/*
 * Supplies an attribute builder that adds one boolean, "CaseSensitiveResolveFlag", to each item's
 * unit. The boolean takes its value from the boot medium kind.
 */
#include "vmfs/vmfs_attribute_builder.h"

#include "por/property_utils.h"
#include "vmfs/boot_medium.h"

namespace {

class VmfsAttributeBuilder final : public Gtob::Gct::ItemAttributeBuilder {
 public:
  explicit VmfsAttributeBuilder(Por::Construction::UnitFactory& factory) : factory(factory) {}

  void Build(Por::Construction::Unit& unit) override {
    // The kind is read again on each Build call, not once at construction.
    const std::uint32_t kind = Vmfs::GetBootMediumKind();
    // Only kinds 1 and 2 give true; any other value, such as 0 or 3, gives false.
    const bool caseSensitive = kind == 1 || kind == 2;
    Por::Util::AddProperty(unit, Por::Name("CaseSensitiveResolveFlag"),
                           factory.CreateBoolean(caseSensitive), factory);
  }

 private:
  Por::Construction::UnitFactory& factory;
};

}  // namespace

namespace Vmfs {

std::shared_ptr<Gtob::Gct::ItemAttributeBuilder> MakeVmfsAttributeBuilder(
    Por::Construction::UnitFactory& factory) {
  return std::make_shared<VmfsAttributeBuilder>(factory);
}

}  // namespace Vmfs
