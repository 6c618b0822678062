#include "gpu_library_hold.h"

#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "console_log.h"
#include "gpu_library.h"
#include "orvix/kernel/xobject.h"
#include "orvix/thread/asymmetric_fence.h"

namespace orvix::console {
namespace {

// Depths of threads, given back as a thread ends and handed to the next one: a lock holder may still
// look at the depth of an owner that ended without giving its devices up.
class CallDepths {
 public:
  OwnerCallDepth* Take() {
    std::lock_guard lock(mutex_);
    if (free_.empty()) return &all_.emplace_back();
    OwnerCallDepth* depth = free_.back();
    free_.pop_back();
    return depth;
  }
  void Give(OwnerCallDepth* depth) {
    std::lock_guard lock(mutex_);
    free_.push_back(depth);
  }

 private:
  std::mutex mutex_;
  std::deque<OwnerCallDepth> all_;
  std::vector<OwnerCallDepth*> free_;
};

CallDepths& Depths() {
  static CallDepths* depths = new CallDepths;  // outlives every thread's end
  return *depths;
}

std::atomic<uint64_t> g_last_serial{0};

constexpr uint32_t kSpinsBeforeSleeping = 64;
constexpr std::chrono::microseconds kDrainSleep{50};

// Waits until the owner's call in flight has ended, at most kOwnerCallDrainWait.
bool AwaitOwnerCallEnd(const std::atomic<uint32_t>& depth) {
  const auto end = std::chrono::steady_clock::now() + kOwnerCallDrainWait;
  for (uint32_t i = 0; depth.load(std::memory_order_acquire) != 0; ++i) {
    if (i < kSpinsBeforeSleeping) {
      std::this_thread::yield();
      continue;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    kernel::Delay(kDrainSleep);
  }
  return true;
}

}  // namespace

namespace detail {

OwnerThread TakeOwnerThread() {
  return {Depths().Take(), g_last_serial.fetch_add(1, std::memory_order_relaxed) + 1};
}

void GiveOwnerThread(const OwnerThread& thread) {
  Depths().Give(thread.depth);
}

}  // namespace detail

bool LibraryHold::DrainOwnerCall(const char* routine) {
  GraphicsLibrary& library = *library_;
  drained_ = true;
  library.drain_requested().store(true, std::memory_order_relaxed);
  thread::HeavyFence();
  if (AwaitOwnerCallEnd(*library.sole_owner_depth())) return true;
  const uint32_t owner = library.sole_owner_id();  // read under the lock
  Release();
  ORVIX_LOG_ERROR(LogCategory(), "{}: the owning thread {} stayed in its call for {} s; the call is refused", routine,
                  owner, kOwnerCallDrainWait.count());
  return false;
}

bool LibraryHold::EnterAsOwner(GraphicsLibrary& library, const OwnerThread& self) {
  Release();
  if (library.sole_owner().load(std::memory_order_acquire) != self.serial) return false;
  std::atomic<uint32_t>& depth = self.depth->value;
  const uint32_t outer = depth.load(std::memory_order_relaxed);
  depth.store(outer + 1, std::memory_order_relaxed);
  thread::LightFence();
  // Either a drain that follows sees the depth raised and waits, or this sees its request and takes
  // the lock. Inside an outer call a drain waits for this thread already and has changed nothing.
  if (outer == 0 && (library.drain_requested().load(std::memory_order_acquire) ||
                     library.sole_owner().load(std::memory_order_relaxed) != self.serial)) {
    depth.store(outer, std::memory_order_release);
    return false;
  }
  library_ = &library;
  kind_ = Kind::kOwnerCall;
  depth_ = &depth;
  outer_depth_ = outer;
  return true;
}

}  // namespace orvix::console
