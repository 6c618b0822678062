/*
 * Turns one evaluated pose frame into what the render object holds for each mesh part: blend
 * pairs, weight bytes and matrices. MeshPartsPoseApply goes from the record through its binding to
 * the render object and its mesh set, limits the part count, clears the old pending entries and
 * then runs the writers that the frame's flags ask for. Part index i means the same part in the
 * frame, the mesh set and the pose record. The byte and matrix writers also copy a part's result
 * to another slot when its mesh resource names one.
 */
#include "game/characters/mesh_part_pose.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/matrix_product.h"
#include "game/math/quat.h"
#include "game/natives/pose_entry_natives.h"
#include "game/render/mesh_set.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "orvix/log.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// The fraction belongs to the move from first to second. First is 0 where the blend starts ahead
// of the run's first target.
struct TargetPair {
  uint8_t first;
  uint8_t second;
  float fraction;
};

// Entry (id b, run length s, value v) of a weight group as the pair of targets it blends.
TargetPair PairOf(uint8_t b, uint8_t s, float v) {
  // A run of s targets ends at id b, so its first id is b - s + 1. With b = 7 and s = 3 the run is
  // 5, 6, 7. A run shorter than two has no inner steps and blends straight to b.
  if (s < 2) return {0, b, v};
  // Values below the range extend the first step, and values at or above its top extend the last
  // one, both with v unscaled as the fraction.
  if (v < kPoseZero) return {0, uint8_t(b - s + 1), v};
  if (v >= kPoseUnit) return {uint8_t(b - 1), b, v};
  // Inside the range v is spread over s steps. With b = 7 and s = 3, v = 0.5 gives x = 1.5, k = 1
  // and the pair 5, 6 at 0.5, while v = 0.2 gives k = 0 and the pair 0, 5 at about 0.6.
  const float x = v * float(s);
  const uint8_t k = uint8_t(math::TruncateToInt64Saturated(x));
  const float f = x - float(k);
  if (k == 0) return {0, uint8_t(b - s + 1), f};
  return {uint8_t(b + k - s), uint8_t(b + k - s + 1), f};
}

// A fraction of 0.5 becomes 2048. The step through uint16_t keeps the low 16 bits, so -0.5 comes
// out as -2048; fractions from -8 up to just below 8 fit the signed result.
int16_t PairWeight(float fraction) {
  return int16_t(uint16_t(math::TruncateToInt64Saturated(double(fraction * kPairWeightScale))));
}

// The part a part's results are copied to, kNoSharedSlot for none.
uint8_t SharedSlot(uint32_t mesh_set, uint32_t part) {
  const uint32_t resource = GuestRef<render::MeshPart>(render::MeshPartAddress(mesh_set, part)).resource;
  return resource != 0 ? GuestRef<scene::MeshResource>(resource).aux_byte : kNoSharedSlot;
}

// A shared slot taken from mesh data: only a part the pose record holds.
bool SlotHeld(uint8_t slot, uint32_t slots, uint32_t part) {
  // Tested before the range, so that a part which shares nothing is not logged as naming a bad
  // slot.
  if (slot == kNoSharedSlot) return false;
  if (slot < slots) return true;
  ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "MeshPartsPoseApply: part {} shares slot {} of {}", part, slot, slots);
  return false;
}

void WeightEntriesWrite(uint32_t object, const PoseFrame& frame, uint32_t parts) {
  for (uint32_t i = 0; i < parts; ++i) {
    const WeightGroupSample& g = frame.weight_groups[i];
    // The count is frame data, while ids, runs and values are fixed arrays, so it is cut to their
    // capacity before it bounds the loop.
    const uint32_t count = std::min<uint32_t>(g.count, kWeightGroupValueCapacity);
    scene::BlendRecord pairs[kPartPairsMost];
    uint32_t n = 0;
    // Here n counts kept pairs and j entries read, so a skipped entry takes no place in the array
    // of pairs.
    for (uint32_t j = 0; j < count && n < kPartPairsMost; ++j) {
      const TargetPair p = PairOf(g.ids[j], g.runs[j], g.values[j]);
      if (p.fraction == kPoseZero) continue;
      pairs[n].a = p.first;
      pairs[n].c = p.second;
      pairs[n].weight = PairWeight(p.fraction);
      ++n;
    }
    if (n == 0) continue;
    // A group is written whole or not at all: the draws read a header's count of pairs after it.
    if (natives::RenderPoseEntryRoom(object) < n + 1) {
      ORVIX_LOG_ERROR(core::CoreLog(), "MeshPartsPoseApply: no room for part {}'s {} pairs; later parts dropped", i, n);
      return;
    }
    // The header goes in ahead of its pairs and takes an entry of its own: three pairs need room
    // for four entries, hence n + 1 in the test above.
    natives::RenderPoseEntryHeaderAdd(object, uint8_t(i), uint8_t(n));
    for (uint32_t k = 0; k < n; ++k) natives::RenderPoseEntryAppend(object, pairs[k]);
  }
}

void PartBytesWrite(const render::RenderObject& o, const PoseFrame& frame, uint32_t parts) {
  if (o.pose == 0) return;
  const render::PoseRecord& p = GuestRef<render::PoseRecord>(o.pose);
  if (p.part_weights == 0 || p.part_slots == 0) return;
  const uint32_t slots = p.part_slots;
  auto entry = [&](uint32_t i) -> render::WeightEntry& {
    return GuestRef<render::WeightEntry>(p.part_weights + i * uint32_t(sizeof(render::WeightEntry)));
  };
  // The frame may have more parts than the pose record has slots; the surplus parts get no bytes.
  const uint32_t n = std::min(parts, slots);
  for (uint32_t i = 0; i < n; ++i) {
    // With no part weights in the frame, the byte goes back to full scale, so an earlier frame's
    // fade does not linger.
    uint8_t animated = render::kFullWeightScale;
    if (frame.part_weight != 0) {
      // A fixed part keeps its whole entry, and nothing is copied to its shared slot either. The
      // flag is consulted just when the frame carries part weights.
      if (GuestRef<render::MeshPart>(render::MeshPartAddress(o.mesh_set, i)).cached_flags & kPartWeightFixed) continue;
      // The product is cut, not rounded: a weight of 0.5 gives 127.5 and is stored as 127.
      animated = uint8_t(math::TruncateToInt64Saturated(double(frame.parts[i].weight * kPartWeightScale)));
    }
    render::WeightEntry& e = entry(i);
    e.weight = animated;
    e.weight_product = uint16_t(animated * e.weight_scale);
    if (const uint8_t slot = SharedSlot(o.mesh_set, i); SlotHeld(slot, slots, i)) {
      // The shared slot receives the product alone; its own weight and weight_scale stay as they
      // are.
      entry(slot).weight_product = e.weight_product;
    }
  }
}

void PartMatrixBuild(math::Matrix44& m, const PartSample& e) {
  // Starting from identity means a missing translation, rotation or scale needs no branch of its
  // own. The translation sits in the fourth row.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m.m[r][c] = r == c ? kPoseUnit : kPoseZero;
  if (e.has_translation != 0) {
    m.m[3][0] = e.translation.x;
    m.m[3][1] = e.translation.y;
    m.m[3][2] = e.translation.z;
  }
  if (e.has_rotation != 0) math::QuatToMatrix(&e.rotation, &m, 0);
  if (e.has_scale != 0) {
    math::Matrix44 s{};
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) s.m[r][c] = kPoseZero;
    s.m[0][0] = e.scale.x;
    s.m[1][1] = e.scale.y;
    s.m[2][2] = e.scale.z;
    s.m[3][3] = kPoseUnit;
    // Here m is both a factor and the result, so the multiply has to cope with its output
    // overlapping an input.
    math::Matrix44MultiplyAffine(&m, &s, &m);
  }
}

void PartMatricesWrite(uint32_t object, const PoseFrame& frame, uint32_t parts) {
  // Runs ahead of the guards, so the reset happens even when there is no pose record or matrix
  // array to fill.
  render::ObjectPartMatricesReset(object);
  const render::RenderObject& o = GuestRef<render::RenderObject>(object);
  if (o.pose == 0) return;
  const render::PoseRecord& p = GuestRef<render::PoseRecord>(o.pose);
  if (p.part_matrices == 0) return;
  const uint32_t slots = p.part_slots;
  auto matrix = [&](uint32_t i) -> math::Matrix44& {
    return GuestRef<math::Matrix44>(p.part_matrices + i * render::kPoseMatrixSize);
  };
  const uint32_t n = std::min(parts, slots);
  for (uint32_t i = 0; i < n; ++i) PartMatrixBuild(matrix(i), frame.parts[i]);
  // A second pass, because a shared slot may have a higher index. If part 1 shares slot 4, copying
  // during the first pass would let part 4's own build overwrite the copy.
  for (uint32_t i = 0; i < n; ++i) {
    if (const uint8_t slot = SharedSlot(o.mesh_set, i); SlotHeld(slot, slots, i)) matrix(slot) = matrix(i);
  }
}

}  // namespace

void MeshPartsPoseApply(uint32_t record, uint32_t /*inverse_root*/) {
  const CharacterEvalRecord& e = GuestRef<CharacterEvalRecord>(record);
  if (e.binding == 0) return;
  const uint32_t object = GuestRef<AnimBinding>(e.binding).render_object;
  if (object == 0) return;
  const uint32_t mesh_set = GuestRef<render::RenderObject>(object).mesh_set;
  if (mesh_set == 0) return;
  // Mesh data: no more parts than the set's records and the frame's samples.
  const render::MeshSet& set = GuestRef<render::MeshSet>(mesh_set);
  const uint32_t parts = std::min<uint32_t>({set.count, set.part_count, kPosePartCount});
  const PoseFrame& frame = e.frame_a;

  // Cleared before the weight-group test, so a frame without groups does not leave the previous
  // frame's entries behind.
  render::ClearPendingEntries(object);
  if (frame.part_weight != 0) render::ObjectListPendingUpdate(object, uint8_t(parts));
  if (frame.part_transform != 0) render::ObjectPartMatricesReset(object);
  if (frame.weight_group != 0 && e.flag != 0) WeightEntriesWrite(object, frame, parts);
  // Called whatever the frame's flags say, since a frame without part weights still has to put the
  // bytes back to full.
  PartBytesWrite(GuestRef<render::RenderObject>(object), frame, parts);
  if (frame.part_transform != 0) PartMatricesWrite(object, frame, parts);
}
TARN_GUEST_FUNCTION(MeshPartsPoseApply);

}  // namespace tarn::characters
