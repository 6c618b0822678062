/*
 * Implements five kinds of bone controller, which turn a bone toward another bone or an outside
 * target, copy an orientation, spread a twist, or carry a second object along. Each Init fills its
 * kind's class table, sets up the base record and then writes the kind's own fields. During a
 * pose, MarkBones flags the bones a controller needs, and Apply rewrites rows of their model
 * matrices in the shared work area and flags the change. Kinds that hold object references also
 * count them, release them in Delete and hand the reference fields to the collector in GcMark.
 */
#include "game/physics/bone_controller_kinds.h"

#include <cmath>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/math/object_transform.h"
#include "game/math/trig.h"
#include "game/math/vec3.h"
#include "game/objects/game_object.h"
#include "game/objects/object_release.h"
#include "game/physics/physics_body.h"
#include "game/physics/physics_rep.h"
#include "game/physics/pose_math.h"
#include "game/physics/pose_pass.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"

namespace tarn::physics {

// Records of one kind share one table. The kind's Init refills it with the same addresses each
// time, so creating a further record does not disturb the existing ones.
bridge::PlacedGuestGlobal<BoneControllerClass> g_aim_at_bone_class{"physics.aim_at_bone_class"};
bridge::PlacedGuestGlobal<BoneControllerClass> g_orient_from_bone_class{"physics.orient_from_bone_class"};
bridge::PlacedGuestGlobal<BoneControllerClass> g_look_at_class{"physics.look_at_class"};
bridge::PlacedGuestGlobal<BoneControllerClass> g_bone_twist_class{"physics.bone_twist_class"};
bridge::PlacedGuestGlobal<BoneControllerClass> g_attach_to_bone_class{"physics.attach_to_bone_class"};
// Scratch of AttachToBoneApply: the carried object's own pose, evaluated while the owner's pass
// holds g_pose_work_area, and the position handed to ObjectSetPosition.
bridge::PlacedGuestGlobal<PoseWorkArea> g_attach_pose_work_area{"physics.attach_pose_work_area"};
bridge::PlacedGuestGlobal<math::Vec3> g_attach_position{"physics.attach_position"};

namespace {

using core::GuestRef;
using math::Matrix44;
using math::Vec3;

constexpr float kUnit = kBoneControllerUnit;
constexpr float kRest = kBoneControllerRestWeight;
// Both bits go together after a rotation is written: one keeps the new rotation, the other makes
// the child bones follow it.
constexpr uint8_t kRotationChanged = kBoneRotationWritten | kBoneModelChanged;

struct V3 {
  float x, y, z;
};
// The first, second and third coordinate axes that the twist is measured against: unit length,
// perpendicular and right-handed in this order.
constexpr float kCoordinateAxes[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};

V3 LoadV3(const Vec3& v) { return {v.x, v.y, v.z}; }
void StoreV3(Vec3& v, V3 a) {
  v.x = a.x;
  v.y = a.y;
  v.z = a.z;
}
V3 RowOf(const Matrix44& m, int i) { return {m.m[i][0], m.m[i][1], m.m[i][2]}; }
void SetRow(Matrix44& m, int i, V3 a) {
  m.m[i][0] = a.x;
  m.m[i][1] = a.y;
  m.m[i][2] = a.z;
}
// A matrix row's first three elements as the Vec3 record that the row routines take.
Vec3* RowVec(Matrix44& m, int i) { return reinterpret_cast<Vec3*>(&m.m[i][0]); }

V3 Sub(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 Add(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 Scale(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// a scaled to unit length as the controllers do it: a x sqrt(unit / |a|^2).
V3 UnitLength(V3 a) { return Scale(a, std::sqrt(kUnit / Dot(a, a))); }

PoseWorkArea& Pose(uint32_t pose) { return GuestRef<PoseWorkArea>(pose); }

// The parameters follow the order of BoneControllerSlot, since they are copied by position. The
// returned address lets an Init pass the filled table straight to BoneControllerInitBase.
uint32_t FillClass(bridge::PlacedGuestGlobal<BoneControllerClass>& table, uint32_t destroy, uint32_t gc_mark,
                   uint32_t apply, uint32_t mark_bones, uint32_t update, uint32_t set_weight) {
  const uint32_t slots[kBoneControllerSlots] = {destroy, gc_mark, apply, mark_bones, update, set_weight};
  for (uint32_t i = 0; i < kBoneControllerSlots; ++i) table->slots[i] = slots[i];
  return table.address();
}

// The unit constant on the diagonal, the rest weight elsewhere.
void SetIdentity(Matrix44& m) {
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) m.m[r][k] = r == k ? kUnit : kRest;
}

Vec3 LookAtOrigin() {
  Vec3 v;
  StoreV3(v, {kLookAtOrigin[0], kLookAtOrigin[1], kLookAtOrigin[2]});
  return v;
}

// The carried bone's model matrix in the carried object's own pose; false when that object has no
// pose to evaluate.
bool AttachCarriedBoneMatrix(uint32_t object, uint8_t bone, Matrix44* out) {
  const uint32_t area = g_attach_pose_work_area.address();
  if (!PoseWorkInit(area, object)) return false;
  PoseWorkArea& w = GuestRef<PoseWorkArea>(area);
  // The bone is flagged between the two calls: after PoseWorkInit has set the area up and before
  // PoseWorldPass evaluates it.
  w.bone_flags[bone] |= kBoneUsed;
  PoseWorldPass(area);
  *out = w.model[bone];
  return true;
}

// b's parent from its bone node; 255 for a root and for a bone the skeleton does not hold.
uint8_t ParentBone(const PoseWorkArea& w, uint8_t b) {
  // This test comes first because the index would otherwise reach past the skeleton's nodes.
  if (b >= w.bone_count) return kNoBone;
  return GuestRef<render::NodeRecord>(PoseBoneNode(w, b)).node_bytes[render::kNodeParentByte];
}

void AddReference(uint32_t object) {
  auto& o = GuestRef<objects::GameObject>(object);
  o.count = uint16_t(o.count + 1);
}

// A slot's not-counted bit in the look-at aim mode.
uint8_t NotCountedBit(uint32_t slot) { return uint8_t(1u << (kLookAtNotCountedBit + slot)); }

}  // namespace


// ---- Aim at bone -------------------------------------------------------------------------------

void AimAtBoneApply(uint32_t controller, uint32_t, uint32_t pose) {
  // Takes the direction from the turned bone's position to the target's and hands it to
  // AimMatrixRows together with the bone's three rotation rows, the chosen row first. Row 3, the
  // bone's position, is not passed on.
  const auto& c = GuestRef<AimAtBoneController>(controller);
  const uint8_t turned = c.turned_bone;
  const uint8_t target = c.aimed_at_bone;
  // Both model matrices have to be brought up to date before their position rows are subtracted
  // below.
  PoseBoneWorldMatrix(pose, turned);
  PoseBoneWorldMatrix(pose, target);
  const uint32_t row = c.aim_mode >> kAimRowShift;
  if (row > 2) return;  // no row is defined for the fourth choice
  PoseWorkArea& w = Pose(pose);
  Matrix44& m = w.model[turned];
  const V3 d = Sub(RowOf(w.model[target], 3), RowOf(m, 3));
  const float length = std::sqrt(Dot(d, d));
  // For a zero length this yields values that are not finite; the check below returns before they
  // reach the matrix.
  V3 n = Scale(d, kUnit / length);
  if (c.aim_mode & kAimAway) n = Scale(n, -1.0f);
  // Two bones at one place give no direction: the pose stays as the animation left it.
  if (!(length > 0.0f) || !std::isfinite(length)) return;
  Vec3 direction;
  StoreV3(direction, n);
  // The rows go in cyclic order from the chosen one, so row 1 gives 1, 2, 0 and row 2 gives 2, 0,
  // 1. Cyclic order keeps the handedness the same for each choice.
  AimMatrixRows(controller, &direction, RowVec(m, row), RowVec(m, (row + 1) % 3), RowVec(m, (row + 2) % 3));
  w.bone_flags[turned] |= kRotationChanged;
}
TARN_GUEST_FUNCTION(AimAtBoneApply);

// The target is flagged as well as the turned bone, because Apply reads its position.
void AimAtBoneMarkBones(uint32_t controller, uint32_t, uint32_t pose) {
  const auto& c = GuestRef<AimAtBoneController>(controller);
  PoseWorkArea& w = Pose(pose);
  w.bone_flags[c.turned_bone] |= kBoneUsed;
  w.bone_flags[c.aimed_at_bone] |= kBoneUsed;
}
TARN_GUEST_FUNCTION(AimAtBoneMarkBones);

void AimAtBoneInit(uint32_t controller, uint8_t turned_bone, uint8_t aimed_at_bone, uint32_t mode) {
  BoneControllerInitBase(controller,
                         FillClass(g_aim_at_bone_class, TARN_GUEST_ADDRESS(BoneControllerDelete),
                                   TARN_GUEST_ADDRESS(BoneControllerGcMark), TARN_GUEST_ADDRESS(AimAtBoneApply),
                                   TARN_GUEST_ADDRESS(AimAtBoneMarkBones), TARN_GUEST_ADDRESS(BoneControllerUpdate),
                                   TARN_GUEST_ADDRESS(BoneControllerSetWeight)));
  auto& c = GuestRef<AimAtBoneController>(controller);
  c.turned_bone = turned_bone;
  c.aimed_at_bone = aimed_at_bone;
  // The two low bits of mode choose the row that points along the direction and bit 2 reverses it:
  // mode 6 means row 2 pointing away from the target. A low value of 3 is stored too, but Apply
  // then leaves the pose alone.
  c.aim_mode = uint8_t(((mode & 3u) << kAimRowShift) | ((mode & 4u) ? kAimAway : 0));
}

// ---- Orient from bone --------------------------------------------------------------------------

void OrientFromBoneApply(uint32_t controller, uint32_t, uint32_t pose) {
  // Replaces the turned bone's three rotation rows with rows taken from the inverse of the source
  // bone's matrix, blended with the turned bone's own inverse while the weight is below 1. The
  // position in row 3 is not touched.
  const auto& c = GuestRef<OrientFromBoneController>(controller);
  const uint8_t turned = c.turned_bone;
  const uint8_t source = c.source_bone;
  PoseBoneWorldMatrix(pose, turned);
  PoseBoneWorldMatrix(pose, source);
  PoseWorkArea& w = Pose(pose);
  Matrix44& t = w.model[turned];
  Vec3 lengths;
  // The row lengths must be measured now, since the loop below overwrites the rows they come from.
  math::Matrix44RowLengths(&t, &lengths);
  const float weight = c.base.weight;
  Matrix44 m;
  // At full weight the turned bone's old orientation has no part in the result, so its inverse and
  // the blend are skipped.
  if (weight < kUnit) {
    Matrix44 inverse_source, inverse_turned;
    math::Matrix44InvertNormalized(&inverse_source, &w.model[source]);
    math::Matrix44InvertNormalized(&inverse_turned, &t);
    PoseMatrixBlend(controller, &m, &inverse_source, &inverse_turned, weight);
  } else {
    math::Matrix44InvertNormalized(&m, &w.model[source]);
  }
  for (int i = 0; i < 3; ++i) SetRow(t, i, RowOf(m, i));
  t.m[0][0] = t.m[0][0] * lengths.x;
  t.m[1][1] = t.m[1][1] * lengths.y;
  t.m[2][2] = t.m[2][2] * lengths.z;
  w.bone_flags[turned] |= kRotationChanged;
}
TARN_GUEST_FUNCTION(OrientFromBoneApply);

void OrientFromBoneMarkBones(uint32_t controller, uint32_t, uint32_t pose) {
  const auto& c = GuestRef<OrientFromBoneController>(controller);
  PoseWorkArea& w = Pose(pose);
  w.bone_flags[c.turned_bone] |= kBoneUsed;
  w.bone_flags[c.source_bone] |= kBoneUsed;
}
TARN_GUEST_FUNCTION(OrientFromBoneMarkBones);

void OrientFromBoneInit(uint32_t controller, uint8_t turned_bone, uint8_t source_bone) {
  BoneControllerInitBase(
      controller, FillClass(g_orient_from_bone_class, TARN_GUEST_ADDRESS(BoneControllerDelete),
                            TARN_GUEST_ADDRESS(BoneControllerGcMark), TARN_GUEST_ADDRESS(OrientFromBoneApply),
                            TARN_GUEST_ADDRESS(OrientFromBoneMarkBones), TARN_GUEST_ADDRESS(BoneControllerUpdate),
                            TARN_GUEST_ADDRESS(BoneControllerSetWeight)));
  auto& c = GuestRef<OrientFromBoneController>(controller);
  c.turned_bone = turned_bone;
  c.source_bone = source_bone;
}

// ---- Look at target ----------------------------------------------------------------------------

void LookAtSetTarget(uint32_t controller, uint32_t object, uint32_t slot, uint8_t target_bone, uint32_t,
                     uint8_t not_counted) {
  // A controller has two slots, 0 and 1; a call for another slot changes nothing.
  if (slot > 1) return;
  auto& c = GuestRef<LookAtTargetController>(controller);
  const uint8_t bit = NotCountedBit(slot);
  const uint32_t old = c.slot_targets[slot];
  // Whether the old object was counted must be read before the slot's bit is rewritten for the new
  // object, or the wrong reference could be released or a held one kept.
  const bool old_counted = old != 0 && (c.aim_mode & bit) == 0;
  // The new reference is taken before the old one is released. Setting the same counted object
  // again then moves its count from 1 to 2 and back to 1, instead of passing through 0 while it is
  // still wanted.
  if (object != 0 && not_counted == 0) AddReference(object);
  if (old_counted) objects::GameObjectRelease(old, 0);
  c.slot_targets[slot] = object;
  if (object != 0) {
    c.aim_mode = uint8_t(not_counted != 0 ? (c.aim_mode | bit) : (c.aim_mode & ~bit));
    c.slot_target_bones[slot] = target_bone;
    c.slot_offsets[slot] = LookAtOrigin();
    c.base.flags &= uint8_t(~kBoneControllerTargetMissing);
  } else {
    // The bit is cleared with the object, so an empty slot carries no leftover counting state. The
    // slot's offset stays, and LookAtTargetMatrix then reads it as a world point.
    c.aim_mode &= uint8_t(~bit);
    c.base.flags |= kBoneControllerTargetMissing;
  }
}

// Builds a bone's model matrix from the object's render data instead of a pose pass. It returns
// false, with out untouched, when a link in the chain from render object to node table and pose
// matrices is absent or the bone is out of range.
bool ObjectBoneModelMatrix(uint32_t object, uint8_t bone, Matrix44* out) {
  const auto& o = GuestRef<objects::GameObject>(object);
  const auto* render = core::GuestRecordOrNull<render::RenderObject>(o.render);
  if (render == nullptr) return false;
  const auto* mesh_set = core::GuestRecordOrNull<render::MeshSet>(render->mesh_set);
  const auto* pose = core::GuestRecordOrNull<render::PoseRecord>(render->pose);
  if (mesh_set == nullptr || pose == nullptr || mesh_set->node_table == 0 || pose->node_matrices == 0) return false;
  const uint32_t table = mesh_set->node_table;
  // The bone indexes two separate arrays, the node table and the pose matrices, so it must lie
  // within both counts.
  if (bone >= GuestRef<render::NodeTable>(table).node_count || bone >= pose->node_count) return false;
  const auto& node = GuestRef<render::NodeRecord>(render::NodeRecordAddress(table, bone));
  const auto& entry = GuestRef<Matrix44>(pose->node_matrices + uint32_t(sizeof(Matrix44)) * bone);
  // The pose entry is stored with rows and columns swapped compared with the matrices used here,
  // so it is turned round before the multiplication. The bind matrix stands on the left and
  // therefore applies first.
  Matrix44 transposed;
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) transposed.m[r][k] = entry.m[k][r];
  math::Matrix44Multiply(out, &node.bind_matrix, &transposed);
  return true;
}

void LookAtTargetMatrix(uint32_t controller, Matrix44* out, uint32_t slot, const Matrix44* world_to_model) {
  // Builds the slot's target as a world matrix and moves it into the owner's model space, where
  // LookAtApply compares it with bone positions. The target is the object's bone, else the offset
  // taken through the object's transform, else the offset itself.
  const auto& c = GuestRef<LookAtTargetController>(controller);
  Matrix44 t;
  SetIdentity(t);
  // A slot above 1 counts as having no object, and the mask in the next line keeps the offset
  // lookup inside the two entries.
  const uint32_t object = slot <= 1 ? uint32_t(c.slot_targets[slot]) : 0;
  const Vec3& offset = c.slot_offsets[slot & 1];
  const uint32_t transform_record = object != 0 ? uint32_t(GuestRef<objects::GameObject>(object).transform) : 0;
  if (transform_record == 0) {
    // No object, or one not yet placed: the offset is a world point.
    *RowVec(t, 3) = offset;
  } else {
    const auto& transform = GuestRef<Matrix44>(transform_record);
    Matrix44 bone;
    // A bone the target's skeleton does not hold falls back to the object's origin.
    if (c.slot_target_bones[slot] != kNoBone && ObjectBoneModelMatrix(object, c.slot_target_bones[slot], &bone)) {
      // Here the bone's own matrix gives the position; the slot's offset takes part in the other
      // two cases only.
      math::Matrix44Multiply(&t, &bone, &transform);
    } else {
      math::TransformPoint(RowVec(t, 3), &transform, &offset);
    }
  }
  // The matrix t is in world space in each case above, so one multiplication serves them all.
  math::Matrix44Multiply(out, &t, world_to_model);
}

uint32_t LookAtClampDirection(uint32_t, Vec3* direction, const Matrix44* frame, uint8_t plane, float lower,
                              float upper) {
  // Limits the direction's part along one axis of the frame, measured within the plane of that
  // axis and the next. The direction is split into components along the frame's rows, two of them
  // are adjusted, and the sum is rebuilt. Returns 1 when it changed the direction and 0 when it
  // left it alone.
  const V3 d = LoadV3(*direction);
  const V3 f[3] = {RowOf(*frame, 0), RowOf(*frame, 1), RowOf(*frame, 2)};
  float comp[3] = {Dot(d, f[0]), Dot(d, f[1]), Dot(d, f[2])};
  if (plane > 2) return 0;
  const int iu = plane;
  const int iv = (plane + 1) % 3;
  const float u = comp[iu];
  const float v = comp[iv];
  const float length = std::sqrt(u * u + v * v);
  // Dividing by the in-plane length makes the limits apply to the angle within the plane, whatever
  // the third component is. A direction with no part in the plane gives 0 / 0, a NaN, which fails
  // both comparisons below and leaves the direction unchanged.
  const float un = u * kUnit / length;
  const float vn = v * kUnit / length;
  float clamped;
  if (un < lower) {
    clamped = lower;
  } else if (un > upper) {
    clamped = upper;
  } else {
    return 0;  // NaN lands here too
  }
  // The partner makes the pair unit length again and keeps its old sign, so the direction stays on
  // the same side. With u 0.8, v -0.6 and an upper limit of 0.6, the pair becomes 0.6 and -0.8.
  // The limits must lie within -1 to 1 for the root to exist.
  const float partner = std::copysign(std::sqrt(kUnit - clamped * clamped), vn);
  // Scaling back by the in-plane length leaves the third component and the overall length as they
  // were, provided the frame's rows are perpendicular and of unit length.
  comp[iu] = clamped * length;
  comp[iv] = partner * length;
  StoreV3(*direction, Add(Add(Scale(f[0], comp[0]), Scale(f[1], comp[1])), Scale(f[2], comp[2])));
  return 1;
}

void LookAtApply(uint32_t controller, uint32_t, uint32_t pose) {
  // Mixes the two slots' target points, takes the direction to the result from the bone, limits it
  // in up to two stages and turns the chosen row toward it by the controller's weight.
  auto& c = GuestRef<LookAtTargetController>(controller);
  const uint8_t b = c.turned_bone;
  PoseBoneWorldMatrix(pose, b);
  PoseWorkArea& w = Pose(pose);
  Matrix44 t0, t1;
  LookAtTargetMatrix(controller, &t0, 0, &w.world_to_model);
  LookAtTargetMatrix(controller, &t1, 1, &w.world_to_model);
  const float blend = c.blend;
  // A blend of 1 uses slot 0 alone and 0 uses slot 1 alone; 0.25 takes a quarter of slot 0's point
  // and three quarters of slot 1's.
  const V3 p = Add(Scale(RowOf(t0, 3), blend), Scale(RowOf(t1, 3), kUnit - blend));
  Matrix44& m = w.model[b];
  const V3 to = Sub(p, RowOf(m, 3));
  Vec3 n;
  StoreV3(n, Scale(to, kUnit / std::sqrt(Dot(to, to))));
  // The limits are measured against the parent's axes, so they follow the parent as it moves.
  const Matrix44& frame = w.model[ParentBone(w, b)];
  const uint8_t plane1 = (c.stage_mode >> kLookAtStage1Shift) & 3;
  const uint8_t plane2 = (c.stage_mode >> kLookAtStage2Shift) & 3;
  // The stage order matters: stage 2 works on the direction that stage 1 may already have changed.
  // A stage that is off leaves its result bit at the last value.
  if (plane1 != kLookAtStageOff) {
    const uint32_t r = LookAtClampDirection(controller, &n, &frame, plane1, c.stage1_lower, c.stage1_upper);
    c.aim_mode = uint8_t((c.aim_mode & ~kLookAtStage1Result) | (r ? kLookAtStage1Result : 0));
  }
  if (plane2 != kLookAtStageOff) {
    const uint32_t r = LookAtClampDirection(controller, &n, &frame, plane2, c.stage2_lower, c.stage2_upper);
    c.aim_mode = uint8_t((c.aim_mode & ~kLookAtStage2Result) | (r ? kLookAtStage2Result : 0));
  }
  const uint32_t c1 = (c.aim_mode >> kLookAtChoice1Shift) & 3;
  const uint32_t c2 = (c.aim_mode >> kLookAtChoice2Shift) & 3;
  // For two different choices out of 0, 1 and 2 the sum names the pair: 1 for 0 and 1, 2 for 0 and
  // 2, 3 for 1 and 2. The same sum covers both orders of the pair, which the swap below tells
  // apart.
  const uint32_t k = c1 + c2;
  if (k < 1 || k > 3) return;  // no rows are defined: the pose stays
  // Per k: the rows (A, B, E), the reference row R and its index j.
  static constexpr int kRows[3][3] = {{1, 2, 0}, {0, 1, 2}, {2, 0, 1}};
  static constexpr int kReference[3] = {0, 2, 1};
  const int* rows = kRows[k - 1];
  const int j = kReference[k - 1];
  int order[3] = {rows[0], rows[1], rows[2]};
  // For two different choices this puts the first choice in front and keeps the order cyclic.
  // Choices 0 and 1 give k 1 with rows 1, 2, 0 and j 0, so the order becomes 0, 1, 2; choices 1
  // and 0 keep 1, 2, 0.
  if (int(c1) == j) order[0] = j, order[1] = rows[0], order[2] = rows[1];
  const V3 aimed = RowOf(m, order[0]);
  const float weight = c.base.weight;
  Vec3 d;
  // Weight 0 keeps the row's present direction, 1 takes the limited direction n, and 0.5 lands
  // midway on the straight line between them. The sum is not rescaled to unit length here before
  // AimMatrixRows receives it.
  StoreV3(d, Add(aimed, Scale(Sub(LoadV3(n), aimed), weight)));
  AimMatrixRows(controller, &d, RowVec(m, order[0]), RowVec(m, order[1]), RowVec(m, order[2]));
  w.bone_flags[b] |= kRotationChanged;
}
TARN_GUEST_FUNCTION(LookAtApply);

// The parent is flagged too, because Apply reads its matrix as the frame for the limits.
void LookAtMarkBones(uint32_t controller, uint32_t, uint32_t pose) {
  const uint8_t b = GuestRef<LookAtTargetController>(controller).turned_bone;
  PoseWorkArea& w = Pose(pose);
  w.bone_flags[b] |= kBoneUsed;
  w.bone_flags[ParentBone(w, b)] |= kBoneUsed;
}
TARN_GUEST_FUNCTION(LookAtMarkBones);

void LookAtUpdate(uint32_t controller, uint32_t list, float frame_step) {
  // The base ramp runs first, so the enabled bit set at the end reflects this step's weight.
  BoneControllerUpdate(controller, list, frame_step);
  auto& c = GuestRef<LookAtTargetController>(controller);
  const float time_left = c.blend_ramp_time_left;
  const float target = c.blend_ramp_target;
  const float blend = c.blend;
  const float slope = (target - blend) / time_left;
  const float remaining = time_left - frame_step;
  c.blend_ramp_time_left = remaining >= 0.0f ? remaining : float(kBoneControllerRestTime);
  // The blend between the slots follows the same rule as the weight ramp. From 1 to 0 with 2 units
  // left, a step of 0.5 gives slope -0.5, 1.5 units left and a blend of 0.75. With no time left
  // the blend goes straight to its target.
  c.blend = remaining - kBoneControllerRampThreshold >= 0.0f ? blend + frame_step * slope : target;
  const float weight = c.base.weight;
  // The enabled bit follows the weight: it is cleared at 0 and set again by the first update that
  // raises the weight above 0.
  c.base.flags = uint8_t(weight > kRest ? (c.base.flags | kBoneControllerEnabled)
                                         : (c.base.flags & ~kBoneControllerEnabled));
}
TARN_GUEST_FUNCTION(LookAtUpdate);

// Releases just the references that LookAtSetTarget counted. This comes before
// BoneControllerDestroyEnd, which may free the record that holds the slots.
void LookAtDelete(uint32_t controller, uint32_t flags) {
  auto& c = GuestRef<LookAtTargetController>(controller);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    const uint32_t object = c.slot_targets[slot];
    if (object != 0 && (c.aim_mode & NotCountedBit(slot)) == 0) objects::GameObjectRelease(object, 0);
  }
  BoneControllerDestroyEnd(controller, flags);
}
TARN_GUEST_FUNCTION(LookAtDelete);

void LookAtGcMark(uint32_t controller) {
  auto& c = GuestRef<LookAtTargetController>(controller);
  // Both slots are listed, counted or not, since the stored address needs updating in either case
  // when the collector moves the object.
  be<uint32_t>* const fields[] = {&c.slot_targets[0], &c.slot_targets[1]};
  BoneControllerGcMarkWithReferences(controller, fields, 2);
}
TARN_GUEST_FUNCTION(LookAtGcMark);

void LookAtInit(uint32_t controller, uint8_t turned_bone, uint32_t choice1, uint32_t choice2) {
  BoneControllerInitBase(controller,
                         FillClass(g_look_at_class, TARN_GUEST_ADDRESS(LookAtDelete), TARN_GUEST_ADDRESS(LookAtGcMark),
                                   TARN_GUEST_ADDRESS(LookAtApply), TARN_GUEST_ADDRESS(LookAtMarkBones),
                                   TARN_GUEST_ADDRESS(LookAtUpdate), TARN_GUEST_ADDRESS(BoneControllerSetWeight)));
  auto& c = GuestRef<LookAtTargetController>(controller);
  c.aim_mode = uint8_t((0x41 & 0x0F) | ((choice1 & 3u) << kLookAtChoice1Shift) | ((choice2 & 3u) << kLookAtChoice2Shift));
  // With both stages off, the limits set below have no effect until a stage is given a plane.
  c.stage_mode = uint8_t((kLookAtStageOff << kLookAtStage1Shift) | (kLookAtStageOff << kLookAtStage2Shift));
  c.stage1_lower = kLookAtStageLowerLimit;
  c.stage2_lower = kLookAtStageLowerLimit;
  c.stage1_upper = kUnit;
  c.stage2_upper = kUnit;
  c.turned_bone = turned_bone;
  for (uint32_t slot = 0; slot < 2; ++slot) {
    c.slot_offsets[slot] = LookAtOrigin();
    // The slots must be zero before the first LookAtSetTarget, which treats a nonzero value as an
    // object it may have to release.
    c.slot_targets[slot] = 0;
    c.slot_target_bones[slot] = kNoBone;
  }
  // A blend of 1 with its target also 1 and no time left makes a new controller follow slot 0
  // until another blend is requested.
  c.blend_ramp_time_left = kRest;
  c.blend_ramp_target = kUnit;
  c.blend = kUnit;
}

// ---- Bone twist --------------------------------------------------------------------------------

void BoneTwistApply(uint32_t controller, uint32_t, uint32_t pose) {
  // Gives the twist bone the reference bone's chosen axis and a part of the driver's turn about
  // it. The driver's turn is measured in the reference bone's space, reduced, and carried back
  // into model space. The three matrices are read as they stand in the work area, so they must
  // already be current.
  const auto& c = GuestRef<BoneTwistController>(controller);
  const uint32_t axis = c.axis;
  if (axis > 2) return;  // no rows are defined for other axes
  const int i = int(axis);
  const int j = (i + 1) % 3;
  const int l = (i + 2) % 3;
  PoseWorkArea& w = Pose(pose);
  const Matrix44& r = w.model[c.reference_bone];
  // The reference and driver rows are copied before the twist bone is written, so the result does
  // not depend on whether the bones share an index.
  const V3 rr[3] = {RowOf(r, 0), RowOf(r, 1), RowOf(r, 2)};
  const V3 driver_row = RowOf(w.model[c.driver_bone], j);
  V3 m = {Dot(driver_row, rr[0]), Dot(driver_row, rr[1]), Dot(driver_row, rr[2])};
  Matrix44& t = w.model[c.twist_bone];
  SetRow(t, i, rr[i]);
  // The vector must have a length above zero here, as the scaling divides by its squared length.
  m = UnitLength(m);
  Vec3 axes[3];
  for (int a = 0; a < 3; ++a) StoreV3(axes[a], {kCoordinateAxes[a][0], kCoordinateAxes[a][1], kCoordinateAxes[a][2]});
  Vec3 measured;
  StoreV3(measured, m);
  // The angle runs from axis j to the driver's row, with axis i deciding its sign. The rows i, j
  // and l are cyclic, so a positive angle turns j toward l, as the sum of cosine and sine below
  // expects.
  float angle = math::Vec3SignedAngle(&axes[j], &measured, &axes[i]);
  // A kept fraction of 1 makes the angle 0, so the twist bone lines up with the reference. With
  // 0.25, a driver turn of 80 degrees becomes 60.
  angle = angle * (kUnit - float(c.kept_fraction));
  const math::SinCos sc = math::SinCosValues(angle);
  const V3 u = Add(Scale(LoadV3(axes[j]), sc.cos), Scale(LoadV3(axes[l]), sc.sin));
  SetRow(t, j, Add(Add(Scale(rr[0], u.x), Scale(rr[1], u.y)), Scale(rr[2], u.z)));
  // Row i crossed with row j gives row l, not its opposite, because the three are cyclic. Both
  // inputs must therefore be in place first.
  SetRow(t, l, Cross(RowOf(t, i), RowOf(t, j)));
  for (const int row : {i, j, l}) SetRow(t, row, UnitLength(RowOf(t, row)));
  w.bone_flags[c.twist_bone] |= kRotationChanged;
}
TARN_GUEST_FUNCTION(BoneTwistApply);

void BoneTwistMarkBones(uint32_t controller, uint32_t, uint32_t pose) {
  const auto& c = GuestRef<BoneTwistController>(controller);
  PoseWorkArea& w = Pose(pose);
  w.bone_flags[c.twist_bone] |= kBoneUsed;
  w.bone_flags[c.reference_bone] |= kBoneUsed;
  w.bone_flags[c.driver_bone] |= kBoneUsed;
}
TARN_GUEST_FUNCTION(BoneTwistMarkBones);

namespace {
// Shared by Init and Delete. The kept fraction of 1 means a new controller adds no twist until
// that field is lowered.
void BoneTwistResetFields(BoneTwistController& c) {
  c.twist_bone = kNoBone;
  c.reference_bone = kNoBone;
  c.driver_bone = kNoBone;
  c.axis = 0;
  c.kept_fraction = kUnit;
}
}  // namespace

void BoneTwistDelete(uint32_t controller, uint32_t flags) {
  // The fields are reset before the common end, since the record may be freed there.
  BoneTwistResetFields(GuestRef<BoneTwistController>(controller));
  BoneControllerDestroyEnd(controller, flags);
}
TARN_GUEST_FUNCTION(BoneTwistDelete);

void BoneTwistInit(uint32_t controller, uint8_t twist_bone, uint8_t reference_bone, uint8_t driver_bone) {
  BoneControllerInitBase(controller,
                         FillClass(g_bone_twist_class, TARN_GUEST_ADDRESS(BoneTwistDelete),
                                   TARN_GUEST_ADDRESS(BoneControllerGcMark), TARN_GUEST_ADDRESS(BoneTwistApply),
                                   TARN_GUEST_ADDRESS(BoneTwistMarkBones), TARN_GUEST_ADDRESS(BoneControllerUpdate),
                                   TARN_GUEST_ADDRESS(BoneControllerSetWeight)));
  auto& c = GuestRef<BoneTwistController>(controller);
  BoneTwistResetFields(c);
  c.twist_bone = twist_bone;
  c.reference_bone = reference_bone;
  c.driver_bone = driver_bone;
}

// ---- Attach to bone ----------------------------------------------------------------------------

void AttachToBoneSetTarget(uint32_t controller, uint32_t object) {
  auto& c = GuestRef<AttachToBoneController>(controller);
  const uint32_t current = c.carried_object;
  // Returning for the same object keeps its count unchanged. It also means the release below
  // concerns a different object from the one about to be stored.
  if (object == current) return;
  if (current != 0) objects::GameObjectRelease(current, 0);
  c.carried_object = object;
  if (object != 0) {
    AddReference(object);
    c.base.flags &= uint8_t(~kBoneControllerTargetMissing);
  } else {
    c.base.flags |= kBoneControllerTargetMissing;
  }
}

void AttachToBoneApply(uint32_t controller, uint32_t, uint32_t pose) {
  // Moves the carried object to the carrying bone's place in the world, with an optional offset
  // and an optional alignment of one of the object's own bones. The owner's pose is read but its
  // bone rows are not rewritten by this routine.
  const auto& c = GuestRef<AttachToBoneController>(controller);
  const uint8_t bone = c.carrying_bone;
  PoseBoneWorldMatrix(pose, bone);
  const uint32_t object = c.carried_object;
  if (object == 0) return;
  const PoseWorkArea& w = Pose(pose);
  // This is a copy, so applying the offset does not alter the bone in the owner's pose. The offset
  // stands on the left and is thus measured in the bone's own axes.
  Matrix44 b = w.model[bone];
  if (c.use_offset) math::Matrix44Multiply(&b, &c.offset, &b);
  Matrix44 m;
  math::Matrix44Multiply(&m, &b, &GuestRef<Matrix44>(w.owner_transform));
  auto& o = GuestRef<objects::GameObject>(object);
  const bool full_transform = (o.type & objects::ObjectTypeBits::kFullTransform) != 0;
  // A carried object that keeps only a position takes the carrying bone's position: lining its
  // bone up would need a rotation it cannot hold.
  if (c.align_carried_bone && full_transform) {
    Matrix44 carried_bone;
    if (AttachCarriedBoneMatrix(object, c.carried_bone, &carried_bone)) {
      Matrix44 inverse;
      math::Matrix44Inverse(&inverse, &carried_bone);
      // Putting the inverse in front cancels the carried bone's place within its object: carried
      // bone times inverse times m gives m, so that bone lands on the carrying bone. If the object
      // has no pose, m stays as it was and its origin lands there instead.
      math::Matrix44Multiply(&m, &inverse, &m);
      math::Matrix44Orthonormalize(&m);
      // The last column is set back to 0, 0, 0, 1, so the result is an exact rotation-and-position
      // matrix without leftovers from the inverse and the products.
      for (int row = 0; row < 3; ++row) m.m[row][3] = kRest;
      m.m[3][3] = kUnit;
    }
  }
  if (full_transform) {
    if (o.transform == 0) return;  // nothing to write the carried transform into
    GuestRef<Matrix44>(o.transform) = m;
  } else {
    *g_attach_position = *RowVec(m, 3);
    math::ObjectSetPosition(object, g_attach_position.address());
  }
  if ((o.type & objects::ObjectTypeBits::kPhysicsRep) != 0 && o.physics != 0) {
    auto& body = GuestRef<PhysicsBody>(o.physics);
    // The body is told of the move only when the physics record is of the kBody kind, because the
    // kind decides whether it may be handled as a PhysicsBody here.
    if (body.kind == PhysicsRepKind::kBody) body.moved = 1;
  }
}
TARN_GUEST_FUNCTION(AttachToBoneApply);

void AttachToBoneMarkBones(uint32_t controller, uint32_t, uint32_t pose) {
  // The carried bone is not flagged here: its index belongs to the carried object's skeleton, and
  // AttachCarriedBoneMatrix flags it in the separate work area.
  Pose(pose).bone_flags[GuestRef<AttachToBoneController>(controller).carrying_bone] |= kBoneUsed;
}
TARN_GUEST_FUNCTION(AttachToBoneMarkBones);

void AttachToBoneDelete(uint32_t controller, uint32_t flags) {
  const uint32_t object = GuestRef<AttachToBoneController>(controller).carried_object;
  // The reference taken by AttachToBoneSetTarget is given back while the record still exists.
  if (object != 0) objects::GameObjectRelease(object, 0);
  BoneControllerDestroyEnd(controller, flags);
}
TARN_GUEST_FUNCTION(AttachToBoneDelete);

void AttachToBoneGcMark(uint32_t controller) {
  auto& c = GuestRef<AttachToBoneController>(controller);
  be<uint32_t>* const fields[] = {&c.carried_object};
  BoneControllerGcMarkWithReferences(controller, fields, 1);
}
TARN_GUEST_FUNCTION(AttachToBoneGcMark);

void AttachToBoneInit(uint32_t controller, uint8_t carrying_bone, uint32_t object) {
  BoneControllerInitBase(controller,
                         FillClass(g_attach_to_bone_class, TARN_GUEST_ADDRESS(AttachToBoneDelete),
                                   TARN_GUEST_ADDRESS(AttachToBoneGcMark), TARN_GUEST_ADDRESS(AttachToBoneApply),
                                   TARN_GUEST_ADDRESS(AttachToBoneMarkBones), TARN_GUEST_ADDRESS(BoneControllerUpdate),
                                   TARN_GUEST_ADDRESS(BoneControllerSetWeight)));
  auto& c = GuestRef<AttachToBoneController>(controller);
  // These bits are set after BoneControllerInitBase, which clears both. The target-missing bit has
  // to be set here because AttachToBoneSetTarget returns early when the new object is 0 as well.
  c.base.flags |= kBoneControllerTargetMissing | kBoneControllerRunsWithoutPose;
  SetIdentity(c.offset);
  c.use_offset = 0;
  c.carried_bone = 0;
  c.align_carried_bone = 0;
  // The field must be zero before AttachToBoneSetTarget reads it, or an old value would be
  // released as if it were a held object.
  c.carried_object = 0;
  AttachToBoneSetTarget(controller, object);
  c.carrying_bone = carrying_bone;
}

}  // namespace tarn::physics
