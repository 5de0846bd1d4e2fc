#pragma once
// Gtob::Gxt::ItemType: the description of an item type, such as
// "mms::vm::dir": its name, the types under which its items may appear and
// a read-only unit that describes it further. Immutable; shared between
// threads through std::shared_ptr.

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "por/unit.h"

namespace Gtob {
namespace Gxt {

class ItemType {
 public:
  /// Takes `description` even when construction fails. With `recursive`
  /// (an item of this type may contain items of the same type) the type's
  /// own name joins the end of `parentTypes` unless it is there already.
  ItemType(std::string name, bool recursive, std::vector<std::string> parentTypes,
           std::unique_ptr<const Por::View::Unit> description)
      : description_(std::move(description)),
        name_(std::move(name)),
        parentTypes_(std::move(parentTypes)) {
    if (recursive && std::find(parentTypes_.begin(), parentTypes_.end(), name_) == parentTypes_.end())
      parentTypes_.push_back(name_);
  }
  virtual ~ItemType() = default;

  const std::string& GetName() const { return name_; }
  const std::vector<std::string>& GetParentTypes() const { return parentTypes_; }
  /// Null when the type has no description.
  const std::shared_ptr<const Por::View::Unit>& GetDescription() const { return description_; }

 private:
  // Declared first so that it is initialised (owned) before anything that
  // may throw.
  std::shared_ptr<const Por::View::Unit> description_;
  std::string name_;
  std::vector<std::string> parentTypes_;
};

}  // namespace Gxt
}  // namespace Gtob
