/*
 * Resolves a marked object's guest records into what mark placement works with: a shape slot, a
 * model part with its mesh, and matrices into and out of local space. The lookups answer 0 or
 * false at the first missing link, so their results can be chained, as MarkPartMesh accepts the 0
 * of MarkModelPart. The matrix functions instead assume that the object or owner address is valid.
 */
#include "game/render/marks/mark_surfaces.h"

#include "game/core/guest_ref.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/objects/game_object.h"
#include "game/objects/object_model.h"
#include "game/objects/object_services.h"
#include "game/physics/physics_shape_pose.h"
#include "game/physics/physics_shapes.h"
#include "game/render/render_object.h"

namespace tarn::render {

using objects::GameObject;
using objects::ObjectTypeBits;

uint32_t MarkObjectShapeSlot(uint32_t object, uint32_t slot_index) {
  if ((core::GuestRef<GameObject>(object).type & ObjectTypeBits::kPhysicsRep) == 0) return 0;
  const uint32_t linked = objects::GetLinkedObjectIfIdle(object);
  if (linked == 0 || physics::GetVariantSlotCountB(linked) == 0) return 0;
  return physics::GetVariantSlotB(linked, slot_index);
}

uint32_t MarkModelPart(uint32_t object, uint32_t index) {
  const uint32_t model = core::GuestRef<GameObject>(object).owner;
  if (model == 0) return 0;
  const objects::ObjectModelRecord& record = core::GuestRef<objects::ObjectModelRecord>(model);
  // The list must exist and the index be in range before the 4-byte entry is read; the entry
  // itself may still be 0.
  if (record.parts == 0 || index >= record.part_count) return 0;
  return core::GuestRef<orvix::be<uint32_t>>(record.parts + 4 * index);
}

bool MarkPartMesh(uint32_t part, MarkMeshView* out) {
  if (part == 0) return false;
  orvix::physics::KitTriangleMeshArrays arrays;
  if (!physics::CollisionRecordMesh(core::GuestRef<objects::ModelMeshPart>(part).collision, &arrays)) return false;
  *out = {arrays.triangle_count, arrays.indices, arrays.vertex_count, arrays.positions};
  return true;
}

namespace {

// The translation goes in row 3 because points are multiplied as row vectors.
math::Matrix44 AtPosition(uint32_t position_address) {
  math::Matrix44 m;
  math::Store(m, math::kIdentity);
  const math::Vec3& position = core::GuestRef<math::Vec3>(position_address);
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  return m;
}

}  // namespace

math::Matrix44 MarkOwnerMatrix(uint32_t owner) {
  const RenderObject& r = core::GuestRef<RenderObject>(owner);
  if (r.transform == 0) {
    math::Matrix44 identity;
    math::Store(identity, math::kIdentity);
    return identity;
  }
  // With this flag the transform address leads to a bare position, so it must be tested before a
  // whole matrix is read from there.
  if ((r.flags & RenderObjectFlags::kPositionOnly) != 0) return AtPosition(r.transform);
  return core::GuestRef<math::Matrix44>(r.transform);
}

void MarkObjectWorldToLocal(uint32_t object, math::Matrix44* out) {
  const GameObject& o = core::GuestRef<GameObject>(object);
  math::Matrix44 transform;
  if ((o.type & ObjectTypeBits::kFullTransform) != 0) {
    transform = core::GuestRef<math::Matrix44>(o.transform);
    // The rigid inverse holds only for unit axes, so scaled rows need the general one.
    if (math::MatrixRowsScaled(&transform) != 0) {
      math::Matrix44InverseAffine(out, &transform);
      return;
    }
  } else {
    // A position of (5, 0, 2) ends up as an inverse that translates by (−5, 0, −2).
    transform = AtPosition(o.transform);
  }
  math::Matrix44InverseRigid(out, &transform);
}

void MarkShapeWorldToLocal(uint32_t slot, math::Matrix44* pose, math::Matrix44* inverse) {
  // The identity goes in first because PhysicsShapePoseInto can leave the pose unwritten, and the
  // inverse below needs a valid matrix either way.
  math::Store(*pose, math::kIdentity);
  physics::PhysicsShapePoseInto(slot, pose);
  math::Matrix44InverseRigid(inverse, pose);
}

math::Vec3f MarkTransformPoint(const math::Matrix44& m, math::Vec3f p) {
  math::Vec3 in, out;
  math::Store(in, p);
  math::TransformPoint(&out, &m, &in);
  return math::Load(out);
}

}  // namespace tarn::render
