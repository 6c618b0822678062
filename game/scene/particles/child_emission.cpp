/*
 * Emits child particles from a moving parent slot into the instances bound to it. SlotEmitChildren
 * first builds axes along the parent's movement, then goes through the source's child emitters and
 * turns a burst or a rate into a whole number of particles. The fraction left over stays in a
 * per-emitter accumulator in the parent slot until later steps complete it. Step calls it after
 * storing the new position and before clearing the fresh flag, and both matter here.
 */
#include <algorithm>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/effect_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_random.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/key_array.h"
#include "game/scene/particles/key_track.h"
#include "game/scene/particles/particle_axes.h"
#include "game/scene/particles/slot_step.h"

namespace tarn::scene {

namespace {

using core::GuestRef;
using math::Mat4f;
using math::Vec4f;
using render::BatchInstance;
using render::BatchSource;
using render::ChildEmitter;

constexpr double kClampLowDouble = 0.0;  // the lowest emission rate

// Inverts the frame on first need and keeps the result in the state, so steps and emitters that
// never need it cost nothing. The state must be used with one frame only, and the returned
// reference lasts no longer than the state.
const Mat4f& InverseFrame(const Mat4f& frame, ChildEmissionState& state) {
  if (!state.inverse_frame) {
    Vec4f det;
    state.inverse_frame = Matrix44InverseDet(frame, &det);
  }
  return *state.inverse_frame;
}

// The burst of a fresh slot: the first key's rate value (0 for an array without keys).
float BurstSize(const ChildEmitter& e) {
  if (e.rate_a.count == 0 || e.rate_a.keys == 0) return 0.0f;
  return GuestRef<TrackKey>(e.rate_a.keys).value[0];
}

}  // namespace

void SlotEmitChildren(uint32_t slot, uint32_t source, uint32_t instance, uint32_t child_instance,
                      const Mat4f& frame, float t, float h, ChildEmissionState& state) {
  const BatchSlot& s = GuestRef<BatchSlot>(slot);
  const Vec4f position = LoadVec(s.position), previous = LoadVec(s.prev_position);
  Vec4f d;
  for (int k = 0; k < 4; ++k) d[k] = position[k] - previous[k];
  // The direction of travel gives the third axis. A parent that did not move has none, and
  // normalising a zero vector would be meaningless, so row 2 of the inverse frame takes its place.
  const Vec4f direction = (d[0] != 0.0f || d[1] != 0.0f || d[2] != 0.0f) ? Normalise3(d) : InverseFrame(frame, state)[2];
  Mat4f spawn = math::kIdentity;
  spawn[2] = direction;
  Vec3PerpendicularAxes(direction, &spawn[0], &spawn[1]);

  // Entries past the sixteen bindings and accumulators are outside the record.
  const uint32_t entries = std::min<uint32_t>(uint32_t(std::max<int32_t>(GuestRef<BatchSource>(source).child_count, 0)),
                                              render::kBatchSourceChildEmitters);
  const float step_time = GuestRef<BatchInstance>(instance).step_time;
  const uint32_t step_frame = GuestRef<BatchInstance>(instance).step_frame;
  for (uint32_t i = 0; i < entries; ++i) {
    const ChildEmitter& e = GuestRef<BatchSource>(source).child_emitters[i];
    if (e.source == 0) continue;
    // Without a binding and its instance there is nowhere to emit: the entry ends at once, so
    // that nothing piles up for it.
    const uint32_t binding = GuestRef<BatchInstance>(child_instance).child_bindings[i];
    const uint32_t target = binding != 0 ? uint32_t(GuestRef<BatchBinding>(binding).instance) : 0;
    if (target == 0) continue;
    BatchSlot& parent = GuestRef<BatchSlot>(slot);
    int64_t count;
    if (e.flags & render::kChildBurst) {
      // Step clears the flag once emission is done, so an emitter of this kind fires once in the
      // parent's life.
      if ((parent.flags & kSlotFresh) == 0) continue;
      const float v = BurstSize(e);
      // Each particle takes one unit off again below. A burst of 3.5 adds 3.5, emits 3 and leaves
      // 0.5, which the burst never uses because its count comes from the value itself.
      parent.child_accumulators[i] = parent.child_accumulators[i] + v;
      count = math::TruncateToInt32Saturated(v);
    } else {
      const uint32_t entry = source + uint32_t(offsetof(BatchSource, child_emitters) + i * sizeof(ChildEmitter));
      const float a = RateCurveEvaluate(entry + uint32_t(offsetof(ChildEmitter, rate_a)), t);
      const float b = RateCurveEvaluate(entry + uint32_t(offsetof(ChildEmitter, rate_b)), t);
      // child_factor was drawn once at spawn, so a parent keeps its place between the two rate
      // curves for its whole life.
      float rate = a + (b - a) * float(parent.child_factor);
      // The negated test also catches a rate that is not a number, which would otherwise spoil the
      // accumulator for good.
      if (!(rate >= 0.0f)) rate = float(kClampLowDouble);
      // Carries fractions from step to step. A rate of 30 with h = 0.02 adds 0.6: the first step
      // emits nothing, the second reaches 1.2, emits one and keeps 0.2.
      parent.child_accumulators[i] = std::fma(rate, h, float(parent.child_accumulators[i]));
      count = math::TruncateToInt32Saturated(parent.child_accumulators[i]);
    }
    if (count < 1) continue;
    // No step can make more particles than the instance has slots.
    count = std::min<int64_t>(count, std::max<int32_t>(GuestRef<BatchInstance>(target).slot_count, 0));
    const bool world_space = (GuestRef<BatchSource>(e.source).flags & render::kSourceWorldSpace) != 0;
    for (int64_t n = 0; n < count; ++n) {
      // Drawn for a local-space child too, although only the world-space branch uses it.
      const float r = render::EffectRandomDraw();
      const BatchSlot& p = GuestRef<BatchSlot>(slot);
      const float size_scale = (e.flags & render::kChildSizeFromParent) ? float(p.size[0])
                                                                        : float(GuestRef<BatchInstance>(target).size_scale);
      const float alpha_scale = (e.flags & render::kChildAlphaFromParent) ? float(p.colour.w)
                                                                          : float(GuestRef<BatchInstance>(target).alpha_scale);
      bridge::GuestStackFrame locals;
      if (world_space) {
        // Spreads the particles along the path travelled in this step instead of heaping them at
        // its end. From 0 to 4, a draw of 0.25 places one at 1.
        for (int k = 0; k < 4; ++k) spawn[3][k] = previous[k] + (position[k] - previous[k]) * r;
        auto matrix = locals.Local<math::Matrix44>();
        math::Store(*matrix, spawn);
        render::BatchInstanceEmitOne(target, 0, matrix.address(), slot, step_time, size_scale, alpha_scale);
      } else {
        // A local-space child is placed relative to the frame that is passed along with it, so the
        // parent's world position is first taken back through the inverse.
        const Vec4f at = TransformPoint(position, InverseFrame(frame, state));
        auto local = locals.Local<math::Vec3>();
        math::Store(*local, {at[0], at[1], at[2]});
        render::BatchInstanceEmitOne(target, local.address(), step_frame, slot, step_time, size_scale, alpha_scale);
      }
      BatchSlot& after = GuestRef<BatchSlot>(slot);
      after.child_accumulators[i] = after.child_accumulators[i] - 1.0f;
    }
  }
}

}  // namespace tarn::scene
