#include "orvix/thread/read_mostly_lock.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <bitset>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace orvix::thread {

constinit thread_local uint32_t ReadMostlyLock::thread_index_ = ReadMostlyLock::kUnassigned;

namespace {

// Registered once: the barrier that runs a full fence on every thread of the process.
bool ProcessBarrierAvailable() {
  static const bool available = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
  return available;
}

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

ReadMostlyLock::ReadMostlyLock() : no_process_barrier_(!ProcessBarrierAvailable()) {}

void ReadMostlyLock::lock() {
  mutex_.lock();
  writing_.store(true, std::memory_order_seq_cst);
  if (!no_process_barrier_ && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) {
    std::abort();  // registered at construction: without it no reader could be trusted
  }
  for (const Slot& slot : slots_) {
    while (slot.depth.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
  }
}

void ReadMostlyLock::unlock() {
  writing_.store(false, std::memory_order_release);
  mutex_.unlock();
}

}  // namespace orvix::thread
