#include "src/row_pool.h"

#include <pthread.h>

#include <algorithm>
#include <exception>

#include "src/objects.h"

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
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  for (std::thread& thread : threads_) thread.join();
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
  {
    std::lock_guard lock(mutex_);
    job_ = job;
    next_.store(0, std::memory_order_relaxed);
    ++generation_;
  }
  wake_.notify_all();
  // The helpers hold references into this frame: they are waited for even when a block throws.
  std::exception_ptr failure;
  try {
    Work(job);
  } catch (...) {
    failure = std::current_exception();
    next_.store(count, std::memory_order_relaxed);  // the helpers take no more blocks
  }
  {
    std::unique_lock lock(mutex_);
    job_.rows = nullptr;
    // Bounded by the work: a busy helper is inside a block it has taken, and no helper takes a new
    // job once rows is null.
    idle_.wait(lock, [this] { return busy_ == 0; });
  }
  if (failure) std::rethrow_exception(failure);
}

void RowPool::Help() {
  uint64_t seen = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Idle until a job or the stop: helpers have nothing else to wait for.
    wake_.wait(lock, [&] { return stop_ || (job_.rows && generation_ != seen); });
    if (stop_) return;
    seen = generation_;
    const Job job = job_;
    ++busy_;
    lock.unlock();
    Work(job);
    lock.lock();
    if (--busy_ == 0) idle_.notify_all();
  }
}

}  // namespace orvix::metal::detail
