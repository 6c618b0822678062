#include "orvix/kernel/xmutant.h"

#include <mutex>

#include "dispatcher.h"

namespace orvix::kernel {

XMutant::XMutant(bool initially_owned) {
  if (initially_owned) {
    owner_ = CurrentWaiter();
    count_ = 1;
  }
}

bool XMutant::ReleaseOwnership() {
  const WaiterId self = CurrentWaiter();
  const std::unique_lock lock = Dispatcher::Lock();
  if (count_ == 0 || owner_ != self) return false;
  if (--count_ == 0) {
    owner_ = 0;
    WakeWaitersLocked();
  }
  return true;
}

void XMutant::SatisfyForLocked(WaiterId waiter) {
  owner_ = waiter;
  ++count_;
}

}  // namespace orvix::kernel
