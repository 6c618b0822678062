/*
 * Walks the slots of a body's current variant and turns whole-body requests into posted physics
 * commands, or answers queries from the slots. Actor slots hold records, and a record may exist
 * without a kit actor, so operations that need the kit actor test for it separately. Joints are
 * matched to slots through the user data of their two kit actors, which names the same records.
 * Null slots are skipped throughout, and the queries fall back to fixed values when a link in
 * their chain is missing.
 */
#include "game/physics/whole_body.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/variant_records.h"
#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/physics/body_definitions.h"
#include "game/physics/joint_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_log.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_reports.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/physics/variant_accessors.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {

namespace {

namespace kit = orvix::physics;
using core::GuestRef;
using objects::GameObject;
using objects::ObjectTypeBits;

// Gives 0 both for an empty slot and for a record without a kit actor, so callers need one test
// for the two cases.
uint32_t KitActorOf(uint32_t record) { return record != 0 ? uint32_t(GuestRef<PhysicsActorRecord>(record).actor) : 0; }

// The record that the kit actor's user data names, 0 for a missing actor.
uint32_t ActorUserData(uint32_t actor) { return actor != 0 ? kit::KitActorGetUserData(actor) : 0; }

struct JointActors {
  uint32_t first = 0;   // user data of the joint's first actor
  uint32_t second = 0;
};
// Translates the joint's two kit actors into record addresses, which can be compared directly with
// the body's actor slots. A side without an actor becomes 0.
JointActors JointActorRecords(uint32_t joint) {
  uint32_t a = 0, b = 0;
  kit::KitJointGetActors(joint, &a, &b);
  return {ActorUserData(a), ActorUserData(b)};
}

// The piece's node matrix back at its rest rotation; the translation row stays.
void ResetNodeMatrix(uint32_t object, uint32_t piece_index) {
  const uint32_t list = ObjectShapeList(object);
  if (list == 0) return;
  const uint32_t piece = ShapeListEntry(list, piece_index);
  // Only pieces flagged as attached to a node own a matrix to reset; for others the node field is
  // not used.
  if (piece == 0 || (GuestRef<ShapeEntry>(piece).flags & ShapeEntryFlags::kNodeAttached) == 0) return;
  const GameObject& o = GuestRef<GameObject>(object);
  if ((o.type & ObjectTypeBits::kRenderObject) == 0 || o.render == 0) return;
  const uint32_t pose = GuestRef<render::RenderObject>(o.render).pose;
  if (pose == 0) return;
  const render::PoseRecord& p = GuestRef<render::PoseRecord>(pose);
  const uint8_t node = GuestRef<ShapeEntry>(piece).node;
  // The node indexes a guest array directly, so it must be below node_count; with 20 nodes the
  // last usable one is 19.
  if (p.node_matrices == 0 || node >= p.node_count) {
    ORVIX_LOG_WARN(PhysicsLog(), "BodyDetachActor: node {} past the object's {} pose nodes", node, p.node_count);
    return;
  }
  math::Matrix44& m = GuestRef<math::Matrix44>(p.node_matrices + uint32_t(node) * render::kPoseMatrixSize);
  // Covers the first three rows including their fourth column. Of the last row only the corner is
  // written afterwards, which keeps elements 0 to 2, the translation.
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? kDetachNodeDiagonal : kPhysicsZero;
  }
  m.m[3][3] = kDetachNodeCorner;
}

}  // namespace

void BodySetTotalMass(uint32_t body, float total) {
  const uint8_t n = GetVariantSlotA0(body);
  // Also keeps the division below from dividing by zero.
  if (n == 0) return;
  // The share counts every slot, filled or not: a total of 12 over four slots gives 3 each, and if
  // one slot has no kit actor only 9 is posted.
  const float m = float(double(total) / double(n));
  for (uint8_t i = 0; i < n; ++i) {
    const uint32_t r = GetVariantSlotA(body, i);
    if (KitActorOf(r) != 0) PhysicsPostMassCommand(r, m, kPhysicsUnit, kPhysicsUnit, kPhysicsUnit);
  }
}
TARN_GUEST_FUNCTION(BodySetTotalMass);

void BodySetCollision(uint32_t body, uint8_t on) {
  const uint8_t n = GetVariantSlotA0(body);
  for (uint8_t i = 0; i < n; ++i) {
    // Tests the record alone, so a command is posted even when the record has no kit actor.
    if (const uint32_t r = GetVariantSlotA(body, i); r != 0) PhysicsPostCollisionCommand(r, on);
  }
  if (const uint32_t extra = GuestRef<PhysicsBody>(body).extra_actor; extra != 0) PhysicsPostCollisionCommand(extra, on);
}
TARN_GUEST_FUNCTION(BodySetCollision);

void BodyFreezeRotation(uint32_t body, uint32_t on) {
  const uint32_t id = on != 0 ? PhysicsCommandId::kActorRaiseBodyFlag : PhysicsCommandId::kActorClearBodyFlag;
  const uint8_t n = GetVariantSlotA0(body);
  for (uint8_t i = 0; i < n; ++i) {
    const uint32_t actor = KitActorOf(GetVariantSlotA(body, i));
    if (actor == 0) continue;
    // A payload carries a single flag, so each actor gets two commands, X before Y.
    for (uint32_t flag : {kit::KitBodyFlag::kFrozenRotX, kit::KitBodyFlag::kFrozenRotY}) {
      TargetWordPayload payload{};
      payload.target = actor;
      payload.value = flag;
      PhysicsCommandPostRecord(id, payload);
    }
  }
}
TARN_GUEST_FUNCTION(BodyFreezeRotation);

void BodyDetachActor(uint32_t body, uint32_t object, uint32_t index, uint8_t keep) {
  const uint8_t n = GetVariantSlotA0(body);
  // Compared at full width before the cast to uint8_t below; an index of 256 would otherwise
  // narrow to slot 0.
  if (index >= n) {
    ORVIX_LOG_WARN(PhysicsLog(), "BodyDetachActor: actor {} past the variant's {}", index, n);
    return;
  }
  const uint32_t r = GetVariantSlotA(body, uint8_t(index));
  if (r == 0) return;
  PhysicsPostCollisionCommand(r, 0);
  PhysicsPostWakeCommand(r, 0);
  PhysicsPostKinematicCommand(r, 1);
  const uint8_t joints = VariantCounts(GuestRef<PhysicsBody>(body).definition, GuestRef<PhysicsBody>(body).variant).joints;
  for (uint8_t k = 0; k < joints; ++k) {
    const uint32_t j = GetVariantSlotC(body, k);
    // The released test comes before the joint is read, so a joint already let go by an earlier
    // call is not queried or released twice.
    if (j == 0 || GuestRef<PhysicsHandle>(j).released != 0) continue;
    const JointActors held = JointActorRecords(GuestRef<PhysicsHandle>(j).joint);
    // The detached actor may sit on either side of the joint, so both ends are compared with its
    // record.
    if (held.first != r && held.second != r) continue;
    PhysicsHandleReleaseParts(j, *g_physics_system);
    // Marks the handle at once, which makes later detaches and joint queries pass over it.
    GuestRef<PhysicsHandle>(j).released = 1;
  }
  PhysicsActorRecord& a = GuestRef<PhysicsActorRecord>(r);
  if (keep == 0) {
    const uint32_t variant = BodyCurrentVariant(body);
    const uint32_t entries = variant != 0 ? uint32_t(GuestRef<BodyVariant>(variant).actor_entries) : 0;
    if (entries != 0 && object != 0) {
      // The descriptor at the slot's own index supplies a piece index for the shape list, not a
      // pose node; the piece found there then names the node whose matrix is reset.
      ResetNodeMatrix(object, GuestRef<ActorDescriptor>(entries + index * uint32_t(sizeof(ActorDescriptor))).node);
    }
    // Set for keep 0 even when the node could not be reset, for instance without an object; the
    // other branch clears the same flag.
    a.flags = uint8_t(a.flags | PhysicsActorFlags::kNoReadBack);
  } else {
    a.flags = uint8_t(a.flags & ~PhysicsActorFlags::kNoReadBack);
  }
}
TARN_GUEST_FUNCTION(BodyDetachActor);

// Tries every ordered pair of piece tags and posts those whose first shape belongs to actor a and
// second to actor b. If tags 0 and 2 are on a and tag 1 is on b, the pairs are (0, 1) and (2, 1),
// not (1, 0). With a equal to b, each pair is posted in both orders.
void BodySetPairCollision(uint32_t body, uint32_t object, uint8_t a, uint8_t b, uint8_t on) {
  const PhysicsBody& pb = GuestRef<PhysicsBody>(body);
  if (pb.definition == 0 || pb.actor_slots == 0) return;
  const uint32_t list = ObjectShapeList(object);
  if (list == 0) return;
  const uint32_t n = GuestRef<ShapeList>(list).entry_count;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t si = FindVariantSlotBByTag(body, uint8_t(i));
    for (uint32_t j = 0; j < n; ++j) {
      if (j == i) continue;
      const uint32_t sj = FindVariantSlotBByTag(body, uint8_t(j));
      // The null tests stand first so that short-circuiting keeps an absent shape from reaching
      // the actor lookup.
      if (si == 0 || sj == 0 || ShapeSlotActorIndex(body, si) != a || ShapeSlotActorIndex(body, sj) != b) continue;
      PairPayload payload{};
      payload.system = *g_physics_system;
      payload.a = si;
      payload.b = sj;
      payload.flag = on;
      PhysicsCommandPostRecord(PhysicsCommandId::kShapePairSetCollision, payload);
    }
  }
}
TARN_GUEST_FUNCTION(BodySetPairCollision);

void BodyJointQuery(uint32_t body, uint8_t index, uint32_t out) {
  math::Vec3& v = GuestRef<math::Vec3>(out);
  // Zeroed before any early return, so the caller's vector is defined on each path. A zero in y or
  // z therefore means either slot 0 or no match.
  v.x = kPhysicsZero;
  v.y = kPhysicsZero;
  v.z = kPhysicsZero;
  const uint32_t j = GetVariantSlotC(body, index);
  if (j == 0 || GuestRef<PhysicsHandle>(j).released != 0) return;
  const uint32_t joint = GuestRef<PhysicsHandle>(j).joint;
  v.x = float(kit::KitJointGetState(joint));
  const JointActors held = JointActorRecords(joint);
  const uint8_t n = GetVariantSlotA0(body);
  for (uint8_t i = 0; i < n; ++i) {
    const uint32_t slot = GetVariantSlotA(body, i);
    if (held.first == slot) v.y = float(i);
    if (held.second == slot) v.z = float(i);
  }
}
TARN_GUEST_FUNCTION(BodyJointQuery);

uint32_t ShapeSlotPieceValue(uint32_t body, uint8_t index, uint32_t element, uint16_t record_index) {
  const uint32_t s = GetVariantSlotB(body, index);
  if (s == 0) return kNoPieceValue;
  const PhysicsShapeRecord& r = GuestRef<PhysicsShapeRecord>(s);
  const uint32_t object = r.object;
  if (object == 0) return kNoPieceValue;
  const GameObject& o = GuestRef<GameObject>(object);
  // An unset tag means the shape has no piece in the object's list; its value is looked up through
  // the owner's element list by mesh index instead. Only this path uses record_index.
  if (r.list_entry == kShapeTagUnset) {
    const uint32_t link = o.owner;
    const uint32_t held = link != 0 ? uint32_t(GuestRef<objects::RefSlot>(link).held) : 0;
    if (held == 0) return kNoPieceValue;
    const objects::OwnerElementList& m = GuestRef<objects::OwnerElementList>(held);
    if (r.mesh_index >= m.count || m.elements == 0) return kNoPieceValue;
    const uint32_t item = GuestRef<be<uint32_t>>(m.elements + 4u * r.mesh_index);
    if (item == 0) return kNoPieceValue;
    const uint16_t value = characters::GetVariantRecordHalf(item, record_index, element);
    // Maps the variant records' own no-value marker to the 32-bit one, so that callers have a
    // single value to test.
    return value == characters::kVariantNoValue ? kNoPieceValue : value;
  }
  const uint32_t list = o.ext != 0 ? uint32_t(GuestRef<objects::ObjectExtension>(o.ext).physics_side) : 0;
  if (list == 0) return kNoPieceValue;
  const uint32_t piece = ShapeListEntry(list, r.list_entry);
  if (piece == 0) return kNoPieceValue;
  // An element past the end reads the last id instead of running out of the array.
  return GuestRef<ShapeEntry>(piece).ids[std::min<uint32_t>(element, kShapeEntryIdCount - 1)];
}
TARN_GUEST_FUNCTION(ShapeSlotPieceValue);

}  // namespace tarn::physics
