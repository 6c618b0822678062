// Kernel objects: reference counted, and waitable. Every object's signal state and every wait is
// guarded by one dispatcher lock, as on the console, so that a wait on several objects sees their
// states at one instant and a signal completes the waits it satisfies in the order they began. An
// object may also offer a wait on it alone and its signal a way around the lock while no wait is
// queued on it or examined under the lock (mutants: XMutant).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "orvix/kernel/status.h"

namespace orvix::kernel {

class Dispatcher;
struct WaitBlock;

// How long a wait may last; no value waits for ever, zero only tests the objects.
using Timeout = std::optional<std::chrono::nanoseconds>;

inline constexpr size_t kMaximumWaitObjects = 64;

// Names the calling host thread to the objects that a thread can own (mutants): one value per
// thread, never reused in the process, so that a new thread cannot inherit a dead one's ownership.
using WaiterId = uint64_t;
WaiterId CurrentWaiter();

enum class WaitType {
  kAny,  // ends when one object is signalled
  kAll,  // ends when every object is signalled at once
};

class XObject {
 public:
  XObject(const XObject&) = delete;
  XObject& operator=(const XObject&) = delete;

  void Retain();
  // Destroys the object when the last reference goes.
  void Release();

  // kStatusSuccess once the object is signalled (an auto-reset event is consumed), kStatusTimeout
  // when the time-out passes first. A guest thread of a terminated title does not return.
  uint32_t Wait(Timeout timeout = std::nullopt);

 protected:
  XObject() = default;
  virtual ~XObject();

  // The dispatcher lock is held for these three.
  virtual bool IsSignaledLocked() const = 0;
  // A wait that this object satisfies has ended: consume the signal if the object does.
  virtual void SatisfyLocked() {}
  // The same two for a given waiter: an object that a thread owns is signalled for its owner.
  virtual bool IsSignaledForLocked(WaiterId) const { return IsSignaledLocked(); }
  virtual void SatisfyForLocked(WaiterId) { SatisfyLocked(); }
  // The object has become signalled: end the waits it now satisfies.
  void WakeWaitersLocked();

  // A wait on this object alone, tried without the dispatcher lock: true when it is satisfied (and
  // consumed) at once. It may succeed only while the object is not guarded.
  virtual bool TryWaitUnlocked(WaiterId) { return false; }
  // Under the dispatcher lock: a wait examines the object or is queued on it, so its state must
  // change only under the lock until it is unguarded, which happens once no wait is queued on it.
  virtual void GuardLocked() {}
  virtual void UnguardLocked() {}

 private:
  friend class Dispatcher;

  std::atomic<uint32_t> ref_count_{1};
  std::vector<WaitBlock*> waiters_;  // in the order the waits began
  // How many times the spin of a wait on the object has been halved from the longest: once for
  // each spin that ran out before a signal came, none once a signal came within the longest.
  std::atomic<uint8_t> spin_halvings_{0};
};

// Waits on several objects: with kAny, kStatusWait0 plus the index of the lowest signalled object
// (only that one is consumed); with kAll, kStatusSuccess once all are signalled together (all are
// consumed). kStatusTimeout when the time-out passes first; kStatusInvalidParameter for no objects,
// more than kMaximumWaitObjects, a null object, or one object twice in a wait on all.
uint32_t WaitMultiple(std::span<XObject* const> objects, WaitType type, Timeout timeout = std::nullopt);
// The same for objects that the caller keeps alive for the whole wait: no reference is taken, so a
// wait touches no object's counter (which another thread's signal has just drawn to its core).
uint32_t WaitMultipleKept(std::span<XObject* const> objects, WaitType type, Timeout timeout = std::nullopt);

// Sleeps the calling thread for the duration (zero yields). A guest thread of a terminated title
// does not return.
void Delay(std::chrono::nanoseconds duration);

// Whether a core of the machine is likely free for a spin, from the count of runnable threads that
// waits read on their way to sleep (always, with kernel_wait_spin_under_load): a spin on a machine
// whose cores all have a thread to run only delays whoever would end it.
bool IdleCoreLikely();

}  // namespace orvix::kernel
