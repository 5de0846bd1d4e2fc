#pragma once
// Running the protection of chosen items, as a backup product's console
// does: each item goes to the protector of its item type, through that
// protector's selection, and each protector's protection runs once over its
// items.

#include <memory>
#include <string>
#include <vector>

#include "common/error.h"
#include "gtob/gxt/item.h"
#include "session.h"

namespace Browse {

struct ProtectOutcome {
  std::string path;       ///< as the person wrote it
  std::string itemType;   ///< the module's item type
  std::string protector;  ///< the add-on's name; empty when none serves the type
  Common::Error error;    ///< the protection's outcome
  bool interrupted = false;
};

/// Protects `items` (paired with the paths they were found by).
std::vector<ProtectOutcome> Protect(
    Session& session,
    std::vector<std::pair<std::string, std::unique_ptr<Gtob::Gxt::Item>>> items);

}  // namespace Browse
