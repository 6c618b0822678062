#include "src/row_pool.h"

#include <pthread.h>

#include <algorithm>
#include <exception>

#include "src/objects.h"
#include "src/spin_wait.h"

namespace orvix::metal::detail {
namespace {

thread_local bool in_row_job = false;

struct InJob {
  InJob() { in_row_job = true; }
  ~InJob() { in_row_job = false; }
};

}  // namespace

RowPool::RowPool(unsigned helpers) {
  threads_.reserve(helpers);
  for (unsigned i = 0; i < helpers; ++i) {
    threads_.emplace_back([this] {
      // Named, so that what the stand-in's CPU kernels cost shows apart from the game's threads.
      pthread_setname_np(pthread_self(), "Metal rows");
      Help();
    });
  }
}

RowPool::~RowPool() {
  stop_.store(true);
  WakeAll(wake_);
  for (std::thread& thread : threads_) thread.join();
}

void RowPool::WakeAll(std::condition_variable& changed) {
  // A sleeper checks its state under the lock after it counted itself asleep: past this lock it
  // either saw the new state or waits on `changed`.
  { std::lock_guard lock(mutex_); }
  changed.notify_all();
}

void RowPool::Work(const Job& job) {
  InJob in_job;
  for (;;) {
    const uint64_t first = next_.fetch_add(job.block, std::memory_order_relaxed);
    if (first >= job.count) return;
    const uint32_t end = uint32_t(std::min<uint64_t>(first + job.block, job.count));
    (*job.rows)(uint32_t(first), end);
  }
}

void RowPool::Run(uint32_t count, const RowBlockFunction& rows) {
  // Several blocks per thread, so that a thread slowed by others does not hold up the rest.
  constexpr uint32_t kBlocksPerThread = 4;
  if (count == 0) return;
  const uint32_t block = std::max<uint32_t>(1, count / (kBlocksPerThread * uint32_t(threads_.size() + 1)));
  if (threads_.empty() || count <= block || in_row_job) {
    rows(0, count);
    return;
  }
  std::lock_guard turn(run_mutex_);
  const Job job{&rows, count, block};
  job_ = job;
  next_.store(0, std::memory_order_relaxed);
  generation_.fetch_add(1);  // opens the job
  if (asleep_.load() != 0) WakeAll(wake_);
  // The helpers hold references into this frame: they are waited for even when a block throws.
  std::exception_ptr failure;
  try {
    Work(job);
  } catch (...) {
    failure = std::current_exception();
    next_.store(count, std::memory_order_relaxed);  // the helpers take no more blocks
  }
  generation_.fetch_add(1);  // closes it: a helper that counts itself busy from now on backs out
  // Bounded by the work: a busy helper is inside a block it has taken, or backs out.
  auto idle = [this] { return busy_.load() == 0; };
  if (!SpinUntil(idle)) {
    std::unique_lock lock(mutex_);
    caller_asleep_.store(true);
    idle_.wait(lock, idle);
    caller_asleep_.store(false);
  }
  if (failure) std::rethrow_exception(failure);
}

void RowPool::Join(uint64_t generation) noexcept {
  busy_.fetch_add(1);
  // Still the job it saw: its caller waits for this thread before it writes the next job.
  if (generation_.load() == generation) {
    const Job job = job_;
    Work(job);
  }
  if (busy_.fetch_sub(1) == 1 && caller_asleep_.load()) WakeAll(idle_);
}

void RowPool::Help() {
  uint64_t seen = 0;
  uint64_t current = 0;
  auto called = [&] {
    current = generation_.load();
    return stop_.load() || ((current & 1) != 0 && current != seen);
  };
  for (;;) {
    // Spins through the short gaps between jobs, then sleeps until a job or the stop.
    if (!SpinUntil(called)) {
      std::unique_lock lock(mutex_);
      asleep_.fetch_add(1);
      wake_.wait(lock, called);
      asleep_.fetch_sub(1);
    }
    if (stop_.load()) return;
    seen = current;
    Join(current);
  }
}

bool RowPool::HelpUntil(const std::function<bool()>& done) {
  if (in_row_job) return SpinUntil(done);  // the job it is inside is its own share
  uint64_t seen = 0;
  uint64_t current = 0;
  auto called = [&] {
    if (done()) return true;
    current = generation_.load();
    return (current & 1) != 0 && current != seen;
  };
  while (SpinUntil(called)) {
    if (done()) return true;
    seen = current;
    Join(current);
  }
  return false;
}

}  // namespace orvix::metal::detail
