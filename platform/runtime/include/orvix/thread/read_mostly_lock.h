// A lock for data that every access of some kind reads and almost nothing changes. A reader says it
// is in with plain stores to a slot of its thread's own; a writer pays for the fence that this
// leaves out (one barrier across the process's threads) and waits until no slot says a reader is
// in. Readers without a slot, or that meet a writer at work, take the shared side of a
// reader-writer lock, which the writer holds throughout.
#pragma once

#include <atomic>
#include <cstdint>
#include <shared_mutex>

namespace orvix::thread {

class ReadMostlyLock {
 public:
  // Threads that hold a slot at once; the others read through the reader-writer lock.
  static constexpr uint32_t kSlots = 256;

  ReadMostlyLock();
  ReadMostlyLock(const ReadMostlyLock&) = delete;
  ReadMostlyLock& operator=(const ReadMostlyLock&) = delete;

  // Calls read() as a reader and returns its result. read() may read again through this lock; it
  // must not write through it.
  template <typename Read>
  auto WhileReading(Read read) const {
    const uint32_t index = ThreadIndex();
    if (index < kSlots) {
      std::atomic<uint32_t>& depth = slots_[index].depth;
      const uint32_t outer = depth.load(std::memory_order_relaxed);
      Announce(depth, outer + 1);
      // Inside an outer read, a writer is waiting for this slot and has changed nothing yet.
      if (outer != 0 || !writing_.load(std::memory_order_seq_cst)) {
        const Leave leave{depth, outer};
        return read();
      }
      depth.store(outer, std::memory_order_release);
    }
    std::shared_lock lock(mutex_);
    return read();
  }

  // The writer's side: excludes every reader.
  void lock();
  void unlock();

 private:
  struct alignas(64) Slot {
    std::atomic<uint32_t> depth{0};  // reads in progress on the slot's thread
  };
  struct Leave {
    std::atomic<uint32_t>& depth;
    uint32_t outer;
    ~Leave() { depth.store(outer, std::memory_order_release); }
  };
  static constexpr uint32_t kUnassigned = ~0u;
  struct IndexOwner;

  // The calling thread's slot, assigned on its first read; kSlots or more: none.
  static uint32_t ThreadIndex() {
    const uint32_t index = thread_index_;
    return index != kUnassigned ? index : AssignThreadIndex();
  }
  static uint32_t AssignThreadIndex();
  // Stores the slot's depth before the look at writing_: a plain store where the writer's barrier
  // reaches every thread, a sequentially consistent one where the system offers no such barrier.
  void Announce(std::atomic<uint32_t>& depth, uint32_t value) const {
    if (no_process_barrier_) {
      depth.store(value, std::memory_order_seq_cst);
    } else {
      depth.store(value, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
    }
  }

  mutable std::shared_mutex mutex_;
  std::atomic<bool> writing_{false};
  const bool no_process_barrier_;  // readers then order their own stores
  mutable Slot slots_[kSlots];
  __attribute__((tls_model("initial-exec"))) static constinit thread_local uint32_t thread_index_;
};

}  // namespace orvix::thread
