// A guest thread that takes physical pages away and gives them back, as fast as it can, for tests
// of readers and writers of guest memory that must survive it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

#include "orvix/memory/memory.h"

namespace orvix::test {

// Decommits and recommits (read-write) [address, address + size) of guest physical memory until it
// is stopped or destroyed; the range is committed once it stops.
class DecommitRacer {
 public:
  DecommitRacer(memory::Memory& memory, uint32_t physical_address, uint32_t size)
      : thread_([this, &memory, view = memory::kFirstPhysicalView + physical_address, size] {
          while (!stop_.load(std::memory_order_relaxed)) {
            memory.Decommit(view, size);
            std::this_thread::yield();
            memory.Commit(view, size, memory::kProtectReadWrite);
            cycles_.fetch_add(1, std::memory_order_relaxed);
          }
        }) {}
  ~DecommitRacer() { Stop(); }
  DecommitRacer(const DecommitRacer&) = delete;
  DecommitRacer& operator=(const DecommitRacer&) = delete;

  // The decommit-commit cycles run so far.
  uint64_t cycles() const { return cycles_.load(std::memory_order_relaxed); }
  // Whether a loop that has run `round` rounds goes on: at least `rounds`, and on until the racer
  // has run `min_cycles`, so that a fast loop still meets the race on a loaded machine, where the
  // racer may not have been scheduled yet; kPatience bounds the wait.
  bool KeepGoing(int round, int rounds, uint64_t min_cycles = 100) const {
    if (round < rounds) return true;
    return cycles() < min_cycles && std::chrono::steady_clock::now() < started_ + kPatience;
  }
  // Returns the decommit-commit cycles run.
  uint64_t Stop() {
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
    return cycles_.load();
  }

 private:
  static constexpr std::chrono::seconds kPatience{20};
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> cycles_{0};
  std::thread thread_;
};

}  // namespace orvix::test
