#pragma once
// The module's access to the host's operational context of the current
// request.

#include <cstdint>

#include "core/operational_context_accessor.h"

namespace Core {

/// Traced (level 1) when the host has no operational context.
inline constexpr std::uint32_t kNoOperationalContextCode = 0xB70008;

class OperationalContextAccessorImpl final : public OperationalContextAccessor {
 public:
  /// The module's one accessor.
  static OperationalContextAccessorImpl& Instance();

  /// The host's context for this thread; null (and a level-1 error trace)
  /// when there is none. Never throws.
  OperationalContext* GetContext() override;
};

}  // namespace Core
