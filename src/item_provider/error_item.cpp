/*
 * Turns an error into a read-only item tied to the failed request, with attributes describing the
 * error and up to kMaxErrorItemCauses of its causes. DescribeFrame shapes the top error and each
 * cause alike. MakeErrorItem swallows a Common::Error thrown while building and returns the item
 * without attributes.
 */
#include "item_provider/error_item.h"

#include <utility>
#include <vector>

#include "gtob/gxt/read_only_item.h"
#include "item_provider/provider_errors.h"
#include "item_provider/unit_building.h"
#include "por/property_utils.h"
#include "runtime/catalogue.h"

namespace GctFileItemProvider {
namespace {

// Each frame is a composite holding the error's code as a DWord and its message as a string.
std::unique_ptr<Por::Construction::Unit> DescribeFrame(const Common::Error& error,
                                                       Por::Construction::UnitFactory& factory) {
  std::unique_ptr<Por::Construction::Unit> unit = factory.CreateComposite();
  Por::Util::AddProperty(*unit, "Code", factory.CreateDWord(error.Code()), factory);
  Por::Util::AddProperty(*unit, "Message", factory.CreateString(error.Message()), factory);
  return unit;
}

std::unique_ptr<Por::Construction::Unit> BuildErrorAttributes(
    const Common::Error& error, Por::Construction::UnitFactory& factory) {
  std::unique_ptr<Por::Construction::Unit> unit = DescribeFrame(error, factory);
  Por::Util::AddProperty(*unit, "Error", factory.CreateError(error), factory);
  std::unique_ptr<Por::Construction::Unit> causes = factory.CreateArray();
  std::size_t count = 0;
  // The walk starts at the first cause, not the error itself. Three nested errors give three
  // entries, and a longer chain is cut at 64.
  for (Common::Error cause = error.Cause(); cause && count < kMaxErrorItemCauses;
       cause = cause.Cause(), ++count) {
    Detail::AppendToArray(*causes, DescribeFrame(cause, factory));
  }
  Por::Util::AddProperty(*unit, "Causes", std::move(causes), factory);
  return unit;
}

}  // namespace

std::unique_ptr<Gtob::Gxt::Item> MakeErrorItem(const Common::Error& error,
                                               const Gtob::Gxt::ItemKey& requestKey,
                                               Por::Construction::UnitFactory& unitFactory) {
  std::unique_ptr<Por::Construction::Unit> attributes;
  try {
    attributes = BuildErrorAttributes(error, unitFactory);
  } catch (const Common::Error&) {
    // The item itself still tells the consumer that the request failed.
  }
  // The item is built whether or not attributes exist, so `attributes` may be null here.
  return std::make_unique<Gtob::Gxt::ReadOnlyItem>(
      Gtob::Gxt::ItemKey(kErrorItemKeyId, kErrorItemType), kErrorItemId,
      std::vector<Gtob::Gxt::ItemKey>{requestKey}, CatalogueText(Msg::kDmsError),
      std::move(attributes));
}

}  // namespace GctFileItemProvider
