/*
 * An event whose signal ends waits through the dispatcher. Set, Reset and Pulse change the signal
 * under the dispatcher lock and return its earlier value.
 */
#include "orvix/kernel/xevent.h"

#include <mutex>

#include "dispatcher.h"

namespace orvix::kernel {

XEvent::XEvent(ResetMode mode, bool initially_set) : mode_(mode), signaled_(initially_set) {}

bool XEvent::Set() {
  const WakeAfterUnlock wakes;
  const std::unique_lock lock = Dispatcher::Lock();
  const bool previous = signaled_;
  signaled_ = true;
  // An auto-reset event may be unsignaled again on return, since a wait that this ends takes the
  // signal through SatisfyLocked.
  WakeWaitersLocked();
  return previous;
}

bool XEvent::Reset() {
  const std::unique_lock lock = Dispatcher::Lock();
  const bool previous = signaled_;
  signaled_ = false;
  return previous;
}

bool XEvent::Pulse() {
  const WakeAfterUnlock wakes;
  const std::unique_lock lock = Dispatcher::Lock();
  const bool previous = signaled_;
  signaled_ = true;
  WakeWaitersLocked();
  // Cleared under the same lock, so a thread that starts to wait later does not see the pulse.
  signaled_ = false;
  return previous;
}

bool XEvent::is_set() const {
  const std::unique_lock lock = Dispatcher::Lock();
  return signaled_;
}

void XEvent::SatisfyLocked() {
  if (mode_ == ResetMode::kAuto) signaled_ = false;
}

}  // namespace orvix::kernel
