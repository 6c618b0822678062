#include "dispatcher.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <string_view>
#include <thread>

#include "orvix/cvar.h"
#include "orvix/kernel/xthread.h"
#include "orvix/log.h"

ORVIX_FLAG(uint32_t, kernel_wait_spin_microseconds, 50, "Kernel",
           "Longest microseconds a kernel wait watches its objects before its thread sleeps (0: it sleeps at once)",
           orvix::cvar::kLifecycleLive, {orvix::cvar::range(0, 100000)});

ORVIX_FLAG(bool, kernel_wait_spin_under_load, false, "Kernel",
           "Kernel waits spin even when every core of the machine has a thread to run",
           orvix::cvar::kLifecycleLive);

namespace orvix::kernel {
namespace {

using SteadyClock = std::chrono::steady_clock;

// A hand-off between two running threads takes well under a microsecond, a sleep and a wake-up
// through the host scheduler tens of microseconds: a wait watches its block for a while before its
// thread sleeps, and a lock taker tries for about a microsecond before it sleeps on the lock.
constexpr uint32_t kSpinRoundsPerClockReading = 64;
constexpr uint32_t kLockSpinRounds = 100;
// A wait's spin halves after each spin on its object that ran out; after this many halvings in a
// row the wait sleeps at once: whoever signals the object is not running close behind.
constexpr uint8_t kSpinHalvingsToSleep = 7;
// How often the machine's count of runnable threads is read again.
constexpr std::chrono::milliseconds kLoadReadingInterval{2};

std::chrono::nanoseconds WaitSpinBudget() { return std::chrono::microseconds(*kernel_wait_spin_microseconds); }

// Threads of the whole machine that are running or ready to, read from the kernel's count; 0 when
// it cannot be read.
uint32_t RunnableThreads() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[128];
  const ssize_t size = ::read(fd, text, sizeof(text) - 1);
  ::close(fd);
  if (size <= 0) return 0;
  // "0.50 0.40 0.30 3/421 2440": the fourth field counts the runnable threads.
  const std::string_view line(text, size_t(size));
  size_t at = 0;
  for (int field = 0; field < 3 && at != std::string_view::npos; ++field) {
    at = line.find(' ', at);
    if (at != std::string_view::npos) ++at;
  }
  if (at == std::string_view::npos) return 0;
  uint32_t runnable = 0;
  std::from_chars(line.data() + at, line.data() + line.size(), runnable);
  return runnable;
}

// Whether a core is likely free for a spin: a spin on a machine whose cores all have a thread to
// run only delays whoever would signal. The reading is taken by waits on their way to sleep, never
// under the lock nor on a path that would otherwise not wait (reading it costs microseconds).
std::atomic<bool> idle_core_likely{true};

}  // namespace

bool IdleCoreLikely() {
  return *kernel_wait_spin_under_load || idle_core_likely.load(std::memory_order_relaxed);
}

namespace {

void RefreshIdleCoreReading() {
  static const uint32_t cores = std::max(1u, std::thread::hardware_concurrency());
  static std::atomic<int64_t> next_reading{0};
  const int64_t now = SteadyClock::now().time_since_epoch().count();
  int64_t due = next_reading.load(std::memory_order_relaxed);
  if (now < due) return;
  const int64_t interval = std::chrono::duration_cast<SteadyClock::duration>(kLoadReadingInterval).count();
  if (!next_reading.compare_exchange_strong(due, now + interval, std::memory_order_relaxed)) return;
  // The count includes the thread that reads it, which is about to sleep.
  const uint32_t runnable = RunnableThreads();
  idle_core_likely.store(runnable == 0 || runnable <= cores, std::memory_order_relaxed);
}

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free);

uint32_t* FutexWord(std::atomic<uint32_t>* word) { return reinterpret_cast<uint32_t*>(word); }

// Sleeps while word holds expected, until woken or the deadline (the steady clock is the monotonic
// one); false once the deadline has passed. May return early for no reason.
bool FutexWait(std::atomic<uint32_t>& word, uint32_t expected, std::optional<SteadyClock::time_point> deadline) {
  timespec at{};
  if (deadline) {
    const auto since = deadline->time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
    at.tv_sec = time_t(seconds.count());
    at.tv_nsec = long(std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count());
  }
  const long result = ::syscall(SYS_futex, FutexWord(&word), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
                                deadline ? &at : nullptr, nullptr, FUTEX_BITSET_MATCH_ANY);
  return result == 0 || errno != ETIMEDOUT;
}

// The word may belong to a block that has gone: the wake then finds nobody asleep on it, or wakes
// a later sleeper on the same address early, which checks its own state and sleeps again.
void FutexWake(std::atomic<uint32_t>* word) {
  ::syscall(SYS_futex, FutexWord(word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

thread_local WakeAfterUnlock* pending_wakes = nullptr;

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

WakeAfterUnlock::WakeAfterUnlock() : previous_(pending_wakes) { pending_wakes = this; }

WakeAfterUnlock::~WakeAfterUnlock() {
  pending_wakes = previous_;
  for (size_t i = 0; i < count_; ++i) FutexWake(words_[i]);
}

std::mutex& Dispatcher::mutex() {
  static std::mutex dispatcher_mutex;
  return dispatcher_mutex;
}

std::unique_lock<std::mutex> Dispatcher::Lock() {
  std::mutex& m = mutex();
  const uint32_t rounds = IdleCoreLikely() ? kLockSpinRounds : 1;
  for (uint32_t round = 0; round < rounds; ++round) {
    if (m.try_lock()) return std::unique_lock<std::mutex>(m, std::adopt_lock);
    CpuRelax();
  }
  return std::unique_lock<std::mutex>(m);
}

void Dispatcher::InterruptLocked(WaitBlock& block) {
  block.woken.store(1, std::memory_order_release);
  FutexWake(&block.woken);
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

bool Dispatcher::SpinUntilSatisfied(WaitBlock& block, std::chrono::nanoseconds budget,
                                    std::unique_lock<std::mutex>& lock,
                                    std::optional<SteadyClock::time_point> deadline) {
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

std::chrono::nanoseconds Dispatcher::SpinBudgetFor(std::span<XObject* const> objects) {
  const std::chrono::nanoseconds longest = WaitSpinBudget();
  if (longest.count() <= 0 || objects.empty()) return {};
  uint8_t halvings = kSpinHalvingsToSleep;
  for (const XObject* object : objects) {
    halvings = std::min(halvings, object->spin_halvings_.load(std::memory_order_relaxed));
  }
  if (halvings >= kSpinHalvingsToSleep || !IdleCoreLikely()) return {};
  return longest / (int64_t(1) << halvings);
}

void Dispatcher::NoteSpin(std::span<XObject* const> objects, bool caught) {
  for (XObject* object : objects) {
    const uint8_t halvings = object->spin_halvings_.load(std::memory_order_relaxed);
    const uint8_t now = caught ? 0 : uint8_t(std::min<uint32_t>(halvings + 1u, kSpinHalvingsToSleep));
    if (now != halvings) object->spin_halvings_.store(now, std::memory_order_relaxed);
  }
}

void Dispatcher::NoteSignalAfter(std::span<XObject* const> objects, std::chrono::nanoseconds waited) {
  const std::chrono::nanoseconds longest = WaitSpinBudget();
  if (longest.count() > 0 && waited <= longest) NoteSpin(objects, true);
}

bool Dispatcher::SleepUntilSatisfied(WaitBlock& block, std::unique_lock<std::mutex>& lock, XThread* self,
                                     std::optional<SteadyClock::time_point> deadline) {
  for (;;) {
    ThrowIfTerminatedLocked(self);
    // Cleared under the lock, so that a wake left from an interruption that did not end the wait
    // does not turn the sleep into a spin; a wake from now on sets it again under the lock.
    block.woken.store(0, std::memory_order_relaxed);
    lock.unlock();
    RefreshIdleCoreReading();
    const bool in_time = FutexWait(block.woken, 0, deadline);
    // The waker dequeued the block and cleared current_wait_ before it set satisfied: nothing is
    // left to do under the lock.
    if (block.satisfied.load(std::memory_order_acquire)) return true;
    lock = Lock();
    if (block.satisfied.load(std::memory_order_relaxed)) return true;
    if (!in_time) {
      ThrowIfTerminatedLocked(self);
      return false;
    }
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
      // A waiter may end its wait, and the block with it, once satisfied is set.
      const bool parked = block->parked;
      std::atomic<uint32_t>* const woken = &block->woken;
      if (parked) {
        if (block->thread) block->thread->current_wait_ = nullptr;
        woken->store(1, std::memory_order_release);
      }
      block->satisfied.store(true, std::memory_order_release);
      if (parked) {
        WakeAfterUnlock* const pending = pending_wakes;
        if (pending && pending->count_ < pending->words_.size()) {
          pending->words_[pending->count_++] = woken;
        } else {
          FutexWake(woken);
        }
      }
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
  const SteadyClock::time_point began = SteadyClock::now();
  const std::chrono::nanoseconds budget = SpinBudgetFor(objects);
  if (budget.count() > 0) {
    const bool caught = SpinUntilSatisfied(block, budget, lock, deadline);
    NoteSpin(objects, caught);
    if (caught) return block.status;
  }
  // Only a parked wait is known to its thread: termination wakes it, and a spinning wait ends its
  // spin within the budget and finds the termination under the lock.
  block.parked = true;
  block.thread = self;
  if (self) self->current_wait_ = &block;
  // Runs on every way out that holds the lock, thrown or returned; a satisfied wait was dequeued
  // by its waker.
  struct Unqueue {
    WaitBlock& block;
    XThread* self;
    ~Unqueue() {
      if (block.satisfied.load(std::memory_order_relaxed)) return;
      DequeueLocked(block);
      if (self) self->current_wait_ = nullptr;
    }
  } unqueue{block, self};

  if (!SleepUntilSatisfied(block, lock, self, deadline)) return kStatusTimeout;
  NoteSignalAfter(objects, SteadyClock::now() - began);
  return block.status;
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
