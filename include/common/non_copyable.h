#pragma once
// Base for classes whose objects have identity: neither copyable nor
// assignable. Derive privately; it adds no virtual slot and no data.

namespace Common {

class NonCopyable {
 public:
  NonCopyable(const NonCopyable&) = delete;
  NonCopyable& operator=(const NonCopyable&) = delete;

 protected:
  NonCopyable() = default;
  ~NonCopyable() = default;
};

}  // namespace Common
