#pragma once
// Async::DescriptiveEntity: something that can say what it is.

#include <string>

#include "common/error_location.h"
#include "common/non_copyable.h"

namespace Async {

/// What a job tells about itself: where it comes from and a readable text.
struct Description {
  Common::ErrorLocation origin;  ///< function, source path and line
  std::u16string text;           ///< localised, UTF-16
};

class DescriptiveEntity : private Common::NonCopyable {
 public:
  virtual ~DescriptiveEntity() = default;

  virtual Description Describe() const = 0;
};

}  // namespace Async
