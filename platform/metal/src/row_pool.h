// The device's row threads: host kernels and draws split their rows into blocks that these threads
// and the calling queue thread run together, so that one dispatch uses more than one core.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "orvix/metal/host_functions.h"

namespace orvix::metal::detail {

class RowPool {
 public:
  explicit RowPool(unsigned helpers);
  ~RowPool();  // stops and joins the helpers
  RowPool(const RowPool&) = delete;
  RowPool& operator=(const RowPool&) = delete;

  // rows(first, end) over blocks of [0, count); returns when every block has run. One job at a
  // time: other callers wait their turn; a call from inside a job runs inline.
  void Run(uint32_t count, const RowBlockFunction& rows);

 private:
  struct Job {
    const RowBlockFunction* rows = nullptr;
    uint32_t count = 0;
    uint32_t block = 1;
  };
  void Help();
  void Work(const Job& job);

  std::mutex run_mutex_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  Job job_;                    // rows is null between jobs, so that a late helper joins none
  uint64_t generation_ = 0;    // one per job
  unsigned busy_ = 0;          // helpers inside the current job
  bool stop_ = false;
  std::atomic<uint64_t> next_{0};  // the first row of the next block; 64 bits, so that it never wraps
  std::vector<std::thread> threads_;
};

}  // namespace orvix::metal::detail
