/*
 * Builds coordinate frames by chaining guest records: an object's own transform, then a node's
 * rest and pose matrices, then a shape entry's placement. The object-space helpers scale
 * translations only, by the object's largest scale, and AttachmentFrameGet multiplies their result
 * by a world matrix whose rows were normalized first. Scale therefore enters through the distances
 * and not through the axes. A missing link on the way yields an identity frame instead of an
 * error.
 */
#include "game/physics/physics_frames.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/object_transform.h"
#include "game/math/rotation.h"
#include "game/objects/game_object.h"
#include "game/physics/shape_entry.h"
#include "game/physics/shape_list.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::physics {
namespace {

using objects::GameObject;
using objects::ObjectTypeBits;

const GameObject& Object(uint32_t object) { return core::GuestRef<GameObject>(object); }

void ScaleTranslation(math::Matrix44* m, float s) {
  for (int c = 0; c < 3; ++c) m->m[3][c] = float(m->m[3][c]) * s;
}

// The node table of the object's model, 0 when a link on the way is missing.
uint32_t ObjectNodeTable(const GameObject& o) {
  if (!(o.type & ObjectTypeBits::kRenderObject) || o.render == 0) return 0;
  const uint32_t mesh_set = core::GuestRef<render::RenderObject>(o.render).mesh_set;
  return mesh_set != 0 ? uint32_t(core::GuestRef<render::MeshSet>(mesh_set).node_table) : 0u;
}

// The pose matrix of node, null without a pose record, its matrices or a matrix for the node.
const math::Matrix44* PoseMatrix(const GameObject& o, uint8_t node) {
  // Reads o.render unchecked: the caller gets here only after ObjectNodeTable returned a table,
  // which proves the render object exists.
  const uint32_t pose = core::GuestRef<render::RenderObject>(o.render).pose;
  if (pose == 0) return nullptr;
  const render::PoseRecord& p = core::GuestRef<render::PoseRecord>(pose);
  if (p.node_matrices == 0 || node >= p.node_count) return nullptr;
  return &core::GuestRef<math::Matrix44>(p.node_matrices + uint32_t(node) * render::kPoseMatrixSize);
}

// The largest of |x|, |y| and |z|, formed pairwise as the game does.
float LargestMagnitude(const math::Matrix44& m, int row) {
  // Row (-3, 2, 1) gives x = 3, y = 2, so a = 3, and z = 1 leaves the result at 3.
  const float x = std::fabs(float(m.m[row][0])), y = std::fabs(float(m.m[row][1])), z = std::fabs(float(m.m[row][2]));
  const float a = (y - x < 0.0f) ? x : y;
  return (z - a < 0.0f) ? a : z;
}

}  // namespace

void ObjectWorldMatrix(math::Matrix44* out, uint32_t object) {
  const GameObject& o = Object(object);
  // The type bit decides how transform is read: as a whole matrix, or as a bare three-float
  // position. Reading a matrix from a position-only object would run past its data.
  if (o.type & ObjectTypeBits::kFullTransform) {
    *out = core::GuestRef<math::Matrix44>(o.transform);
    return;
  }
  math::Store(*out, math::kIdentity);
  const math::Vec3& p = core::GuestRef<math::Vec3>(o.transform);
  out->m[3][0] = p.x;
  out->m[3][1] = p.y;
  out->m[3][2] = p.z;
}

void ObjectNodeFrame(math::Matrix44* out, uint32_t object, uint8_t node, uint8_t use_pose) {
  const GameObject& o = Object(object);
  const uint32_t table = ObjectNodeTable(o);
  if (table == 0 || node >= core::GuestRef<render::NodeTable>(table).node_count) {
    math::Store(*out, math::kIdentity);
    return;
  }
  const math::Matrix44 rest = core::GuestRef<render::NodeRecord>(render::NodeRecordAddress(table, node)).bind_matrix;
  const math::Matrix44* pose = use_pose != 0 ? PoseMatrix(o, node) : nullptr;
  if (pose == nullptr) {
    *out = rest;
  } else {
    // The pose is transposed to match the row-vector layout of the rest matrix, then applied after
    // it.
    math::Matrix44 posed;
    math::Matrix44Transpose(&posed, pose);
    math::Matrix44MultiplyAffine(out, &rest, &posed);
  }
  ScaleTranslation(out, math::ObjectMaxScaleB(object));
}

void ShapeEntryFrame(math::Matrix44* out, uint32_t object, uint8_t entry, uint8_t use_pose) {
  const uint32_t list = ObjectShapeList(object);
  const uint32_t e = list != 0 ? ShapeListEntry(list, entry) : 0;
  if (e == 0) {
    math::Store(*out, math::kIdentity);
    return;
  }
  const ShapeEntry& s = core::GuestRef<ShapeEntry>(e);
  const float scale = math::ObjectMaxScaleB(object);
  if (s.flags & ShapeEntryFlags::kNodeAttached) {
    math::Vec3 centre = {};
    ShapeKindEval(e, &centre);
    const math::Vec3f c = math::Load(centre);
    // Must precede the loop, which turns the centre by this frame's rows and adds it to a
    // translation that is already scaled. With centre (1, 0, 0), scale 2 and row 0 = (0, 1, 0),
    // the offset is (0, 2, 0).
    ObjectNodeFrame(out, object, s.node, use_pose);
    for (int k = 0; k < 3; ++k) {
      const float offset = (c.x * scale) * out->m[0][k] + (c.y * scale) * out->m[1][k] + (c.z * scale) * out->m[2][k];
      out->m[3][k] = float(out->m[3][k]) + offset;
    }
  } else {
    // A kind without a volume has no pose of its own: it stands at the object's origin.
    math::Store(*out, math::kIdentity);
    ShapeKindPose(e, out);
    ScaleTranslation(out, scale);
    // Column 3 is rewritten so that nothing ShapeKindPose left there reaches the caller.
    out->m[0][3] = 0.0f;
    out->m[1][3] = 0.0f;
    out->m[2][3] = 0.0f;
    out->m[3][3] = kShapeEntryOne;
  }
  if (s.kind != ShapeEntryKind::kCapsule) return;
  if (s.flags & ShapeEntryFlags::kNodeAttached) {
    // A quarter turn: row 0 takes row 1, row 1 takes row 0 negated.
    for (int k = 0; k < 3; ++k) {
      // Both rows are read before either is written. Identity rows become (0, 1, 0) and (-1, 0,
      // 0); row 2 and the translation stay.
      const float r0 = out->m[0][k], r1 = out->m[1][k];
      out->m[0][k] = r1;
      out->m[1][k] = -r0;
    }
  }
  if (s.flags & ShapeEntryFlags::kExtraTurn) math::Matrix44RotateAboutAxisB(out, kEntryTurnAngle);
}

void AttachmentFrameGet(math::Matrix44* out, const AttachmentRef* ref, uint32_t object) {
  ObjectWorldMatrix(out, object);
  math::Matrix44NormalizeRows(out);
  // The mask drops the inactive bit: flags 0x88 shifted by 2 is 0x22, and its low two bits give 2,
  // kShapeEntry.
  const uint8_t mode = (ref->flags >> kAttachmentModeShift) & kAttachmentModeMask;
  if (mode == AttachmentMode::kObject) return;
  if (mode == AttachmentMode::kObjectOrthonormal) {
    math::Matrix44Orthonormalize(out);
    return;
  }
  math::Matrix44 local;
  if (mode == AttachmentMode::kNode) {
    ObjectNodeFrame(&local, object, ref->index, 1);
  } else {
    ShapeEntryFrame(&local, object, ref->index, 1);
    // Only when all three axes are near zero is the rotation replaced by the identity, keeping the
    // translation; otherwise Matrix44Orthonormalize would get rows without a direction.
    if (LargestMagnitude(local, 0) <= kDegenerateAxisLimit && LargestMagnitude(local, 1) <= kDegenerateAxisLimit &&
        LargestMagnitude(local, 2) <= kDegenerateAxisLimit) {
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) local.m[r][c] = r == c ? 1.0f : 0.0f;
      }
    }
  }
  // Copied because out is both the right-hand operand and the destination of the product.
  const math::Matrix44 world = *out;
  math::Matrix44MultiplyAffine(out, &local, &world);
  math::Matrix44Orthonormalize(out);
}

}  // namespace tarn::physics
