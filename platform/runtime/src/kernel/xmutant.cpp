#include "orvix/kernel/xmutant.h"

#include <mutex>

#include "dispatcher.h"

namespace orvix::kernel {

XMutant::XMutant(bool initially_owned) {
  if (initially_owned) {
    state_.store(CurrentWaiter() << 1, std::memory_order_relaxed);
    count_ = 1;
  }
}

bool XMutant::TryWaitUnlocked(WaiterId waiter) {
  uint64_t state = state_.load(std::memory_order_acquire);
  if ((state >> 1) == waiter) {  // only the owner sees itself here, and only it changes the word
    ++count_;
    return true;
  }
  if (state != 0 || !state_.compare_exchange_strong(state, waiter << 1, std::memory_order_acquire,
                                                    std::memory_order_relaxed)) {
    return false;
  }
  count_ = 1;
  return true;
}

bool XMutant::ReleaseOwnership() {
  const WaiterId self = CurrentWaiter();
  if (Owner() != self) return false;
  if (--count_ > 0) return true;
  uint64_t owned = self << 1;
  if (state_.compare_exchange_strong(owned, 0, std::memory_order_release, std::memory_order_relaxed)) return true;
  // Guarded: a wait is queued on the mutant (or examines it), and the release ends it under the lock.
  const WakeAfterUnlock wakes;
  const std::unique_lock lock = Dispatcher::Lock();
  state_.fetch_and(kGuarded, std::memory_order_acq_rel);
  WakeWaitersLocked();
  return true;
}

void XMutant::SatisfyForLocked(WaiterId waiter) {
  if (Owner() == waiter) {
    ++count_;
    return;
  }
  state_.store((waiter << 1) | (state_.load(std::memory_order_relaxed) & kGuarded), std::memory_order_release);
  count_ = 1;
}

}  // namespace orvix::kernel
