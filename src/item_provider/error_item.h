#pragma once
// The error item: what a consumer receives in place of the items a failed
// listing or resolve could not deliver.
//
//   key         ("DMS_ERROR", "dms::error")
//   id          "Error"
//   name        "A DMS error." (localised)
//   parent keys the key of the request
//   attributes  a composite that lets a host show the failure:
//                 "Code"     DWord, the error's code
//                 "Message"  string, the error's message
//                 "Error"    the error itself, with its whole chain
//                 "Causes"   array of composites ("Code", "Message"), one per
//                            nested error, outermost first, at most
//                            kMaxErrorItemCauses of them

#include <cstddef>
#include <memory>

#include "common/error.h"
#include "gtob/gxt/item.h"
#include "gtob/gxt/item_key.h"
#include "por/unit_factory.h"

namespace GctFileItemProvider {

inline constexpr const char16_t* kErrorItemKeyId = u"DMS_ERROR";
inline constexpr const char* kErrorItemType = "dms::error";
inline constexpr const char16_t* kErrorItemId = u"Error";
/// Bounds the attribute unit of an error with a pathological chain.
inline constexpr std::size_t kMaxErrorItemCauses = 64;

/// The error item for `error` in the request for `requestKey`. Does not
/// throw Common::Error: when the attribute unit cannot be built the item
/// comes without one.
std::unique_ptr<Gtob::Gxt::Item> MakeErrorItem(const Common::Error& error,
                                               const Gtob::Gxt::ItemKey& requestKey,
                                               Por::Construction::UnitFactory& unitFactory);

}  // namespace GctFileItemProvider
