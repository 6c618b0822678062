// The device's row threads: host kernels and draws split their rows into blocks that these threads
// and the calling queue thread run together, so that one dispatch uses more than one core.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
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

  // For a thread that waits for the device's work: takes blocks of the jobs that open until done()
  // holds, spinning through the gaps between them. False, for the caller to sleep, once no job has
  // opened for kSpinBeforeSleep while done() stayed false.
  bool HelpUntil(const std::function<bool()>& done);

 private:
  struct Job {
    const RowBlockFunction* rows = nullptr;
    uint32_t count = 0;
    uint32_t block = 1;
  };
  void Help();
  // Joins the job of that generation unless it has closed meanwhile. A block that throws here,
  // off the job's caller, ends the program: nobody could take the failure over.
  void Join(uint64_t generation) noexcept;
  void Work(const Job& job);
  // Wakes what sleeps on `changed` once the state it waits for has been stored.
  void WakeAll(std::condition_variable& changed);

  std::mutex run_mutex_;
  // Only for the sleeps: handing out a job and leaving it take no lock, so that helpers that are
  // still spinning take it up at once.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  Job job_;  // written only while no helper is inside a job
  // Odd while a job is open, so that a late helper joins none; 64 bits, so that it never wraps.
  std::atomic<uint64_t> generation_{0};
  std::atomic<unsigned> busy_{0};    // helpers inside the current job, or checking whether it is still open
  std::atomic<unsigned> asleep_{0};  // helpers asleep on wake_
  std::atomic<bool> caller_asleep_{false};
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> next_{0};  // the first row of the next block; 64 bits, so that it never wraps
  std::vector<std::thread> threads_;
};

}  // namespace orvix::metal::detail
