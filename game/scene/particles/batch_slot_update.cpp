/*
 * Advances one particle slot in fixed-length steps. BatchSlotUpdate moves the slot's clock by the
 * instance's step length, StepsDue turns that into a number of steps, and Step runs for each of
 * them. A step ages the slot, samples the source's tracks at its relative age, moves it, and then
 * handles bounces and child emission. When the life runs out, the step loops it or passes it to
 * SlotDie, which clears it or spawns it anew. The instance's step fields must be filled before the
 * call, since they carry the frame, source, length and child instance.
 */
#include <algorithm>
#include <atomic>
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/physics/physics_body.h"
#include "game/physics/scene_queries.h"
#include "game/physics/scene_raycasts.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/scene/particles/batch_binding.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/key_track.h"
#include "game/scene/particles/particle_globals.h"
#include "game/scene/particles/slot_step.h"

namespace tarn::scene {

namespace {

using core::GuestRef;
using math::Mat4f;
using math::Vec4f;
using render::BatchInstance;
using render::BatchSource;

// The step count is the number of step boundaries the clock crosses: boundaries lie 1/kStepRate
// apart, the default step length.
constexpr float kStepRateOld = 60.0f;
// Negative, so that the truncated product of the new clock carries the opposite sign and StepsDue
// can subtract both terms.
constexpr float kStepRateNew = -60.0f;
constexpr float kLoopRestartTime = 0.0f;
// More steps than these in one call (a clock that jumped, or a step length that is not finite)
// are dropped: the slot then lags behind its clock instead of running billions of steps.
constexpr int64_t kMaxStepsPerCall = 120;
constexpr uint32_t kStepLimitReports = 8;
// A respawn primes the new slot with updates that may respawn again; deeper than this the slot
// dies instead (a source whose slots die in their priming steps would otherwise never end).
constexpr uint32_t kRespawnNestingLimit = 4;
// The diagnostic queries: segments from (start, start, 1) to (end, end, 1), spheres around the
// frame's translation.
constexpr float kDiagSegmentStart = 0.0f;
constexpr float kDiagSegmentEnd = 100.0f;
constexpr uint32_t kDiagSegmentMask = 0x10000201;


// Tells the update loop how to go on: kNext runs the next due step, kEndCall stops stepping but
// still publishes the globals, and kReturn leaves at once because the slot has died or been
// respawned.
enum class StepEnd { kNext, kEndCall, kReturn };

// Counts the respawns now in progress on this thread's call stack, so threads do not use up each
// other's limit.
thread_local uint32_t t_respawn_nesting = 0;

uint32_t Track(uint32_t source, size_t offset) { return source + uint32_t(offset); }

Vec4f SampleVec2(uint32_t track, float t) { return TrackSampleVec2Value(track, t); }
Vec4f SampleVec3(uint32_t track, float t) { return TrackSampleVec3Value(track, t); }
Vec4f SampleVec4(uint32_t track, float t) { return TrackSampleVec4Value(track, t); }

// Each lane has its own factor. Passing the slot's random vector lets x, y and z sit at different
// points between the two tracks.
Vec4f Blend(const Vec4f& a, const Vec4f& b, const Vec4f& f) {
  Vec4f r;
  for (int k = 0; k < 4; ++k) r[k] = a[k] + (b[k] - a[k]) * f[k];
  return r;
}
float Blend(float a, float b, float f) { return a + (b - a) * f; }

void DiagnosticQueries(uint32_t step_frame) {
  const uint32_t segments = *g_diag_segment_query_count, spheres = *g_diag_sphere_query_count;
  // Both counts are normally read before any stack space is taken, so an update with no
  // diagnostics asked for pays only for these two reads.
  if (segments == 0 && spheres == 0) return;
  bridge::GuestStackFrame frame;
  auto a = frame.Local<math::Vec3>();
  auto b = frame.Local<math::Vec3>();
  auto hit = frame.Local<math::Vec3>();
  auto normal = frame.Local<math::Vec3>();
  math::Store(*a, {kDiagSegmentStart, kDiagSegmentStart, 1.0f});
  math::Store(*b, {kDiagSegmentEnd, kDiagSegmentEnd, 1.0f});
  for (uint32_t i = 0; i < segments; ++i) {
    physics::PhysicsSegmentHit(*physics::g_physics_system, a.address(), b.address(), 0, kDiagSegmentMask, hit.address(),
                               normal.address());
  }
  // The address of row 3 of the frame, passed on as the sphere centre without copying it.
  const uint32_t centre = step_frame + uint32_t(offsetof(math::Matrix44, m[3][0]));
  for (uint32_t i = 0; i < spheres; ++i) {
    physics::PhysicsSceneSphereQuery(*physics::g_physics_system, centre, *g_view_scale_factor, 1, 0, 1);
  }
}

// The number of steps that the clock's advance from c0 to c1 is due (not bounded yet).
int64_t StepsDue(float c0, float c1) {
  // Equals the truncated new product minus the truncated old one. From 0.04 to 0.09 the products
  // are 2.4 and -5.4, giving -2 + 5 = 3 steps. From 0.001 to 0.01 both truncate to 0 and no step
  // is due. The 64-bit type keeps two saturated values from overflowing.
  return -int64_t(math::TruncateToInt32Saturated(c0 * kStepRateOld)) -
         int64_t(math::TruncateToInt32Saturated(c1 * kStepRateNew));
}

void ReportStepLimit(uint32_t slot, int64_t n) {
  // One counter serves all slots and threads, so the warnings stop after the first few for the
  // whole process. Relaxed order is enough, as it guards no other data.
  static std::atomic<uint32_t> reported{0};
  if (reported.fetch_add(1, std::memory_order_relaxed) >= kStepLimitReports) return;
  ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "BatchSlotUpdate: slot {:#x} was due {} steps; it runs {}", slot, n,
                          kMaxStepsPerCall);
}

// The end of a slot's life without looping.
void SlotDie(uint32_t slot, const BatchInstance& in, uint32_t source, const Mat4f& frame) {
  BatchSlot& s = GuestRef<BatchSlot>(slot);
  const uint32_t child = in.child_instance;
  // With no child instance there is nothing to respawn into or unlink, so clearing the live flag
  // is the whole death.
  if (child == 0) {
    s.flags = s.flags & ~kSlotLive;
    return;
  }
  const uint32_t flags = GuestRef<BatchSource>(source).flags;
  const uint32_t root = GuestRef<BatchInstance>(child).root_binding;
  const bool respawn = (flags & render::kSourceParentLinks) && (flags & render::kSourceRespawn);
  // The depth is tested before it is raised: with a limit of 4, depths 0 to 3 may spawn and a
  // death at depth 4 falls through to the plain ending.
  if (respawn && t_respawn_nesting < kRespawnNestingLimit) {
    // The spawn clears the slot before it reads the frame and the position: hand it copies.
    bridge::GuestStackFrame locals;
    auto frame_copy = locals.Local<math::Matrix44>();
    auto position = locals.Local<SlotVec4>();
    math::Store(*frame_copy, frame);
    *position = s.respawn_position;
    auto offset = locals.Local<SlotVec4>();
    const BatchInstance& c = GuestRef<BatchInstance>(child);
    ++t_respawn_nesting;
    // The parent, step time and scales go by value, so they are read before the spawn clears the
    // slot.
    BatchSlotSpawn(slot, frame_copy.address(), offset.address(), position.address(), source, child, s.parent_slot,
                   in.step_time, c.size_scale, c.alpha_scale);
    --t_respawn_nesting;
    if (root != 0) InstanceTreeClearParent(root, slot);
    return;
  }
  if (respawn) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "BatchSlotUpdate: slot {:#x} dies in the priming of its own respawn; it stays dead", slot);
  }
  if (root != 0) InstanceTreeClearParent(root, slot);
  s.flags = s.flags & ~kSlotLive;
}

// Runs one step of length h. The slot's stored state is updated in place, and the result tells the
// caller whether the slot may still be used.
StepEnd Step(uint32_t slot, uint32_t instance, uint32_t source, float h, ChildEmissionState& children) {
  const BatchInstance& in = GuestRef<BatchInstance>(instance);
  BatchSlot& s = GuestRef<BatchSlot>(slot);
  const BatchSource& src = GuestRef<BatchSource>(source);
  s.time = s.time + h;
  s.step = h;
  // The slot is still in its start delay. This ends the whole call, so a waiting slot ages by one
  // step per call even when several are due.
  if (s.time < 0.0f) return StepEnd::kEndCall;
  const uint32_t flags = src.flags;
  const bool world_space = (flags & render::kSourceWorldSpace) != 0;
  // A world-space slot stays with the frame saved at its spawn; the others read the instance's
  // current frame and so follow it.
  const Mat4f frame = math::Load(world_space ? s.spawn_frame : GuestRef<math::Matrix44>(in.step_frame));
  // Written as a negated less-than so that a time or duration that is not a number also counts as
  // the end of life.
  if (!(s.time < s.duration)) {
    if ((src.draw_flags & render::kSourceDrawLooping) == 0) {
      SlotDie(slot, in, source, frame);
      return StepEnd::kReturn;
    }
    // The overshoot is dropped: a slot of duration 1 that reaches 1.02 restarts at 0, not at 0.02.
    s.time = kLoopRestartTime;
  }
  // Set before the rest test, so a resting slot has equal positions and shows no movement.
  s.prev_position = s.position;
  const float t = s.time / s.duration;
  // A resting slot still ages and can die, but its size, colour, velocity and place keep their
  // last values.
  if (s.flags & kSlotAtRest) return StepEnd::kNext;

  const Vec4f size_a = SampleVec2(Track(source, offsetof(BatchSource, size_a)), t);
  const Vec4f size_b = SampleVec2(Track(source, offsetof(BatchSource, size_b)), t);
  const float size_factor = s.size_factor, size_scale = s.size_scale;
  float size[2] = {Blend(size_a[0], size_b[0], size_factor) * size_scale,
                   Blend(size_a[1], size_b[1], size_factor) * size_scale};

  // The spawn baked the world-space placement. Otherwise it is rebuilt in each step, because the
  // frame may have moved since the last one.
  const Mat4f placement = world_space ? math::Load(s.world_matrix) : MatrixProduct(math::Load(s.local_matrix), frame);
  const float colour_factor = s.colour_factor;
  // Starts from the stored colour, so with an instance override the red, green and blue chosen at
  // spawn remain.
  Vec4f colour = LoadVec(s.colour);
  if (in.colour_override == 0) {
    const float intensity = Blend(TrackSampleScalar(Track(source, offsetof(BatchSource, intensity_a)), t),
                                  TrackSampleScalar(Track(source, offsetof(BatchSource, intensity_b)), t), colour_factor);
    const Vec4f ca = SampleVec4(Track(source, offsetof(BatchSource, colour_a)), t);
    const Vec4f cb = SampleVec4(Track(source, offsetof(BatchSource, colour_b)), t);
    for (int k = 0; k < 4; ++k) colour[k] = Blend(ca[k], cb[k], colour_factor) * intensity;
  }
  // Replaces the fourth lane after the colour loop. Alpha has its own tracks, and neither
  // intensity nor the override touches it.
  colour[3] = Blend(TrackSampleScalar(Track(source, offsetof(BatchSource, alpha_a)), t),
                    TrackSampleScalar(Track(source, offsetof(BatchSource, alpha_b)), t), colour_factor);
  const bool keeps_axis = s.orient_mode == render::kOrientAlongParent;
  Vec4f axis = keeps_axis ? LoadVec(s.axis) : SampleVec3(Track(source, offsetof(BatchSource, axis_track)), t);

  const Vec4f random = LoadVec(s.random_vector);
  Vec4f velocity;
  if (flags & render::kSourceAccelerationMode) {
    Vec4f acceleration = Blend(SampleVec3(Track(source, offsetof(BatchSource, acceleration_a)), t),
                               SampleVec3(Track(source, offsetof(BatchSource, acceleration_b)), t), random);
    // Unless the source marks it as local, the acceleration is turned by the transposed placement.
    // For a pure rotation the transpose is the inverse, so this takes a world direction into the
    // local space where the motion is summed.
    if ((flags & render::kSourceLocalAcceleration) == 0) {
      acceleration = world_space ? TransformDirection(acceleration, math::Load(s.world_matrix_t))
                                 : TimesTransposed(acceleration, placement);
    }
    StoreVec(s.acceleration, acceleration);
    Vec4f accumulated = LoadVec(s.accumulated_velocity), launch = LoadVec(s.launch_velocity);
    // Drag wears down only the launch part, once per step and regardless of h. With a drag of 0.1,
    // a launch speed of 10 becomes 9 and then 8.1. The clamp keeps a drag above 1 from reversing
    // the motion.
    const float keep = std::clamp(1.0f - float(src.drag), 0.0f, 1.0f);
    for (int k = 0; k < 4; ++k) {
      accumulated[k] = accumulated[k] + acceleration[k] * h;
      launch[k] = launch[k] * keep;
      velocity[k] = launch[k] + accumulated[k];
    }
    StoreVec(s.accumulated_velocity, accumulated);
    StoreVec(s.launch_velocity, launch);
  } else {
    // Without acceleration the velocity is read straight from the tracks, so nothing builds up
    // between steps.
    velocity = Blend(SampleVec3(Track(source, offsetof(BatchSource, velocity_a)), t),
                     SampleVec3(Track(source, offsetof(BatchSource, velocity_b)), t), random);
  }
  StoreVec(s.velocity, velocity);
  Vec4f local = LoadVec(s.local_position);
  if (flags & render::kSourceVelocityIsPosition) {
    // Here the tracks give the place itself, so the value replaces the local position instead of
    // being added to it.
    local = velocity;
  } else {
    for (int k = 0; k < 4; ++k) local[k] = local[k] + velocity[k] * h;
  }
  StoreVec(s.local_position, local);
  // Motion is summed in local space and only the result is transformed. That way a moving frame
  // carries the particle along with it.
  StoreVec(s.position, TransformPoint(local, placement));
  if (!keeps_axis) axis = TransformDirection(axis, placement);
  StoreVec(s.axis, axis);

  if (src.draw_flags & render::kSourceDrawStretch) {
    const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    for (int k = 0; k < 2; ++k) {
      const float gain = src.stretch_gain[k];
      if (gain == 0.0f) continue;
      // Scales the size by how far the speed lies from the reference. Speed 6, reference 4 and
      // gain 0.5 give a stretch of 2. The minimum is applied last, so it wins if the two limits
      // cross.
      const float stretch = 1.0f + (speed - float(src.stretch_ref_speed[k])) * gain;
      size[k] = size[k] * std::max(std::min(stretch, float(src.stretch_max[k])), float(src.stretch_min[k]));
    }
  }
  s.size[0] = size[0];
  s.size[1] = size[1];
  s.spin_rate = Blend(TrackSampleScalar(Track(source, offsetof(BatchSource, spin_a)), t),
                      TrackSampleScalar(Track(source, offsetof(BatchSource, spin_b)), t), s.spin_factor);
  colour[3] = colour[3] * s.alpha_scale;
  StoreVec(s.colour, colour);

  // Comes after the new position and velocity are stored, since SlotBounce receives only the
  // slot's address and reads the state from there.
  if ((s.flags & kSlotCollides) && uint32_t(s.bounce_count) < uint32_t(src.bounce_limit)) {
    SlotBounce(slot, source, frame, h);
  }
  // Emission uses the positions of this step and needs the fresh flag still set to recognise a
  // burst.
  if (in.child_instance != 0 && src.child_count > 0) {
    SlotEmitChildren(slot, source, instance, in.child_instance, frame, t, h, children);
  }
  // Cleared only after emission, so burst children come from the first step that gets this far and
  // from no later one.
  GuestRef<BatchSlot>(slot).flags = GuestRef<BatchSlot>(slot).flags & ~kSlotFresh;
  return StepEnd::kNext;
}

}  // namespace

void BatchSlotUpdate(uint32_t slot, uint32_t instance) {
  if ((GuestRef<BatchSlot>(slot).flags & kSlotLive) == 0) return;
  const BatchInstance& in = GuestRef<BatchInstance>(instance);
  const uint32_t source = in.step_source;
  DiagnosticQueries(in.step_frame);
  BatchSlot& s = GuestRef<BatchSlot>(slot);
  const float c0 = s.clock;
  const float c1 = c0 + float(in.step_length);
  // The clock moves by the full length even if steps are dropped below, so they are not made up in
  // a later call. It is separate from the slot's time, which counts its age.
  s.clock = c1;
  int64_t n = StepsDue(c0, c1);
  // While the hold flag is set, steps still run but with length zero, so age and position stand
  // still.
  const float h = *g_sprite_hold_flag != 0 ? 0.0f : float(*g_slot_step_length);
  *g_slot_update_count = *g_slot_update_count + 1;
  const uint32_t state = slot + uint32_t(offsetof(BatchSlot, step));
  *g_current_slot_state = state;
  if (n > kMaxStepsPerCall) {
    ReportStepLimit(slot, n);
    n = kMaxStepsPerCall;
  }
  // Shared by the steps of this call, so that the inverse frame is worked out at most once. It
  // must not outlive the call, as the frame may change.
  ChildEmissionState children;
  // A count of zero or less runs no step.
  for (int64_t i = 0; i < n; ++i) {
    const StepEnd end = Step(slot, instance, source, h, children);
    // The slot may be dead or refilled by now, so nothing more is done on its behalf.
    if (end == StepEnd::kReturn) return;
    if (end == StepEnd::kEndCall) break;
  }
  *g_current_slot_state = state;
  *g_current_batch_source = source;
}

}  // namespace tarn::scene
