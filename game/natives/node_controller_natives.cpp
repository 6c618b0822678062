/*
 * Builds bone controllers for the current object and stores their guest addresses in the slots of
 * its table. The table has to be created first, as every creation native reaches its slot through
 * the animation record's link to it. Each native resolves its node arguments to byte indices, then
 * hands SlotControllerCreate a size and an init callback that writes them into the new controller.
 * The lookups of the current table and controllers are shared with other natives.
 */
#include "game/natives/node_controller_natives.h"

#include "bridge/guest_function.h"
#include "game/app/grow_vector.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/natives/current_object.h"
#include "game/physics/bone_controller.h"
#include "game/physics/bone_controller_kinds.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/object_id_list.h"
#include "game/physics/two_bone_ik.h"
#include "game/physics/two_bone_ik_pair.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/render_object.h"

namespace tarn::natives {

using core::GuestRecordOrNull;
using core::GuestRef;
using orvix::be;
using physics::BoneControllerSet;

namespace {

// The current object's animation record, or 0 when it has none.
uint32_t CurrentAnimRecord() {
  const uint32_t object = CurrentObject();
  // The type bit is tested before anim is read, so objects of other types count as having no
  // record.
  if (object == 0 || (Object(object).type & objects::ObjectTypeBits::kAnimation) == 0) return 0;
  return Object(object).anim;
}

// The address of slot's word in the current object's table, or 0.
uint32_t SlotWord(uint32_t slot) {
  const uint32_t table = CurrentControllerTable();
  if (table == 0) return 0;
  const BoneControllerSet& s = GuestRef<BoneControllerSet>(table);
  const uint32_t k = uint8_t(slot);
  // The slot is cut to its low byte before the range check: 0x103 means slot 3, whose word lies 12
  // bytes into the array when the table has at least four slots.
  if (s.controllers == 0 || k >= s.controller_count) return 0;
  return s.controllers + 4 * k;
}

// Follows object, render object, mesh set and node table in turn; a link that gives no record ends
// the walk with 0, which ResolveNode answers with kNoNode.
uint32_t NodeTableOf(uint32_t object) {
  const objects::GameObject* o = GuestRecordOrNull<objects::GameObject>(object);
  const render::RenderObject* r = o != nullptr ? GuestRecordOrNull<render::RenderObject>(o->render) : nullptr;
  const render::MeshSet* m = r != nullptr ? GuestRecordOrNull<render::MeshSet>(r->mesh_set) : nullptr;
  return m != nullptr ? uint32_t(m->node_table) : 0;
}

// A controller of size bytes made by init for slot, replacing (destroying) the one there.
template <typename Init>
void SlotControllerCreate(uint32_t slot, uint32_t size, Init init) {
  // The slot is checked before anything is allocated, and the new controller is complete before
  // the old one is touched. Both early returns therefore leave the slot and its controller as they
  // were.
  const uint32_t word = SlotWord(slot);
  if (word == 0) return;
  const uint32_t controller = core::NewLockedZeroed(size);
  if (controller == 0) return;
  init(controller);
  const uint32_t old = GuestRef<be<uint32_t>>(word);
  if (old != 0) physics::BoneControllerCallDestroy(old, 1);
  GuestRef<be<uint32_t>>(word) = controller;
}

}  // namespace

uint32_t CurrentControllerTable() {
  const uint32_t anim = CurrentAnimRecord();
  const characters::AnimRecord* a = GuestRecordOrNull<characters::AnimRecord>(anim);
  // The record's id field holds the guest address of the table, as stored by
  // NativeCreateControllerTable.
  return a != nullptr ? uint32_t(a->id) : 0;
}

uint32_t CurrentController(uint32_t slot) {
  const uint32_t word = SlotWord(slot);
  return word != 0 ? uint32_t(GuestRef<be<uint32_t>>(word)) : 0;
}

uint32_t CurrentControllerOfKind(uint32_t slot, uint32_t class_table) {
  const uint32_t c = CurrentController(slot);
  // The class table serves as the kind tag: a controller of another kind answers 0, so callers do
  // not read it through the wrong layout.
  return c != 0 && GuestRef<physics::BoneController>(c).class_table == class_table ? c : 0;
}

uint8_t ResolveNode(uint32_t object, uint32_t node, uint32_t by_index) {
  // An index is only cut to its low byte, so 0x105 becomes 5, and the object is not consulted at
  // all.
  if (by_index != 0) return uint8_t(node);
  const uint32_t table = NodeTableOf(object);
  return table != 0 ? render::FindRecord208(table, node) : render::kNoNode;
}

void NativeCreateControllerTable(uint32_t slot_count) {
  const uint32_t object = CurrentObject();
  const uint32_t anim = CurrentAnimRecord();
  if (anim == 0) return;
  // Only the low byte counts: 260 makes 4 slots in 16 bytes, while 256 makes none. A count of 0
  // still creates and lists a table, but without a slot array, and SlotWord then refuses every
  // slot.
  const uint8_t count = uint8_t(slot_count);
  const uint32_t table = core::NewLockedZeroed(sizeof(BoneControllerSet));
  if (table == 0) return;
  const uint32_t slots = count != 0 ? core::NewLockedZeroed(4u * count) : 0;
  if (count != 0 && slots == 0) {
    // Nothing refers to the table yet, so it can be freed directly.
    core::HeapFreeLocked(table);
    return;
  }
  // Listed first: a table the pose pass cannot reach would never be destroyed.
  if (!app::GrowVectorPush(physics::g_object_id_list.address(), table)) {
    // The table did not get into the list and is not linked from the animation record, so both
    // blocks are released here.
    if (slots != 0) core::HeapFreeLocked(slots);
    core::HeapFreeLocked(table);
    return;
  }
  BoneControllerSet& s = GuestRef<BoneControllerSet>(table);
  s.owner = object;
  s.controllers = slots;
  s.controller_count = count;
  // The link is written last; from here on CurrentControllerTable finds the new table, and a
  // failure further up keeps the previous link.
  GuestRef<characters::AnimRecord>(anim).id = table;
}
TARN_GUEST_FUNCTION(NativeCreateControllerTable);

void NativeCreateChainController(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t n3, uint32_t by_index) {
  const uint32_t object = CurrentObject();
  const uint8_t root = ResolveNode(object, n1, by_index), middle = ResolveNode(object, n2, by_index),
                end = ResolveNode(object, n3, by_index);
  SlotControllerCreate(slot, sizeof(physics::TwoBoneIkController), [&](uint32_t c) {
    // The init call comes first, so nothing it sets can overwrite the bones written below.
    physics::TwoBoneIkInit(c);
    auto& ik = GuestRef<physics::TwoBoneIkController>(c);
    ik.root_bone = root;
    ik.middle_bone = middle;
    ik.end_bone = end;
  });
}
TARN_GUEST_FUNCTION(NativeCreateChainController);

void NativeCreateChainPairController(uint32_t slot, uint32_t node, uint32_t by_index) {
  // The node is resolved outside the callback, against the current object, so even a call whose
  // slot is then refused does the lookup.
  const uint8_t hub = ResolveNode(CurrentObject(), node, by_index);
  SlotControllerCreate(slot, sizeof(physics::TwoBoneIkPairController), [&](uint32_t c) {
    physics::TwoBoneIkPairInit(c);
    GuestRef<physics::TwoBoneIkPairController>(c).hub_bone = hub;
  });
}
TARN_GUEST_FUNCTION(NativeCreateChainPairController);

void NativeCreateMatrixController(uint32_t slot, uint32_t node, uint32_t object) {
  const objects::GameObject* o = GuestRecordOrNull<objects::GameObject>(object);
  // An object address that gives no record is replaced by 0, and the controller is still created.
  // The node skips ResolveNode and is simply cut to its low byte.
  const uint32_t carried = o != nullptr ? object : 0;
  SlotControllerCreate(slot, sizeof(physics::AttachToBoneController),
                       [&](uint32_t c) { physics::AttachToBoneInit(c, uint8_t(node), carried); });
}
TARN_GUEST_FUNCTION(NativeCreateMatrixController);

void NativeCreateTargetController(uint32_t slot, uint32_t node, uint32_t m1, uint32_t m2, uint32_t by_index) {
  const uint8_t turned = ResolveNode(CurrentObject(), node, by_index);
  SlotControllerCreate(slot, sizeof(physics::LookAtTargetController),
                       [&](uint32_t c) { physics::LookAtInit(c, turned, m1, m2); });
}
TARN_GUEST_FUNCTION(NativeCreateTargetController);

void NativeCreatePairController(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t by_index) {
  const uint32_t object = CurrentObject();
  const uint8_t turned = ResolveNode(object, n1, by_index), source = ResolveNode(object, n2, by_index);
  SlotControllerCreate(slot, sizeof(physics::OrientFromBoneController),
                       [&](uint32_t c) { physics::OrientFromBoneInit(c, turned, source); });
}
TARN_GUEST_FUNCTION(NativeCreatePairController);

void NativeCreateTripleController(uint32_t slot, uint32_t n1, uint32_t n3, uint32_t n2, uint32_t by_index) {
  const uint32_t object = CurrentObject();
  // The arguments arrive as n1, n3, n2, so the last node is the reference and the middle one the
  // driver. With by_index set, nodes 10, 20 and 30 give twist 10, driver 20 and reference 30.
  const uint8_t twist = ResolveNode(object, n1, by_index), reference = ResolveNode(object, n2, by_index),
                driver = ResolveNode(object, n3, by_index);
  SlotControllerCreate(slot, sizeof(physics::BoneTwistController),
                       [&](uint32_t c) { physics::BoneTwistInit(c, twist, reference, driver); });
}
TARN_GUEST_FUNCTION(NativeCreateTripleController);

void NativeCreatePairModeController(uint32_t slot, uint32_t n1, uint32_t n2, uint32_t mode, uint32_t by_index) {
  const uint32_t object = CurrentObject();
  const uint8_t turned = ResolveNode(object, n1, by_index), aimed_at = ResolveNode(object, n2, by_index);
  // The mode is passed on whole, unlike the nodes, which become bytes.
  SlotControllerCreate(slot, sizeof(physics::AimAtBoneController),
                       [&](uint32_t c) { physics::AimAtBoneInit(c, turned, aimed_at, mode); });
}
TARN_GUEST_FUNCTION(NativeCreatePairModeController);

}  // namespace tarn::natives
