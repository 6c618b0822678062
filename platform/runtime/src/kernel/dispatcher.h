// The dispatcher: the one lock over every kernel object's signal state, and the waits on them.
#pragma once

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
  bool satisfied = false;
  uint32_t status = kStatusTimeout;
  std::condition_variable wake;
};

// Unwinds a terminated title's guest thread from the kernel wait it is in to its entry. Not an
// std::exception, so that no handler of guest code meant for errors takes it.
struct ThreadTerminated {};

class Dispatcher {
 public:
  static std::mutex& mutex();

  static uint32_t Wait(std::span<XObject* const> objects, WaitType type, Timeout timeout);
  // Ends every wait on object that its state now satisfies, oldest first.
  static void WakeWaitersLocked(XObject& object);
  // Throws ThreadTerminated when thread is a guest thread whose title was terminated.
  static void ThrowIfTerminatedLocked(const XThread* thread);

 private:
  static bool TrySatisfyLocked(std::span<XObject* const> objects, WaitType type, WaiterId waiter, uint32_t* status);
  static void EnqueueLocked(WaitBlock& block);
  static void DequeueLocked(WaitBlock& block);
};

}  // namespace orvix::kernel
