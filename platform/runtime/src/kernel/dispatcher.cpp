#include "dispatcher.h"

#include <algorithm>
#include <thread>

#include "orvix/cvar.h"
#include "orvix/kernel/xthread.h"
#include "orvix/log.h"

ORVIX_FLAG(uint32_t, kernel_wait_spin_microseconds, 50, "Kernel",
           "Microseconds a kernel wait watches its objects before its thread sleeps (0: it sleeps at once)",
           orvix::cvar::kLifecycleLive, {orvix::cvar::range(0, 100000)});

namespace orvix::kernel {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A hand-off between two running threads takes well under a microsecond, a sleep and a wake-up
// through the host scheduler tens of microseconds: a wait watches its block for a while before its
// thread sleeps, and a lock taker tries for about a microsecond before it sleeps on the lock.
constexpr uint32_t kSpinRoundsPerClockReading = 64;
constexpr uint32_t kLockSpinRounds = 100;
// Waits on an object whose signals came after this many spins in a row had run out sleep at once:
// whoever signals it is not running close behind, and the spins only burn the processor.
constexpr uint8_t kSpinMissesBeforeSleeping = 3;

std::chrono::nanoseconds WaitSpinBudget() { return std::chrono::microseconds(*kernel_wait_spin_microseconds); }

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// No value when the time-out is too long to be told from for ever.
std::optional<SteadyClock::time_point> DeadlineOf(Timeout timeout) {
  if (!timeout) return std::nullopt;
  const SteadyClock::time_point now = SteadyClock::now();
  if (*timeout > SteadyClock::time_point::max() - now) return std::nullopt;
  return now + std::chrono::duration_cast<SteadyClock::duration>(*timeout);
}

// Keeps every object alive for the length of a wait, whoever else releases it meanwhile.
class HoldObjects {
 public:
  HoldObjects(std::span<XObject* const> objects, bool hold) : objects_(hold ? objects : std::span<XObject* const>{}) {
    for (XObject* object : objects_) object->Retain();
  }
  ~HoldObjects() {
    for (XObject* object : objects_) object->Release();
  }
  HoldObjects(const HoldObjects&) = delete;
  HoldObjects& operator=(const HoldObjects&) = delete;

 private:
  std::span<XObject* const> objects_;
};

bool ValidWait(std::span<XObject* const> objects, WaitType type) {
  if (objects.empty() || objects.size() > kMaximumWaitObjects) return false;
  if (std::find(objects.begin(), objects.end(), nullptr) != objects.end()) return false;
  if (type == WaitType::kAll) {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (std::find(objects.begin() + i + 1, objects.end(), objects[i]) != objects.end()) return false;
    }
  }
  return true;
}

}  // namespace

std::mutex& Dispatcher::mutex() {
  static std::mutex dispatcher_mutex;
  return dispatcher_mutex;
}

std::unique_lock<std::mutex> Dispatcher::Lock() {
  std::mutex& m = mutex();
  for (uint32_t round = 0; round < kLockSpinRounds; ++round) {
    if (m.try_lock()) return std::unique_lock<std::mutex>(m, std::adopt_lock);
    CpuRelax();
  }
  return std::unique_lock<std::mutex>(m);
}

void Dispatcher::ThrowIfTerminatedLocked(const XThread* thread) {
  if (TerminatedUnlocked(thread)) throw ThreadTerminated{};
}

bool Dispatcher::TerminatedUnlocked(const XThread* thread) {
  return thread && thread->guest_ && thread->terminated_.load(std::memory_order_acquire);
}

bool Dispatcher::TrySatisfyLocked(std::span<XObject* const> objects, WaitType type, WaiterId waiter,
                                  uint32_t* status) {
  if (type == WaitType::kAny) {
    for (size_t i = 0; i < objects.size(); ++i) {
      if (!objects[i]->IsSignaledForLocked(waiter)) continue;
      objects[i]->SatisfyForLocked(waiter);
      *status = kStatusWait0 + uint32_t(i);
      return true;
    }
    return false;
  }
  // Every object or none: nothing is consumed until all of them are signalled for this waiter.
  for (XObject* object : objects) {
    if (!object->IsSignaledForLocked(waiter)) return false;
  }
  for (XObject* object : objects) object->SatisfyForLocked(waiter);
  *status = kStatusSuccess;
  return true;
}

bool Dispatcher::SpinUntilSatisfied(WaitBlock& block, std::unique_lock<std::mutex>& lock,
                                    std::optional<SteadyClock::time_point> deadline) {
  const std::chrono::nanoseconds budget = WaitSpinBudget();
  if (budget.count() <= 0 || block.objects.empty()) return false;
  lock.unlock();
  SteadyClock::time_point end = SteadyClock::now() + budget;
  if (deadline && *deadline < end) end = *deadline;
  for (uint32_t round = 0;; ++round) {
    if (block.satisfied.load(std::memory_order_acquire)) return true;
    if (round % kSpinRoundsPerClockReading == 0 && SteadyClock::now() >= end) break;
    CpuRelax();
  }
  lock = Lock();
  return block.satisfied.load(std::memory_order_relaxed);
}

bool Dispatcher::SpinWorthTrying(std::span<XObject* const> objects) {
  return std::ranges::any_of(objects, [](const XObject* object) {
    return object->spin_misses_.load(std::memory_order_relaxed) < kSpinMissesBeforeSleeping;
  });
}

void Dispatcher::NoteSpin(std::span<XObject* const> objects, bool caught) {
  for (XObject* object : objects) {
    const uint8_t misses = object->spin_misses_.load(std::memory_order_relaxed);
    const uint8_t now = caught ? 0 : uint8_t(std::min<uint32_t>(misses + 1u, kSpinMissesBeforeSleeping));
    if (now != misses) object->spin_misses_.store(now, std::memory_order_relaxed);
  }
}

void Dispatcher::EnqueueLocked(WaitBlock& block) {
  for (XObject* object : block.objects) object->waiters_.push_back(&block);
}

void Dispatcher::DequeueLocked(WaitBlock& block) {
  for (XObject* object : block.objects) {
    std::erase(object->waiters_, &block);
    if (object->waiters_.empty()) object->UnguardLocked();
  }
}

void Dispatcher::GuardLocked(std::span<XObject* const> objects) {
  for (XObject* object : objects) object->GuardLocked();
}

void Dispatcher::UnguardIdleLocked(std::span<XObject* const> objects) {
  for (XObject* object : objects) {
    if (object->waiters_.empty()) object->UnguardLocked();
  }
}

void Dispatcher::WakeWaitersLocked(XObject& object) {
  // Satisfying a wait can consume the signal (an auto-reset event) and dequeues the block from every
  // object, so the scan restarts after each completed wait.
  bool woke = true;
  while (woke && object.IsSignaledLocked()) {
    woke = false;
    for (WaitBlock* block : object.waiters_) {
      if (!TrySatisfyLocked(block->objects, block->type, block->waiter, &block->status)) continue;
      DequeueLocked(*block);
      // A spinning waiter may end its wait, and the block with it, once satisfied is set.
      const bool parked = block->parked;
      block->satisfied.store(true, std::memory_order_release);
      if (parked) block->wake.notify_one();
      woke = true;
      break;
    }
  }
}

uint32_t Dispatcher::Wait(std::span<XObject* const> objects, WaitType type, Timeout timeout, bool hold) {
  XThread* self = XThread::GetCurrentThread();
  const WaiterId waiter = CurrentWaiter();
  // A wait on one object that its state satisfies at once, taken without the lock where the object
  // allows it; the wait on one object is the same on any or on all.
  if (objects.size() == 1 && !TerminatedUnlocked(self) && objects[0]->TryWaitUnlocked(waiter)) return kStatusWait0;
  HoldObjects held(objects, hold);
  std::unique_lock lock = Lock();
  ThrowIfTerminatedLocked(self);
  GuardLocked(objects);
  uint32_t status = kStatusTimeout;
  if (!objects.empty() && TrySatisfyLocked(objects, type, waiter, &status)) {
    UnguardIdleLocked(objects);
    return status;
  }
  if (timeout && timeout->count() <= 0) {
    UnguardIdleLocked(objects);
    return kStatusTimeout;
  }

  const std::optional<SteadyClock::time_point> deadline = DeadlineOf(timeout);
  WaitBlock block;
  block.objects = objects;
  block.type = type;
  block.waiter = waiter;
  EnqueueLocked(block);
  const std::chrono::nanoseconds budget = WaitSpinBudget();
  if (budget.count() > 0 && SpinWorthTrying(objects)) {
    const bool caught = SpinUntilSatisfied(block, lock, deadline);
    NoteSpin(objects, caught);
    if (caught) return block.status;
  }
  // Only a parked wait is known to its thread: termination wakes it, and a spinning wait ends its
  // spin within the budget and finds the termination under the lock.
  block.parked = true;
  if (self) self->current_wait_ = &block;
  // Runs with the lock held, on every way out, thrown or returned.
  struct Unqueue {
    WaitBlock& block;
    XThread* self;
    ~Unqueue() {
      if (!block.satisfied) DequeueLocked(block);
      if (self) self->current_wait_ = nullptr;
    }
  } unqueue{block, self};

  const SteadyClock::time_point parked_at = SteadyClock::now();
  while (!block.satisfied) {
    ThrowIfTerminatedLocked(self);
    if (!deadline) {
      block.wake.wait(lock);
    } else if (block.wake.wait_until(lock, *deadline) == std::cv_status::timeout) {
      if (!block.satisfied) ThrowIfTerminatedLocked(self);
      break;
    }
  }
  // A signal that came within the budget of the sleep would have been caught by a spin.
  if (block.satisfied && budget.count() > 0 && SteadyClock::now() - parked_at <= budget) NoteSpin(objects, true);
  return block.satisfied ? block.status : kStatusTimeout;
}

WaiterId CurrentWaiter() {
  static std::atomic<WaiterId> next{1};
  thread_local const WaiterId id = next.fetch_add(1, std::memory_order_relaxed);
  return id;
}

XObject::~XObject() = default;

void XObject::Retain() { ref_count_.fetch_add(1, std::memory_order_relaxed); }

void XObject::Release() {
  if (ref_count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

uint32_t XObject::Wait(Timeout timeout) {
  XObject* const objects[] = {this};
  return Dispatcher::Wait(objects, WaitType::kAny, timeout);
}

void XObject::WakeWaitersLocked() { Dispatcher::WakeWaitersLocked(*this); }

namespace {

uint32_t CheckedWait(std::span<XObject* const> objects, WaitType type, Timeout timeout, bool hold) {
  if (!ValidWait(objects, type)) {
    ORVIX_LOG_ERROR(log::core(), "WaitMultiple: invalid wait on {} objects", objects.size());
    return kStatusInvalidParameter;
  }
  return Dispatcher::Wait(objects, type, timeout, hold);
}

}  // namespace

uint32_t WaitMultiple(std::span<XObject* const> objects, WaitType type, Timeout timeout) {
  return CheckedWait(objects, type, timeout, true);
}

uint32_t WaitMultipleKept(std::span<XObject* const> objects, WaitType type, Timeout timeout) {
  return CheckedWait(objects, type, timeout, false);
}

void Delay(std::chrono::nanoseconds duration) {
  if (duration.count() <= 0) {
    {
      const std::unique_lock lock = Dispatcher::Lock();
      Dispatcher::ThrowIfTerminatedLocked(XThread::GetCurrentThread());
    }
    std::this_thread::yield();
    return;
  }
  // A wait on nothing, so that termination reaches it as it reaches any other wait.
  Dispatcher::Wait({}, WaitType::kAny, duration);
}

}  // namespace orvix::kernel
