// The dispatcher: the one lock over every kernel object's signal state, and the waits on them.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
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
  bool parked = false;  // the waiter sleeps on woken; under the dispatcher lock
  uint32_t status = kStatusTimeout;
  // The word a parked waiter sleeps on: set to 1 under the lock, then woken, possibly after the
  // lock is released and the block has gone (a wake of a word nobody sleeps on does nothing).
  std::atomic<uint32_t> woken{0};
  XThread* thread = nullptr;  // the waiting guest thread, whose current_wait_ is this block
};

// Within its scope, the waits that this thread's signals end are woken once the scope closes
// rather than under the dispatcher lock, so that the woken thread does not wake into a held lock.
// Declare it before the lock, so that it closes after the lock is released.
class WakeAfterUnlock {
 public:
  WakeAfterUnlock();
  ~WakeAfterUnlock();
  WakeAfterUnlock(const WakeAfterUnlock&) = delete;
  WakeAfterUnlock& operator=(const WakeAfterUnlock&) = delete;

 private:
  friend class Dispatcher;
  WakeAfterUnlock* previous_;
  // Addresses only: the blocks may be gone by the time they are woken. Past the last slot a wake
  // is made at once, under the lock.
  std::array<std::atomic<uint32_t>*, 16> words_{};
  size_t count_ = 0;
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
  // Wakes a parked wait at once, under the lock, to let it see its thread's termination.
  static void InterruptLocked(WaitBlock& block);
  // Throws ThreadTerminated when thread is a guest thread whose title was terminated.
  static void ThrowIfTerminatedLocked(const XThread* thread);
  // The same question without the lock: a termination that comes meanwhile reaches the next wait.
  static bool TerminatedUnlocked(const XThread* thread);

 private:
  static bool TrySatisfyLocked(std::span<XObject* const> objects, WaitType type, WaiterId waiter, uint32_t* status);
  // Spins without the lock until the wait is satisfied or the spin budget or the deadline ends;
  // true once satisfied. Takes the lock again when it returns false.
  static bool SpinUntilSatisfied(WaitBlock& block, std::chrono::nanoseconds budget,
                                 std::unique_lock<std::mutex>& lock,
                                 std::optional<std::chrono::steady_clock::time_point> deadline);
  // The spin that a wait on objects is given: the most promising object's budget, none when the
  // machine has no idle core to spin on.
  static std::chrono::nanoseconds SpinBudgetFor(std::span<XObject* const> objects);
  // A spin that ran out halves each object's budget; a signal caught in the spin gives the whole
  // budget back.
  static void NoteSpin(std::span<XObject* const> objects, bool caught);
  // A sleeping wait's signal came waited after the wait began: within the longest spin, a spin
  // would have caught it, and each object's whole budget is given back.
  static void NoteSignalAfter(std::span<XObject* const> objects, std::chrono::nanoseconds waited);
  // Sleeps a parked wait until it is satisfied or the deadline passes; true once satisfied, which
  // it may learn without the lock (lock is then not held). Throws on termination.
  static bool SleepUntilSatisfied(WaitBlock& block, std::unique_lock<std::mutex>& lock, XThread* self,
                                  std::optional<std::chrono::steady_clock::time_point> deadline);
  static void EnqueueLocked(WaitBlock& block);
  // Also unguards each object that no wait is queued on any longer.
  static void DequeueLocked(WaitBlock& block);
  static void GuardLocked(std::span<XObject* const> objects);
  static void UnguardIdleLocked(std::span<XObject* const> objects);
};

}  // namespace orvix::kernel
