/*
 * Fills one particle slot from the first keys of its source's tracks and a series of random draws,
 * then sets it moving. Control goes from BatchSlotSpawn, which settles the instance, to Spawn,
 * which clears the slot and builds placement, velocity, size, axis, colour and timing in that
 * order. The order carries data: the size factor reads the random vector and launch velocity, the
 * axis reads the finished matrices, and the colour reads its stored factor. Prime then runs
 * BatchSlotUpdate on a copy, so it needs a filled slot. The drawn factors stay in the slot, and
 * later updates blend the same tracks with them.
 */
#include <cmath>

#include "bridge/guest_stack_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/matrix_product.h"
#include "game/math/rotation.h"
#include "game/math/vec3.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_random.h"
#include "game/scene/particles/batch_slot.h"
#include "game/scene/particles/particle_constants.h"
#include "game/scene/particles/particle_globals.h"
#include "orvix/console/memory_routines.h"

namespace tarn::scene {
namespace {

using render::BatchInstance;
using render::BatchSource;
using render::EffectRandomDraw;

inline float Lerp(float a, float b, float f) { return a + (b - a) * f; }

// Key 0 of a track; a track without keys reads as zeros.
template <typename Key>
Key FirstKey(const KeyTrack& track) {
  if (track.count == 0 || track.keys == 0) return Key{};
  return core::GuestRef<Key>(track.keys);
}

// x·row 0 + y·row 1 + z·row 2 (+ row 3 for a point), lane by lane.
math::Vec4f Transform(const math::Matrix44& m, float x, float y, float z, bool point) {
  math::Vec4f out;
  for (int k = 0; k < 4; ++k) {
    float v = x * float(m.m[0][k]) + y * float(m.m[1][k]);
    v = v + z * float(m.m[2][k]);
    // Row 3 holds the translation. A direction leaves it out, so it is turned and scaled but not
    // moved.
    if (point) v = v + float(m.m[3][k]);
    out[k] = v;
  }
  return out;
}

void Set(SlotVec4& out, const math::Vec4f& v) {
  out.x = v[0];
  out.y = v[1];
  out.z = v[2];
  out.w = v[3];
}

void SetIdentity(math::Matrix44& m) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) m.m[i][j] = i == j ? kOneConstant : kZeroConstant;
}

// Picks one of the source's rotation ranges at random and builds the local matrix from an angle
// drawn within it for each axis. A source without ranges returns before any draw and keeps the
// identity that Spawn has just written.
void LocalRotation(BatchSlot& s, const BatchSource& src) {
  const uint32_t count = src.rotation_range_count;
  if (count == 0) return;
  int32_t index = math::TruncateToInt32Saturated(EffectRandomDraw() * (float(count) - kRotationIndexBias));
  // An index outside the ranges, a negative one from a not-a-number draw included, takes range 0.
  if (index < 0 || uint32_t(index) >= count) index = 0;
  // The table holds 32-bit addresses of ranges, not the ranges themselves, hence the stride of 4
  // and the second lookup. Index 3 reads the address 12 bytes in.
  const uint32_t range = core::GuestRef<orvix::be<uint32_t>>(src.rotation_ranges + 4 * uint32_t(index));
  const RotationRange& r = core::GuestRef<RotationRange>(range);
  float angle[3];
  // Each axis makes its own draw, so the three angles vary independently within the chosen range.
  for (int k = 0; k < 3; ++k) angle[k] = Lerp(r.angle[k][0], r.angle[k][1], EffectRandomDraw());
  math::Matrix44FromEulerAngles(&s.local_matrix, angle[0] * kAngleScale, angle[1] * kAngleScale,
                                angle[2] * kAngleScale);
}

// The speed ratio of one axis over the magnitude range of the two velocity tracks' first keys.
float SpeedRatio(float a, float b, float speed) {
  // The ends may come in either order, so they are sorted first. The result is not clamped: a
  // speed outside the range gives a ratio below 0 or above 1.
  float lo = a, hi = b;
  if (b < a) {
    lo = b;
    hi = a;
  }
  // A range with zero strictly inside it has its smallest magnitude at 0 and its largest at the
  // farther end. For -3 to 5 this gives 0 to 5, so a speed of 2 yields 0.4.
  if (lo < 0 && 0 < hi) {
    hi = std::fmax(-lo, hi);
    lo = 0;
  } else if (hi < 0) {
    // With both ends negative the magnitudes swap places: -5 to -2 becomes 2 to 5, and a speed of
    // 3 yields one third.
    const float l = -hi;
    hi = -lo;
    lo = l;
  }
  // Equal ends leave no range to divide by.
  if (lo == hi) return kZeroConstant;
  return (speed - lo) / (hi - lo);
}

// Chooses the blend factor between the two size tracks: a plain draw, or a value that falls as the
// launch speed rises. Spawn must have stored the random vector and the launch velocity before this
// call.
float SizeFactor(const BatchSlot& s, const BatchSource& src) {
  const uint32_t flags = src.flags;
  if ((flags & render::kSourceSizeFromSpeed) == 0) return EffectRandomDraw();
  if ((flags & render::kSourceRandomPerAxis) == 0) {
    // Without per-axis randomness the three lanes hold one shared draw, so x stands for them all.
    // A draw of 0.5 gives 0.25, and one of 0.9 gives about 0.01.
    const float d = kOneConstant - float(s.random_vector.x);
    return d * d;
  }
  const Vec3Key a = FirstKey<Vec3Key>(src.velocity_a), b = FirstKey<Vec3Key>(src.velocity_b);
  // SpeedRatio works on magnitudes, so the sign of each launch component is dropped first. The
  // ranges come from the velocity tracks, while the speeds come from the instance's launch range.
  const float sum = SpeedRatio(a.x, b.x, std::fabs(float(s.launch_velocity.x))) +
                    SpeedRatio(a.y, b.y, std::fabs(float(s.launch_velocity.y))) +
                    SpeedRatio(a.z, b.z, std::fabs(float(s.launch_velocity.z)));
  const float d = kOneConstant - sum * kSpeedRatioScale;
  return d * d;
}

// Sets the slot's axis once the matrices and orient_mode are in place. The mode itself may change
// here, so orient_mode must be copied from the source before this call, not after it.
void Axis(BatchSlot& s, const BatchSource& src, uint32_t parent, const math::Matrix44& frame) {
  if (s.orient_mode == render::kOrientAlongParent) {
    // Without a parent there is no motion to follow. The slot switches mode for good, and its axis
    // stays at the zeros left by the clearing.
    if (parent == 0) {
      s.orient_mode = render::kOrientAlongMotion;
      return;
    }
    const BatchSlot& p = core::GuestRef<BatchSlot>(parent);
    math::Vec3 d;
    // The direction is the parent's movement between its previous and current position. It is
    // already in world space, which is why Step later keeps this axis instead of transforming it
    // again.
    d.x = float(p.position.x) - float(p.prev_position.x);
    d.y = float(p.position.y) - float(p.prev_position.y);
    d.z = float(p.position.z) - float(p.prev_position.z);
    math::Vec3NormalizeGuarded(&d, &d);
    Set(s.axis, {d.x, d.y, d.z, kZeroConstant});
    return;
  }
  const Vec3Key k = FirstKey<Vec3Key>(src.axis_track);
  math::Vec4f axis;
  if ((src.flags & render::kSourceWorldSpace) != 0) {
    // The world matrix already combines local matrix and frame. The other branch applies the two
    // one after the other, since a slot that follows its frame has no world matrix filled in.
    axis = Transform(s.world_matrix, k.x, k.y, k.z, false);
  } else {
    const math::Vec4f local = Transform(s.local_matrix, k.x, k.y, k.z, false);
    axis = Transform(frame, local[0], local[1], local[2], false);
  }
  // The product can leave a value in the fourth lane when a matrix has one in its last column.
  // Clearing it keeps the axis a pure direction.
  axis[3] = kZeroConstant;
  Set(s.axis, axis);
}

// Blends the starting colour with the stored colour_factor, which must be drawn first. An instance
// override replaces only the red, green and blue range; intensity still scales it, and alpha still
// comes from the source's tracks.
void Colour(BatchSlot& s, const BatchSource& src, const BatchInstance& inst) {
  const float f = s.colour_factor;
  const float intensity = Lerp(FirstKey<ScalarKey>(src.intensity_a).value, FirstKey<ScalarKey>(src.intensity_b).value, f);
  const Vec4Key a = FirstKey<Vec4Key>(src.colour_a), b = FirstKey<Vec4Key>(src.colour_b);
  math::Vec4f c;
  if (inst.colour_override != 0) {
    for (int k = 0; k < 4; ++k) c[k] = Lerp(inst.colour_min[k], inst.colour_max[k], f);
  } else {
    c = {Lerp(a.x, b.x, f), Lerp(a.y, b.y, f), Lerp(a.z, b.z, f), kZeroConstant};
  }
  for (int k = 0; k < 3; ++k) c[k] = c[k] * intensity;
  // Written after the intensity loop, so alpha is not scaled by it. This also replaces whatever
  // the override loop put in the fourth lane.
  c[3] = Lerp(a.w, b.w, f);
  Set(s.colour, c);
}

// Two update steps on a copy of the slot; the slot starts one step back from the copy's first two
// positions, with the same previous position, so it enters its first update already moving.
void Prime(uint32_t slot, uint32_t frame, uint32_t source, uint32_t instance, float spawn_time) {
  BatchSlot& s = core::GuestRef<BatchSlot>(slot);
  BatchInstance& inst = core::GuestRef<BatchInstance>(instance);
  bridge::GuestStackFrame locals;
  auto copy = locals.Local<BatchSlot>();
  *copy = s;
  // Drops the start delay on the copy only. With a negative time, Step would end before moving
  // anything and both sampled positions would be the same.
  copy->time = kZeroConstant;
  // The update takes its arguments from these instance fields, so they are borrowed for the two
  // steps and put back at the end for whoever set them.
  const uint32_t saved_frame = inst.step_frame, saved_source = inst.step_source, saved_child = inst.child_instance;
  const float saved_time = inst.step_time, saved_length = inst.step_length;
  auto step = [&](float time) {
    inst.step_length = kPrimeStepLength;
    inst.step_time = time;
    inst.step_frame = frame;
    inst.step_source = source;
    // Without a child instance the copy emits no children, and if it dies in a step, SlotDie
    // merely clears the copy's live flag instead of respawning.
    inst.child_instance = 0;
    BatchSlotUpdate(copy.address(), instance);
  };
  step(spawn_time + kPrimeStepLength);
  const SlotVec4 p1 = copy->position;
  // Only the w of this copy lasts, since x, y and z are replaced below.
  s.prev_position = p1;
  step(spawn_time + kPrimeSecondTime);
  const SlotVec4 p2 = copy->position;
  // Extends the movement from p1 to p2 backwards by one step. With p1 at 10 and p2 at 12 the slot
  // starts at 8.
  const float x = float(p1.x) - (float(p2.x) - float(p1.x));
  const float y = float(p1.y) - (float(p2.y) - float(p1.y));
  const float z = float(p1.z) - (float(p2.z) - float(p1.z));
  s.prev_position.x = x;
  s.prev_position.y = y;
  s.prev_position.z = z;
  s.position.x = x;
  s.position.y = y;
  s.position.z = z;
  inst.step_frame = saved_frame;
  inst.step_time = saved_time;
  inst.step_length = saved_length;
  inst.step_source = saved_source;
  inst.child_instance = saved_child;
}

// Fills the slot in full. Source and instance must not be null here, and the frame, offset and
// position addresses must not point into the slot, because it is cleared before they are read.
void Spawn(uint32_t slot, uint32_t frame_address, uint32_t offset_address, uint32_t position_address,
           uint32_t source, uint32_t instance, uint32_t parent, float spawn_time, float size_scale,
           float alpha_scale) {
  BatchSlot& s = core::GuestRef<BatchSlot>(slot);
  const BatchSource& src = core::GuestRef<BatchSource>(source);
  const BatchInstance& inst = core::GuestRef<BatchInstance>(instance);
  const math::Matrix44& frame = core::GuestRef<math::Matrix44>(frame_address);
  const uint32_t flags = src.flags;

  orvix::console::GuestMemset(slot, 0, sizeof(BatchSlot));
  // The live flag must be set before Prime, because BatchSlotUpdate returns at once for a slot
  // without it. kSlotNoDraw stays on until the last statement, when the slot is complete.
  s.flags = kSlotLive | kSlotSpawned | kSlotNoDraw;
  s.parent_slot = parent;
  s.size_scale = size_scale;
  s.alpha_scale = alpha_scale;
  s.clock = kZeroConstant;
  SetIdentity(s.local_matrix);
  LocalRotation(s, src);

  // Kept by value: a world-space slot goes on using the frame it was born with, even when the
  // instance's frame moves later.
  s.spawn_frame = frame;
  const SlotVec4& position = core::GuestRef<SlotVec4>(position_address);
  Set(s.local_position, {position.x, position.y, position.z, kOneConstant});

  const math::Vec3& offset = core::GuestRef<math::Vec3>(offset_address);
  math::Vec4f translation = {offset.x, offset.y, offset.z, kOneConstant};
  // By default the offset turns with the random local rotation. If row 0 of that rotation is (0,
  // 1, 0), an offset of (1, 0, 0) becomes (0, 1, 0).
  if ((flags & render::kSourceOffsetUnrotated) == 0) {
    translation = Transform(s.local_matrix, offset.x, offset.y, offset.z, false);
  }
  s.local_matrix.m[3][0] = translation[0];
  s.local_matrix.m[3][1] = translation[1];
  s.local_matrix.m[3][2] = translation[2];

  // local_position moves with the updates, so the starting point is saved apart for SlotDie to
  // hand to a respawn.
  s.respawn_position = s.local_position;
  s.position = s.local_position;
  const float px = s.local_position.x, py = s.local_position.y, pz = s.local_position.z;
  if ((flags & render::kSourceWorldSpace) != 0) {
    // A world-space slot has its placement fixed here once. The transpose is stored beside it
    // because Step uses it to turn world accelerations into the slot's local space.
    math::Matrix44Multiply(&s.world_matrix, &s.local_matrix, &frame);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) s.world_matrix_t.m[i][j] = s.world_matrix.m[j][i];
    Set(s.position, Transform(s.world_matrix, px, py, pz, true));
  } else {
    const math::Vec4f local = Transform(s.local_matrix, px, py, pz, true);
    Set(s.position, Transform(frame, local[0], local[1], local[2], true));
  }

  if ((flags & render::kSourceRandomPerAxis) != 0) {
    const float x = EffectRandomDraw(), y = EffectRandomDraw(), z = EffectRandomDraw();
    Set(s.random_vector, {x, y, z, kZeroConstant});
  } else {
    const float r = EffectRandomDraw();
    Set(s.random_vector, {r, r, r, kZeroConstant});
  }
  // The same three random values drive both launch velocity and acceleration, so a slot near the
  // top of one range is near the top of the other.
  const float rv[3] = {s.random_vector.x, s.random_vector.y, s.random_vector.z};
  const float lv_min[3] = {inst.launch_velocity_min.x, inst.launch_velocity_min.y, inst.launch_velocity_min.z};
  const float lv_max[3] = {inst.launch_velocity_max.x, inst.launch_velocity_max.y, inst.launch_velocity_max.z};
  math::Vec4f launch = {0, 0, 0, 0};
  for (int k = 0; k < 3; ++k) launch[k] = Lerp(lv_min[k], lv_max[k], rv[k]);
  Set(s.velocity, launch);
  Set(s.launch_velocity, launch);

  // Must follow the launch velocity, which SizeFactor may read back from the slot.
  s.size_factor = SizeFactor(s, src);
  const Vec2Key size_a = FirstKey<Vec2Key>(src.size_a), size_b = FirstKey<Vec2Key>(src.size_b);
  s.size[0] = Lerp(size_a.x, size_b.x, s.size_factor) * size_scale;
  s.size[1] = Lerp(size_a.y, size_b.y, s.size_factor) * size_scale;

  s.colour_factor = EffectRandomDraw();
  s.orient_mode = src.orient_mode;
  Axis(s, src, parent, frame);
  Colour(s, src, inst);

  const Vec3Key acc_a = FirstKey<Vec3Key>(src.acceleration_a), acc_b = FirstKey<Vec3Key>(src.acceleration_b);
  Set(s.acceleration, {Lerp(acc_a.x, acc_b.x, rv[0]), Lerp(acc_a.y, acc_b.y, rv[1]), Lerp(acc_a.z, acc_b.z, rv[2]),
                       kZeroConstant});

  s.spin_factor = EffectRandomDraw();
  s.spin_rate = Lerp(FirstKey<ScalarKey>(src.spin_a).value, FirstKey<ScalarKey>(src.spin_b).value, s.spin_factor);
  if (float(src.spin_angle_min) == kSlotWatchValue) {
    *g_current_slot_state = slot + uint32_t(offsetof(BatchSlot, step));
  }
  s.spin_angle = Lerp(src.spin_angle_min, src.spin_angle_max, EffectRandomDraw()) * kSpinAngleScale;
  s.spin_centre[0] = Lerp(src.spin_centre_min[0], src.spin_centre_max[0], EffectRandomDraw());
  s.spin_centre[1] = Lerp(src.spin_centre_min[1], src.spin_centre_max[1], EffectRandomDraw());
  s.duration = Lerp(src.duration_min, src.duration_max, EffectRandomDraw());
  // The delay is stored as negative time. A delay drawn as 2 starts the slot at -2, and the slot
  // does nothing until its steps have brought the time up to 0.
  s.time = -Lerp(src.delay_min, src.delay_max, EffectRandomDraw());
  s.child_factor = EffectRandomDraw();
  s.spawn_time = spawn_time;
  s.step = kInitialStep;

  // Runs after the fields that the update reads are filled, and before the collide and fresh flags
  // are set. The copy therefore does not bounce during priming.
  Prime(slot, frame_address, source, instance, spawn_time);

  // The draw is made only when the flag is set, since the test stops at its first false part.
  if ((flags & render::kSourceCollideChance) != 0 && EffectRandomDraw() < float(src.collide_chance)) {
    s.flags = s.flags | kSlotCollides;
  }
  s.flags = s.flags | kSlotFresh;
  if (float(src.flip_loop_time) > 0) {
    s.start_frame = 0;
    if ((flags & render::kSourceRandomStartFrame) != 0) {
      // Truncation picks a whole frame: a draw of 0.6 over 8 frames gives 4.8, so frame 4. The
      // result is kept in 8 bits.
      s.start_frame = uint8_t(math::TruncateToInt32Saturated(EffectRandomDraw() * float(src.flip_frames)));
    }
  }
  s.flags = s.flags & uint8_t(~kSlotNoDraw);
}

}  // namespace

// Public entry for filling a slot. A null source leaves the slot untouched, so the caller must not
// take the call as proof that the slot is live.
void BatchSlotSpawn(uint32_t slot, uint32_t frame, uint32_t offset, uint32_t position, uint32_t source,
                    uint32_t instance, uint32_t parent, float spawn_time, float size_scale, float alpha_scale) {
  if (source == 0) return;
  if (instance != 0) {
    Spawn(slot, frame, offset, position, source, instance, parent, spawn_time, size_scale, alpha_scale);
    return;
  }
  // The lifetime probe spawns without an instance: a zero-filled one gives no colour override and
  // no launch velocity, and carries the priming's step fields.
  bridge::GuestStackFrame locals;
  auto scratch = locals.Local<BatchInstance>();
  orvix::console::GuestMemset(scratch.address(), 0, sizeof(BatchInstance));
  Spawn(slot, frame, offset, position, source, scratch.address(), parent, spawn_time, size_scale, alpha_scale);
}

}  // namespace tarn::scene
