#include "game/physics/physics_gc_roots.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/physics/controllers.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_shape_records.h"
#include "game/physics/physics_system.h"
#include "game/physics/record_vector.h"
#include "orvix/physics/kit_records.h"

namespace tarn::physics {

namespace {

namespace kit = orvix::physics;
using core::GcRelocateField;
using core::GuestRef;
using core::kGcPlainNumberLimit;

// Runs step on the element of every slot of the pool's used list. The walk stops at an index past
// the pool or after slot_count steps: a damaged link could otherwise run past the block or loop.
template <typename Step>
void ForEachUsedElement(uint32_t pool, uint32_t slot_bytes, Step step) {
  const FixedPool& p = GuestRef<FixedPool>(pool);
  const uint32_t slots = p.slot_count;
  uint32_t index = p.used_head;
  for (uint32_t visited = 0; index != kPoolNoSlot && index < slots && visited < slots; ++visited) {
    const uint32_t element = FixedPoolElement(pool, slot_bytes, index);
    step(element);
    index = GuestRef<FixedPoolSlot>(element - sizeof(FixedPoolSlot)).next;
  }
}

// Relocates a pool pointer; a pool that exists is marked and its used elements stepped.
template <typename Step>
void PoolRelocate(be<uint32_t>& pool_field, uint32_t slot_bytes, Step step) {
  const uint32_t pool = GcRelocateField(pool_field);
  if (pool < kGcPlainNumberLimit) return;
  core::GcVisitObject(pool);
  ForEachUsedElement(pool, slot_bytes, step);
}

// A joint record's kit joint points back at the record, a pool element: relocated as an interior
// address. Read from the kit's record directly, as the actor records' step does: the kit's own
// lock may be held by a thread that waits for the heap.
void JointRecordRelocate(uint32_t record) {
  const uint32_t joint = GuestRef<PhysicsHandle>(record).joint;
  if (joint == 0) return;
  if (kit::KitObjectRecord* r = core::GuestRecordOrNull<kit::KitObjectRecord>(joint); r != nullptr) {
    GcRelocateField(r->user_data, 1);
  }
}

void ControllerRecordsRelocate(PhysicsSystem& s) {
  const uint32_t table = GcRelocateField(s.record_table);
  if (table < kGcPlainNumberLimit) return;
  // The table holds kControllerCount records; a larger count would walk past it.
  const uint32_t count = std::min<uint32_t>(s.record_count, kControllerCount);
  for (uint32_t i = 0; i < count; ++i) {
    GcRelocateField(GuestRef<ControllerRecord>(table + i * uint32_t(sizeof(ControllerRecord))).game_object);
  }
}

}  // namespace

void RecordVector12Relocate(uint32_t vector) {
  RecordVector& v = GuestRef<RecordVector>(vector);
  const uint32_t data = GcRelocateField(v.data);
  if (data < kGcPlainNumberLimit) return;
  // A count past the storage would relocate words of whatever follows it.
  const int32_t count = std::min<int32_t>(v.count, v.capacity);
  for (int32_t i = 0; i < count; ++i) GcRelocateField(GuestRef<be<uint32_t>>(data + uint32_t(i) * kRecord12Bytes));
}
TARN_GUEST_FUNCTION(RecordVector12Relocate);

void PhysicsGcMark(uint32_t system) {
  if (!core::GcVisitObject(system)) return;
  PhysicsSystem& s = GuestRef<PhysicsSystem>(system);
  GcRelocateField(s.scene);
  if (const uint32_t auxiliary = GcRelocateField(s.auxiliary); auxiliary >= kGcPlainNumberLimit) {
    RecordVector12Relocate(auxiliary);
  }
  PoolRelocate(s.actor_pool, kActorPoolSlotBytes, GcRelocateActorRecord);
  PoolRelocate(s.shape_pool, kShapePoolSlotBytes, GcRelocatePhysicsRecord);
  PoolRelocate(s.element_pool, kElementPoolSlotBytes, JointRecordRelocate);
  PoolRelocate(s.small_pool, kSmallPoolSlotBytes, [](uint32_t) {});
  ControllerRecordsRelocate(s);
}
TARN_GUEST_FUNCTION(PhysicsGcMark);

void PhysicsGcRoots() {
  if (*g_physics_system >= kGcPlainNumberLimit) PhysicsGcMark(GcRelocateField(*g_physics_system));
  GcRelocateField(g_ray_report->hits.data);
  GcRelocateField(g_sphere_report->results.data);
  if (*g_physics_command_list >= kGcPlainNumberLimit) {
    PhysicsCommandList& l = GuestRef<PhysicsCommandList>(GcRelocateField(*g_physics_command_list));
    GcRelocateField(l.words.data);
    GcRelocateField(l.replay_cursor, 1);
  }
  // The controller table is held by this global alone: nothing else would follow it.
  if (const uint32_t table = GcRelocateField(*g_controller_table); table >= kGcPlainNumberLimit) {
    core::GcVisitObject(table);
  }
}
TARN_GUEST_FUNCTION(PhysicsGcRoots);

}  // namespace tarn::physics
