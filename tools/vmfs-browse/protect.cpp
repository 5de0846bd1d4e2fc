/*
 * Protects a batch of resolved items, each by the add-on whose behaviour names that item's type.
 * Protect first maps each add-on's protected type to its protector, then gives every item an
 * outcome slot and groups item indices by protector. For each group it fills a selection built
 * over a KeySelection, creates and prepares a protection, and runs it once. A Request blocks until
 * that run completes, and the run's error and interruption are copied into the group's outcomes.
 */
#include "protect.h"

#include <map>
#include <set>

#include "gtob/gct/protection.h"
#include "gtob/gct/protector.h"
#include "gtob/gct/selection.h"
#include "item_view.h"
#include "por/property_utils.h"
#include "por/value_getter.h"
#include "requests.h"

namespace Browse {
namespace {

// The host's own selection: the keys chosen, in the order they came.
class KeySelection final : public Gtob::Gct::Selection {
 public:
  // added is true only when the (id, type) pair was new; including the same key twice leaves added
  // false, and the returned error is always empty.
  Common::Error Include(const Gtob::Gxt::ItemKey& key, const Gtob::Gxt::Item*, bool,
                        bool& added) override {
    added = keys_.insert({key.id, key.type}).second;
    return Common::Error();
  }
  bool Contains(const Gtob::Gxt::ItemKey& key) override {
    return keys_.count({key.id, key.type}) != 0;
  }
  void Exclude(const Gtob::Gxt::ItemKey& key) override { keys_.erase({key.id, key.type}); }

 private:
  // Keys are held in a set ordered by id, then type; Contains and Exclude look up the same pair.
  std::set<std::pair<std::u16string, std::string>> keys_;
};

// The item type a protector protects: the "ItemType" of its behaviour unit.
std::string ProtectedType(const Gtob::Gct::Protector& protector) {
  // Yields an empty string when there is no behaviour, when it is not a composite value, or when
  // it has no "ItemType" property.
  const std::shared_ptr<const Por::View::Unit> behaviour = protector.GetBehaviour();
  if (!behaviour || Por::Util::GetValueTypeIndex(*behaviour) != Por::kCompositeType) return {};
  const Por::View::Unit* type = Por::Util::FindPropertyUnit(*behaviour, "ItemType");
  if (type == nullptr) return {};
  return Utf8(Por::Util::GetValueOr<std::u16string>(*type, u""));
}

}  // namespace

std::vector<ProtectOutcome> Protect(
    Session& session,
    std::vector<std::pair<std::string, std::unique_ptr<Gtob::Gxt::Item>>> items) {
  // Protectors by the item type they protect.
  std::map<std::string, std::pair<std::string, Gtob::Gct::Protector*>> protectors;
  for (const auto& [name, addon] : session.ProtectionAddons()) {
    Gtob::Gct::Protector* protector = nullptr;
    // An add-on whose GetProtector fails or returns null is skipped and serves no type.
    if (addon->GetProtector(nullptr, protector) || protector == nullptr) continue;
    // emplace keeps the first add-on seen for a type; a later add-on protecting the same type is
    // ignored.
    protectors.emplace(ProtectedType(*protector), std::make_pair(name, protector));
  }

  // One outcome per item, in input order; an item whose type has no protector keeps an empty
  // protector and a default error.
  std::vector<ProtectOutcome> outcomes(items.size());
  // Items grouped by protector, each group protected by one run.
  std::map<Gtob::Gct::Protector*, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < items.size(); ++i) {
    outcomes[i].path = items[i].first;
    outcomes[i].itemType = items[i].second->GetKey().type;
    auto found = protectors.find(outcomes[i].itemType);
    if (found == protectors.end()) continue;
    outcomes[i].protector = found->second.first;
    groups[found->second.second].push_back(i);
  }

  for (auto& [protector, members] : groups) {
    KeySelection base;
    std::unique_ptr<Gtob::Gct::Selection> selection = protector->CreateSelection(&base);
    for (std::size_t i : members) {
      const Gtob::Gxt::Item& item = *items[i].second;
      bool added = false;
      // Each item's Include error is recorded on its own, and the run still goes ahead for the
      // rest of the group.
      outcomes[i].error =
          selection->Include(item.GetKey(), &item, ReadItem(item).isContainer, added);
    }
    std::unique_ptr<Gtob::Gct::Protection> protection = protector->CreateProtection();
    protection->Prepare();
    protection->SetSelection(*selection);
    protection->SetOptions(session.RequestOptions());
    // The item handler returns false, so nothing the run delivers stops it.
    Request run([](std::unique_ptr<Gtob::Gxt::Item>) { return false; });
    bool interrupted = false;
    const Common::Error result =
        run.Wait(protection->Run(Common::Guid(), u"", run), &interrupted);
    for (std::size_t i : members) {
      // The run's result only fills outcomes whose Include succeeded; interrupted is copied to
      // every member.
      if (!outcomes[i].error) outcomes[i].error = result;
      outcomes[i].interrupted = interrupted;
    }
  }
  return outcomes;
}

}  // namespace Browse
