/*
 * Wraps a Vfs so that chosen calls fail on demand. One State is created per FaultInjectingVfs and
 * shared by every instance, file system, object and enumerator wrapper made from it. It holds, per
 * operation, a call counter, the 1-based call number that is to fail and the error to return. Each
 * wrapped method first asks State::Count whether this call fails; otherwise it forwards to the
 * inner object and wraps whatever object comes back, so later calls are counted too. FailNth and
 * Reset restart counts while wrappers stay in use.
 */
#include "host/fault_injecting_vfs.h"

#include <array>
#include <atomic>
#include <exception>
#include <limits>
#include <mutex>
#include <utility>

#include "host/local_vfs.h"
#include "runtime/catalogue.h"
#include "runtime/error_source.h"

VMFS_ERROR_SOURCE("host/fault_injecting_vfs", 0x3F82C6D1057AE9B0ull);

namespace Host {

using FileManagement::Addon::CredentialsProvider;
using FileManagement::Addon::VfsEnumerator;
using FileManagement::Addon::VfsFileSystem;
using FileManagement::Addon::VfsInstance;
using FileManagement::Addon::VfsObject;
using FileManagement::Addon::VfsPropertyMap;

namespace {

// Relies on MoveNext being the last enumerator: with the shown enum this is 10 + 1 = 11 slots, and
// an operation added after MoveNext would fall outside the arrays.
constexpr std::size_t kOperations = static_cast<std::size_t>(VfsOperation::MoveNext) + 1;
// Marks an operation with no failure set; Count checks it before comparing with the call number.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();

const char16_t* OperationName(VfsOperation operation) {
  switch (operation) {
    case VfsOperation::CreateInstance: return u"CreateInstance";
    case VfsOperation::OpenFileSystem: return u"OpenFileSystem";
    case VfsOperation::Open: return u"Open";
    case VfsOperation::GetPath: return u"GetPath";
    case VfsOperation::GetName: return u"GetName";
    case VfsOperation::GetNativePath: return u"GetNativePath";
    case VfsOperation::GetKind: return u"GetKind";
    case VfsOperation::GetProperties: return u"GetProperties";
    case VfsOperation::Enumerate: return u"Enumerate";
    case VfsOperation::GetParent: return u"GetParent";
    case VfsOperation::MoveNext: return u"MoveNext";
  }
  // Reached only for a value outside the enumerators, such as one cast from an integer.
  return u"?";
}

std::size_t Index(VfsOperation operation) { return static_cast<std::size_t>(operation); }

}  // namespace

// Counts and settings shared by every wrapper reached from one
// FaultInjectingVfs. The counts are atomics; a setting's error is read under
// the mutex only when its call is the one to fail.
struct FaultInjectingVfs::State {
  std::shared_ptr<FileManagement::Addon::Vfs> inner;
  std::array<std::atomic<std::uint64_t>, kOperations> calls{};
  std::array<std::atomic<std::uint64_t>, kOperations> failAt{};
  // Read and written only under `mutex`, unlike the atomic counters beside it.
  std::array<Common::Error, kOperations> errors;
  mutable std::mutex mutex;

  State() {
    // Zero-initialised entries would mean "fail every call" (n = 0), so each slot starts disabled.
    for (auto& n : failAt) n.store(kNever);
  }

  // Counts one call of `operation`; the injected error when it is to fail.
  Common::Error Count(VfsOperation operation) {
    const std::size_t i = Index(operation);
    // Worked example: after FailNth(Open, 2, e) the first Open gets call 1 and passes, the second
    // gets 2 and returns e, and the third passes again. With n = 0 the second test is false for
    // every call, so each call fails.
    const std::uint64_t call = calls[i].fetch_add(1) + 1;
    const std::uint64_t at = failAt[i].load();
    if (at == kNever || (at != 0 && at != call)) return Common::Error();
    // The lock keeps this copy from racing with FailNth or Reset replacing the same error.
    std::lock_guard<std::mutex> lock(mutex);
    return errors[i];  // success when a Reset came in between
  }
};

namespace {

using State = FaultInjectingVfs::State;

// Declared ahead because FaultEnumerator wraps objects before FaultObject is defined.
std::shared_ptr<VfsObject> WrapObject(std::shared_ptr<State> state,
                                      std::shared_ptr<VfsObject> inner);

class FaultEnumerator final : public VfsEnumerator {
 public:
  FaultEnumerator(std::shared_ptr<State> state, std::unique_ptr<VfsEnumerator> inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}

  bool MoveNext() override {
    if (state_->Count(VfsOperation::MoveNext)) return false;  // reads as the end
    return inner_->MoveNext();
  }

  // The same wrapper for the same inner object, as long as it is current.
  std::shared_ptr<VfsObject> Current() override {
    // Identity is by pointer: a new inner object gets a new wrapper, and a null inner one becomes
    // a null wrapper.
    std::shared_ptr<VfsObject> inner = inner_->Current();
    if (inner != innerCurrent_) {
      innerCurrent_ = inner;
      current_ = WrapObject(state_, std::move(inner));
    }
    return current_;
  }

 private:
  std::shared_ptr<State> state_;
  std::unique_ptr<VfsEnumerator> inner_;
  std::shared_ptr<VfsObject> innerCurrent_;
  std::shared_ptr<VfsObject> current_;
};

class FaultObject final : public VfsObject {
 public:
  FaultObject(std::shared_ptr<State> state, std::shared_ptr<VfsObject> inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}

  Common::Error GetPath(std::u16string& path) override {
    // Counting happens before forwarding, so an injected failure never reaches the inner object,
    // while a call whose inner part fails still counts.
    if (Common::Error error = state_->Count(VfsOperation::GetPath)) return error;
    return inner_->GetPath(path);
  }

  Common::Error GetName(std::u16string& name) override {
    if (Common::Error error = state_->Count(VfsOperation::GetName)) return error;
    return inner_->GetName(name);
  }

  Common::Error GetNativePath(std::u16string& path) override {
    if (Common::Error error = state_->Count(VfsOperation::GetNativePath)) return error;
    return inner_->GetNativePath(path);
  }

  Common::Error GetKind(std::uint32_t& kind) override {
    if (Common::Error error = state_->Count(VfsOperation::GetKind)) return error;
    return inner_->GetKind(kind);
  }

  Common::Error GetProperties(VfsPropertyMap& map) override {
    if (Common::Error error = state_->Count(VfsOperation::GetProperties)) return error;
    return inner_->GetProperties(map);
  }

  Common::Error Enumerate(std::unique_ptr<VfsEnumerator>& enumerator) override {
    if (Common::Error error = state_->Count(VfsOperation::Enumerate)) return error;
    std::unique_ptr<VfsEnumerator> inner;
    // The inner error is passed back as is; nothing is wrapped on failure.
    if (Common::Error error = inner_->Enumerate(inner)) return error;
    try {
      // A null inner enumerator stays null; an allocation failure becomes a returned error instead
      // of an exception leaving the call.
      enumerator = inner ? std::make_unique<FaultEnumerator>(state_, std::move(inner)) : nullptr;
    } catch (const std::bad_alloc&) {
      return Common::Error(Common::kOutOfMemoryCode, VMFS_HERE);
    }
    return Common::Error();
  }

  Common::Error GetParent(std::shared_ptr<VfsObject>& parent) override {
    if (Common::Error error = state_->Count(VfsOperation::GetParent)) return error;
    std::shared_ptr<VfsObject> inner;
    // The inner parent may be null (as at a top), and WrapObject then yields null.
    if (Common::Error error = inner_->GetParent(inner)) return error;
    try {
      parent = WrapObject(state_, std::move(inner));
    } catch (const std::bad_alloc&) {
      return Common::Error(Common::kOutOfMemoryCode, VMFS_HERE);
    }
    return Common::Error();
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<VfsObject> inner_;
};

std::shared_ptr<VfsObject> WrapObject(std::shared_ptr<State> state,
                                      std::shared_ptr<VfsObject> inner) {
  // Keeps "no object" visible to callers instead of wrapping nothing.
  if (!inner) return nullptr;
  return std::make_shared<FaultObject>(std::move(state), std::move(inner));
}

class FaultFileSystem final : public VfsFileSystem {
 public:
  FaultFileSystem(std::shared_ptr<State> state, std::shared_ptr<VfsFileSystem> inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}

  Common::Error Open(const std::u16string& path, std::shared_ptr<VfsObject>& object) override {
    if (Common::Error error = state_->Count(VfsOperation::Open)) return error;
    std::shared_ptr<VfsObject> inner;
    if (Common::Error error = inner_->Open(path, inner)) return error;
    try {
      object = WrapObject(state_, std::move(inner));
    } catch (const std::bad_alloc&) {
      return Common::Error(Common::kOutOfMemoryCode, VMFS_HERE);
    }
    return Common::Error();
  }

  Common::Error DecorateError(const Common::ErrorLocation& origin, const Common::Error& error,
                              const std::u16string& displayText) override {
    // Not counted and cannot be made to fail; it forwards unchanged.
    return inner_->DecorateError(origin, error, displayText);
  }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<VfsFileSystem> inner_;
};

class FaultInstance final : public VfsInstance {
 public:
  FaultInstance(std::shared_ptr<State> state, std::shared_ptr<VfsInstance> inner)
      : state_(std::move(state)), inner_(std::move(inner)) {}

  Common::Error OpenFileSystem(std::shared_ptr<VfsFileSystem>& fileSystem) override {
    if (Common::Error error = state_->Count(VfsOperation::OpenFileSystem)) return error;
    std::shared_ptr<VfsFileSystem> inner;
    if (Common::Error error = inner_->OpenFileSystem(inner)) return error;
    try {
      fileSystem = inner ? std::make_shared<FaultFileSystem>(state_, std::move(inner)) : nullptr;
    } catch (const std::bad_alloc&) {
      return Common::Error(Common::kOutOfMemoryCode, VMFS_HERE);
    }
    return Common::Error();
  }

  // Like DecorateError, this is forwarded without counting.
  bool AcceptsPath(const std::u16string& path) override { return inner_->AcceptsPath(path); }

 private:
  std::shared_ptr<State> state_;
  std::shared_ptr<VfsInstance> inner_;
};

}  // namespace

FaultInjectingVfs::FaultInjectingVfs(std::shared_ptr<FileManagement::Addon::Vfs> inner)
    : state_(std::make_shared<State>()) {
  // `inner` may be null; GetVfsKind and CreateInstance check for that.
  state_->inner = std::move(inner);
}

FaultInjectingVfs::~FaultInjectingVfs() = default;

void FaultInjectingVfs::FailNth(VfsOperation operation, std::uint64_t n, Common::Error error) {
  const std::size_t i = Index(operation);
  if (!error) {
    // A failure needs an error to report.
    error = Common::Error(kVfsIoErrorCode,
                          Common::FormatMessage(Msg::kHostVfsInjectedFault,
                                                {OperationName(operation)}),
                          VMFS_HERE);
  }
  // The new error is stored before the new n, so a call matching n can only return this error.
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->errors[i] = std::move(error);
  // Disabling first keeps a concurrent Count from comparing the restarted count with the previous
  // n.
  state_->failAt[i].store(kNever);
  state_->calls[i].store(0);
  state_->failAt[i].store(n);
}

void FaultInjectingVfs::Reset() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  for (std::size_t i = 0; i < kOperations; ++i) {
    state_->failAt[i].store(kNever);
    state_->calls[i].store(0);
    // Clearing the error means a Count that passed its check before this Reset returns success.
    state_->errors[i] = Common::Error();
  }
}

std::uint64_t FaultInjectingVfs::Calls(VfsOperation operation) const {
  // Includes calls that failed by injection and calls whose inner part failed.
  return state_->calls[Index(operation)].load();
}

std::uint32_t FaultInjectingVfs::GetVfsKind() {
  // 0 when nothing is wrapped.
  return state_->inner ? state_->inner->GetVfsKind() : 0;
}

Common::Error FaultInjectingVfs::CreateInstance(std::shared_ptr<CredentialsProvider> credentials,
                                                std::shared_ptr<VfsInstance>& instance) {
  // Counted before the null check, so an injected error wins over the nothing-wrapped error and
  // the call still counts.
  if (Common::Error error = state_->Count(VfsOperation::CreateInstance)) return error;
  if (!state_->inner) {
    return Common::Error(kVfsIoErrorCode, Common::Message(Msg::kHostVfsNothingWrapped), VMFS_HERE);
  }
  std::shared_ptr<VfsInstance> inner;
  if (Common::Error error = state_->inner->CreateInstance(std::move(credentials), inner)) {
    return error;
  }
  try {
    // The instance shares this `state_`, so everything reached from it counts into the same
    // arrays.
    instance = inner ? std::make_shared<FaultInstance>(state_, std::move(inner)) : nullptr;
  } catch (const std::bad_alloc&) {
    return Common::Error(Common::kOutOfMemoryCode, VMFS_HERE);
  }
  return Common::Error();
}

}  // namespace Host
