#pragma once
// Gtob::Gct::Protector: protects items of one item type. The host obtains it
// from a ProtectionAddon (which keeps ownership), wraps its selections with
// it and creates the protections that run over them.
//
// Used from one host thread at a time.

#include <memory>

#include "common/guid.h"
#include "common/non_copyable.h"
#include "gtob/gct/protection.h"
#include "gtob/gct/selection.h"
#include "por/unit.h"

namespace Gtob {
namespace Gct {

/// What the host hands to GetProtector; its contents are the host's.
class ProtectionContext {
 public:
  virtual ~ProtectionContext() = default;
};

class Protector : private Common::NonCopyable {
 public:
  virtual ~Protector() = default;

  /// The identifier of the protector (that of its add-on).
  virtual Common::Guid GetId() const = 0;
  /// The protector's own selection over `base` (not owned; it must outlive
  /// the returned selection).
  virtual std::unique_ptr<Selection> CreateSelection(Selection* base) = 0;
  virtual std::unique_ptr<Protection> CreateProtection() = 0;
  /// The unit describing what the protector protects: its "ItemType".
  virtual std::shared_ptr<const Por::View::Unit> GetBehaviour() const = 0;
  /// Tells the protector that the host is done with its protections.
  virtual void Reset() = 0;
};

/// Base of the module's protectors.
class BaseProtector : public Protector {};

}  // namespace Gct
}  // namespace Gtob
