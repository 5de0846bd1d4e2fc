#pragma once
// The add-on interface through which the host obtains a protector for one
// item type. The add-on keeps ownership of the protector it hands out.

#include "common/error.h"
#include "common/non_copyable.h"

namespace Gtob {
namespace Gct {

class Protector;
class ProtectionContext;

class ProtectionAddon : private Common::NonCopyable {
 public:
  virtual ~ProtectionAddon() = default;

  /// Sets `protector` to the add-on's protector, creating it on first use.
  /// Never throws; on failure `protector` is not written.
  virtual Common::Error GetProtector(ProtectionContext* context, Protector*& protector) = 0;
  /// Destroys the protector; without one, does nothing.
  virtual void ReleaseProtector() = 0;
};

}  // namespace Gct
}  // namespace Gtob
