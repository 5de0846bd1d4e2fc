#pragma once
// AccessManagement::ProfileView: reads the resources of an opened profile.
// A host component (id 627, cast key "PN16AccessManagement11ProfileViewE");
// callable from any thread.

#include <string>

#include "access_management/credentials.h"
#include "access_management/profile.h"
#include "common/error.h"
#include "common/non_copyable.h"

namespace AccessManagement {

class ProfileView : private Common::NonCopyable {
 public:
  virtual ~ProfileView() = default;
  /// Looks up the resource of `kind` whose key is `key` (compared exactly).
  /// Success with `found` false when the profile has no such resource;
  /// `credentials` is written only when found.
  virtual Common::Error FindResource(const Profile& profile, unsigned kind,
                                     const std::u16string& key, Credentials& credentials,
                                     bool& found) = 0;
};

}  // namespace AccessManagement
