/*
 * Carries the collector through one game object: GcMarkChildren visits its block, then updates its
 * slots to where their records now lie and passes owned records to their own marks. Apart from
 * counted_record and ref56, a slot is followed only while its type bit is set, so a bit and its
 * slot have to change together. The extension's own address is updated first, and MarkExtension
 * then works at the new one. Slots such as transform and bounds go through GcRelocateField alone.
 */
#include "game/objects/object_marks.h"

#include "game/areas/area_agent.h"
#include "game/characters/anim_playback.h"
#include "game/characters/owner_link.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/sound_emitter.h"
#include "game/physics/child_table.h"
#include "game/physics/link_records.h"
#include "game/physics/physics_rep.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/batch_source_refs.h"
#include "game/render/cell_draw_manager.h"
#include "game/render/effects/parts_object_gc.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_object.h"
#include "game/script/component_set.h"
#include "orvix/memory/byte_order.h"

namespace tarn::objects {

namespace {

using Bits = ObjectTypeBits;
using orvix::be;

constexpr uint32_t kBoundsSlotBits = Bits::kBoundsBox;  // kLocalBox and kOrientedBounds imply it
// A full transform without the placed bit keeps its matrix record too.
constexpr uint32_t kTransformSlotBits = Bits::kPlaced | Bits::kFullTransform;

// Values below the limit count as plain numbers and are not handed to a mark.
bool IsPointer(uint32_t value) { return value >= core::kGcPlainNumberLimit; }

// Relocates the slot; its record, when it holds one, goes to mark.
template <typename Mark>
void RelocateAndMark(be<uint32_t>& slot, Mark mark) {
  // The mark receives the address that GcRelocateField returns, with the slot already rewritten,
  // so it does not work on the record's old place.
  if (!IsPointer(slot)) return;
  mark(core::GcRelocateField(slot));
}

// Reads the word again for each test, so a test that follows a mark call sees the word as it then
// stands.
uint32_t Type(uint32_t object) { return core::GuestRef<GameObject>(object).type; }

void MarkRenderObjectSlot(be<uint32_t>& slot) { RelocateAndMark(slot, render::GcMarkRenderObject); }
void MarkPartsSlot(be<uint32_t>& slot) { RelocateAndMark(slot, render::GcMarkPartsObject); }

void MarkPhysicsRep(uint32_t representation) {
  // The kind is the representation's first byte, read at the relocated address.
  switch (core::GuestRef<uint8_t>(representation)) {
    case physics::PhysicsRepKind::kBody: physics::GcMarkPhysicsRepKind0(representation); break;
    case physics::PhysicsRepKind::kController: physics::GcMarkControllerRep(representation); break;
    default: break;  // other kinds hold nothing the collector follows
  }
}

void MarkObjectArray(ObjectExtension& e) {
  // Only entries below object_count are updated. ObjectLinkAdd writes an entry before it raises
  // the count, so no unset entry is read here.
  const uint32_t array = core::GcRelocateField(e.object_array);
  if (!IsPointer(array)) return;
  // The elements are game objects that others mark; here they only follow their moves.
  for (uint32_t i = 0; i < e.object_count; ++i) core::GcRelocateField(core::GuestRef<be<uint32_t>>(array + 4 * i));
}

void MarkExtension(uint32_t object, uint32_t ext) {
  ObjectExtension& e = core::GuestRef<ObjectExtension>(ext);
  if (Type(object) & Bits::kLoadedRecord) RelocateAndMark(e.loaded_record, render::GcMarkLoadedRecord);
  if (Type(object) & Bits::kComponentSet) RelocateAndMark(e.component_set, script::GcMarkComponentSet);
  if (Type(object) & Bits::kSoundRecord) RelocateAndMark(e.sound_emitter, GcMarkSoundEmitter);
  if (Type(object) & Bits::kPartsObject) MarkPartsSlot(e.parts);
  if (Type(object) & Bits::kPhysicsSide) RelocateAndMark(e.physics_side, physics::GcMarkShapeList);
  if (Type(object) & Bits::kObjectArray) MarkObjectArray(e);
  // Passes the slot's address instead of its value, since GcMarkRecord216Slot rewrites the slot
  // itself. ext is already relocated, so the offset lands in the extension's new place.
  if (Type(object) & Bits::kRecord216) GcMarkRecord216Slot(ext + uint32_t(offsetof(ObjectExtension, record216)));
  core::GcRelocateField(e.counted_record);
  if (Type(object) & Bits::kChildTable) RelocateAndMark(e.child_table, physics::GcMarkChildTable);
  if (Type(object) & Bits::kContactsEnabled) RelocateAndMark(e.contacts, GcMarkRecord44);
  // The class factory is a class-definition object.
  if (Type(object) & Bits::kManagerList) render::GcRelocateDefinitionRef(ext + uint32_t(offsetof(ObjectExtension, manager_list)));
  if (Type(object) & Bits::kEffectTree) {
    render::GcMarkBatchBindingField(ext + uint32_t(offsetof(ObjectExtension, batch_binding)));
  }
  if (Type(object) & Bits::kAreaQuery) RelocateAndMark(e.area_side, areas::AreaAgentGcMark);
}

}  // namespace

void GcMarkRecord216Slot(uint32_t slot) {
  // Relocates before testing, the other way round from RelocateAndMark; the test and the visit
  // both use the returned address.
  const uint32_t record = core::GcRelocateField(core::GuestRef<be<uint32_t>>(slot));
  if (IsPointer(record)) core::GcVisitObject(record);
}

void GcMarkChildren(uint32_t object) {
  // A false return ends the mark before a slot is read, so an object reached from several holders
  // has its slots processed once.
  if (!core::GcVisitObject(object)) return;
  GameObject& o = core::GuestRef<GameObject>(object);
  if (Type(object) & Bits::kRecord8) core::GcRelocateField(o.record8);
  if (Type(object) & kTransformSlotBits) core::GcRelocateField(o.transform);
  if (Type(object) & Bits::kRenderObject) MarkRenderObjectSlot(o.render);
  if (Type(object) & Bits::kOwnerLink) RelocateAndMark(o.owner, characters::GcMarkOwnerLink);
  if (Type(object) & Bits::kPhysicsRep) RelocateAndMark(o.physics, MarkPhysicsRep);
  if (Type(object) & Bits::kAnimation) RelocateAndMark(o.anim, characters::AnimRecordGcRelocate);
  if (Type(object) & Bits::kExtension) {
    // The set bit alone is not enough: a value below the pointer limit means there is no extension
    // to walk.
    const uint32_t ext = core::GcRelocateField(o.ext);
    if (IsPointer(ext)) MarkExtension(object, ext);
  }
  if (Type(object) & kBoundsSlotBits) core::GcRelocateField(o.bounds);
  core::GcRelocateField(o.ref56);
}

}  // namespace tarn::objects
