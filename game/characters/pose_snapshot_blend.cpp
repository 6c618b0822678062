#include "game/characters/pose_snapshot_blend.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/characters/character_eval_record.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/float_blocks.h"
#include "game/characters/playback/playback_record.h"
#include "game/characters/playback/pose_snapshot.h"
#include "game/characters/pose_blend.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"

namespace tarn::characters {

using core::GuestRef;

namespace {

// The weight masks and PoseBlendWeights share one layout, so a mask is blended as it stands.
static_assert(offsetof(AnimFloatBlock, counts) == offsetof(PoseBlendWeights, counts));
static_assert(offsetof(AnimFloatBlock, float_count) == offsetof(PoseBlendWeights, total_weight_count));
static_assert(offsetof(AnimFloatBlock, floats) == offsetof(PoseBlendWeights, storage));

// Without an animated update only the root weight and the two single weights are converted.
inline constexpr uint32_t kUnanimatedWeights = 3;

// Near-whole weights compare as the bit patterns of non-negative floats, so a NaN difference is
// never close.
bool CloseToUnit(float v) {
  return std::bit_cast<uint32_t>(std::fabs(v - kPoseUnit)) <= std::bit_cast<uint32_t>(kPoseWeightTolerance);
}

// The weight a held copy of frame A takes so that blending it over frame A gives v of it back; a
// whole weight would divide by zero and gives nothing instead.
float HeldWeight(float v) { return CloseToUnit(v) ? kPoseZero : v / (kPoseUnit - v); }

}  // namespace

void PoseSnapshotBlend(uint32_t record, uint32_t hold, uint32_t descriptor) {
  const uint32_t frame_a = record + uint32_t(offsetof(CharacterEvalRecord, frame_a));
  const uint32_t frame_b = record + uint32_t(offsetof(CharacterEvalRecord, frame_b));
  const bool animated = CharacterEvalAnimated(record);
  if (GuestRef<AnimPoseSnapshot>(hold).valid != 0) {
    AnimPoseSnapshotLoad(hold, frame_b);
    PoseFrameBlend(record, frame_a, frame_b, descriptor);
    return;
  }
  PoseFrameCopy(frame_b, frame_a);
  GuestRef<PoseFrame>(frame_b).event_count = 0;
  bridge::GuestStackFrame frame;
  const auto weights = frame.Local<AnimFloatBlock>();  // zeroed: counts and references clear
  PackedBlockLayout(weights.address(), descriptor);
  const AnimFloatBlock& source = GuestRef<AnimFloatBlock>(descriptor);
  AnimFloatBlock& target = *weights;
  // The count comes with the mask; the local holds kAnimFloatRoom floats and no more.
  const int32_t total = int32_t(uint32_t(source.float_count));
  const int32_t wanted = animated ? total : int32_t(kUnanimatedWeights);
  const uint32_t n = uint32_t(std::clamp<int32_t>(wanted, 0, int32_t(kAnimFloatRoom)));
  for (uint32_t k = 0; k < n; ++k) target.floats[k] = HeldWeight(source.floats[k]);
  PoseFrameBlend(record, frame_a, frame_b, weights.address());
}
TARN_GUEST_FUNCTION(PoseSnapshotBlend);

}  // namespace tarn::characters
