// The dispatcher: the one lock over every kernel object's signal state, and the waits on them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <span>

#include "orvix/kernel/xobject.h"

namespace orvix::kernel {

class XThread;

// One wait in progress, queued on each object it waits for.
struct WaitBlock {
  std::span<XObject* const> objects;
  WaitType type = WaitType::kAny;
  WaiterId waiter = 0;
  // Set under the dispatcher lock, after status and the dequeue: a waiter that spins reads it
  // without the lock and may return (and the block go) as soon as it is set.
  std::atomic<bool> satisfied{false};
  bool parked = false;  // the waiter sleeps on wake; under the dispatcher lock
  uint32_t status = kStatusTimeout;
  std::condition_variable wake;
};

// Unwinds a terminated title's guest thread from the kernel wait it is in to its entry. Not an
// std::exception, so that no handler of guest code meant for errors takes it.
struct ThreadTerminated {};

class Dispatcher {
 public:
  static std::mutex& mutex();
  // The lock, taken after a short spin: it is held for a few hundred nanoseconds at a time, far
  // less than a sleep and a wake-up of the thread that waits for it.
  static std::unique_lock<std::mutex> Lock();

  // hold: take a reference to every object for the length of the wait.
  static uint32_t Wait(std::span<XObject* const> objects, WaitType type, Timeout timeout, bool hold = true);
  // Ends every wait on object that its state now satisfies, oldest first.
  static void WakeWaitersLocked(XObject& object);
  // Throws ThreadTerminated when thread is a guest thread whose title was terminated.
  static void ThrowIfTerminatedLocked(const XThread* thread);
  // The same question without the lock: a termination that comes meanwhile reaches the next wait.
  static bool TerminatedUnlocked(const XThread* thread);

 private:
  static bool TrySatisfyLocked(std::span<XObject* const> objects, WaitType type, WaiterId waiter, uint32_t* status);
  // Spins without the lock until the wait is satisfied or the spin budget or the deadline ends;
  // true once satisfied. Takes the lock again when it returns false.
  static bool SpinUntilSatisfied(WaitBlock& block, std::unique_lock<std::mutex>& lock,
                                 std::optional<std::chrono::steady_clock::time_point> deadline);
  // Whether a wait on objects should spin first: not when every object's last waits spun in vain.
  static bool SpinWorthTrying(std::span<XObject* const> objects);
  // Counts a spin that ran out against objects, or clears the count once a spin caught the signal
  // or a parked wait's signal came within the spin budget.
  static void NoteSpin(std::span<XObject* const> objects, bool caught);
  static void EnqueueLocked(WaitBlock& block);
  // Also unguards each object that no wait is queued on any longer.
  static void DequeueLocked(WaitBlock& block);
  static void GuardLocked(std::span<XObject* const> objects);
  static void UnguardIdleLocked(std::span<XObject* const> objects);
};

}  // namespace orvix::kernel
