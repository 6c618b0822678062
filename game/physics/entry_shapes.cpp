/*
 * Builds physics shapes from an object's shape entries and collision meshes, and derives an
 * actor's mass from an entry. For an entry, the code finds the record through the object's list,
 * computes a pose, scales the dimensions by the object's largest scale and picks a constructor by
 * kind. The resulting record then gets the entry's surface and index. Meshes take a shorter path,
 * with no pose or scale computed here. Lookups that find nothing give 0, which the callers pass on
 * as no shape or no mass change.
 */
#include "game/physics/entry_shapes.h"

#include <bit>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/app/hud_passes.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/object_transform.h"
#include "game/math/types.h"
#include "game/objects/creation/shape_volume.h"
#include "game/objects/game_object.h"
#include "game/objects/object_components.h"
#include "game/physics/actor_queries.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/physics_actor_commands.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_frames.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_shape_records.h"
#include "game/physics/physics_system.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/physics/shape_record_settings.h"

namespace tarn::physics {

namespace {

// The volume is kept as raw 32-bit words, so the bits are reinterpreted, not converted. Indexes
// from 0 up reach the first of the two volume copies.
float Geometry(const ShapeEntry& e, int i) { return std::bit_cast<float>(uint32_t(e.geometry[i])); }

// The entry of the object's ShapeList at index, or 0.
uint32_t EntryOf(uint32_t object, uint8_t index) {
  if (core::GuestRecordOrNull<objects::GameObject>(object) == nullptr) return 0;
  const uint32_t list = ObjectShapeList(object);
  return list != 0 ? ShapeListEntry(list, index) : 0;
}

// The entry's frame as a shape pose: in the object's space for a new actor, else relative to the
// actor: (local × object world) × actor world⁻¹.
void EntryPose(uint32_t pose, uint32_t actor_record, uint32_t object, uint8_t entry) {
  math::Matrix44* p = &core::GuestRef<math::Matrix44>(pose);
  ShapeEntryFrame(p, object, entry, 0);
  // A new actor is placed from the object, so the pose can stay in the object's space.
  if (actor_record == 0) return;
  bridge::GuestStackFrame frame;
  auto actor_world = frame.Local<math::Matrix44>();
  auto world = frame.Local<math::Matrix44>();
  ObjectVectorQuery(actor_record, actor_world.address());
  ObjectWorldMatrix(world.get(), object);
  // The order matters: the local frame is first carried into the world, then the inverse of the
  // actor's world matrix brings it into the actor's space. If the actor stands exactly where the
  // object does, the two cancel and the local frame is left.
  math::Matrix44MultiplyAffine(world.get(), p, world.get());
  math::Matrix44InverseRigid(actor_world.get(), actor_world.get());
  math::Matrix44MultiplyAffine(p, world.get(), actor_world.get());
}

// A record from the global physics system's shape pool, 0 when there is none.
uint32_t TakeRecord() {
  const PhysicsSystem* s = core::GuestRecordOrNull<PhysicsSystem>(*g_physics_system);
  return s != nullptr ? PoolAlloc108(s->shape_pool) : 0;
}

// A box record from the pool with the half extents; 0 when the pool is full.
uint32_t NewBox(uint32_t pose, uint32_t object, uint32_t actor_record, float x, float y, float z) {
  // The record is taken first, so a full pool ends the call before any shape is made.
  const uint32_t record = TakeRecord();
  if (record == 0) return 0;
  bridge::GuestStackFrame frame;
  auto half = frame.Local<math::Vec3>();
  *half = {x, y, z};
  ShapeRecordCreateBox(record, *g_physics_system, pose, half.address(), object, actor_record);
  return record;
}

// Words 0 to 2 and 3 to 5 are the ends of the axis and word 6 is the radius. Ends (0, 0, 0) and
// (3, 4, 0) with radius 0.5 at scale 2 give height 10 and radius 1. The height is the distance
// between the ends, without the caps.
uint32_t NewCapsule(const ShapeEntry& e, uint32_t pose, uint32_t object, uint32_t actor_record, float scale) {
  const float dx = Geometry(e, 3) - Geometry(e, 0);
  const float dy = Geometry(e, 4) - Geometry(e, 1);
  const float dz = Geometry(e, 5) - Geometry(e, 2);
  const float height = std::sqrt(dx * dx + dy * dy + dz * dz) * scale;
  const float radius = Geometry(e, 6) * scale;
  // Plain capsules go to a constructor that is given no record, while those with the flag need one
  // taken from the pool here.
  if ((e.flags & ShapeEntryFlags::kExtraTurn) == 0) {
    return PhysicsCapsuleShapeNew(object, actor_record, pose, radius, height);
  }
  const uint32_t record = TakeRecord();
  if (record != 0) ShapeRecordCreateSweptCapsule(record, *g_physics_system, pose, object, actor_record, radius, height);
  return record;
}

}  // namespace

uint32_t ShapeEntryCreateShape(uint32_t actor_record, uint32_t object, uint8_t entry) {
  const uint32_t address = EntryOf(object, entry);
  const ShapeEntry* e = core::GuestRecordOrNull<ShapeEntry>(address);
  if (e == nullptr) return 0;
  bridge::GuestStackFrame frame;
  auto pose = frame.Local<math::Matrix44>();
  EntryPose(pose.address(), actor_record, object, entry);
  // One factor serves all axes, so an object scaled unevenly gets shapes sized by its largest
  // scale.
  const float s = math::ObjectMaxScaleB(object);

  uint32_t record = 0;
  switch (e->kind) {
    case ShapeEntryKind::kSphere:
      // A sphere's radius is word 3; words 0 to 2 are not read here.
      record = PhysicsSphereShapeNew(object, actor_record, pose.address(), Geometry(*e, 3) * s);
      break;
    case ShapeEntryKind::kBoxCorners: {
      // Swapped corners give negative half extents: passed on, the kit refuses them.
      const float k = s * kShapeHalfFactor;
      // Corners (-1, -2, -3) and (1, 2, 3) at scale 2 give k = 1 and half extents 2, 4 and 6.
      record = NewBox(pose.address(), object, actor_record, (Geometry(*e, 3) - Geometry(*e, 0)) * k,
                      (Geometry(*e, 4) - Geometry(*e, 1)) * k, (Geometry(*e, 5) - Geometry(*e, 2)) * k);
      break;
    }
    // These words are half extents already, so only the scale applies, without the halving factor.
    case ShapeEntryKind::kBoxHalfExtents:
      record = NewBox(pose.address(), object, actor_record, Geometry(*e, 0) * s, Geometry(*e, 1) * s,
                      Geometry(*e, 2) * s);
      break;
    case ShapeEntryKind::kCapsule:
      record = NewCapsule(*e, pose.address(), object, actor_record, s);
      break;
    default:
      return 0;
  }
  if (record == 0) return 0;
  ShapeRecordApplySurface(record, address);
  // The tag keeps the entry's index with the shape, so the shape can be traced back to its list
  // entry.
  core::GuestRef<PhysicsShapeRecord>(record).list_entry = entry;
  return record;
}

uint32_t MeshEntryCreateShape(uint32_t actor_record, uint32_t object, uint8_t mesh, uint8_t tag) {
  const objects::GameObject* o = core::GuestRecordOrNull<objects::GameObject>(object);
  if (o == nullptr || (o->type & objects::ObjectTypeBits::kOwnerLink) == 0) return 0;
  const objects::RefSlot* set = core::GuestRecordOrNull<objects::RefSlot>(o->owner);
  if (set == nullptr) return 0;
  const objects::OwnerElementList* list = core::GuestRecordOrNull<objects::OwnerElementList>(set->held);
  if (list == nullptr || list->count == 0) return 0;
  uint32_t params = 0;
  // With a single mesh the slot's selected element is used and mesh is not checked against the
  // count, though it is still stored as the tag. With several, an index past the end leaves params
  // at 0 and no shape is made.
  if (list->count == 1) {
    params = set->selected;
  } else if (mesh < list->count && list->elements != 0) {
    params = objects::OwnerElementAt(*list, mesh);
  }
  if (params == 0) return 0;
  const uint32_t record = PhysicsMeshShapeNew(*g_physics_system, object, actor_record, params);
  if (record == 0) return 0;
  PhysicsShapeRecord& r = core::GuestRef<PhysicsShapeRecord>(record);
  r.mesh_index = mesh;
  r.node_tag = tag;
  return record;
}

void ShapeEntryApplyMass(uint32_t actor, uint32_t object, uint8_t entry) {
  const uint32_t address = EntryOf(object, entry);
  const ShapeEntry* e = core::GuestRecordOrNull<ShapeEntry>(address);
  if (e == nullptr) return;
  const float s = math::ObjectMaxScaleB(object);
  // Mass and density are stored as half-precision bits and must be converted before any
  // arithmetic.
  float mass = app::HudHalfToFloat(e->mass);
  if (mass > kPhysicsZero) {
    mass *= s;
  } else {
    // Used when the stored mass is not above zero. Density 2 and volume 3 at scale 2 give k = 6
    // and a mass of 12. If k is not above zero, the default mass is used as it is, without the
    // scale.
    const float k = kShapeDensityFactor * app::HudHalfToFloat(e->density) * objects::ShapeVolume(address);
    mass = k > kPhysicsZero ? k * s : kShapeDefaultMass;
  }
  ActorPostSetMassOf(actor, mass, kPhysicsUnit, kPhysicsUnit, kPhysicsUnit);
}

}  // namespace tarn::physics
