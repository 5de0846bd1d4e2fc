#pragma once
// Gives module code the operational context of the current request.

namespace Core {

class OperationalContext;

class OperationalContextAccessor {
 public:
  /// The host's context for the calling thread, or null when there is none.
  virtual OperationalContext* GetContext() = 0;

  virtual ~OperationalContextAccessor() = default;
};

}  // namespace Core
