/*
 * Turns a shape request into a kit shape and ties it to a pool record both ways: the record keeps
 * the shape's handle, the shape's user data the record's address. The pool creators take a record
 * and hand it to a builder, the builder fills a description for its kind, and
 * ShapeRecordCreateShape chooses the actor, creates the shape and finishes the record through
 * ShapeRecordInit. Failures are quiet: a creator that got a record returns it even when no kit
 * shape came of it, so a non-zero result alone does not prove there is a shape.
 */
#include "game/physics/physics_shape_records.h"

#include "bridge/guest_stack_frame.h"
#include "game/characters/physics_mesh_source.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"
#include "game/math/matrix_rows.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/objects/object_services.h"
#include "game/physics/actor_queries.h"
#include "game/physics/fixed_pool.h"
#include "game/physics/mesh_holders.h"
#include "game/physics/physics_actor_records.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_command_dispatch.h"
#include "game/physics/physics_frames.h"
#include "game/physics/physics_shape_record.h"
#include "game/physics/physics_system.h"

namespace tarn::physics {

namespace kit = orvix::physics;

bridge::PlacedGuestGlobal<uint8_t> g_shape_shared_actor{"physics.shape_shared_actor"};

namespace {

// Flattens row by row: element [r][c] goes to rows[4 * r + c], so the translation in row 3 lands
// in rows[12] to rows[14].
kit::KitPose PoseFromMatrix(const math::Matrix44& m) {
  float rows[16];
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) rows[4 * r + c] = m.m[r][c];
  }
  return kit::KitPoseFromRows(rows);
}

// A system of 0 is let through without a mark, since ShapeRecordCreateUnitBox passes its system on
// unchecked.
void MarkWorldChanged(uint32_t system) {
  if (PhysicsSystem* s = core::GuestRecordOrNull<PhysicsSystem>(system)) s->world_changed = 1;
}

// A shape on the kit actor of an existing actor record.
uint32_t ShapeOnActorRecord(uint32_t actor_record, uint32_t system, const kit::KitShapeDesc& desc) {
  const PhysicsActorRecord* a = core::GuestRecordOrNull<PhysicsActorRecord>(actor_record);
  if (a == nullptr) return 0;
  const uint32_t shape = kit::KitActorCreateShape(a->actor, desc);
  MarkWorldChanged(system);
  return shape;
}

// A new static actor record holding the one shape, placed at the object's world matrix with the
// scale taken out; its first shape goes to *shape. 0 when the pool has no record.
uint32_t ShapeOnNewActor(uint32_t object, uint32_t system, const kit::KitShapeDesc& desc, uint32_t* shape) {
  bridge::GuestStackFrame frame;
  auto pose = frame.Local<math::Matrix44>();
  ObjectWorldMatrix(pose.get(), object);
  // The rows have to be unit length before the matrix can serve as an actor's pose, which is a
  // rotation and a position: a row (0, 2, 0) becomes (0, 1, 0).
  math::Matrix44NormalizeRows(pose.get());
  kit::KitShapeDesc shape_desc = desc;
  const uint32_t actor_record = PhysicsActorRecordCreate(system, shape_desc, pose.address());
  *shape = 0;
  if (actor_record == 0) return 0;
  PhysicsActorRecord& a = core::GuestRef<PhysicsActorRecord>(actor_record);
  a.owner = object;
  // An actor record can come back without a kit actor. It still gets its owner and is returned,
  // while *shape stays 0.
  if (a.actor != 0) *shape = ActorFirstShape(actor_record);
  return actor_record;
}

PhysicsShapeRecord* Record(uint32_t record) { return core::GuestRecordOrNull<PhysicsShapeRecord>(record); }

// Record(record) is used without a null check after the creation, so a caller has to test the
// record first, as the builders here do.
void CreateAndClearHolder(uint32_t record, uint32_t object, uint32_t system, uint32_t actor_record,
                          const kit::KitShapeDesc& desc, uint32_t pose) {
  ShapeRecordCreateShape(record, object, system, actor_record, desc, pose);
  Record(record)->mesh_holder = 0;
}

// Both capsule builders end here and differ only in capsule_flags.
void CreateCapsule(uint32_t record, uint32_t system, uint32_t pose, uint32_t object, uint32_t actor_record,
                   float radius, float height, uint32_t capsule_flags) {
  if (system == 0 || Record(record) == nullptr) return;
  kit::KitShapeDesc desc = ShapeDescForKind(kit::KitShapeType::kCapsule);
  desc.radius = radius;
  desc.height = height;
  desc.capsule_flags = capsule_flags;
  CreateAndClearHolder(record, object, system, actor_record, desc, pose);
}

// A new record from the physics system's shape pool, 0 when there is none.
uint32_t TakeShapeRecord(uint32_t system) {
  const PhysicsSystem* s = core::GuestRecordOrNull<PhysicsSystem>(system);
  return s != nullptr ? PoolAlloc108(s->shape_pool) : 0;
}

}  // namespace

kit::KitShapeDesc ShapeDescForKind(uint32_t type) {
  kit::KitShapeDesc desc;
  desc.type = type;
  return desc;
}

// A given actor record is used as it is, and object is then only stored. Without one, object
// decides: no object means no shape, otherwise a new actor is made or, in shared-actor mode, the
// linked body's extra actor is used. There a body's first such shape makes the actor and leaves it
// in extra_actor, and the second finds it and joins it. The record's masks, slot_index and flags
// are not written on this path.
void ShapeRecordCreateShape(uint32_t record, uint32_t object, uint32_t system, uint32_t actor_record,
                            const kit::KitShapeDesc& description, uint32_t pose) {
  PhysicsShapeRecord* r = Record(record);
  if (r == nullptr) return;
  kit::KitShapeDesc desc = description;
  // Without a pose the description keeps the local pose it came with; for a mesh shape that is the
  // one read from its holder.
  if (const math::Matrix44* m = core::GuestRecordOrNull<math::Matrix44>(pose)) desc.local_pose = PoseFromMatrix(*m);

  uint32_t shape = 0;
  if (actor_record != 0) {
    shape = ShapeOnActorRecord(actor_record, system, desc);
  } else if (core::GuestRecordOrNull<objects::GameObject>(object) == nullptr) {
    // No object to place a new actor at: no shape.
  } else if (*g_shape_shared_actor == 0) {
    actor_record = ShapeOnNewActor(object, system, desc, &shape);
  } else if (const uint32_t body = objects::GetLinkedObjectIfIdle(object); body == 0) {
    // No body to share an actor through: the shape gets an actor of its own.
    actor_record = ShapeOnNewActor(object, system, desc, &shape);
  } else if (PhysicsBody& b = core::GuestRef<PhysicsBody>(body); b.extra_actor == 0) {
    actor_record = ShapeOnNewActor(object, system, desc, &shape);
    // A failed creation stores 0 here, so the next shape of the body tries again.
    b.extra_actor = actor_record;
  } else {
    actor_record = b.extra_actor;
    shape = ShapeOnActorRecord(actor_record, system, desc);
  }

  if (shape != 0) kit::KitShapeSetFlag(shape, kit::KitShapeFlag::kVisualization, false);
  // Stored even when shape is 0, so that the record does not keep an earlier handle, and before
  // ShapeRecordInit, which reads kit_shape to set the back-link.
  r->kit_shape = shape;
  r->actor_record = actor_record;
  r->object = object;
  ShapeRecordInit(record);
}

void ShapeRecordInit(uint32_t record) {
  PhysicsShapeRecord* r = Record(record);
  if (r == nullptr) return;
  if (r->kit_shape != 0) kit::KitShapeSetUserData(r->kit_shape, record);
  r->list_entry = kShapeRecordNoTag;
  r->mesh_index = kShapeRecordNoTag;
  r->node_tag = kShapeRecordNoTag;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) r->matrix.m[i][j] = i == j ? 1.0f : 0.0f;
  }
}

void ShapeRecordCreateSphere(uint32_t record, uint32_t system, uint32_t pose, uint32_t object, uint32_t actor_record,
                             float radius) {
  if (system == 0 || Record(record) == nullptr) return;
  kit::KitShapeDesc desc = ShapeDescForKind(kit::KitShapeType::kSphere);
  desc.radius = radius;
  CreateAndClearHolder(record, object, system, actor_record, desc, pose);
}

// The dimensions are read through their guest address, so a missing vector stops the builder
// before anything is created, just like a missing system or record.
void ShapeRecordCreateBox(uint32_t record, uint32_t system, uint32_t pose, uint32_t dimensions, uint32_t object,
                          uint32_t actor_record) {
  const math::Vec3* d = core::GuestRecordOrNull<math::Vec3>(dimensions);
  if (system == 0 || Record(record) == nullptr || d == nullptr) return;
  kit::KitShapeDesc desc = ShapeDescForKind(kit::KitShapeType::kBox);
  desc.dimensions = {d->x, d->y, d->z};
  CreateAndClearHolder(record, object, system, actor_record, desc, pose);
}

void ShapeRecordCreateUnitBox(uint32_t record, uint32_t system, uint32_t object) {
  if (Record(record) == nullptr) return;
  kit::KitShapeDesc desc = ShapeDescForKind(kit::KitShapeType::kBox);
  // These are half extents, so a size of 1 gives a box 2 units long on each side.
  desc.dimensions = {kShapeUnitBoxSize, kShapeUnitBoxSize, kShapeUnitBoxSize};
  CreateAndClearHolder(record, object, system, 0, desc, 0);
}

void ShapeRecordCreateCapsule(uint32_t record, uint32_t system, uint32_t pose, uint32_t object,
                              uint32_t actor_record, float radius, float height) {
  CreateCapsule(record, system, pose, object, actor_record, radius, height, 0);
}

void ShapeRecordCreateSweptCapsule(uint32_t record, uint32_t system, uint32_t pose, uint32_t object,
                                   uint32_t actor_record, float radius, float height) {
  CreateCapsule(record, system, pose, object, actor_record, radius, height, kit::KitCapsuleShapeFlag::kSweptShape);
}

void ShapeRecordCreateMesh(uint32_t record, uint32_t system, uint32_t object, uint32_t actor_record, uint32_t params) {
  PhysicsShapeRecord* r = Record(record);
  const characters::PhysicsMeshSource* source = core::GuestRecordOrNull<characters::PhysicsMeshSource>(params);
  if (r == nullptr || source == nullptr) return;
  r->mesh_holder = source->mesh_holder;
  const MeshHolder* holder = core::GuestRecordOrNull<MeshHolder>(source->mesh_holder);
  kit::KitShapeDesc desc;
  // Leaving here keeps the mesh holder just stored but skips ShapeRecordCreateShape, so the
  // record's tags and matrix are not set either.
  if (holder == nullptr || !kit::KitShapeDescRead(holder->description, &desc) || desc.mesh == 0) return;
  // Written into the holder's own description: every shape of the holder shares them.
  desc.material = MeshShapeMaterialIndex(params);
  if (source->double_sided != 0) {
    desc.mesh_flags |= kit::KitMeshShapeFlag::kDoubleSided;
  } else {
    // The bit has to be cleared, not just left alone: an earlier double-sided source of the same
    // holder may have set it in the shared description.
    desc.mesh_flags &= ~kit::KitMeshShapeFlag::kDoubleSided;
  }
  kit::KitShapeDescWrite(holder->description, desc);
  // Calls the core directly because CreateAndClearHolder would wipe the mesh holder stored above.
  ShapeRecordCreateShape(record, object, system, actor_record, desc, 0);
}

uint32_t PhysicsSphereShapeNew(uint32_t object, uint32_t actor_record, uint32_t pose, float radius) {
  const uint32_t system = *g_physics_system;
  const uint32_t record = TakeShapeRecord(system);
  if (record != 0) ShapeRecordCreateSphere(record, system, pose, object, actor_record, radius);
  return record;
}

uint32_t PhysicsCapsuleShapeNew(uint32_t object, uint32_t actor_record, uint32_t pose, float radius, float height) {
  const uint32_t system = *g_physics_system;
  const uint32_t record = TakeShapeRecord(system);
  if (record != 0) ShapeRecordCreateCapsule(record, system, pose, object, actor_record, radius, height);
  return record;
}

// The source is checked before a record is taken, so a missing one does not use up a pool slot.
uint32_t PhysicsMeshShapeNew(uint32_t system, uint32_t object, uint32_t actor_record, uint32_t params) {
  const characters::PhysicsMeshSource* source = core::GuestRecordOrNull<characters::PhysicsMeshSource>(params);
  if (source == nullptr) return 0;
  const uint32_t record = TakeShapeRecord(system);
  if (record == 0) return 0;
  ShapeRecordCreateMesh(record, system, object, actor_record, params);
  // The source holds the words from word 3 down to word 0.
  ShapeRecordSetMasks(record, source->masks[2], source->masks[3], source->masks[0], source->masks[1]);
  return record;
}

void GcRelocatePhysicsRecord(uint32_t record) {
  PhysicsShapeRecord* r = Record(record);
  if (r == nullptr) return;
  core::GcRelocateField(r->object);
  // The back-link and the actor record are pool elements: addresses inside the pools' blocks.
  if (const uint32_t shape = r->kit_shape; shape != 0) {
    const uint32_t back = kit::KitShapeGetUserData(shape);
    if (back >= core::kGcPlainNumberLimit) {
      // A result of 0 leaves the user data as it was, so the back-link is not lost.
      if (const uint32_t moved = core::GcRelocatePointer(back, 1); moved != 0) kit::KitShapeSetUserData(shape, moved);
    }
  }
  core::GcRelocateField(r->mesh_holder);
  // The argument 1 goes with pool elements, as for the back-link above; the object and the mesh
  // holder are relocated without it.
  core::GcRelocateField(r->actor_record, 1);
}

}  // namespace tarn::physics
