#pragma once
// Everything of the property-object model in one include.
//
//   Por::Construction::InMemoryUnitFactory factory;
//   auto item = factory.CreateComposite();
//   Por::Util::AddProperty(*item, "Size", factory.CreateQWord(4096), factory);
//   Por::Util::AddProperty(*item, "Name", factory.CreateString(u"disk.vmdk"), factory);
//   Por::Util::AddNilTrait(*item, "IsFile", factory);
//
//   const Por::View::Unit& view = *item;
//   auto size = Por::Util::GetValue<unsigned long long>(Por::Util::GetPropertyUnit(view, "Size"));
//   const Por::View::Unit* name = Por::Util::FindUnitByPath(view, u".Name");
//   auto copy = Por::Util::CopyUnit(view, factory);          // Por::Util::CompareUnits(view, *copy) == 0
//   std::string text = Por::Util::UnitToString(view);        // "Root (Composite)\n  Name ..."

#include "por/array_value.h"
#include "por/assign.h"
#include "por/compare_units.h"
#include "por/complex_value.h"
#include "por/composite_value.h"
#include "por/copy_unit.h"
#include "por/errors.h"
#include "por/in_memory_unit_factory.h"
#include "por/item_processor.h"
#include "por/name.h"
#include "por/nil_value.h"
#include "por/path_utils.h"
#include "por/print_unit.h"
#include "por/property.h"
#include "por/property_iterator.h"
#include "por/property_utils.h"
#include "por/scalar_value.h"
#include "por/trait.h"
#include "por/trait_utils.h"
#include "por/traits.h"
#include "por/unit.h"
#include "por/unit_explorer.h"
#include "por/unit_factory.h"
#include "por/unit_visitor.h"
#include "por/value_getter.h"
#include "por/value_types.h"
#include "por/visitors.h"
