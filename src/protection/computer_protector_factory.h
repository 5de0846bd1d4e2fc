#pragma once
// Gtob::Gct::ComputerProtectorFactory: makes the protector a protection
// add-on hands to the host.

#include <memory>

#include "common/guid.h"
#include "common/non_copyable.h"
#include "gtob/gct/protector.h"
#include "por/unit.h"

namespace Gtob {
namespace Gct {

class ComputerProtectorFactory : private Common::NonCopyable {
 public:
  virtual ~ComputerProtectorFactory() = default;

  /// A protector identified by `id` whose behaviour unit is `behaviour`.
  /// Throws Common::Error on failure.
  virtual std::unique_ptr<Protector> CreateProtector(
      ProtectionContext* context, const Common::Guid& id,
      const std::shared_ptr<const Por::View::Unit>& behaviour) = 0;
};

/// The factory of the placeholder protector: it identifies itself, wraps
/// selections without changing them and completes every protection at once
/// with success.
std::unique_ptr<ComputerProtectorFactory> MakeDummyProtectorFactory();

}  // namespace Gct
}  // namespace Gtob
