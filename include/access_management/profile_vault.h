#pragma once
// AccessManagement::ProfileVault: where the host keeps user access profiles.
// A host component (id 627, cast key "PN16AccessManagement12ProfileVaultE");
// callable from any thread.

#include <memory>

#include "access_management/profile.h"
#include "common/error.h"
#include "common/guid.h"
#include "common/non_copyable.h"

namespace AccessManagement {

class ProfileVault : private Common::NonCopyable {
 public:
  virtual ~ProfileVault() = default;
  /// The profile `id`; an unknown profile is an error. `profile` is written
  /// only on success.
  virtual Common::Error OpenProfile(const Common::Guid& id,
                                    std::shared_ptr<const Profile>& profile) = 0;
};

}  // namespace AccessManagement
