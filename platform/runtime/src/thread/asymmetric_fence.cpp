#include "orvix/thread/asymmetric_fence.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace orvix::thread {

namespace detail {

std::atomic<FenceKind> g_fence_kind{FenceKind::kUnknown};

// Both halves agree on the kind: it is settled once, before either half acts on it, and a half that
// still sees it unknown settles it here (the static's initialisation is ordered for every thread).
FenceKind ResolveFenceKind() {
  static const FenceKind kind = [] {
    const bool registered = syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
    return registered ? FenceKind::kProcessBarrier : FenceKind::kFullFences;
  }();
  g_fence_kind.store(kind, std::memory_order_relaxed);
  return kind;
}

}  // namespace detail

void HeavyFence() {
  detail::FenceKind kind = detail::g_fence_kind.load(std::memory_order_relaxed);
  if (kind == detail::FenceKind::kUnknown) kind = detail::ResolveFenceKind();
  if (kind == detail::FenceKind::kFullFences) {
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return;
  }
  // Registered: the barrier cannot fail, and light sides already count on it.
  if (syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) != 0) std::abort();
}

bool LightFenceIsCompilerOnly() {
  detail::FenceKind kind = detail::g_fence_kind.load(std::memory_order_relaxed);
  if (kind == detail::FenceKind::kUnknown) kind = detail::ResolveFenceKind();
  return kind == detail::FenceKind::kProcessBarrier;
}

}  // namespace orvix::thread
