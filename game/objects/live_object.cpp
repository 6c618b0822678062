/*
 * Walks an object and the records below it, checking that each can be accessed before anything in
 * it is read. The walk goes from the object to its parts, from there to the extension, and through
 * the extension's child table back to further objects. Each step tests a record's full size first
 * and only then follows the words inside it, so the order of the tests matters. A word of 0 means
 * an absent part and passes. Depth is passed down by value, while the object budget is shared by
 * reference across the whole tree.
 */
#include "game/objects/live_object.h"

#include "game/areas/area_agent.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_object_marks.h"
#include "game/objects/game_object.h"
#include "game/objects/locked_vector.h"
#include "game/objects/object_components.h"
#include "game/objects/sound_emitter.h"
#include "game/objects/sound_records.h"
#include "game/physics/instance_data.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "game/physics/shape_list.h"
#include "game/render/effects/parts_object.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/render_object.h"
#include "game/scene/particles/batch_binding.h"
#include "game/script/component_set.h"
#include "game/types/instance_layer.h"

namespace tarn::objects {

namespace {

using core::GuestRef;
using core::GuestWritable;

// A part word: 0 (no part) or a writable record of bytes.
bool Part(uint32_t word, uint32_t bytes) { return word == 0 || GuestWritable(word, bytes); }

// The record's size comes from its type, so a part that grows is checked at its new size without a
// change here.
template <typename T>
bool PartOf(uint32_t word) {
  return Part(word, uint32_t(sizeof(T)));
}

// A representation's kind byte names its record; a kind the release does not know is not read.
bool PhysicsRepReachable(uint32_t rep) {
  if (rep == 0) return true;
  // The size depends on the kind, so the kind byte alone is tested before it is read. An unknown
  // kind passes without a further test.
  if (!GuestWritable(rep, 1)) return false;
  switch (GuestRef<uint8_t>(rep)) {
    case physics::PhysicsRepKind::kBody: return PartOf<physics::PhysicsBody>(rep);
    case physics::PhysicsRepKind::kController: return PartOf<physics::PhysicsControllerRep>(rep);
    default: return true;
  }
}

bool OwnerLinkReachable(uint32_t slot) {
  if (slot == 0) return true;
  if (!PartOf<RefSlot>(slot)) return false;
  // The owner word leads to a slot and the slot to the list, so there are two hops to check; a
  // slot that holds nothing passes.
  const uint32_t held = GuestRef<RefSlot>(slot).held;
  if (held == 0) return true;
  if (!PartOf<OwnerElementList>(held)) return false;
  const OwnerElementList& list = GuestRef<OwnerElementList>(held);
  // The elements are 4-byte words: a count of 3 needs 12 writable bytes.
  return Part(list.elements, 4 * uint32_t(list.count));
}

bool SoundEmitterReachable(uint32_t emitter) {
  if (emitter == 0) return true;
  if (!PartOf<SoundEmitter>(emitter)) return false;
  const SoundEmitter& e = GuestRef<SoundEmitter>(emitter);
  return PartOf<StreamRecord168>(e.record_a) && PartOf<StreamRecord264>(e.record_b);
}

bool TreeReachable(uint32_t object, uint32_t depth, uint32_t& budget);

// The child table's head and its words; each child a live object whose own tree is reachable.
bool ChildTableReachable(uint32_t table, uint32_t depth, uint32_t& budget) {
  if (table == 0) return true;
  if (!PartOf<physics::InstanceData>(table)) return false;
  const physics::InstanceData& d = GuestRef<physics::InstanceData>(table);
  const uint32_t children = d.object_count;
  // The head had to be checked first, since the two counts come from it. With base 0 the slot
  // function yields a plain offset: 3 children and 2 records ask for slot 5, the end of the last
  // slot in use, and so the table's whole size.
  if (!Part(table, physics::InstanceDataSlot(0, children + d.record_count))) return false;
  // The root is at depth 0, so with a limit of 8 the deepest object is at depth 7. Such an object
  // may have a table, but only one without children.
  if (depth + 1 >= kLiveTreeDepth && children != 0) return false;
  for (uint32_t i = 0; i < children; ++i) {
    const uint32_t child = GuestRef<orvix::be<uint32_t>>(physics::InstanceDataSlot(table, i));
    // Empty child slots are skipped and use no budget.
    if (child != 0 && !TreeReachable(child, depth + 1, budget)) return false;
  }
  return true;
}

// The child table comes last because it recurses; the flat records are settled before the walk
// goes deeper.
bool ExtensionReachable(uint32_t ext, uint32_t depth, uint32_t& budget) {
  if (ext == 0) return true;
  if (!PartOf<ObjectExtension>(ext)) return false;
  const ObjectExtension& e = GuestRef<ObjectExtension>(ext);
  return PartOf<render::LoadedRecord>(e.loaded_record) && PartOf<script::ComponentSet>(e.component_set) &&
         SoundEmitterReachable(e.sound_emitter) && PartOf<render::PartsObject>(e.parts) &&
         PartOf<physics::ShapeList>(e.physics_side) && PartOf<LockedVector>(e.contacts) &&
         PartOf<areas::AreaAgent>(e.area_side) && PartOf<types::InstanceLayer>(e.manager_list) &&
         PartOf<scene::BatchBinding>(e.batch_binding) && ChildTableReachable(e.child_table, depth, budget);
}

bool TreeReachable(uint32_t object, uint32_t depth, uint32_t& budget) {
  // The budget is tested before the object is looked at: with 256 to start, the 257th object is
  // refused. An object reached by two paths is counted twice, and a cycle ends at the depth or
  // budget limit.
  if (budget == 0 || !GameObjectIsLive(object)) return false;
  --budget;
  const GameObject& o = GuestRef<GameObject>(object);
  return Part(o.transform, ObjectTransformBytes(o.type)) && Part(o.bounds, ObjectBoundsBytes(o.type)) &&
         PartOf<render::RenderObject>(o.render) && PartOf<characters::AnimRecord>(o.anim) &&
         PartOf<ObjectRecord8>(o.record8) && PhysicsRepReachable(o.physics) && OwnerLinkReachable(o.owner) &&
         ExtensionReachable(o.ext, depth, budget);
}

}  // namespace

bool GameObjectIsLive(uint32_t object) {
  // The range test covers the whole struct because the tree walk reads its fields right after this
  // succeeds.
  return core::HeapRecordMarked(object, core::HeapRecordKind::kGameObject) &&
         GuestWritable(object, uint32_t(sizeof(GameObject)));
}

bool GameObjectTreeReachable(uint32_t object) {
  // A fresh budget for each call, so one check does not use up another's.
  uint32_t budget = kLiveTreeObjects;
  return TreeReachable(object, 0, budget);
}

}  // namespace tarn::objects
