/*
 * Prepares the engine state record and reports the physics roots to the collector.
 */
#include "game/characters/physics_world.h"

#include "game/characters/engine_setup.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/physics/body_definitions.h"
#include "game/physics/physics_gc_roots.h"

namespace tarn::characters {

namespace {

// Holds the heap lock for this one allocation only.
uint32_t HeapNewHeld(uint32_t size) {
  core::HeapLockScope lock;
  return core::HeapNew(size);
}

}  // namespace

void EngineStateRecordInit(uint32_t record) {
  // Neither result is checked, so users of the record must expect a 0 buffer address.
  const uint32_t first = HeapNewHeld(kEngineStateFirstBufferBytes);
  const uint32_t second = HeapNewHeld(kEngineStateSecondBufferBytes);
  EngineStateRecord& r = core::GuestRef<EngineStateRecord>(record);
  r.first_buffer = first;
  r.second_buffer = second;
  r.flag0 = 0;
  r.flag2 = 0;
  for (uint32_t row = 0; row < 4; ++row) {
    for (uint32_t column = 0; column < 4; ++column) r.matrix.m[row][column] = row == column ? kPoseUnit : kPoseZero;
  }
}

void GcMarkPhysicsWorldRoots() {
  // Values below the limit are not treated as pointers and are skipped. GcRelocateField updates
  // the global itself, and its result is what gets marked.
  if (*g_physics_entry_set >= core::kGcPlainNumberLimit) {
    physics::GcMarkBodyDefinition(core::GcRelocateField(*g_physics_entry_set));
  }
  if (*g_physics_buffer_record >= core::kGcPlainNumberLimit) {
    core::GcVisitObject(core::GcRelocateField(*g_physics_buffer_record));
  }
  physics::PhysicsGcRoots();
}

}  // namespace tarn::characters
