#pragma once
// Core::Detail::LifeCycleCompletion<T>: the deleter of a job handle that
// shares the service's job and keeps a companion object (for a listing:
// the restrained consumer) alive until the last copy of the handle is gone.
//
//   std::shared_ptr<Async::Job> handle(job.get(),
//       Core::Detail::LifeCycleCompletion<std::shared_ptr<Consumer>>(job, consumer));

#include <memory>
#include <utility>

#include "async/job.h"

namespace Core {
namespace Detail {

template <class T>
class LifeCycleCompletion {
 public:
  LifeCycleCompletion(std::shared_ptr<Async::Job> job, T companion)
      : job_(std::move(job)), companion_(std::move(companion)) {}

  /// Called once, when the last handle goes: lets go of the job, then of
  /// the companion.
  void operator()(Async::Job* /*job*/) noexcept {
    job_.reset();
    companion_ = T();
  }

 private:
  std::shared_ptr<Async::Job> job_;
  T companion_;
};

}  // namespace Detail
}  // namespace Core
