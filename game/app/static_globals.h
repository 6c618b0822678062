// Globals that the start-up initialisers build for subsystems that reach them by role: the locks
// whose owners have no initialiser of their own, the physics interface's lock table, the
// interface-drawing vector constant and the markup reader's two strings.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/console/critical_section.h"
#include "orvix/memory/byte_order.h"

namespace tarn::app {

using orvix::be;
using orvix::console::GuestCriticalSection;

// Locks without an initialiser of their owner's; each is a section of its own, never deleted.
struct StartupLocks {
  GuestCriticalSection storage;          // save data
  GuestCriticalSection effect;           // effect system
  GuestCriticalSection batch_source;     // BatchSource reference counts
  GuestCriticalSection view;             // tactical-map and view rendering (taken with a try-enter)
  GuestCriticalSection game_frame_list;  // GameFrameUpdate, ListWorkerThread
  GuestCriticalSection character;        // character update and game objects
  GuestCriticalSection lookup;           // EntryHandleTable
  GuestCriticalSection file_read;        // asynchronous file reads and sound streams
};
inline constexpr uint32_t kStartupLockCount = sizeof(StartupLocks) / sizeof(GuestCriticalSection);

inline constexpr uint32_t kPhysicsLockCount = 6;
// Counts of the performance counter become timer units through this numerator: microseconds.
inline constexpr float kPhysicsTimerNumerator = 1.0e6f;

// One record of the physics interface's lock table (the physics lock array, one record per thread
// slot); start-up sets only the timer scale, the lock and the timing byte. The script frame job
// opens and closes the timing window; the physics readers' timed holds add to the held time.
struct PhysicsLockRecord {
  be<uint64_t> enter_time;    // performance count at the last timed enter
  be<uint64_t> window_start;  // the performance count at the window's start, then the count elapsed
  be<float> timer_scale;  // kPhysicsTimerNumerator / counter frequency, in single precision
  uint8_t bytes20_127[108];
  GuestCriticalSection lock;
  be<uint32_t> held_time;  // sum of the window's timed holds in counter ticks, wrapping
  uint8_t bytes160_259[100];
  uint8_t timing;  // set while the script frame job times the record
  uint8_t bytes261_383[123];
};
static_assert(offsetof(PhysicsLockRecord, window_start) == 8 && offsetof(PhysicsLockRecord, timer_scale) == 16);
static_assert(offsetof(PhysicsLockRecord, lock) == 128 && offsetof(PhysicsLockRecord, held_time) == 156);
static_assert(offsetof(PhysicsLockRecord, timing) == 260);
static_assert(sizeof(PhysicsLockRecord) == 384);

struct PhysicsLockTable {
  PhysicsLockRecord records[kPhysicsLockCount];
};

// The interface drawing routines' constant: 3.0 in four lanes.
inline constexpr float kInterfaceVectorLane = 3.0f;
struct InterfaceVector {
  be<float> lanes[4];
};
static_assert(sizeof(InterfaceVector) == 16);
static_assert(bridge::kPlacedGlobalAlignment % 16 == 0, "the vector is read with 16-byte aligned loads");

inline constexpr uint32_t kMarkupStringCount = 2;
// The markup reader's two character-set texts.
struct MarkupStrings {
  ui::ElementNarrowString strings[kMarkupStringCount];
};

extern bridge::PlacedGuestGlobal<StartupLocks> g_startup_locks;
extern bridge::PlacedGuestGlobal<PhysicsLockTable> g_physics_lock_table;  // PhysicsLockTable
extern bridge::PlacedGuestGlobal<InterfaceVector> g_interface_vector;
extern bridge::PlacedGuestGlobal<MarkupStrings> g_markup_strings;
// Where the lock table's initialiser has the counter frequency written.
extern bridge::PlacedGuestGlobal<be<uint64_t>> g_physics_counter_frequency;

inline uint32_t StartupLock(size_t offset) { return g_startup_locks.address() + uint32_t(offset); }

// Releases a markup string's heap text (capacity of 16 or more) and leaves it empty and inline.
void MarkupStringRelease(uint32_t string);

void StartupLocksStaticInit();
void PhysicsLockTableStaticInit();
void InterfaceVectorStaticInit();
void MarkupStringsStaticInit();

}  // namespace tarn::app
