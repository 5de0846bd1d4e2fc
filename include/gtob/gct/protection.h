#pragma once
// Gtob::Gct::Protection: one run of a protector over a selection. The host
// prepares it, hands it the selection and options, and runs it; the run
// ends with exactly one call of the completion (possibly before Run
// returns, with a null job handle).
//
// Used from one host thread at a time; the completion may be called on any
// thread.

#include <memory>

#include "async/completion.h"
#include "async/job.h"
#include "common/guid.h"
#include "common/non_copyable.h"
#include "gtob/gct/selection.h"
#include "por/unit.h"

namespace Gtob {
namespace Gct {

class Protection : private Common::NonCopyable {
 public:
  virtual ~Protection() = default;

  virtual void Prepare() = 0;
  /// The selection to protect; not owned, alive until the run completes.
  virtual void SetSelection(Selection& selection) = 0;
  virtual void SetOptions(const Por::View::Unit* options) = 0;
  virtual void Abort() = 0;
  /// Runs the protection of the plan `planId` (`archive` names where the
  /// data goes); `completion` hears the outcome once.
  virtual std::shared_ptr<Async::Job> Run(const Common::Guid& planId,
                                          const std::u16string& archive,
                                          Async::Completion& completion) = 0;
};

}  // namespace Gct
}  // namespace Gtob
