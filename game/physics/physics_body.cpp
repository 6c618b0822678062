/*
 * Builds, empties and relocates the physics records behind a game object's body. A definition
 * variant supplies counts and entry tables; PhysicsBodyBuildVariant turns them into three arrays
 * of record addresses, in the order actors, shapes, joints, because the later creators are given
 * the state that already holds the actors. PhysicsBodyFreeVariant takes them down in reverse. The
 * arrays store no length: the state's variant index and the definition together give it, so both
 * must still match what was built whenever the arrays are walked. PhysicsBodyRelease uses that
 * teardown and leaves the body marked for rebuilding.
 */
#include "game/physics/physics_body.h"

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/physics/driven_body.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/joint_records.h"
#include "game/physics/link_records.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_locks.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/report_blocks.h"
#include "game/physics/variant_entry_creation.h"

namespace tarn::physics {

using core::GuestRef;

namespace {

struct ControllerIndexPayload {
  be<uint32_t> index;
};
static_assert(sizeof(ControllerIndexPayload) == 4);

VariantSlots& Slots(uint32_t variant_state) { return GuestRef<VariantSlots>(variant_state); }
uint32_t ReportBlockOf(uint32_t variant_state) { return variant_state + kVariantSlotsReportBlockOffset; }

// Neither the array nor the index is checked here. The reference is to guest memory itself, so
// assigning to it changes the slot.
be<uint32_t>& SlotAt(uint32_t array, uint32_t index) { return GuestRef<be<uint32_t>>(array + 4 * index); }

// Hands every non-null record of the array to release, then frees the array.
template <typename Release>
void FreeSlotArray(be<uint32_t>& array, uint32_t count, Release release) {
  if (array == 0) return;
  for (uint32_t i = 0; i < count; ++i) {
    if (const uint32_t record = SlotAt(array, i); record != 0) release(record);
  }
  core::HeapFreeLocked(array);
  // Clearing the field makes a second teardown stop at the first test instead of freeing the array
  // twice.
  array = 0;
}

bool SlotArrayHolds(uint32_t array, uint32_t count, uint32_t record) {
  for (uint32_t i = 0; array != 0 && i < count; ++i) {
    if (SlotAt(array, i) == record) return true;
  }
  return false;
}

// A shape made without an actor of the variant stands on a static actor of its own (unless it
// shares the extra actor): nothing else frees that one, so it goes with the shape.
void ShapeRecordFreeWithOwnActor(const VariantSlots& s, uint32_t actor_count, uint32_t record) {
  const uint32_t actor = GuestRef<PhysicsShapeRecord>(record).actor_record;
  // Actors in the variant's array and the extra actor are freed later by PhysicsBodyFreeVariant;
  // freeing them here as well would return their slots twice.
  if (actor != 0 && actor != s.extra_actor && !SlotArrayHolds(s.actor_slots, actor_count, actor)) {
    PhysicsActorRecordFree(0, actor);
  }
  PoolFree108(record);
}

// A zeroed array of count record addresses; 0 for none or when the heap has no room.
uint32_t NewSlotArray(uint32_t count) { return count != 0 ? core::NewLockedZeroed(4 * count) : 0; }

uint32_t Entry(uint32_t entries, uint32_t size, uint32_t index) { return entries + index * size; }

// Relocates the array and the record addresses in it; the records are pool elements, so an
// address may lie anywhere inside the pool's block.
void RelocateSlotArray(be<uint32_t>& array, uint32_t count) {
  const uint32_t moved = core::GcRelocateField(array);
  // A value this low is no block address, as with an empty field, so there are no slots to visit.
  // Otherwise the slots are reached through the new address.
  if (moved < core::kGcPlainNumberLimit) return;
  for (uint32_t i = 0; i < count; ++i) core::GcRelocateField(SlotAt(moved, i), 1);
}

// The actors' starting state: kinematic as the entry says, collision on; an actor the simulation
// moves takes its inertia from its shapes.
void PostActorStart(uint32_t record, uint32_t entry) {
  const bool kinematic = (GuestRef<ActorDescriptor>(entry).flags & ActorDescriptorFlags::kKinematic) != 0;
  PhysicsPostKinematicCommand(record, kinematic ? 1 : 0);
  PhysicsPostCollisionCommand(record, 1);
  if (!kinematic) PhysicsPostRecomputeMassCommand(record);
}

}  // namespace

uint32_t DefinitionVariant(uint32_t definition, uint8_t index) {
  if (definition == 0) return 0;
  const BodyDefinition& d = GuestRef<BodyDefinition>(definition);
  // With three variants, index 2 gives the last record and index 3 gives 0.
  if (d.variants == 0 || index >= d.variant_count) return 0;
  return d.variants + uint32_t(index) * uint32_t(sizeof(BodyVariant));
}

VariantCountSet VariantCounts(uint32_t definition, uint8_t index) {
  const uint32_t variant = DefinitionVariant(definition, index);
  if (variant == 0) return {};
  const BodyVariant& v = GuestRef<BodyVariant>(variant);
  return {v.actor_count, v.shape_count, v.joint_count};
}

uint32_t BodyActorSlot(uint32_t body, uint32_t index) {
  return SlotAt(GuestRef<PhysicsBody>(body).actor_slots, index);
}

uint32_t PhysicsBodyCreate(uint32_t definition) {
  const uint32_t body = core::NewLockedZeroed(sizeof(PhysicsBody));
  if (body == 0) return 0;
  PhysicsBody& b = GuestRef<PhysicsBody>(body);
  // The block comes zeroed, so the variant index, slot arrays, part and controller need no store.
  b.moved = 1;
  b.report_marker = kReportMarkerNone;
  b.definition = definition;
  if (definition != 0) {
    BodyDefinition& d = GuestRef<BodyDefinition>(definition);
    d.user_count = uint16_t(d.user_count + 1);
  }
  b.kind = 0;
  b.trigger_events = LinkRecordCreate();
  return body;
}

void PhysicsControllerRecordGiveBack(uint32_t controller_record) {
  ControllerIndexPayload payload{};
  payload.index = GuestRef<ControllerRecord>(controller_record).index;
  PhysicsCommandPostRecord(PhysicsCommandId::kControllerRelease, payload);
}

void PhysicsBodyRelease(uint32_t body) {
  const uint32_t list = *g_physics_command_list;
  if (list != 0 && GuestRef<PhysicsCommandList>(list).busy != 0) EnterLockArray(*g_physics_system);
  PhysicsBody& b = GuestRef<PhysicsBody>(body);
  PhysicsBodyFreeVariant(body + kBodyVariantSlotsOffset, b.definition);
  if (b.part != 0) DrivenBodyFree(b.part);
  b.part = 0;
  if (b.controller != 0) PhysicsControllerRecordGiveBack(b.controller);
  b.controller = 0;
  // Both state bits are dropped and only the rebuild bit is set again: 0x41 becomes 0x81, so a
  // pending joint re-initialisation does not outlive its joints.
  b.flags = uint8_t((b.flags & ~(PhysicsBodyFlags::kRebuild | PhysicsBodyFlags::kJointsPending)) |
                    PhysicsBodyFlags::kRebuild);
}

void PhysicsBodyFreeVariant(uint32_t variant_state, uint32_t definition) {
  VariantSlots& s = Slots(variant_state);
  // The counts are taken while the state still names its built variant; the index is reset only at
  // the end.
  const VariantCountSet n = VariantCounts(definition, s.variant);
  FreeSlotArray(s.joint_slots, n.joints, [](uint32_t record) { PoolFree84(0, record); });
  FreeSlotArray(s.shape_slots, n.shapes,
                [&s, &n](uint32_t record) { ShapeRecordFreeWithOwnActor(s, n.actors, record); });
  // Must follow the shapes: their release compares against this array and the extra actor to tell
  // which actors are their own.
  FreeSlotArray(s.actor_slots, n.actors, [](uint32_t record) { PhysicsActorRecordFree(0, record); });
  if (s.extra_actor != 0) PhysicsActorRecordFree(0, s.extra_actor);
  ReportBlockRelease(ReportBlockOf(variant_state), definition, variant_state);
  s.variant = 0;
  s.extra_actor = 0;
  s.drive = 1;
}

// The state must be empty on entry, as PhysicsBodyCreate or PhysicsBodyFreeVariant leaves it: the
// array fields are overwritten without freeing what they held.
void PhysicsBodyBuildVariant(uint32_t variant_state, uint32_t definition, uint8_t index, uint32_t object) {
  VariantSlots& s = Slots(variant_state);
  const uint32_t variant = DefinitionVariant(definition, index);
  VariantCountSet n = VariantCounts(definition, index);
  if (variant != 0) GuestRef<BodyVariant>(variant).last_built = variant_state;
  // Null only when all the counts are 0, so the loops never read through it.
  const BodyVariant* v = variant != 0 ? &GuestRef<BodyVariant>(variant) : nullptr;
  // An array the heap cannot supply builds none of its records: nothing would hold them.
  s.actor_slots = NewSlotArray(n.actors);
  // The shape and joint creators receive this lowered count too, so it tells them that there are
  // no actor slots to index.
  if (s.actor_slots == 0) n.actors = 0;
  s.shape_slots = NewSlotArray(n.shapes);
  if (s.shape_slots == 0) n.shapes = 0;
  for (uint32_t i = 0; i < n.actors; ++i) {
    const uint32_t record = ActorEntryCreateActor(variant_state, Entry(v->actor_entries, sizeof(ActorDescriptor), i), object);
    // Counts fit in a byte, so the highest index is 254 and never meets kActorRecordNoIndex.
    if (record != 0) GuestRef<PhysicsActorRecord>(record).slot_index = uint8_t(i);
    SlotAt(s.actor_slots, i) = record;
  }
  for (uint32_t j = 0; j < n.shapes; ++j) {
    const uint32_t record = VariantShapeCreate(variant_state, Entry(v->shape_entries, sizeof(ShapeDescriptorEntry), j),
                                               object, n.actors);
    if (record != 0) GuestRef<PhysicsShapeRecord>(record).slot_index = uint8_t(j);
    SlotAt(s.shape_slots, j) = record;
  }
  s.joint_slots = NewSlotArray(n.joints);
  if (s.joint_slots == 0) n.joints = 0;
  for (uint32_t k = 0; k < n.joints; ++k) {
    const uint32_t record = JointEntryCreateJoint(variant_state, Entry(v->joint_entries, sizeof(JointDescriptor), k),
                                                  object, n.actors);
    if (record != 0) GuestRef<PhysicsHandle>(record).owner_index = uint8_t(k);
    SlotAt(s.joint_slots, k) = record;
  }
  // From here on teardown and relocation find the counts through this index. An array that could
  // not be allocated is 0 and its slots are skipped there, so the definition's full count does no
  // harm.
  s.variant = index;

  PhysicsCommandList* list = *g_physics_command_list != 0 ? &GuestRef<PhysicsCommandList>(*g_physics_command_list) : nullptr;
  const bool defer = list != nullptr && list->defer_build_commands != 0;
  // The list's own mode is saved here and put back after the loop: a caller that was already
  // recording stays so, and one that was not returns to 0.
  const uint8_t recording = defer ? list->recording : 0;
  if (defer) list->recording = 1;
  // Done only once the shapes exist, since the mass recomputation that PostActorStart posts works
  // from them.
  for (uint32_t i = 0; i < n.actors; ++i) {
    if (const uint32_t record = SlotAt(s.actor_slots, i); record != 0) {
      PostActorStart(record, Entry(v->actor_entries, sizeof(ActorDescriptor), i));
    }
  }
  if (defer) list->recording = recording;
}

void PhysicsBodyRelocate(uint32_t variant_state, uint32_t definition) {
  VariantSlots& s = Slots(variant_state);
  const VariantCountSet n = VariantCounts(definition, s.variant);
  RelocateSlotArray(s.joint_slots, n.joints);
  RelocateSlotArray(s.shape_slots, n.shapes);
  RelocateSlotArray(s.actor_slots, n.actors);
  GcRelocateReportBlock(ReportBlockOf(variant_state));
  // Only the address: the record's owner and its actor's user data move once, in the pool walk.
  core::GcRelocateField(s.extra_actor, 1);
}

}  // namespace tarn::physics
