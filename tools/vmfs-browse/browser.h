#pragma once
// Browsing through the module: listing one folder per request, and finding
// the item a person means by a path such as "datastore1/vm1/vm1.vmx".

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/guid.h"
#include "gtob/gxt/item.h"
#include "requests.h"
#include "session.h"

namespace Browse {

/// Counters of a long listing, updated as items arrive.
struct Progress {
  std::atomic<std::size_t> items{0};
  std::atomic<std::size_t> folders{0};
};

/// One folder's listing, sorted: folders first, then by name bytes.
struct Listing {
  std::vector<std::unique_ptr<Gtob::Gxt::Item>> items;
  bool capped = false;       ///< the provider stopped at its item limit
  bool interrupted = false;  ///< the user cancelled the request
  Common::Error error;       ///< the request's completion error
};

/// A path as a person writes it: an optional machine and the names below.
struct UserPath {
  std::optional<Common::Guid> machine;
  std::vector<std::u16string> names;
};

/// "datastore1/vm1", "<GUID>:datastore1/vm1", or a full key id
/// ("zvfs:/vmfile?file://<GUID>/datastore1/vm1"). False with `error` set when
/// the text cannot be read.
bool ParseUserPath(const std::string& text, UserPath& path, std::string& error);

/// The machine GUID a datastore-level key id names, if any.
std::optional<Common::Guid> MachineOfKey(const Gtob::Gxt::ItemKey& key);

class Browser {
 public:
  /// The provider's limit of items per listing.
  static constexpr std::size_t kListingLimit = 5000;

  explicit Browser(Session& session) : session_(session) {}

  /// Called while a request runs, about every 25 ms, on this thread.
  void SetTick(std::function<void()> tick) { tick_ = std::move(tick); }
  Progress& GetProgress() { return progress_; }

  Listing List(const Gtob::Gxt::ItemKey& key);

  struct Located {
    std::unique_ptr<Gtob::Gxt::Item> item;  ///< null: the machine-level root
    std::string error;                      ///< empty on success
    bool interrupted = false;
  };
  /// The item at `path`, found by listing each folder on the way through the
  /// provider, so its key and type are exactly the module's.
  Located Locate(const UserPath& path);

 private:
  Session& session_;
  Progress progress_;
  std::function<void()> tick_;
};

}  // namespace Browse
