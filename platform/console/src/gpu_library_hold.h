// How a call holds the graphics library: its lock, or, for the guest thread that owns every owned
// device, a flag of its own that says it is in a call, which every lock holder waits to see lowered
// before it touches anything (the drain). The owner's draws then cost no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "gpu_ring.h"

namespace orvix::console {

class GraphicsLibrary;

// A lock holder waits this long for the owner's call in flight, longer than the GPU waits that
// call may make for room in a ring; then it refuses its own call.
inline constexpr std::chrono::seconds kOwnerCallDrainWait = 2 * kGpuWaitPeriod;

// The calling thread's "in an owner call" depth, which only that thread writes; its storage
// outlives the thread (it goes back to a pool and may serve a later thread).
std::atomic<uint32_t>& ThisThreadsOwnerCallDepth();

class LibraryHold {
 public:
  LibraryHold() = default;
  LibraryHold(LibraryHold&& other) noexcept { *this = std::move(other); }
  LibraryHold& operator=(LibraryHold&& other) noexcept;
  LibraryHold(const LibraryHold&) = delete;
  LibraryHold& operator=(const LibraryHold&) = delete;
  ~LibraryHold() { Release(); }

  explicit operator bool() const { return kind_ != Kind::kNone; }
  // True when held as the owner, without the lock.
  bool owner_call() const { return kind_ == Kind::kOwnerCall; }
  // Ends the hold: lowers the drain request and lets go of the lock, or ends the owner's call.
  void Release();

 private:
  friend LibraryHold LockLibrary(GraphicsLibrary& library, const char* routine);
  friend LibraryHold EnterAsOwner(GraphicsLibrary& library);
  enum class Kind : uint8_t { kNone, kLock, kOwnerCall };

  GraphicsLibrary* library_ = nullptr;
  Kind kind_ = Kind::kNone;
  bool drained_ = false;  // the lock holder raised the drain request
  std::atomic<uint32_t>* depth_ = nullptr;  // the owner's call depth
  uint32_t outer_depth_ = 0;
};

// Takes the library's lock. While another thread than the caller may be in an owner call, raises the
// drain request and waits for that call to end, at most kOwnerCallDrainWait; past it the lock is let
// go and the result holds nothing (logged with routine).
LibraryHold LockLibrary(GraphicsLibrary& library, const char* routine);

// Enters as the owner without the lock: held only when the caller is the library's sole owner and
// no lock holder drains. The caller still checks that the device it calls on is its own.
LibraryHold EnterAsOwner(GraphicsLibrary& library);

}  // namespace orvix::console
