#pragma once
// A browsing session: the reference host with its services set up, the
// module loaded through it, and the module's item provider and protection
// add-ons ready for requests.
//
// The session is the host: it owns the module's add-ons, the component
// registry (422: the local virtual file system; 627: access management), the
// operational context of the requests it issues and their options unit. Use
// it from one thread; requests run on the host's work service.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/error.h"
#include "common/guid.h"
#include "gtob/gct/protection_addon.h"
#include "gtob/gxt/item_provider.h"
#include "por/unit.h"

namespace Browse {

struct SessionOptions {
  std::string modulePath;   ///< libvmfs_item_provider.so
  std::string resourceDir;  ///< per-language catalogue images
  std::string language = "en";
  int traceLevel = 5;  // the tool shows assertions, not the diagnostics of every request
  /// Machines and the local folders that hold their datastores.
  std::vector<std::pair<Common::Guid, std::string>> machines;
  /// Profiles and access tokens (a file only its owner may read).
  std::string accessFile;
  /// The access profile of the requests (the operational context's
  /// "ClientProfileID").
  std::optional<Common::Guid> profile;
  /// The access token of the requests (a secret).
  std::optional<std::u16string> token;
  /// Machines that accept only these credentials: (machine, user, password).
  std::vector<std::tuple<Common::Guid, std::u16string, std::u16string>> requiredCredentials;
};

class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  /// Sets up the host and loads the module; never throws.
  Common::Error Open(const SessionOptions& options);

  Gtob::Gxt::ItemProvider& Provider() const { return *provider_; }
  /// The options unit every request carries (with "AccessToken" when the
  /// session has a token).
  const Por::View::Unit* RequestOptions() const { return options_.get(); }
  /// The protection add-ons, with their registration names.
  std::vector<std::pair<std::string, Gtob::Gct::ProtectionAddon*>> ProtectionAddons() const;

  /// The key of the machine-level root the provider lists datastores under.
  static const Gtob::Gxt::ItemKey& RootKey();

 private:
  struct State;
  std::unique_ptr<State> state_;
  Gtob::Gxt::ItemProvider* provider_ = nullptr;
  std::unique_ptr<Por::View::Unit> options_;
};

}  // namespace Browse
