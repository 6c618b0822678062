/*
 * Creates objects for scripts, either new ones at the current object's position or copies of
 * existing ones, and enters them into the world. Every path ends in EnterWorld, which sets the
 * state from ActivationRule before inserting. Copies go through ObjectCopyPlaced, which checks the
 * source tree, clones it and treats the direct children like the copy itself. Failures return 0.
 */
#include "game/natives/object_copy_natives.h"

#include "bridge/guest_function.h"
#include "game/app/world.h"
#include "game/characters/object_sets.h"
#include "game/math/object_transform.h"
#include "game/natives/current_object.h"
#include "game/natives/guest_range.h"
#include "game/objects/object_alloc.h"
#include "game/objects/object_release.h"
#include "game/objects/object_services.h"
#include "game/physics/object_tree_clone.h"

namespace tarn::natives {

namespace {

using State = objects::ObjectStateBits;

constexpr uint16_t kEntryBits = State::kDormant | State::kHidden;
// Wider than kEntryBits, so the two keep bits do not survive an entry that sets dormant and
// hidden.
constexpr uint16_t kEntryCleared = kEntryBits | State::kKeepActive | State::kKeepShown;

// The object's position in its transform record, or 0 when it has no transform record.
uint32_t PositionAddress(uint32_t object) {
  return Object(object).transform != 0 ? math::ObjectPositionPtr(object) : 0;
}

// Enters the new object into the world with its entry state; without a world its one reference is
// held in the world's place.
void EnterWorld(uint32_t object, uint8_t active) {
  // The state is set before the insertion, so the world receives the object with its entry bits
  // already in place.
  objects::SetObjectFlags(object, ActivationRule(Object(object).state, active));
  if (const uint32_t world = *app::kCurrentWorld; world != 0) {
    app::WorldInsertObject(world, object);
  } else {
    Object(object).count = uint16_t(Object(object).count + 1);
  }
}

}  // namespace

// A nonzero active sets dormant and hidden and drops both keep bits. Zero clears dormant and
// hidden and leaves the keep bits as they were. All other state bits pass through.
uint16_t ActivationRule(uint16_t state, uint8_t active) {
  return active != 0 ? uint16_t((state & ~kEntryCleared) | kEntryBits) : uint16_t(state & ~kEntryBits);
}

uint32_t NativeSpawnPointObject(uint8_t active) {
  const uint32_t current = CurrentObject();
  if (current == 0) return 0;
  const uint32_t position = PositionAddress(current);
  const uint32_t object = objects::AllocObjectRecord();
  if (object == 0) return 0;
  // Has to precede EnterWorld, which derives the entry state from the bits the object holds at
  // that moment.
  objects::SetObjectFlags(object, Object(object).state | State::kCreated);
  if (position != 0) math::ObjectSetPosition(object, position);
  EnterWorld(object, active);
  return object;
}
TARN_GUEST_FUNCTION(NativeSpawnPointObject);

uint32_t ObjectCopyPlaced(uint32_t object, uint8_t active, uint32_t position) {
  // The clone follows every record below the object and its children; one a script forged, freed
  // or rewrote is refused before anything is made.
  if (ScriptObjectTreeOrZero("ObjectCopyPlaced", object) == 0) return 0;
  const uint32_t copy = physics::GameObjectCloneTree(object, position);
  if (copy == 0) return 0;
  // The clone is taken out of the world first, so that EnterWorld can insert it anew with the
  // requested state.
  objects::GameObjectRemoveFromWorld(copy, 0);
  EnterWorld(copy, active);
  // The child list is read only for types that have a child table.
  if (!(Object(copy).type & objects::ObjectTypeBits::kChildTable)) return copy;
  const uint32_t list = ObjectChildTable(copy);
  // Covers the direct children only, and skips empty slots. Each child gets the same removal and
  // entry as its parent.
  for (uint32_t i = 0; i < ObjectChildCount(list); ++i) {
    const uint32_t child = ObjectChildAt(list, i);
    if (child == 0) continue;
    objects::GameObjectRemoveFromWorld(child, 0);
    EnterWorld(child, active);
  }
  return copy;
}

uint32_t NativeObjectCopyInPlace(uint32_t object, uint8_t active) {
  // Checked here although ObjectCopyPlaced checks again, because PositionAddress reads the
  // object's record before that call is made.
  if (ScriptObjectTreeOrZero("NativeObjectCopyInPlace", object) == 0) return 0;
  return ObjectCopyPlaced(object, active, PositionAddress(object));
}
TARN_GUEST_FUNCTION(NativeObjectCopyInPlace);

uint32_t NativeWorldCopyListObjectHere(uint16_t list, uint16_t index, uint8_t active) {
  const uint32_t world = *app::kCurrentWorld;
  // The list number indexes a fixed array in the world record, so it is bounded before the lookup;
  // the index is then held below the set's entry_count.
  if (world == 0 || list >= app::kWorldCharacterSlotCount) return 0;
  const uint32_t group = core::GuestRef<app::WorldRecord>(world).character_slots[list];
  if (group == 0 || index >= core::GuestRef<characters::ObjectSet>(group).entry_count) return 0;
  const uint32_t object = core::GuestRef<orvix::be<uint32_t>>(characters::ObjectSetHeldAddress(group, index));
  if (object == 0) return 0;
  const uint32_t current = CurrentObject();
  // The source comes from the list but the position from the current object. Without a current
  // object, or one with no transform, the position passed is 0.
  return ObjectCopyPlaced(object, active, current != 0 ? PositionAddress(current) : 0);
}
TARN_GUEST_FUNCTION(NativeWorldCopyListObjectHere);

}  // namespace tarn::natives
