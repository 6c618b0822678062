#include "orvix/console/critical_section.h"

#include <atomic>
#include <chrono>

#include "console_log.h"
#include "console_state.h"
#include "orvix/kernel/status.h"
#include "orvix/kernel/xevent.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/thread_state.h"

namespace orvix::console {
namespace {

// Ids of host threads without a guest context, far from the kernel's thread ids.
constexpr uint32_t kFirstHostThreadId = 0xF0000000;
std::atomic<uint32_t> g_next_host_thread_id{kFirstHostThreadId};
constexpr int kSpinCount = 64;

// The record's words in guest byte order, as atomics.
template <typename T>
std::atomic_ref<uint32_t> Word(be<T>& field) {
  static_assert(sizeof(T) == sizeof(uint32_t));
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(field.raw()));
}

// Adds delta to a big-endian counter; returns the value before.
int32_t AtomicAdd(be<int32_t>& field, int32_t delta) {
  auto word = Word(field);
  uint32_t raw = word.load();
  while (!word.compare_exchange_weak(raw, byte_swap(uint32_t(int32_t(byte_swap(raw)) + delta)))) {
  }
  return int32_t(byte_swap(raw));
}

bool AtomicReplace(be<int32_t>& field, int32_t expected, int32_t desired) {
  uint32_t raw = byte_swap(uint32_t(expected));
  return Word(field).compare_exchange_strong(raw, byte_swap(uint32_t(desired)));
}

uint32_t Owner(GuestCriticalSection& cs) { return byte_swap(Word(cs.owning_thread).load(std::memory_order_relaxed)); }
void SetOwner(GuestCriticalSection& cs, uint32_t thread) {
  Word(cs.owning_thread).store(byte_swap(thread), std::memory_order_relaxed);
}

void TakeOwnership(GuestCriticalSection& cs, uint32_t self) {
  SetOwner(cs, self);
  cs.recursion_count = 1;
}

// Waits for the owner to hand the section over through its event. The wait is cut into bounds,
// each logged. A section that no thread owns at two checks a bound apart was never set up (a
// zeroed record reads as held): it is taken, counted as free before this entry, so that its later
// entries need no hand-over. One that a thread holds is never entered beside it.
void AwaitHandOver(uint32_t critical_section, GuestCriticalSection& cs, uint32_t self) {
  kernel::XEvent& event = ConsoleState::Get()->CriticalSectionEvent(critical_section);
  bool unowned_before = false;
  while (event.Wait(std::chrono::milliseconds(kEnterWaitBound)) == kernel::kStatusTimeout) {
    const uint32_t owner = Owner(cs);
    uint32_t none = 0;
    if (owner == 0 && unowned_before && Word(cs.owning_thread).compare_exchange_strong(none, byte_swap(self))) {
      ORVIX_LOG_ERROR(LogCategory(), "RtlEnterCriticalSection: {:#010x} has had no owner for {} ms; entered as free",
                      critical_section, 2 * kEnterWaitBound);
      AtomicAdd(cs.lock_count, -1);
      return;
    }
    unowned_before = owner == 0;
    ORVIX_LOG_WARN(LogCategory(), "RtlEnterCriticalSection: {:#010x} not handed over after {} ms (owner {:#x}); waiting on",
                   critical_section, kEnterWaitBound, owner);
  }
}

}  // namespace

uint32_t CurrentGuestThreadId() {
  if (runtime::ThreadState* state = runtime::ThreadState::Get()) return state->thread_id();
  thread_local const uint32_t host_id = g_next_host_thread_id.fetch_add(1);
  return host_id;
}

void RtlInitializeCriticalSection(uint32_t critical_section) {
  auto& cs = *memory::Memory::active()->At<GuestCriticalSection>(critical_section);
  for (auto& word : cs.synchronization) word = 0;
  cs.lock_count = -1;
  cs.recursion_count = 0;
  cs.owning_thread = 0;
  if (ConsoleState* state = ConsoleState::Get()) state->ForgetCriticalSection(critical_section);
}

void RtlEnterCriticalSection(uint32_t critical_section) {
  auto& cs = *memory::Memory::active()->At<GuestCriticalSection>(critical_section);
  const uint32_t self = CurrentGuestThreadId();
  if (Owner(cs) == self) {
    AtomicAdd(cs.lock_count, 1);
    cs.recursion_count = cs.recursion_count + 1;
    return;
  }
  for (int spin = 0; spin < kSpinCount; ++spin) {
    if (AtomicReplace(cs.lock_count, -1, 0)) {
      TakeOwnership(cs, self);
      return;
    }
    __builtin_ia32_pause();
  }
  if (AtomicAdd(cs.lock_count, 1) != -1) AwaitHandOver(critical_section, cs, self);
  TakeOwnership(cs, self);
}

uint32_t RtlTryEnterCriticalSection(uint32_t critical_section) {
  auto& cs = *memory::Memory::active()->At<GuestCriticalSection>(critical_section);
  const uint32_t self = CurrentGuestThreadId();
  if (Owner(cs) == self) {
    AtomicAdd(cs.lock_count, 1);
    cs.recursion_count = cs.recursion_count + 1;
    return 1;
  }
  if (!AtomicReplace(cs.lock_count, -1, 0)) return 0;
  TakeOwnership(cs, self);
  return 1;
}

void RtlLeaveCriticalSection(uint32_t critical_section) {
  auto& cs = *memory::Memory::active()->At<GuestCriticalSection>(critical_section);
  const uint32_t self = CurrentGuestThreadId();
  if (Owner(cs) != self) {
    ORVIX_LOG_ERROR(LogCategory(), "RtlLeaveCriticalSection: {:#010x} is owned by thread {:#x}, not by {:#x}",
                    critical_section, Owner(cs), self);
    return;
  }
  const int32_t remaining = cs.recursion_count - 1;
  cs.recursion_count = remaining;
  if (remaining > 0) {
    AtomicAdd(cs.lock_count, -1);
    return;
  }
  SetOwner(cs, 0);
  if (AtomicAdd(cs.lock_count, -1) > 0) ConsoleState::Get()->CriticalSectionEvent(critical_section).Set();
}

}  // namespace orvix::console
