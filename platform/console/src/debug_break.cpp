/*
 * Counts and logs the title's debug breaks, then returns, so that the calling thread runs on.
 */
#include "orvix/console/debug_break.h"

#include <atomic>
#include <cstdint>

#include "console_log.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::console {
namespace {

std::atomic<uint64_t> g_breaks{0};

}  // namespace

void GuestDebugBreak() {
  // fetch_add gives the value before, so the first break counts as 1. Relaxed order is enough, as
  // the counter guards no other data.
  const uint64_t count = g_breaks.fetch_add(1, std::memory_order_relaxed) + 1;
  const runtime::ThreadState* thread = runtime::ThreadState::Get();
  ORVIX_LOG_REPEATED_WARN(LogCategory(), "GuestDebugBreak: an assertion of the game failed on thread {:#x} ({} so far)",
                          thread ? thread->thread_id() : 0u, count);
}

uint64_t GuestDebugBreakCount() { return g_breaks.load(std::memory_order_relaxed); }

}  // namespace orvix::console
