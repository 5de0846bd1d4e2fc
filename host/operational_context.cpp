/*
 * Keeps a context's values in a map and mirrors them in properties_ as raw pointers into those
 * strings. properties_ is rebuilt after every change and copy, so it never points into another
 * object's map. A thread-local pointer holds the current context; scopes save and restore it, and
 * GetOperationalContext hands it to modules.
 */
#include "host/operational_context.h"

namespace Host {
namespace {

thread_local Core::OperationalContext* currentContext = nullptr;

}  // namespace

OperationalContext::OperationalContext(std::u16string userName)
    : userName_(std::move(userName)) {}

OperationalContext::OperationalContext(const OperationalContext& other)
    : userName_(other.userName_), values_(other.values_) {
  // A copied properties_ would point into other's values_, so it is rebuilt from this object's own
  // copy.
  Rebuild();
}

OperationalContext& OperationalContext::operator=(const OperationalContext& other) {
  if (this != &other) {
    userName_ = other.userName_;
    values_ = other.values_;
    Rebuild();
  }
  return *this;
}

std::u16string OperationalContext::GetUserName() const { return userName_; }

const OperationalContext::Properties& OperationalContext::GetProperties() const {
  return properties_;
}

void OperationalContext::Set(const std::string& key, std::optional<std::u16string> value) {
  values_[key] = std::move(value);
  Rebuild();
}

void OperationalContext::Erase(const std::string& key) {
  values_.erase(key);
  Rebuild();
}

void OperationalContext::Rebuild() {
  properties_.clear();
  for (const auto& [key, value] : values_) {
    // A key set with no value maps to a null pointer.
    properties_.emplace(key, value ? value->c_str() : nullptr);
  }
}

OperationalContextScope::OperationalContextScope(Core::OperationalContext& context)
    : previous_(currentContext) {
  currentContext = &context;
}

OperationalContextScope::~OperationalContextScope() { currentContext = previous_; }

Core::OperationalContext* CurrentOperationalContext() { return currentContext; }

}  // namespace Host

// The flags are ignored; with no active scope on the thread, *context is left untouched and false
// is returned.
extern "C" VMFS_HOST_API bool GetOperationalContext(Core::OperationalContext** context,
                                                    int /*flags*/) {
  Core::OperationalContext* current = Host::CurrentOperationalContext();
  if (current == nullptr) return false;
  *context = current;
  return true;
}
