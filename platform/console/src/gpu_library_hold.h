// How a call holds the graphics library: its lock, or, for the guest thread that owns every owned
// device, a depth of its own that says it is in a call, which every lock holder waits to see back at
// 0 before it touches anything (the drain). The owner's draws then cost no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "gpu_library.h"
#include "gpu_ring.h"

namespace orvix::console {

// A lock holder waits this long for the owner's call in flight, longer than the GPU waits that
// call may make for room in a ring; then it refuses its own call.
inline constexpr std::chrono::seconds kOwnerCallDrainWait = 2 * kGpuWaitPeriod;

// What the library keeps of a thread that may own devices: its "in an owner call" depth, which only
// that thread writes (its storage outlives the thread: it goes back to a pool and may serve a later
// thread), and a serial number that no other thread of the process ever has (never 0).
struct alignas(64) OwnerCallDepth {
  std::atomic<uint32_t> value{0};
};
struct OwnerThread {
  OwnerCallDepth* depth;
  uint64_t serial;
};

namespace detail {
OwnerThread TakeOwnerThread();
void GiveOwnerThread(const OwnerThread& thread);
struct OwnerThreadRecord {
  OwnerThread thread = TakeOwnerThread();
  ~OwnerThreadRecord() { GiveOwnerThread(thread); }
};
}  // namespace detail

// The calling thread's, made at its first call.
inline const OwnerThread& ThisOwnerThread() {
  thread_local detail::OwnerThreadRecord record;
  return record.thread;
}

class LibraryHold {
 public:
  LibraryHold() = default;
  LibraryHold(LibraryHold&& other) noexcept { *this = std::move(other); }
  LibraryHold& operator=(LibraryHold&& other) noexcept {
    if (this == &other) return *this;
    Release();
    library_ = other.library_;
    kind_ = other.kind_;
    drained_ = other.drained_;
    depth_ = other.depth_;
    outer_depth_ = other.outer_depth_;
    other.kind_ = Kind::kNone;
    return *this;
  }
  LibraryHold(const LibraryHold&) = delete;
  LibraryHold& operator=(const LibraryHold&) = delete;
  ~LibraryHold() { Release(); }

  explicit operator bool() const { return kind_ != Kind::kNone; }
  // True when held as the owner, without the lock.
  bool owner_call() const { return kind_ == Kind::kOwnerCall; }

  // Takes the library's lock. While another thread than the caller may be in an owner call, raises
  // the drain request and waits for that call to end, at most kOwnerCallDrainWait; past it the
  // lock is let go and nothing is held (false, logged with routine).
  bool Lock(GraphicsLibrary& library, const char* routine) {
    Release();
    library.mutex().lock();
    library_ = &library;
    kind_ = Kind::kLock;
    drained_ = false;
    // Only a sole owner calls without the lock, and not while it is the one calling here.
    const uint64_t owner = library.sole_owner().load(std::memory_order_relaxed);
    return owner == 0 || owner == ThisOwnerThread().serial || DrainOwnerCall(routine);
  }
  // Enters as the owner without the lock: held only when the calling thread, self, is the
  // library's sole owner and no lock holder drains. The caller still checks that the device it
  // calls on is its own.
  bool EnterAsOwner(GraphicsLibrary& library, const OwnerThread& self);

  // Ends the hold: lowers the drain request and lets go of the lock, or ends the owner's call.
  void Release() {
    const Kind kind = kind_;
    kind_ = Kind::kNone;
    if (kind == Kind::kOwnerCall) {
      depth_->store(outer_depth_, std::memory_order_release);
    } else if (kind == Kind::kLock) {
      if (drained_) library_->drain_requested().store(false, std::memory_order_release);
      library_->mutex().unlock();
    }
  }

 private:
  enum class Kind : uint8_t { kNone, kLock, kOwnerCall };

  // Under the lock: waits for the sole owner's call in flight (false: refused, the lock let go).
  bool DrainOwnerCall(const char* routine);

  GraphicsLibrary* library_ = nullptr;
  Kind kind_ = Kind::kNone;
  bool drained_ = false;  // the lock holder raised the drain request
  std::atomic<uint32_t>* depth_ = nullptr;  // the owner's call depth
  uint32_t outer_depth_ = 0;
};

// A hold of the library's lock, as LibraryHold::Lock takes it.
inline LibraryHold LockLibrary(GraphicsLibrary& library, const char* routine) {
  LibraryHold hold;
  hold.Lock(library, routine);
  return hold;
}

}  // namespace orvix::console
