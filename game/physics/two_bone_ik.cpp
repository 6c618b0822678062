/*
 * Solves a root, middle and end bone as a triangle with the law of cosines and writes the three
 * model matrices back. In TwoBoneIkApply, TwoBoneIkComputeTarget brings the target into model
 * space, TwoBoneIkClampReach measures the limb and limits the goal, and TwoBoneIkSolve places the
 * joint, each passing its results on in one TwoBoneIkScratch. Between frames the controller keeps
 * the target matrix, the last bend direction and the followed object with its count. The three
 * bones must be stored after TwoBoneIkInit, because the reset leaves them at kNoBone and they
 * index the pose arrays without a test.
 */
#include "game/physics/two_bone_ik.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/vec3.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/physics/bone_controller_kinds.h"
#include "game/physics/pose_math.h"
#include "game/physics/pose_pass.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<BoneControllerClass> g_two_bone_ik_class{"physics.two_bone_ik_class"};

namespace {

using core::GuestRef;
using math::Matrix44;
using math::Vec3;

// SetIdentity writes kUnit on the diagonal and kRest elsewhere, so the code relies on these two
// being one and zero.
constexpr float kUnit = kBoneControllerUnit;
constexpr float kRest = kBoneControllerRestWeight;

struct V3 {
  float x, y, z;
};
V3 LoadV3(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 StoreV3(V3 a) {
  Vec3 v;
  v.x = a.x;
  v.y = a.y;
  v.z = a.z;
  return v;
}
// Rows 0 to 2 of a matrix are its axes and row 3 its position; the fourth column is neither read
// here nor written by SetRow.
V3 RowOf(const Matrix44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
void SetRow(Matrix44& m, int i, V3 a) {
  m.m[i][0] = a.x;
  m.m[i][1] = a.y;
  m.m[i][2] = a.z;
}
// Views the first three floats of a row as a Vec3, so that AimMatrixRows can turn the rows of a
// matrix in place.
Vec3* RowVec(Matrix44& m, int i) { return reinterpret_cast<Vec3*>(&m.m[i][0]); }
V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
bool Finite(V3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

TwoBoneIkController& Ik(uint32_t controller) { return GuestRef<TwoBoneIkController>(controller); }
PoseWorkArea& Pose(uint32_t pose) { return GuestRef<PoseWorkArea>(pose); }

void SetIdentity(Matrix44& m) {
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) m.m[r][k] = r == k ? kUnit : kRest;
}

// For example, chain flags 0x98 masked with 0x30 give 0x10, and the shift by 4 makes that mode 1.
uint8_t AimMode(const TwoBoneIkController& c) { return uint8_t((c.chain_flags & kIkAimModeMask) >> kIkAimModeShift); }

void OrBoneFlags(PoseWorkArea& w, const TwoBoneIkController& c, uint8_t bits) {
  for (const uint8_t b : {c.root_bone, c.middle_bone, c.end_bone}) w.bone_flags[b] |= bits;
}

// Leaves target_object set, so each caller must zero the field afterwards or the same count would
// be released twice.
void ReleaseCounted(TwoBoneIkController& c) {
  const uint32_t object = c.target_object;
  if (object != 0 && (c.chain_flags & kIkTargetNotCounted) == 0) objects::GameObjectRelease(object, 0);
}

// The bend direction b and the plane normal n of step 2; false for aim mode 3 with the bend taken
// from the target, which selects no target row.
bool BendPlane(const TwoBoneIkController& c, V3 p0, V3 p1, V3 p2, const Matrix44& target, V3* b, V3* n) {
  // n is normal to the plane of the limb, and crossing it with e gives the part of the middle
  // joint's offset that is perpendicular to the root-to-end line. With p0 (0,0,0), p1 (1,1,0) and
  // p2 (2,0,0), n is (0,0,2) and b is (0,4,0), which points to the side the joint is already on. A
  // straight limb gives zero for both.
  if (c.chain_flags & kIkBendFromPose) {
    const V3 e = Sub(p2, p0);
    *n = Cross(e, Sub(p1, p0));
    *b = Cross(*n, e);
    return true;
  }
  // Here the plane holds the line from the root to the goal and one row of the target; b is the
  // part of that row perpendicular to the line.
  const V3 d = Sub(RowOf(target, 3), p0);
  V3 v;
  switch (AimMode(c)) {
    case 0: v = RowOf(target, 1); break;
    case 1: v = Scale(RowOf(target, 0), -1.0f); break;
    case 2: v = RowOf(target, 0); break;
    default: return false;
  }
  *n = Cross(d, v);
  *b = Cross(*n, d);
  return true;
}

// The law-of-cosines cosine at the root, clamped as the image's constants say; a NaN goes to the
// clamp values too.
float RootCosine(const TwoBoneIkScratch& s) {
  const float l1 = s.upper_length, d = s.reach;
  // With lengths 3 and 4 and a reach of 5 this is (25 + 9 - 16) / 30 = 0.6. The joint then lies
  // 1.8 along the goal line and 2.4 along the bend.
  float c = (float(s.reach_squared) + float(s.upper_length_squared) - float(s.lower_length_squared)) /
            (l1 * d * kIkCosineDenominator);
  // The tests are negated so that a NaN fails the comparison and is caught: it becomes -1 here and
  // then passes the upper test unchanged. The result stays within -1 to 1, which the square root
  // in the solve needs.
  if (!(kIkCosineLowerThreshold - c < 0.0f)) c = float(kIkCosineLowerClamp);
  if (!(kUnit - c >= 0.0f)) c = float(kIkCosineUpperClamp);
  return c;
}

void ScaleDiagonal(Matrix44& m, const Vec3& lengths) {
  m.m[0][0] = m.m[0][0] * lengths.x;
  m.m[1][1] = m.m[1][1] * lengths.y;
  m.m[2][2] = m.m[2][2] * lengths.z;
}

// The end bone's new matrix from its own axes and the inverted target's, as the end flags choose.
Matrix44 EndMatrix(const TwoBoneIkController& c, const Matrix44& end, const Matrix44& target, V3 position) {
  // The upper four bits choose the sources. The reset value 0xF0 takes the lengths from the target
  // and all three axes from its inverse, and the switch below then sees 15 and passes x first.
  const uint8_t flags = c.end_flags;
  Vec3 l;
  math::Matrix44RowLengths((flags & kIkEndScaleFromTarget) ? &target : &end, &l);
  Matrix44 inverse;
  math::Matrix44InvertNormalized(&inverse, &target);
  Vec3 x = StoreV3(RowOf((flags & kIkEndAxisX) ? inverse : end, 0));
  Vec3 y = StoreV3(RowOf((flags & kIkEndAxisY) ? inverse : end, 1));
  Vec3 z = StoreV3(RowOf((flags & kIkEndAxisZ) ? inverse : end, 2));
  switch (flags >> 4) {
    case 2: case 6: case 14: case 15: OrthonormalizeAxes(0, &x, &y, &z, -1); break;
    case 4: case 12: case 13: OrthonormalizeAxes(0, &y, &z, &x, -1); break;
    case 8: case 9: OrthonormalizeAxes(0, &z, &x, &y, -1); break;
    default: break;
  }
  x.x = float(x.x) * float(l.x);
  y.y = float(y.y) * float(l.y);
  z.z = float(z.z) * float(l.z);
  Matrix44 out;
  const Vec3 e = StoreV3(position);
  math::Matrix44FromAxes(&out, &x, &y, &z, &e);
  return out;
}

}  // namespace

// ---- Target and reach --------------------------------------------------------------------------

void TwoBoneIkComputeTarget(uint32_t controller, uint32_t pose, TwoBoneIkScratch* s) {
  TwoBoneIkController& c = Ik(controller);
  PoseWorkArea& w = Pose(pose);
  const uint32_t object = c.target_object;
  if (object != 0) {
    const uint32_t transform = GuestRef<objects::GameObject>(object).transform;
    // An object not yet placed keeps the last target; one without the bone is followed by its origin.
    if (transform != 0) {
      const Matrix44& world = GuestRef<Matrix44>(transform);
      Matrix44 bone;
      if (c.target_bone != kNoBone && ObjectBoneModelMatrix(object, c.target_bone, &bone)) {
        // The result is stored on the controller and not only in the scratch, so the last followed
        // position remains as the target after the object is detached.
        math::Matrix44Multiply(&c.target_matrix, &bone, &world);
      } else {
        c.target_matrix = world;
      }
    }
  }
  // The pose matrices are in model space, so the world-space target has to be brought there before
  // it can be compared with the bones.
  math::Matrix44Multiply(&s->target, &c.target_matrix, &w.world_to_model);
  const float weight = c.base.weight;
  if ((c.chain_flags & kIkBlendByWeight) && weight < kUnit) {
    // The target is both an input and the output of the blend, so the input is a copy. At a weight
    // of one or more the blend is skipped and the target is used in full.
    const Matrix44 a = s->target;
    PoseMatrixBlend(controller, &s->target, &a, &w.model[c.end_bone], weight);
  }
}

void TwoBoneIkClampReach(uint32_t controller, uint32_t pose, TwoBoneIkScratch* s) {
  const TwoBoneIkController& c = Ik(controller);
  const PoseWorkArea& w = Pose(pose);
  const V3 p0 = RowOf(w.model[c.root_bone], 3);
  const V3 p1 = RowOf(w.model[c.middle_bone], 3);
  const V3 p2 = RowOf(w.model[c.end_bone], 3);
  // Both segments are measured from the middle joint in the current pose, so the lengths follow
  // whatever scale or translation the animation gave the bones.
  const V3 u = Sub(p0, p1), l = Sub(p2, p1);
  s->upper_length_squared = Dot(u, u);
  s->upper_length = std::sqrt(float(s->upper_length_squared));
  s->lower_length_squared = Dot(l, l);
  s->lower_length = std::sqrt(float(s->lower_length_squared));
  const float l1 = s->upper_length, l2 = s->lower_length;
  const V3 t = RowOf(s->target, 3);
  const V3 d = Sub(t, p0);
  s->reach_squared = Dot(d, d);
  const float reach = std::sqrt(float(s->reach_squared));
  s->reach = reach;
  const float outer = l1 + l2, inner = std::fabs(l1 - l2);
  // Cleared on every call, because the pair controller clamps the same scratch again after moving
  // the hub. Only the outer case below sets them; a goal that is too near leaves pulled_in at 0.
  s->correction = StoreV3({kRest, kRest, kRest});
  s->pulled_in = 0;
  if (reach > outer) {
    const float k = outer / reach;
    // The correction points from the goal back toward the root. With lengths 3 and 4 and a goal 10
    // away along x, k is 0.7, the goal moves to 7 and the correction is (-3, 0, 0).
    s->correction = StoreV3(Scale(d, k - kUnit));
    SetRow(s->target, 3, Add(p0, Scale(d, k)));
    // The reach and its square must change together with the target row, since RootCosine reads
    // both and never looks at the row.
    s->reach = outer;
    s->reach_squared = outer * outer;
    s->pulled_in = 1;
  } else if (reach < inner) {
    // Callers do not solve a goal at the root (reach 0), so the division stays defined for them.
    const float f = l1 > l2 ? inner / reach : -(inner / reach);
    SetRow(s->target, 3, Add(p0, Scale(d, f)));
    s->reach = inner;
    s->reach_squared = inner * inner;
  }
}

// ---- Solve -------------------------------------------------------------------------------------

uint8_t TwoBoneIkSolve(uint32_t controller, uint32_t pose, TwoBoneIkScratch* s) {
  TwoBoneIkController& c = Ik(controller);
  PoseWorkArea& w = Pose(pose);
  // Aim mode 3 names no rows to aim, and a non-finite goal has no place to reach: the pose stays.
  const uint8_t mode = AimMode(c);
  if (mode > 2) return 0;
  const V3 t = RowOf(s->target, 3);
  if (!Finite(t) || !std::isfinite(float(s->reach))) return 0;
  // Work on copies: the bones are written only when every step succeeded.
  Matrix44 root = w.model[c.root_bone], middle = w.model[c.middle_bone];
  // This refers to the live pose, not a copy, so everything taken from it, including the new end
  // matrix, must be computed before the bones are written below.
  const Matrix44& end = w.model[c.end_bone];
  Vec3 root_lengths, middle_lengths;
  math::Matrix44RowLengths(&root, &root_lengths);
  math::Matrix44RowLengths(&middle, &middle_lengths);
  const V3 p0 = RowOf(root, 3), p1 = RowOf(middle, 3), p2 = RowOf(end, 3);

  V3 b, n;
  if (!BendPlane(c, p0, p1, p2, s->target, &b, &n)) return 0;
  Vec3 bend = StoreV3(b);
  // A straight limb, or a goal in line with the target row, yields no bend. The direction from an
  // earlier solve, or the reset default, is then used. A fresh direction is stored even if a later
  // step fails, although the pose stays untouched in that case.
  if (math::Vec3IsNearZero(&bend) == 0) {
    c.bend_direction = StoreV3(Scale(b, std::sqrt(kUnit / Dot(b, b))));
  }
  bend = c.bend_direction;
  Vec3 d = StoreV3(Sub(t, p0)), normal = StoreV3(n);
  // The joint formula below treats d and bend as perpendicular unit axes, so a failure here ends
  // the solve.
  if (OrthonormalizeAxes(controller, &d, &bend, &normal, 1) == 0) return 0;

  const float cosine = RootCosine(*s);
  const float sine = std::sqrt(kUnit - cosine * cosine);
  const float l1 = s->upper_length, l2 = s->lower_length;
  const V3 joint = Add(Add(p0, Scale(LoadV3(d), cosine * l1)), Scale(LoadV3(bend), sine * l1));
  SetRow(middle, 3, joint);

  // Rows turned per mode: mode 0 aims the first rows, modes 1 and 2 the third.
  const int a = mode == 0 ? 0 : 2, bb = mode == 0 ? 1 : 0, e = mode == 0 ? 2 : 1;
  // Mode 1 aims its row away from the goal. The negative length in reach_sign cancels this, so the
  // end still lands on the goal side of the joint.
  const Vec3 middle_dir = StoreV3(mode == 1 ? Sub(joint, t) : Sub(t, joint));
  const Vec3 root_dir = StoreV3(Sub(joint, p0));
  if (AimMatrixRows(controller, &middle_dir, RowVec(middle, a), RowVec(middle, bb), RowVec(middle, e)) == 0) return 0;
  if (AimMatrixRows(controller, &root_dir, RowVec(root, a), RowVec(root, bb), RowVec(root, e)) == 0) return 0;
  const float reach_sign = mode == 1 ? -l2 : l2;
  // Needs the aimed row at unit length, so it comes before the scaling. With the joint at (1.8,
  // 2.4), the goal at (5, 0) and l2 = 4, the row is (0.8, -0.6) and the end lands on (5, 0).
  const V3 end_position = Add(joint, Scale(RowOf(middle, a), reach_sign));

  ScaleDiagonal(root, root_lengths);
  ScaleDiagonal(middle, middle_lengths);
  const Matrix44 new_end = EndMatrix(c, end, s->target, end_position);
  w.model[c.root_bone] = root;
  w.model[c.middle_bone] = middle;
  w.model[c.end_bone] = new_end;
  return 1;
}

// ---- Class slots -------------------------------------------------------------------------------

void TwoBoneIkApply(uint32_t controller, uint32_t, uint32_t pose) {
  TwoBoneIkController& c = Ik(controller);
  // Called for its effect only: nothing it returns is used, and it runs before the first read of a
  // model matrix.
  PoseBoneWorldMatrix(pose, c.end_bone);
  TwoBoneIkScratch s;
  TwoBoneIkComputeTarget(controller, pose, &s);
  TwoBoneIkClampReach(controller, pose, &s);
  // A bone or a goal distance that does not exceed the epsilon gives no triangle to solve.
  if (!(std::fabs(float(s.upper_length)) > kIkLengthEpsilon) ||
      !(std::fabs(float(s.lower_length)) > kIkLengthEpsilon) || !(std::fabs(float(s.reach)) > kIkLengthEpsilon))
    return;
  if (TwoBoneIkSolve(controller, pose, &s) == 0) return;
  PoseWorkArea& w = Pose(pose);
  const uint32_t owner_transform = w.owner_transform;
  // Refreshed only after a successful solve; on the early returns above it keeps the value of the
  // last one.
  math::Matrix44Multiply(&c.solved_end_matrix, &w.model[c.end_bone], &GuestRef<Matrix44>(owner_transform));
  OrBoneFlags(w, c, kIkBonesWritten);
}
TARN_GUEST_FUNCTION(TwoBoneIkApply);

void TwoBoneIkMarkBones(uint32_t controller, uint32_t, uint32_t pose) {
  OrBoneFlags(Pose(pose), Ik(controller), kBoneUsed);
}
TARN_GUEST_FUNCTION(TwoBoneIkMarkBones);

void TwoBoneIkUpdate(uint32_t controller, uint32_t list, float frame_step) {
  BoneControllerUpdate(controller, list, frame_step);
  TwoBoneIkController& c = Ik(controller);
  // The flag is cleared only when both weights are zero. A fade to zero therefore stays enabled
  // until the weight has arrived, and a fade from zero is enabled from its start.
  const bool at_rest = float(c.base.weight) == kRest && float(c.base.target_weight) == kRest;
  c.base.flags = uint8_t(at_rest ? (c.base.flags & ~kBoneControllerEnabled) : (c.base.flags | kBoneControllerEnabled));
}
TARN_GUEST_FUNCTION(TwoBoneIkUpdate);

void TwoBoneIkSetWeight(uint32_t controller, float target, float duration) {
  TwoBoneIkController& c = Ik(controller);
  c.base.target_weight = target;
  c.base.ramp_time_left = duration;
  // A zero duration takes effect at once, without waiting for an update. ChainGoal in the pair
  // controller relies on this when it reads the weight straight after setting it.
  if (duration == kRest) c.base.weight = target;
  c.base.flags |= kBoneControllerEnabled;
}
TARN_GUEST_FUNCTION(TwoBoneIkSetWeight);

void TwoBoneIkDestroy(uint32_t controller) {
  TwoBoneIkController& c = Ik(controller);
  c.base.class_table = g_two_bone_ik_class.address();
  // Must come before the reset, which zeroes target_object and clears the not-counted bit without
  // releasing anything.
  ReleaseCounted(c);
  TwoBoneIkReset(controller);
  c.base.class_table = g_bone_controller_base_class.address();
}

void TwoBoneIkDelete(uint32_t controller, uint32_t flags) {
  TwoBoneIkDestroy(controller);
  BoneControllerDestroyEnd(controller, flags);
}
TARN_GUEST_FUNCTION(TwoBoneIkDelete);

void TwoBoneIkGcMark(uint32_t controller) {
  be<uint32_t>* const fields[] = {&Ik(controller).target_object};
  BoneControllerGcMarkWithReferences(controller, fields, 1);
}
TARN_GUEST_FUNCTION(TwoBoneIkGcMark);

// ---- Creation and targets ----------------------------------------------------------------------

void TwoBoneIkReset(uint32_t controller) {
  TwoBoneIkController& c = Ik(controller);
  SetIdentity(c.target_matrix);
  c.bend_direction = StoreV3({kRest, kRest, kUnit});
  c.target_object = 0;
  c.target_bone = kNoBone;
  c.root_bone = kNoBone;
  c.middle_bone = kNoBone;
  c.end_bone = kNoBone;
  // Keeps bits 0-2, selects aim mode 0 and clears the not-counted bit. For example, 0x75 becomes
  // 0x05 | 0x88 = 0x8D.
  c.chain_flags = uint8_t((c.chain_flags & kIkChainKeptBits) | kIkChainResetBits);
  c.end_flags = uint8_t(c.end_flags | kIkEndResetBits);
}

uint32_t TwoBoneIkInit(uint32_t block) {
  // The order is the slot numbering of the class table and must match it: delete, mark for
  // collection, apply, mark bones, update, set weight. Each creation writes the same values again.
  const uint32_t slots[kBoneControllerSlots] = {
      TARN_GUEST_ADDRESS(TwoBoneIkDelete),    TARN_GUEST_ADDRESS(TwoBoneIkGcMark),
      TARN_GUEST_ADDRESS(TwoBoneIkApply),     TARN_GUEST_ADDRESS(TwoBoneIkMarkBones),
      TARN_GUEST_ADDRESS(TwoBoneIkUpdate),    TARN_GUEST_ADDRESS(TwoBoneIkSetWeight)};
  for (uint32_t i = 0; i < kBoneControllerSlots; ++i) g_two_bone_ik_class->slots[i] = slots[i];
  BoneControllerInitBase(block, g_two_bone_ik_class.address());
  TwoBoneIkReset(block);
  return block;
}

void TwoBoneIkDetachTarget(uint32_t controller) {
  TwoBoneIkController& c = Ik(controller);
  ReleaseCounted(c);
  c.target_object = 0;
}

void TwoBoneIkSetTargetObject(uint32_t controller, uint32_t object, uint8_t bone, bool not_counted) {
  TwoBoneIkController& c = Ik(controller);
  // The new object is counted before the old one is released, so setting the same object again
  // cannot drop its last count in between.
  if (object != 0 && !not_counted) {
    auto& o = GuestRef<objects::GameObject>(object);
    o.count = uint16_t(o.count + 1);
  }
  // Has to run while chain_flags still describes the old object, because ReleaseCounted reads the
  // not-counted bit to decide whether a count is owed.
  if (c.target_object != 0) TwoBoneIkDetachTarget(controller);
  c.target_object = object;
  c.target_bone = bone;
  c.chain_flags = uint8_t(not_counted ? (c.chain_flags | kIkTargetNotCounted) : (c.chain_flags & ~kIkTargetNotCounted));
}

void TwoBoneIkSetTargetMatrix(uint32_t controller, const Matrix44* world) {
  TwoBoneIkController& c = Ik(controller);
  // Copied before the detach, so the source is read while the followed object still holds its
  // count. The detach does not touch target_matrix.
  c.target_matrix = *world;
  if (c.target_object != 0) TwoBoneIkDetachTarget(controller);
}

}  // namespace tarn::physics
