/*
 * Keeps a unit's traits in one vector sorted by name, compared bytewise with strcmp, then by unit
 * value, so all traits of one name sit side by side. Add finds a place by binary search and drops
 * a trait equal in name and value to one already held. ForEachNamed finds the first trait of a
 * name with lower_bound and walks forward while the name matches, and Remove erases that run. The
 * vector is created by the first Add and is not released afterwards, so removals can leave it
 * empty but present.
 */
#include "por/traits_holder.h"

#include <algorithm>
#include <cstring>

#include "por/compare_units.h"
#include "por/errors.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("common/por/traits_holder", 0x2B7E151628AED2A6ull);

namespace Por {
namespace {

int CompareNames(const View::Trait& trait, const Name& name) {
  return std::strcmp(trait.GetName().c_str(), name.c_str());
}

/// (name, value) order of two traits.
int CompareTraits(const View::Trait& left, const View::Trait& right) {
  const int byName = std::strcmp(left.GetName().c_str(), right.GetName().c_str());
  if (byName != 0) return byName;
  return Util::CompareUnits(left.GetValue(), right.GetValue());
}

}  // namespace

void TraitsHolder::ForEach(ItemProcessor<const View::Trait>& processor) const {
  if (!traits_) return;
  // By index: a processor may change the traits it walks.
  for (std::size_t i = 0; i < traits_->size(); ++i) {
    if (processor.ProcessItem(*(*traits_)[i])) return;
  }
}

void TraitsHolder::ForEachNamed(const Name& name, ItemProcessor<const View::Trait>& processor) const {
  if (!traits_) return;
  auto first = std::lower_bound(traits_->begin(), traits_->end(), name,
                                [](const std::unique_ptr<View::Trait>& trait, const Name& key) {
                                  return CompareNames(*trait, key) < 0;
                                });
  for (std::size_t i = first - traits_->begin(); i < traits_->size(); ++i) {
    const View::Trait& trait = *(*traits_)[i];
    if (CompareNames(trait, name) != 0) return;
    if (processor.ProcessItem(trait)) return;
  }
}

void TraitsHolder::Add(std::unique_ptr<View::Trait> trait) {
  if (!trait) Detail::ThrowNullUnit(VMFS_AT_FN("Add", __LINE__));
  if (!traits_) traits_ = std::make_unique<TraitVector>();
  TraitVector& traits = *traits_;
  // Traits arrive mostly in order (copies, serializer): try the end first.
  auto position = traits.end();
  if (!traits.empty()) {
    const int toLast = CompareTraits(*traits.back(), *trait);
    // An offered trait equal to the last one is a duplicate, so it is destroyed and nothing is
    // stored.
    if (toLast == 0) {
      trait.reset();
      return;
    }
    // Only an offered trait that orders before the last one needs a search; one that orders after
    // it is appended. Example: holding a:1 and b:2, offering a:5 gives position 1, after a:1, and
    // is inserted there because a:1 differs from it.
    if (toLast > 0) {
      position = std::upper_bound(traits.begin(), traits.end(), trait,
                                  [](const std::unique_ptr<View::Trait>& offered,
                                     const std::unique_ptr<View::Trait>& existing) {
                                    return CompareTraits(*offered, *existing) < 0;
                                  });
      if (position != traits.begin() && CompareTraits(**(position - 1), *trait) == 0) {
        trait.reset();
        return;
      }
    }
  }
  traits.insert(position, std::move(trait));
}

std::uint64_t TraitsHolder::Remove(const Name& name) {
  if (!traits_) return 0;
  auto range = std::equal_range(
      traits_->begin(), traits_->end(), name,
      [](const auto& left, const auto& right) {
        // equal_range calls the comparator both ways round, with the name on the left or on the
        // right, and the branch picks the matching comparison.
        if constexpr (std::is_same_v<std::decay_t<decltype(left)>, Name>) {
          return CompareNames(*right, left) > 0;
        } else {
          return CompareNames(*left, right) < 0;
        }
      });
  // The count is the length of the run of traits with that name, or 0 when none matches.
  const std::uint64_t count = static_cast<std::uint64_t>(range.second - range.first);
  traits_->erase(range.first, range.second);
  return count;
}

}  // namespace Por
