/*
 * A counting semaphore whose count changes under the dispatcher lock; a successful Post also ends
 * the waits it can satisfy.
 */
#include "orvix/kernel/xsemaphore.h"

#include <mutex>

#include "dispatcher.h"

namespace orvix::kernel {

XSemaphore::XSemaphore(int32_t initial, int32_t maximum) : maximum_(maximum), count_(initial) {}

bool XSemaphore::Post(int32_t count, int32_t* previous) {
  const WakeAfterUnlock wakes;
  const std::unique_lock lock = Dispatcher::Lock();
  if (previous) *previous = count_;
  // Subtracted so that the sum cannot overflow. With maximum 10 and count 8, a Post of 3 is
  // refused (3 > 2) and the count stays 8.
  if (count < 1 || count > maximum_ - count_) return false;
  count_ += count;
  WakeWaitersLocked();
  return true;
}

int32_t XSemaphore::count() const {
  const std::unique_lock lock = Dispatcher::Lock();
  return count_;
}

}  // namespace orvix::kernel
