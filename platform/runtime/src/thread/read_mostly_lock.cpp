#include "orvix/thread/read_mostly_lock.h"

#include <bitset>
#include <mutex>
#include <thread>

#include "orvix/thread/asymmetric_fence.h"

namespace orvix::thread {

constinit thread_local uint32_t ReadMostlyLock::thread_index_ = ReadMostlyLock::kUnassigned;

namespace {

// The slot indices that live threads hold.
class ThreadIndices {
 public:
  uint32_t Take() {
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < ReadMostlyLock::kSlots; ++i) {
      if (used_[i]) continue;
      used_[i] = true;
      return i;
    }
    return ReadMostlyLock::kSlots;
  }
  void Give(uint32_t index) {
    std::lock_guard lock(mutex_);
    if (index < ReadMostlyLock::kSlots) used_[index] = false;
  }

 private:
  std::mutex mutex_;
  std::bitset<ReadMostlyLock::kSlots> used_;
};

ThreadIndices& Indices() {
  static ThreadIndices* indices = new ThreadIndices;  // outlives every thread's end
  return *indices;
}

}  // namespace

// Gives the thread's index back as the thread ends; a read after that takes the shared lock.
struct ReadMostlyLock::IndexOwner {
  uint32_t index = kSlots;
  ~IndexOwner() {
    thread_index_ = kSlots;
    Indices().Give(index);
  }
};

uint32_t ReadMostlyLock::AssignThreadIndex() {
  thread_local IndexOwner owner;
  owner.index = Indices().Take();
  thread_index_ = owner.index;
  return owner.index;
}

ReadMostlyLock::ReadMostlyLock() : no_process_barrier_(!LightFenceIsCompilerOnly()) {}

void ReadMostlyLock::lock() {
  mutex_.lock();
  writing_.store(true, std::memory_order_seq_cst);
  HeavyFence();
  for (const Slot& slot : slots_) {
    while (slot.depth.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  }
}

void ReadMostlyLock::unlock() {
  writing_.store(false, std::memory_order_release);
  mutex_.unlock();
}

}  // namespace orvix::thread
