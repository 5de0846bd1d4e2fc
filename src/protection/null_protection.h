#pragma once
// Gtob::Gct::NullProtection: a protection that does no work. Its run
// completes at once, with success, before Run returns.

#include "gtob/gct/protection.h"

namespace Gtob {
namespace Gct {

class NullProtection : public Protection {
 public:
  void Prepare() override {}
  void SetSelection(Selection&) override {}
  void SetOptions(const Por::View::Unit*) override {}
  void Abort() override {}
  /// Completes `completion` once with success; no job (null handle).
  std::shared_ptr<Async::Job> Run(const Common::Guid& planId, const std::u16string& archive,
                                  Async::Completion& completion) override;
};

}  // namespace Gct
}  // namespace Gtob
