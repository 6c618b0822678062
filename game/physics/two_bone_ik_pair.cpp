/*
 * Runs two limb controllers from one parent and moves the hub bone they share when a goal is out
 * of reach. The update advances both chains' weights and the pair's own ramps. The apply then
 * builds a goal per chain from its animated end or its held lock position, shifts the hub with all
 * six chain bones, and calls the clamp and solve steps directly instead of the chains' apply slot.
 * The pair owns both chains from TwoBoneIkPairInit to TwoBoneIkPairDestroy. Lock flags, the hub
 * correction and its fade carry over between frames.
 */
#include "game/physics/two_bone_ik_pair.h"

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/math/matrix_product.h"
#include "game/math/matrix_rows.h"
#include "game/physics/pose_math.h"
#include "game/physics/pose_pass.h"
#include "game/physics/two_bone_ik.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<BoneControllerClass> g_two_bone_ik_pair_class{"physics.two_bone_ik_pair_class"};

namespace {

using core::GuestRef;
using math::Matrix44;

constexpr float kRest = kBoneControllerRestWeight;
constexpr float kUnit = kBoneControllerUnit;

TwoBoneIkPairController& Pair(uint32_t pair) { return GuestRef<TwoBoneIkPairController>(pair); }

// Fills the table on every call, so creation and destruction can both use it without a separate
// setup step. The last slot is the base BoneControllerSetWeight, while the chains have their own.
uint32_t PairClass() {
  BoneControllerClass& t = *g_two_bone_ik_pair_class;
  const uint32_t slots[kBoneControllerSlots] = {
      TARN_GUEST_ADDRESS(TwoBoneIkPairDelete),     TARN_GUEST_ADDRESS(TwoBoneIkPairGcMark),
      TARN_GUEST_ADDRESS(TwoBoneIkPairApply),      TARN_GUEST_ADDRESS(TwoBoneIkPairMarkBones),
      TARN_GUEST_ADDRESS(TwoBoneIkPairUpdate),     TARN_GUEST_ADDRESS(BoneControllerSetWeight)};
  for (uint32_t i = 0; i < kBoneControllerSlots; ++i) t.slots[i] = slots[i];
  return g_two_bone_ik_pair_class.address();
}

// The fields Init and Destroy both put at rest; the hub correction is left to the reset request.
void ResetPairFields(TwoBoneIkPairController& p) {
  // The chain addresses are only dropped, not destroyed. TwoBoneIkPairInit therefore calls this
  // before it creates the chains, and TwoBoneIkPairDestroy after it has destroyed them.
  p.first_chain = 0;
  p.second_chain = 0;
  p.hub_bone = kNoBone;
  p.offset_fade_time_left = kRest;
  p.offset_fade_target = kRest;
  p.offset_fade = kRest;
  p.offset_fade_duration = kRest;
  p.pair_flags = uint8_t((p.pair_flags & TwoBoneIkPairFlags::kKept) | TwoBoneIkPairFlags::kResetRequest);
  p.first_end_offset = kRest;
  p.second_end_offset = kRest;
  p.fade_duration = kRest;
  p.last_owner_z = kRest;
}

// Returns 0 when the allocation fails, and the pair keeps that 0 as its sign of a missing chain.
// The heap lock covers only the allocation and is gone before the chain is initialised.
uint32_t NewChain() {
  uint32_t chain;
  {
    core::HeapLockScope lock;
    chain = core::HeapNew(uint32_t(sizeof(TwoBoneIkController)));
  }
  if (chain != 0) TwoBoneIkInit(chain);
  return chain;
}

// The ramp step of BoneControllerUpdate on any three ramp fields.
void RampStep(be<float>& time_left_field, const be<float>& target_field, be<float>& value_field, float step) {
  const float time_left = time_left_field;
  const float value = value_field;
  const float target = target_field;
  // The slope is the remaining distance over the remaining time. From 0 to 1 with 0.5 left and a
  // step of 0.1 it is 2, giving a value of 0.2 with 0.4 left, if 0.4 is not below the threshold.
  // At the end the target itself is stored, so the exact comparisons with kRest in the update can
  // succeed.
  const float slope = (target - value) / time_left;
  const float after = time_left - step;
  time_left_field = after >= 0.0f ? after : float(kBoneControllerRestTime);
  value_field = after - kBoneControllerRampThreshold >= 0.0f ? value + step * slope : target;
}

bool BothChains(const TwoBoneIkPairController& p) { return p.first_chain != 0 && p.second_chain != 0; }

// The hub and the six chain bones, in the order the apply moves them.
constexpr uint32_t kPairMovedBones = 7;
struct PairBones {
  uint8_t bones[kPairMovedBones];
};
// Reads both chains, so BothChains must hold. Index 0 is the hub, 1 to 3 the first chain and 4 to
// 6 the second; the apply uses these positions.
PairBones MovedBones(const TwoBoneIkPairController& p) {
  const auto& a = GuestRef<TwoBoneIkController>(p.first_chain);
  const auto& b = GuestRef<TwoBoneIkController>(p.second_chain);
  return {{p.hub_bone, a.root_bone, a.middle_bone, a.end_bone, b.root_bone, b.middle_bone, b.end_bone}};
}

// Moves positions only and leaves the axes alone. A bone listed twice would be shifted twice, so
// the hub and the six chain bones have to be distinct.
void ShiftBones(PoseWorkArea& w, const PairBones& moved, float dx, float dy, float dz) {
  for (const uint8_t bone : moved.bones) {
    Matrix44& m = w.model[bone];
    m.m[3][0] = m.m[3][0] + dx;
    m.m[3][1] = m.m[3][1] + dy;
    m.m[3][2] = m.m[3][2] + dz;
  }
}

// The world matrix of a chain's end bone, lifted by offset along z.
void ChainEnd(const PoseWorkArea& w, const TwoBoneIkController& chain, float offset, Matrix44* out) {
  math::Matrix44Multiply(out, &w.model[chain.end_bone], &GuestRef<Matrix44>(w.owner_transform));
  out->m[3][2] = out->m[3][2] + offset;
  math::Matrix44Orthonormalize(out);
}

// A chain's goal: its end, its lock position, or a blend of the two by the chain's weight. A lock
// edge (locked differs from was_locked) starts or ends the chain's weight ramp.
void ChainGoal(uint32_t chain_address, const TwoBoneIkPairController& p, bool locked, bool was_locked,
               const Matrix44& end, Matrix44* goal) {
  auto& chain = GuestRef<TwoBoneIkController>(chain_address);
  const float fade = p.fade_duration;
  if (!locked) {
    // On release the weight ramps to zero and the goal slides from the held position back to the
    // animated end. With a fade of zero the weight is already zero when it is read below, and the
    // goal is the end at once.
    if (was_locked) BoneControllerCallSetWeight(chain_address, kRest, fade);
    const float w = chain.base.weight;
    if (w > kRest) {
      const Matrix44 target = chain.target_matrix;
      PoseMatrixBlend(chain_address, goal, &target, &end, w);
    } else {
      *goal = end;
    }
    return;
  }
  if (!was_locked) {
    BoneControllerCallSetWeight(chain_address, kUnit, kTwoBoneIkPairFactor * fade);
    // Taken only on the edge, so the lock holds the world position the end had at that moment
    // while the animation moves on.
    chain.target_matrix = end;
    if (chain.target_object != 0) TwoBoneIkDetachTarget(chain_address);
  }
  // Read after the edge handling, because a zero duration sets the weight immediately and the goal
  // is then the full target.
  const float w = chain.base.weight;
  const Matrix44 target = chain.target_matrix;
  if (w < kUnit) {
    PoseMatrixBlend(chain_address, goal, &target, &end, w);
  } else {
    *goal = target;
  }
}

void ClampBoth(const TwoBoneIkPairController& p, uint32_t pose, TwoBoneIkScratch& s1, TwoBoneIkScratch& s2) {
  TwoBoneIkClampReach(p.second_chain, pose, &s2);
  TwoBoneIkClampReach(p.first_chain, pose, &s1);
}

}  // namespace

uint32_t TwoBoneIkPairInit(uint32_t pair) {
  BoneControllerInitBase(pair, PairClass());
  TwoBoneIkPairController& p = Pair(pair);
  ResetPairFields(p);
  p.first_chain = NewChain();
  p.second_chain = NewChain();
  return pair;
}

void TwoBoneIkPairDestroy(uint32_t pair) {
  TwoBoneIkPairController& p = Pair(pair);
  p.base.class_table = PairClass();
  // The chains go first, since ResetPairFields below clears the addresses through which they are
  // reached.
  if (p.second_chain != 0) BoneControllerCallDestroy(p.second_chain, 1);
  if (p.first_chain != 0) BoneControllerCallDestroy(p.first_chain, 1);
  ResetPairFields(p);
  p.base.class_table = g_bone_controller_base_class.address();
}

void TwoBoneIkPairDelete(uint32_t pair, uint32_t flags) {
  TwoBoneIkPairDestroy(pair);
  BoneControllerDestroyEnd(pair, flags);
}
TARN_GUEST_FUNCTION(TwoBoneIkPairDelete);

void GcMarkChildController(be<uint32_t>* word) {
  // Values under the limit are not followed as addresses. The word is read again for the mark
  // call, so that call gets the address as the relocation left it.
  if (*word < core::kGcPlainNumberLimit) return;
  core::GcRelocateField(*word);
  BoneControllerCallGcMark(*word);
}

void TwoBoneIkPairGcMark(uint32_t pair) {
  // The chains are visited only when this returns true for the pair itself.
  if (!core::GcVisitObject(pair)) return;
  TwoBoneIkPairController& p = Pair(pair);
  GcMarkChildController(&p.second_chain);
  GcMarkChildController(&p.first_chain);
}
TARN_GUEST_FUNCTION(TwoBoneIkPairGcMark);

void TwoBoneIkPairMarkBones(uint32_t pair, uint32_t list, uint32_t pose) {
  const TwoBoneIkPairController& p = Pair(pair);
  // A pair that lost a chain to a failed allocation is inert: it neither marks nor moves bones.
  if (!BothChains(p)) return;
  GuestRef<PoseWorkArea>(pose).bone_flags[p.hub_bone] |= kBoneUsed;
  BoneControllerCallMarkBones(p.first_chain, list, pose);
  BoneControllerCallMarkBones(p.second_chain, list, pose);
}
TARN_GUEST_FUNCTION(TwoBoneIkPairMarkBones);

void TwoBoneIkPairUpdate(uint32_t pair, uint32_t list, float frame_step) {
  TwoBoneIkPairController& p = Pair(pair);
  // The chains must advance here because ChainGoal takes its blend from their weights. The pair's
  // own weight decides only the enabled flag; the apply does not read it.
  if (BothChains(p)) {
    BoneControllerCallUpdate(p.first_chain, list, frame_step);
    BoneControllerCallUpdate(p.second_chain, list, frame_step);
  }
  RampStep(p.base.ramp_time_left, p.base.target_weight, p.base.weight, frame_step);
  RampStep(p.offset_fade_time_left, p.offset_fade_target, p.offset_fade, frame_step);
  const bool at_rest = float(p.base.weight) == kRest && float(p.base.target_weight) == kRest;
  p.base.flags = uint8_t(at_rest ? p.base.flags & ~kBoneControllerEnabled : p.base.flags | kBoneControllerEnabled);
}
TARN_GUEST_FUNCTION(TwoBoneIkPairUpdate);

void TwoBoneIkPairApply(uint32_t pair, uint32_t, uint32_t pose) {
  TwoBoneIkPairController& p = Pair(pair);
  if (!BothChains(p)) return;
  PoseBoneWorldMatrix(pose, p.hub_bone);
  PoseWorkArea& w = GuestRef<PoseWorkArea>(pose);
  const float h0 = GuestRef<Matrix44>(w.owner_transform).m[3][2];
  // Set by ResetPairFields, so the first apply of a new pair starts with no hub correction.
  // Clearing the bit makes this run once per request.
  if (p.pair_flags & TwoBoneIkPairFlags::kResetRequest) {
    p.hub_correction.x = kRest;
    p.hub_correction.y = kRest;
    p.hub_correction.z = kRest;
    p.offset_fade_duration = kRest;
    p.pair_flags = uint8_t(p.pair_flags & ~TwoBoneIkPairFlags::kResetRequest);
    p.last_owner_z = h0;
  }
  const auto& first = GuestRef<TwoBoneIkController>(p.first_chain);
  const auto& second = GuestRef<TwoBoneIkController>(p.second_chain);
  Matrix44 e1, e2, g1, g2;
  // Both ends are read before any shift, so the goals come from the animated pose and not from a
  // hub this apply has moved.
  ChainEnd(w, first, p.first_end_offset, &e1);
  ChainEnd(w, second, p.second_end_offset, &e2);
  const uint8_t flags = p.pair_flags;
  ChainGoal(p.first_chain, p, flags & TwoBoneIkPairFlags::kFirstLocked, flags & TwoBoneIkPairFlags::kFirstWasLocked,
            e1, &g1);
  ChainGoal(p.second_chain, p, flags & TwoBoneIkPairFlags::kSecondLocked,
            flags & TwoBoneIkPairFlags::kSecondWasLocked, e2, &g2);

  p.last_owner_z = h0;
  const PairBones moved = MovedBones(p);
  // The shifts below are undone when a solve fails: the write-back would otherwise carry a moved
  // hub into children whose bones are not flagged as written.
  Matrix44 animated[kPairMovedBones];
  // Saved before the first shift, so that a restore brings back the animated pose and not a
  // half-shifted one.
  for (uint32_t i = 0; i < kPairMovedBones; ++i) animated[i] = w.model[moved.bones[i]];
  const float mean = (float(p.first_end_offset) + float(p.second_end_offset)) * kTwoBoneIkPairFactor;
  // Comes before the clamp, so the reach of each chain is measured from its lifted root.
  ShiftBones(w, moved, kRest, kRest, mean);

  TwoBoneIkScratch s1{}, s2{};
  math::Matrix44Multiply(&s2.target, &g2, &w.world_to_model);
  math::Matrix44Multiply(&s1.target, &g1, &w.world_to_model);
  ClampBoth(p, pose, s1, s2);
  if (s2.pulled_in || s1.pulled_in) {
    // Must be copied out before the second clamp, which overwrites both corrections. The sum is
    // kept on the pair because the fade reuses it in later frames.
    p.hub_correction.x = float(s2.correction.x) + float(s1.correction.x);
    p.hub_correction.y = float(s2.correction.y) + float(s1.correction.y);
    p.hub_correction.z = float(s2.correction.z) + float(s1.correction.z);
    // A correction points from the goal back to the root, so its negative moves the hub toward the
    // goals. A correction of (-3, 0, 0) from one chain shifts all seven bones by +3 along x.
    ShiftBones(w, moved, -float(p.hub_correction.x), -float(p.hub_correction.y), -float(p.hub_correction.z));
    // The roots have moved, so the reach that RootCosine uses has to be measured again.
    ClampBoth(p, pose, s1, s2);
    const float duration = p.offset_fade_duration;
    p.offset_fade_time_left = duration;
    p.offset_fade_target = kRest;
    // Starts the fade at full strength for the frames after the goals come back into reach. With a
    // duration of 0.4 and a step of 0.1, the update brings it to 0.75 and a shift of 3 becomes
    // 2.25. A zero duration means no fade, and the hub returns at once.
    p.offset_fade = duration == kRest ? kRest : kUnit;
  } else if (float(p.offset_fade) > kRest) {
    const float f = p.offset_fade;
    ShiftBones(w, moved, -f * float(p.hub_correction.x), -f * float(p.hub_correction.y),
               -f * float(p.hub_correction.z));
    ClampBoth(p, pose, s1, s2);
  }
  math::Matrix44Orthonormalize(&s2.target);
  math::Matrix44Orthonormalize(&s1.target);

  if (!TwoBoneIkSolve(p.second_chain, pose, &s2) || !TwoBoneIkSolve(p.first_chain, pose, &s1)) {
    // The second chain may already have been written when the first one fails, so all seven bones
    // are put back. No bone is flagged as written in that case.
    for (uint32_t i = kPairMovedBones; i-- > 0;) w.model[moved.bones[i]] = animated[i];
    return;
  }
  const uint8_t locks = p.pair_flags;
  // Reached only after both solves succeed. After a failed one the old bits remain, so ChainGoal
  // sees the same lock edge again on the next apply.
  p.pair_flags = uint8_t((locks & ~(TwoBoneIkPairFlags::kFirstWasLocked | TwoBoneIkPairFlags::kSecondWasLocked)) |
                         ((locks & TwoBoneIkPairFlags::kFirstLocked) ? TwoBoneIkPairFlags::kFirstWasLocked : 0) |
                         ((locks & TwoBoneIkPairFlags::kSecondLocked) ? TwoBoneIkPairFlags::kSecondWasLocked : 0));
  // The chains' own apply does not run here, so the pair has to flag their bones itself, together
  // with the hub it moved.
  for (const uint8_t bone : {moved.bones[1], moved.bones[2], moved.bones[3], moved.bones[4], moved.bones[5],
                             moved.bones[6], moved.bones[0]})
    w.bone_flags[bone] |= kIkBonesWritten;
}
TARN_GUEST_FUNCTION(TwoBoneIkPairApply);

}  // namespace tarn::physics
