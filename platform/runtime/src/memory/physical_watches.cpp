// Write watches: page flags kept by Memory (which keeps watched pages read-only through every
// protection change), the callbacks, and the SIGSEGV handler that turns a store to a watched page
// into callbacks on the storing thread.
#include "orvix/memory/physical_watches.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>

#include "orvix/base/signal_safe_text.h"
#include "orvix/log.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/thread_state.h"
#include "orvix/thread/global_critical_region.h"
#include "orvix/thread/signal_stack.h"

namespace orvix::memory {
namespace {

// Guest memories with watches, for the fault handler to find the one a fault hit.
constexpr size_t kMaxWatchedMemories = 64;
std::atomic<PhysicalWatches*> g_watches[kMaxWatchedMemories];

struct sigaction g_previous_action;

// [begin, end) in bytes of physical memory; 64-bit so that the end of physical memory fits.
struct ByteRange {
  uint64_t begin = 0;
  uint64_t end = 0;
  bool empty() const { return begin >= end; }
  bool Covers(const ByteRange& other) const { return begin <= other.begin && other.end <= end; }
};

ByteRange ClampedToPhysical(uint64_t begin, uint64_t length) {
  return {std::min<uint64_t>(begin, kPhysicalSize), std::min<uint64_t>(begin + length, kPhysicalSize)};
}

// What a callback says it dropped; empty for nothing.
ByteRange DroppedRange(std::pair<uint32_t, uint32_t> result) {
  if (result == kNothingInvalidated) return {};
  return ClampedToPhysical(result.first, result.second);
}

// The last word before the default action ends the process: what faulted, and whether it was the
// thread's stack running out.
void ReportFatalFault(const siginfo_t* info) {
  base::WriteToStandardError("Fatal segmentation fault at ");
  base::WriteHexToStandardError(reinterpret_cast<uintptr_t>(info->si_addr), 16);
  base::WriteToStandardError(thread::IsStackOverflowAddress(info->si_addr) ? ": a stack overflow of the faulting thread\n"
                                                                           : "\n");
}

void ChainToPreviousHandler(int signal_number, siginfo_t* info, void* context) {
  if (g_previous_action.sa_flags & SA_SIGINFO) {
    if (g_previous_action.sa_sigaction) {
      g_previous_action.sa_sigaction(signal_number, info, context);
      return;
    }
  } else if (g_previous_action.sa_handler != SIG_DFL && g_previous_action.sa_handler != SIG_IGN) {
    g_previous_action.sa_handler(signal_number);
    return;
  }
  // No handler before ours: returning with the default action back makes the access fault again,
  // and the process ends as it would have without watches, said so first.
  ReportFatalFault(info);
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(SIGSEGV, &default_action, nullptr);
}

bool HandleWatchFault(const void* host_address) {
  for (const auto& slot : g_watches) {
    PhysicalWatches* watches = slot.load(std::memory_order_acquire);
    if (!watches) continue;
    const Memory& memory = watches->memory();
    const uint8_t* base = memory.virtual_membase();
    const auto* host = static_cast<const uint8_t*>(host_address);
    if (!base || host < base || host >= base + kReservationSize) continue;
    const uint32_t guest = memory.HostToGuestVirtual(host);
    if (guest < kFirstPhysicalView) return false;
    return watches->HandleWriteFault(guest & kPhysicalMask);
  }
  return false;
}

void OnSegmentationFault(int signal_number, siginfo_t* info, void* context) {
  const int saved_errno = errno;
  const bool handled = info->si_code == SEGV_ACCERR && HandleWatchFault(info->si_addr);
  errno = saved_errno;
  if (handled) return;
  // Said before any other handler (a sanitizer's) reports the host address alone.
  runtime::ReportGuestStackOverflow(info->si_addr);
  ChainToPreviousHandler(signal_number, info, context);
}

void InstallFaultHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_sigaction = &OnSegmentationFault;
    // NODEFER: a callback that itself stores to a watched page faults again inside the handler.
    // ONSTACK: on the thread's alternate stack (signal_stack.h), so that a fault of a thread whose
    // stack is exhausted still reaches a handler and is reported.
    action.sa_flags = SA_SIGINFO | SA_NODEFER | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    if (sigaction(SIGSEGV, &action, &g_previous_action) != 0) {
      ORVIX_LOG_ERROR(log::core(), "PhysicalWatches: cannot install the fault handler (errno {})", errno);
    }
  });
}

}  // namespace

uint32_t page_size() {
  static const uint32_t size = uint32_t(sysconf(_SC_PAGESIZE));
  return size;
}

void Memory::SetPhysicalWriteWatch(uint32_t p, uint32_t size, bool watched) {
  if (size == 0 || p >= kPhysicalSize) return;
  const ByteRange range = ClampedToPhysical(p, size);
  const size_t first = range.begin / kPageSize;
  const size_t end = (range.end + kPageSize - 1) / kPageSize;
  std::lock_guard lock(mutex_);
  // Only the pages whose watch changes are re-protected: re-arming watched pages costs no call.
  for (size_t page = first; page < end;) {
    if (write_watched_[page] == watched) {
      ++page;
      continue;
    }
    size_t run_end = page;
    for (; run_end < end && write_watched_[run_end] != watched; ++run_end) write_watched_[run_end] = watched;
    if (!SetPhysicalHostProtection(uint32_t(page * kPageSize), uint32_t((run_end - page) * kPageSize),
                                   kRecordedProtect)) {
      ORVIX_LOG_ERROR(log::core(), "Memory: cannot {} physical pages {:#010x}+{:#x}",
                      watched ? "write-protect" : "unprotect", page * kPageSize, (run_end - page) * kPageSize);
    }
    page = run_end;
  }
}

std::vector<std::pair<uint32_t, uint32_t>> Memory::PhysicalWriteWatchedRuns(uint32_t p, uint32_t size) const {
  std::vector<std::pair<uint32_t, uint32_t>> runs;
  if (size == 0 || p >= kPhysicalSize) return runs;
  const ByteRange range = ClampedToPhysical(p, size);
  const size_t end = (range.end + kPageSize - 1) / kPageSize;
  std::lock_guard lock(mutex_);
  for (size_t page = range.begin / kPageSize; page < end; ++page) {
    if (!write_watched_[page]) continue;
    size_t run_end = page + 1;
    while (run_end < end && write_watched_[run_end]) ++run_end;
    runs.push_back({uint32_t(page * kPageSize), uint32_t((run_end - page) * kPageSize)});
    page = run_end;
  }
  return runs;
}

bool Memory::IsPhysicalWriteWatched(uint32_t p) const {
  std::lock_guard lock(mutex_);
  return write_watched_[(p & kPhysicalMask) / kPageSize];
}

PhysicalWatches::PhysicalWatches(Memory& memory) : memory_(memory) {
  InstallFaultHandler();
  thread::EnsureSignalStack();  // the making thread's: the main thread, for a program
  for (auto& slot : g_watches) {
    PhysicalWatches* expected = nullptr;
    if (slot.compare_exchange_strong(expected, this, std::memory_order_acq_rel)) return;
  }
  ORVIX_LOG_ERROR(log::core(), "PhysicalWatches: more than {} guest memories; writes to this one's watched pages "
                  "fault", kMaxWatchedMemories);
}

PhysicalWatches::~PhysicalWatches() {
  for (auto& slot : g_watches) {
    PhysicalWatches* expected = this;
    slot.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel);
  }
}

void* PhysicalWatches::RegisterPhysicalMemoryInvalidationCallback(PhysicalMemoryInvalidationCallback callback,
                                                                  void* context) {
  std::lock_guard lock(thread::global_critical_region::mutex());
  for (CallbackSlot& slot : callbacks_) {
    if (slot.callback) continue;
    slot = {callback, context};
    return &slot;
  }
  ORVIX_LOG_ERROR(log::core(), "PhysicalWatches: no room for a {}th invalidation callback", kMaxCallbacks + 1);
  return nullptr;
}

void PhysicalWatches::UnregisterPhysicalMemoryInvalidationCallback(void* handle) {
  std::lock_guard lock(thread::global_critical_region::mutex());
  for (CallbackSlot& slot : callbacks_) {
    if (&slot == handle) slot = {};
  }
}

void PhysicalWatches::EnablePhysicalMemoryAccessCallbacks(uint32_t start, uint32_t length,
                                                          bool enable_invalidation_notifications,
                                                          bool enable_data_providers) {
  if (enable_data_providers) {
    static std::once_flag once;
    std::call_once(once, [] { ORVIX_LOG_WARN(log::core(), "PhysicalWatches: read watches are not supported"); });
  }
  if (!enable_invalidation_notifications) return;
  memory_.SetPhysicalWriteWatch(start, length, true);
}

bool PhysicalWatches::HandleWriteFault(uint32_t p) {
  const uint32_t page = (p & kPhysicalMask) & ~(kPageSize - 1);
  if (!memory_.IsPhysicalWriteWatched(page)) {
    // Another thread lifted the watch since this store faulted: the store may go ahead if the page
    // is writable at all.
    return memory_.IsAccessible(kFirstPhysicalView + page, 1, kProtectWrite);
  }
  InvalidateAndLift(page, kPageSize);
  return true;
}

void PhysicalWatches::InvalidateAndLift(uint32_t start, uint32_t length) {
  // Held across the callbacks and the lifting, so that no one re-validates (and re-arms) a page
  // between a callback dropping it and its watch being lifted.
  std::lock_guard lock(thread::global_critical_region::mutex());
  const ByteRange written = ClampedToPhysical(start, length);
  // A page loses its watch only when no callback keeps anything of it: the lifted range is what
  // every callback let go of. Each let go of at least the written range, which it was asked to
  // drop; a wider range counts only where it joins the written one.
  ByteRange lift = written;
  bool first = true;
  for (const CallbackSlot& slot : callbacks_) {
    if (!slot.callback) continue;
    ByteRange dropped = DroppedRange(slot.callback(slot.context, start, length, false));
    if (dropped.empty() || dropped.end < written.begin || dropped.begin > written.end) dropped = written;
    const ByteRange let_go{std::min(dropped.begin, written.begin), std::max(dropped.end, written.end)};
    lift = first ? let_go : ByteRange{std::max(lift.begin, let_go.begin), std::min(lift.end, let_go.end)};
    first = false;
  }
  // Whole pages only, inside what was let go of.
  lift.begin = (lift.begin + kPageSize - 1) & ~uint64_t(kPageSize - 1);
  lift.end &= ~uint64_t(kPageSize - 1);
  if (lift.empty()) return;
  memory_.SetPhysicalWriteWatch(uint32_t(lift.begin), uint32_t(lift.end - lift.begin), false);
}

void PhysicalWatches::NotifyWrite(uint32_t start, uint32_t length) {
  if (memory_.PhysicalWriteWatchedRuns(start, length).empty()) return;
  // Again under the region: a fault on another thread may have lifted the watches meanwhile.
  std::lock_guard lock(thread::global_critical_region::mutex());
  for (const auto& [run_start, run_length] : memory_.PhysicalWriteWatchedRuns(start, length)) {
    InvalidateAndLift(run_start, run_length);
  }
}

void PhysicalWatches::InvalidateWatchedRanges(uint32_t start, uint32_t length) {
  std::lock_guard lock(thread::global_critical_region::mutex());
  const ByteRange range = ClampedToPhysical(start, length);
  for (const auto& [run_start, run_length] : memory_.PhysicalWriteWatchedRuns(uint32_t(range.begin),
                                                                              uint32_t(range.end - range.begin))) {
    for (const CallbackSlot& slot : callbacks_) {
      if (slot.callback) slot.callback(slot.context, run_start, run_length, true);
    }
    memory_.SetPhysicalWriteWatch(run_start, run_length, false);
  }
}

}  // namespace orvix::memory
