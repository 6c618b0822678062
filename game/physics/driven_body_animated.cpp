// The animated state of a driven body: its elements are shapes of the owner's own physics body,
// moved every frame to where their bones put them.
#include <algorithm>
#include <vector>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/physics/actor_queries.h"
#include "game/physics/controllers.h"
#include "game/physics/driven_body.h"
#include "game/physics/driven_body_joints.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_command_list.h"
#include "game/physics/physics_posting.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_list.h"
#include "game/physics/variant_accessors.h"
#include "orvix/physics/kit.h"

namespace tarn::physics {
namespace {

namespace kit = orvix::physics;
using core::GuestRef;
using math::Matrix44;

// The element ids of the kind's enabled joints in element order: each joint's second id, then its
// first, each once. The record has room for kDrivenElementCount; ids past that are not taken (the
// joints that name them find no element and are not built).
std::vector<uint8_t> KindElementIds(const ElementKindRecord& kind) {
  std::vector<uint8_t> ids;
  const auto add = [&ids](uint8_t id) {
    if (ids.size() < kDrivenElementCount && std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  };
  const uint32_t joints = std::min<uint32_t>(kind.joint_count, kElementKindJointCount);
  for (uint32_t j = 0; j < joints; ++j) {
    if (!(kind.enable_mask & (1u << j))) continue;
    add(kind.joints[j].second_element_id);
    add(kind.joints[j].first_element_id);
  }
  return ids;
}

// The owner's body when the object has one linked (type bit 0x80, kind 0), else 0.
uint32_t ObjectBody(uint32_t object) {
  const objects::GameObject& o = GuestRef<objects::GameObject>(object);
  if (!(o.type & objects::ObjectTypeBits::kPhysicsRep) || o.physics == 0) return 0;
  return GuestRef<PhysicsBody>(o.physics).kind == 0 ? uint32_t(o.physics) : 0;
}

// Finds the body's shape whose node carries element id and stores it as element index; false when
// no shape of the current variant carries it.
bool MatchElement(DrivenBodyRecord& r, uint32_t index, uint8_t id, uint32_t body, uint32_t shape_list) {
  const uint8_t actors = GetVariantSlotA0(body);
  for (uint8_t a = 0; a < actors; ++a) {
    const uint32_t actor_record = GetVariantSlotA(body, a);
    if (actor_record == 0) continue;
    const uint32_t actor = GuestRef<PhysicsActorRecord>(actor_record).actor;
    if (actor == 0 || kit::KitActorGetNbShapes(actor) == 0) continue;
    for (const uint32_t shape : kit::KitActorGetShapes(actor)) {
      const uint32_t holder = kit::KitShapeGetUserData(shape);
      if (holder == 0 || shape_list == 0) continue;
      const uint32_t node = ShapeListEntry(shape_list, GuestRef<PhysicsShapeRecord>(holder).list_entry);
      if (node == 0 || DrivenNodeElementId(node) != id) continue;
      r.kit_shapes[index] = shape;
      r.shape_holders[index] = holder;
      r.nodes[index] = node;
      r.element_ids[index] = id;
      return true;
    }
  }
  return false;
}

// The first shape of the kit object that the body's collision group record names, 0 when none.
uint32_t GroupCounterpartShape(uint32_t body) {
  const uint32_t group = GuestRef<PhysicsBody>(body).controller;
  if (group == 0) return 0;
  const uint32_t controller = ControllerTableEntry(GuestRef<ControllerRecord>(group).index);
  if (controller == 0) return 0;
  const uint32_t actor = kit::KitControllerGetActor(controller);
  if (actor == 0 || kit::KitActorGetNbShapes(actor) == 0) return 0;
  return kit::KitActorGetShapes(actor).front();
}

}  // namespace

uint8_t DrivenBodyEnterAnimated(uint32_t record, uint32_t object) {
  DrivenBodyRecord& r = GuestRef<DrivenBodyRecord>(record);
  const uint32_t kind = ElementKindRecordOf(r.kind_index);
  if (kind == 0) return 0;
  const std::vector<uint8_t> ids = KindElementIds(GuestRef<ElementKindRecord>(kind));
  const uint32_t body = ObjectBody(object);
  if (body == 0) return 0;
  const uint32_t shape_list = ObjectShapeList(object);
  for (uint32_t i = 0; i < ids.size(); ++i) {
    if (!MatchElement(r, i, ids[i], body, shape_list)) return 0;
  }
  r.element_count = uint8_t(ids.size());

  if (const uint32_t counterpart = GroupCounterpartShape(body); counterpart != 0) {
    const uint32_t scene = GuestRef<PhysicsSystem>(*g_physics_system).scene;
    for (uint32_t e = 0; e < ids.size(); ++e)
      kit::KitSceneSetShapePairFlags(scene, counterpart, r.kit_shapes[e], kit::KitContactPairFlag::kIgnorePair);
  }

  if (r.pending_carrier_id != kDrivenNone) {
    for (uint32_t e = 0; e < ids.size(); ++e) {
      if (DrivenNodeElementId(r.nodes[e]) == r.pending_carrier_id) {
        r.carrier = uint8_t(e);
        break;
      }
    }
    r.pending_carrier_id = kDrivenNone;
  }
  return 1;
}

void DrivenBodyAnimatedStep(uint32_t record, uint32_t object) {
  DrivenBodyRecord& r = GuestRef<DrivenBodyRecord>(record);
  const uint32_t count = std::min<uint32_t>(r.element_count, kDrivenElementCount);
  if (count == 0) return;
  Matrix44 bones[kDrivenElementCount];
  DrivenBodyBoneMatrices(record, object, bones, kDrivenElementCount);

  bridge::GuestStackFrame stack;
  auto move = stack.Local<TargetMatrixPayload>();
  auto pose = stack.Local<Matrix44>();
  auto zero = stack.Local<math::Vec3>();
  math::Store(*zero, {0.0f, 0.0f, 0.0f});
  for (uint32_t e = 0; e < count; ++e) {
    const uint32_t holder = r.shape_holders[e];
    if (holder == 0) continue;
    ElementPoseFromBone(&*pose, bones[e], r.nodes[e]);
    // An actor of this one shape follows the element as a whole, at rest.
    const uint32_t actor_record = GuestRef<PhysicsShapeRecord>(holder).actor_record;
    const uint32_t actor = actor_record != 0 ? uint32_t(GuestRef<PhysicsActorRecord>(actor_record).actor) : 0;
    if (actor != 0 && kit::KitActorGetNbShapes(actor) == 1) {
      PhysicsCommandPostComputed(actor_record, pose.address());
      if (ActorIsStaticOrKinematic(actor_record) == 0) {
        PhysicsPostVectorCommand48(actor_record, zero.address());
        PhysicsPostVectorCommand49(actor_record, zero.address());
      }
    }
    move->target = holder;
    move->m = *pose;
    PhysicsCommandPost(*g_physics_command_list, PhysicsCommandId::kShapeSetGlobalPose, move.address(),
                       sizeof(TargetMatrixPayload));
    r.previous_positions[e].x = pose->m[3][0];
    r.previous_positions[e].y = pose->m[3][1];
    r.previous_positions[e].z = pose->m[3][2];
  }
}

}  // namespace tarn::physics
