#include "game/physics/physics_locks.h"

#include <atomic>
#include <bit>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_system.h"
#include "orvix/console/critical_section.h"
#include "orvix/console/debug_break.h"
#include "orvix/console/performance_counter.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

using app::PhysicsLockRecord;

namespace {

// Bit k set: slot k belongs to a live thread.
std::atomic<uint32_t> g_owned_slots{0};
std::atomic<uint32_t> g_shared_slot_turn{0};

// A thread's slot: the lowest one no live thread owns, taken on first use and given back when the
// thread ends; with all six owned, a failed check and a slot shared round in turn.
class ThreadSlot {
 public:
  ThreadSlot() {
    uint32_t owned = g_owned_slots.load(std::memory_order_relaxed);
    while (true) {
      const uint32_t free = ~owned & ((1u << kPhysicsThreadSlots) - 1);
      if (free == 0) break;
      const uint32_t slot = uint32_t(std::countr_zero(free));
      if (g_owned_slots.compare_exchange_weak(owned, owned | 1u << slot, std::memory_order_relaxed)) {
        slot_ = slot;
        owned_ = true;
        return;
      }
    }
    slot_ = g_shared_slot_turn.fetch_add(1, std::memory_order_relaxed) % kPhysicsThreadSlots;
    ORVIX_LOG_ERROR(PhysicsLog(), "thread {:#x}: all {} physics thread slots are owned; it shares slot {}",
                    orvix::console::CurrentGuestThreadId(), kPhysicsThreadSlots, slot_);
    orvix::console::GuestDebugBreak();
  }
  ~ThreadSlot() {
    if (owned_) g_owned_slots.fetch_and(~(1u << slot_), std::memory_order_relaxed);
  }
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;
  uint32_t slot() const { return slot_; }

 private:
  uint32_t slot_ = 0;
  bool owned_ = false;
};

uint32_t LockOf(uint32_t record) { return record + uint32_t(offsetof(PhysicsLockRecord, lock)); }

bool Timing(uint32_t record, uint8_t timed) { return timed != 0 && core::GuestRef<PhysicsLockRecord>(record).timing != 0; }

}  // namespace

uint32_t PhysicsThreadSlot() {
  thread_local const ThreadSlot slot;
  return slot.slot();
}
TARN_GUEST_FUNCTION(PhysicsThreadSlot);

uint32_t PhysicsLockRecordAddress(uint32_t slot) {
  return app::g_physics_lock_table.address() + slot % kPhysicsThreadSlots * uint32_t(sizeof(PhysicsLockRecord));
}

void TimedLockEnter(uint32_t record, uint8_t timed) {
  orvix::console::RtlEnterCriticalSection(LockOf(record));
  if (Timing(record, timed)) {
    orvix::console::GuestQueryPerformanceCounter(record + uint32_t(offsetof(PhysicsLockRecord, enter_time)));
  }
}
TARN_GUEST_FUNCTION(TimedLockEnter);

void TimedLockLeave(uint32_t record, uint8_t timed) {
  if (Timing(record, timed)) {
    // The counter is read into the enter time, which this thread owns while it holds the lock, and
    // the enter time is put back.
    PhysicsLockRecord& r = core::GuestRef<PhysicsLockRecord>(record);
    const uint64_t entered = r.enter_time;
    orvix::console::GuestQueryPerformanceCounter(record + uint32_t(offsetof(PhysicsLockRecord, enter_time)));
    const uint64_t now = r.enter_time;
    r.enter_time = entered;
    r.held_time = uint32_t(r.held_time) + uint32_t(now - entered);
  }
  orvix::console::RtlLeaveCriticalSection(LockOf(record));
}
TARN_GUEST_FUNCTION(TimedLockLeave);

void PhysicsLocksEnterAll() {
  for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) {
    orvix::console::RtlEnterCriticalSection(LockOf(PhysicsLockRecordAddress(slot)));
  }
}

void PhysicsLocksLeaveAll() {
  for (uint32_t slot = 0; slot < kPhysicsThreadSlots; ++slot) {
    orvix::console::RtlLeaveCriticalSection(LockOf(PhysicsLockRecordAddress(slot)));
  }
}

void EnterLockArray(uint32_t system) {
  if (system == 0 || core::GuestRef<PhysicsSystem>(system).simulation_running == 0) return;
  PhysicsLocksEnterAll();
  orvix::physics::KitSceneFetchResults(core::GuestRef<PhysicsSystem>(system).scene, orvix::physics::kKitRigidBodyFinished,
                                       true);
  // Cleared while all six are held: a reader that sees it clear can no longer meet a running step.
  core::GuestRef<PhysicsSystem>(system).simulation_running = 0;
  PhysicsLocksLeaveAll();
}
TARN_GUEST_FUNCTION(EnterLockArray);

}  // namespace tarn::physics
