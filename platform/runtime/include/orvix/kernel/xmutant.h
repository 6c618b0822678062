// Mutants: a lock that one thread owns at a time, recursively. A wait on a free mutant takes it;
// its owner's waits on it pass at once and count; the owner gives each one back with a release,
// and the last release frees the mutant and ends the oldest waits it now satisfies.
#pragma once

#include <cstdint>

#include "orvix/kernel/xobject.h"

namespace orvix::kernel {

class XMutant final : public XObject {
 public:
  // When initially_owned, the calling thread owns it once.
  explicit XMutant(bool initially_owned);

  // Gives back one ownership of the calling thread; false, with nothing changed, when the calling
  // thread does not own the mutant.
  bool ReleaseOwnership();

 private:
  ~XMutant() override = default;
  bool IsSignaledLocked() const override { return count_ == 0; }
  bool IsSignaledForLocked(WaiterId waiter) const override { return count_ == 0 || owner_ == waiter; }
  void SatisfyForLocked(WaiterId waiter) override;

  // Guarded by the dispatcher lock.
  WaiterId owner_ = 0;
  uint32_t count_ = 0;
};

}  // namespace orvix::kernel
