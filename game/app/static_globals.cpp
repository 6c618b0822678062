/*
 * Sets up global objects placed in guest memory, with one guest-callable initialiser for each
 * group. Both lock initialisers end by registering the lock exit routine, while the string
 * initialiser registers one exit routine per string, each going through the shared release. An
 * initialiser has to run before its globals are used, since nothing here sets them up on demand.
 */
#include "game/app/static_globals.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/static_locks.h"
#include "orvix/console/heaps.h"
#include "orvix/console/performance_counter.h"
#include "orvix/console/xstart.h"

namespace tarn::app {

bridge::PlacedGuestGlobal<StartupLocks> g_startup_locks{"app.startup_locks"};
bridge::PlacedGuestGlobal<PhysicsLockTable> g_physics_lock_table{"app.physics_lock_table"};
bridge::PlacedGuestGlobal<InterfaceVector> g_interface_vector{"app.interface_vector"};
bridge::PlacedGuestGlobal<MarkupStrings> g_markup_strings{"app.markup_strings"};
bridge::PlacedGuestGlobal<be<uint64_t>> g_physics_counter_frequency{"app.physics_counter_frequency"};

namespace {

uint32_t MarkupStringAddress(uint32_t i) {
  return g_markup_strings.address() + i * uint32_t(sizeof(ui::ElementNarrowString));
}

void MarkupStringMakeEmpty(ui::ElementNarrowString& s) {
  s.capacity = ui::kNarrowStringInPlaceCapacity;
  s.length = 0;
  s.text[0] = 0;
}

}  // namespace

void MarkupStringRelease(uint32_t string) {
  ui::ElementNarrowString& s = core::GuestRef<ui::ElementNarrowString>(string);
  // Up to the in-place capacity the characters lie in text itself; above it the first four bytes
  // of text hold the guest address of a heap block. A capacity of 15 frees nothing, one of 31
  // frees the block.
  if (s.capacity > ui::kNarrowStringInPlaceCapacity) {
    orvix::console::GuestOperatorDelete(core::GuestRef<be<uint32_t>>(string + uint32_t(offsetof(ui::ElementNarrowString, text))));
  }
  // Resetting the capacity also drops the freed address, so a second release deletes nothing.
  MarkupStringMakeEmpty(s);
}

void MarkupString0Exit() { MarkupStringRelease(MarkupStringAddress(0)); }
TARN_GUEST_FUNCTION(MarkupString0Exit);
void MarkupString1Exit() { MarkupStringRelease(MarkupStringAddress(1)); }
TARN_GUEST_FUNCTION(MarkupString1Exit);

void StartupLocksStaticInit() {
  for (uint32_t i = 0; i < kStartupLockCount; ++i) {
    // StartupLock takes a byte offset, not an index; the struct holds nothing but sections, so i
    // times the section size lands on each member in turn.
    orvix::console::RtlInitializeCriticalSection(StartupLock(i * sizeof(GuestCriticalSection)));
  }
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(StartupLocksStaticInit);

void PhysicsLockTableStaticInit() {
  for (uint32_t i = 0; i < kPhysicsLockCount; ++i) {
    const uint32_t record = g_physics_lock_table.address() + i * uint32_t(sizeof(PhysicsLockRecord));
    orvix::console::RtlInitializeCriticalSection(record + uint32_t(offsetof(PhysicsLockRecord, lock)));
    PhysicsLockRecord& r = core::GuestRef<PhysicsLockRecord>(record);
    r.timing = 0;
    orvix::console::GuestQueryPerformanceFrequency(g_physics_counter_frequency.address());
    // A 50 MHz counter gives 1.0e6 / 50000000 = 0.02, so 500 counts become 10 microseconds.
    r.timer_scale = kPhysicsTimerNumerator / float(uint64_t(*g_physics_counter_frequency));
  }
  core::RegisterLockExitRoutine();
}
TARN_GUEST_FUNCTION(PhysicsLockTableStaticInit);

void InterfaceVectorStaticInit() {
  for (be<float>& lane : g_interface_vector->lanes) lane = kInterfaceVectorLane;
}
TARN_GUEST_FUNCTION(InterfaceVectorStaticInit);

void MarkupStringsStaticInit() {
  for (ui::ElementNarrowString& s : g_markup_strings->strings) MarkupStringMakeEmpty(s);
  orvix::console::GuestAtexit(TARN_GUEST_ADDRESS(MarkupString0Exit));
  orvix::console::GuestAtexit(TARN_GUEST_ADDRESS(MarkupString1Exit));
}
TARN_GUEST_FUNCTION(MarkupStringsStaticInit);

}  // namespace tarn::app
