#pragma once
// AccessManagement::Profile: one user access profile, opened through the
// ProfileVault. Immutable; shared between threads.

#include <string>

#include "common/guid.h"
#include "common/non_copyable.h"

namespace AccessManagement {

class Profile : private Common::NonCopyable {
 public:
  virtual ~Profile() = default;
  virtual Common::Guid GetId() const = 0;
  /// The user the profile belongs to (not a secret).
  virtual std::u16string GetUserName() const = 0;
};

}  // namespace AccessManagement
