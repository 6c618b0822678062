/*
 * Finds a bone's node record, rebuilds a bone's model matrix on demand and turns three axis rows
 * towards a direction. PoseBoneWorldMatrix works from the local matrices, model matrices and flags
 * in the work area, so PoseWorldPass must have filled them first.
 */
#include "game/physics/pose_pass.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/matrix_product.h"
#include "game/math/quat.h"
#include "game/render/node_table.h"

namespace tarn::physics {

namespace {

using core::GuestRef;
using Flags = PoseBoneFlags;

// Image constants: the shortest row AimMatrixRows turns, and the length it gives the rows.
constexpr float kMinimumRowLength = 1.0e-6f;
constexpr float kUnit = 1.0f;

uint8_t ParentOf(const PoseWorkArea& w, uint8_t bone) {
  return GuestRef<render::NodeRecord>(PoseBoneNode(w, bone)).node_bytes[render::kNodeParentByte];
}

}  // namespace

uint32_t PoseBoneNode(const PoseWorkArea& w, uint8_t bone) {
  return w.bone_nodes + uint32_t(sizeof(render::NodeRecord)) * bone;
}

uint32_t PoseBoneWorldMatrix(uint32_t work_area, uint8_t bone) {
  PoseWorkArea& w = GuestRef<PoseWorkArea>(work_area);
  if (bone == kPoseNoBone || bone >= w.bone_count) return 0;
  // A changed bone's matrix is current and ends the climb. The bones rebuilt below get no flag, so
  // a later call climbs again: in the chain 1, 2, 3 with only 1 changed, asking for 3 rebuilds 2
  // and then 3.
  if ((w.bone_flags[bone] & Flags::kChanged) != 0) return 1;
  const uint8_t p = ParentOf(w, bone);
  if (p == kPoseNoBone) return 0;
  // Parents come before their children (PoseWorkInit checks), so the recursion ends at a root.
  if (PoseBoneWorldMatrix(work_area, p) == 0) return 0;
  math::Matrix44Multiply(&w.model[bone], &w.local[bone], &w.model[p]);
  return 1;
}

uint32_t AimMatrixRows(uint32_t, const math::Vec3* d, math::Vec3* a, math::Vec3* b, math::Vec3* e) {
  const auto length = [](const math::Vec3& v) {
    return std::sqrt(float(v.x) * float(v.x) + float(v.y) * float(v.y) + float(v.z) * float(v.z));
  };
  // Negated comparisons: a NaN length counts as too short.
  if (!(length(*a) >= kMinimumRowLength) || !(length(*b) >= kMinimumRowLength) ||
      !(length(*e) >= kMinimumRowLength))
    return 0;
  math::Quat q;
  math::QuatFromTwoVectors(&q, a, d);
  *a = *d;
  math::QuatRotateVector3(&q, b);
  math::QuatRotateVector3(&q, e);
  // Two cross products make the rows perpendicular again while a keeps its direction: with a = x
  // and e = z, z × x gives b = y, then x × y gives e = z.
  const auto cross = [](const math::Vec3& x, const math::Vec3& y) {
    math::Vec3 out;
    math::Store(out, {float(x.y) * float(y.z) - float(x.z) * float(y.y), float(x.z) * float(y.x) - float(x.x) * float(y.z),
                      float(x.x) * float(y.y) - float(x.y) * float(y.x)});
    return out;
  };
  *b = cross(*e, *a);
  *e = cross(*a, *b);
  for (math::Vec3* row : {a, b, e}) {
    const math::Vec3f v = math::Load(*row);
    const float k = std::sqrt(kUnit / (v.x * v.x + v.y * v.y + v.z * v.z));
    math::Store(*row, {v.x * k, v.y * k, v.z * k});
  }
  return 1;
}

}  // namespace tarn::physics
