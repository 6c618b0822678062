#include "game/render/effects/particle_emit.h"

#include <cmath>

#include "bridge/guest_global.h"
#include "bridge/guest_stack_frame.h"
#include "game/core/game_random.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/math/quat.h"
#include "game/math/vec3.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/effects/particle_system.h"

namespace tarn::render {
namespace {

constexpr uint32_t kByteScaleK = 0x8209AD74;     // life, acceleration and spin bytes
constexpr uint32_t kAlphaScaleK = 0x8209AE0C;    // alpha keys and the swarm colour
constexpr uint32_t kSecondScaleK = 0x82057804;   // second keys
constexpr uint32_t kSwarmLowK = 0x8209A470;      // lower bound of the jitter and pull draws
constexpr uint32_t kSwarmPullK = 0x8209ADB0;
constexpr uint32_t kSwarmColourBiasK = 0x8209AE7C;
constexpr uint32_t kSwarmSecondScaleK = 0x8209B574;

// The direction an aligned particle's mesh points along before it is turned into its flight.
inline constexpr bridge::GuestGlobal<math::Vec3> kParticleAlignReference{0x828F1F24};

struct OrientationFlags {
  static constexpr uint16_t kAligned = 0x0002;
  static constexpr uint16_t kAlignedAlt = 0x0004;
  static constexpr uint16_t kRandom = 0x0008;  // with kAlignedAlt: aligned and rolled
};

constexpr uint16_t kCountMask = 0xFFFF;

math::Vec3 Vec(float x, float y, float z) {
  math::Vec3 v;
  v.x = x;
  v.y = y;
  v.z = z;
  return v;
}

float FlushDenormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x; }
float PairwiseDot(float a0, float a1, float a2, float a3) { return FlushDenormal((a0 + a1) + (a2 + a3)); }

// q1 ⊗ q2 in (x, y, z, w) on the vector unit.
void QuatProductInto(math::Quat& out, const math::Quat& q1, const math::Vec4f& q2) {
  const float x1 = FlushDenormal(q1.x), y1 = FlushDenormal(q1.y), z1 = FlushDenormal(q1.z), w1 = FlushDenormal(q1.w);
  const float x2 = FlushDenormal(q2[0]), y2 = FlushDenormal(q2[1]), z2 = FlushDenormal(q2[2]), w2 = FlushDenormal(q2[3]);
  const float x = PairwiseDot(FlushDenormal(w1 * x2), FlushDenormal(x1 * w2), FlushDenormal(y1 * z2), FlushDenormal(-(z1 * y2)));
  const float y = PairwiseDot(FlushDenormal(w1 * y2), FlushDenormal(-(x1 * z2)), FlushDenormal(y1 * w2), FlushDenormal(z1 * x2));
  const float z = PairwiseDot(FlushDenormal(w1 * z2), FlushDenormal(x1 * y2), FlushDenormal(-(y1 * x2)), FlushDenormal(z1 * w2));
  const float w = PairwiseDot(FlushDenormal(w1 * w2), FlushDenormal(-(x1 * x2)), FlushDenormal(-(y1 * y2)), FlushDenormal(-(z1 * z2)));
  out.x = x;
  out.y = y;
  out.z = z;
  out.w = w;
}

void StoreQuat(math::Quat& out, const math::Vec4f& q) {
  out.x = q[0];
  out.y = q[1];
  out.z = q[2];
  out.w = q[3];
}

void FillOrientation(OrientedParticle& op, const MaterialResource& def, const math::Vec3& velocity,
                     ParticleDrawChain& draws) {
  const uint16_t flags = def.orientation_flags;
  const float zero = TitleK(kParticleZeroK), angle = TitleK(kParticleAngleK);
  const bool aligned = (flags & OrientationFlags::kAligned) != 0;
  const bool alt = (flags & OrientationFlags::kAlignedAlt) != 0, random = (flags & OrientationFlags::kRandom) != 0;
  if (aligned || alt) {
    math::QuatFromTwoVectors(&op.orientation, &*kParticleAlignReference, &velocity);
    if (!aligned && random) {
      const float roll = angle * float(draws.Draw());
      const math::Quat q1 = op.orientation;
      QuatProductInto(op.orientation, q1, EulerAnglesToQuat(zero, roll, zero));
    }
  } else if (random) {
    const float r1 = float(draws.Draw()), r2 = float(draws.Draw()), r3 = float(draws.Draw());
    StoreQuat(op.orientation, EulerAnglesToQuat(angle * r3, angle * r2, r1 * angle));
  } else {
    StoreQuat(op.orientation, {zero, zero, zero, TitleK(kParticleOneK)});
  }
}

// Speed, velocity, relative start, life and key bytes; then the orientation and spin of a 64-byte one.
void ParticleFill(Particle& p, OrientedParticle* oriented, const ParticleSystem& s, const MaterialResource& def,
                  const EmitterShapeResult& shape, const math::Vec3& origin, ParticleDrawChain& draws) {
  const float speed = s.speed_factor * draws.Variation(def.base_speed, def.speed_variation);
  math::Vec3 d = shape.d;
  math::Vec3NormalizeGuarded(&d, &d);
  const math::Vec3 v = Vec(speed * d.x, speed * d.y, speed * d.z);
  p.age = TitleK(kParticleZeroK);
  p.position = Vec(shape.p.x - origin.x, shape.p.y - origin.y, shape.p.z - origin.z);
  p.velocity = v;
  const float byte_scale = TitleK(kByteScaleK);
  p.life = ParticleByte(byte_scale * (s.life_factor * draws.Variation(def.life_variation)));
  p.middle_time = ParticleByte(def.middle_key_fraction * float(p.life));
  p.acceleration = ParticleByte(byte_scale * draws.Variation(def.acceleration_variation));
  for (int i = 0; i < 3; ++i) {
    p.alpha_keys[i] = ParticleByte(TitleK(kAlphaScaleK) * draws.Variation(def.alpha_keys[2 * i], def.alpha_keys[2 * i + 1]));
  }
  for (int i = 0; i < 3; ++i) {
    p.second_keys[i] =
        ParticleByte(TitleK(kSecondScaleK) * draws.Variation(def.second_keys[2 * i], def.second_keys[2 * i + 1]));
  }
  if (oriented == nullptr) return;
  FillOrientation(*oriented, def, v, draws);
  p.spin = ParticleByte(byte_scale * draws.Variation(def.spin_variation));
}

// A swarm particle: at the emitter, its jitter and pull amounts and its colour; age and keys stay.
void ParticleSwarmFill(Particle& p, const ParticleSystem& s, const MaterialResource& def, ParticleDrawChain& draws) {
  const float r1 = float(draws.Draw()), r2 = float(draws.Draw());
  p.position = s.position;
  const float lo = TitleK(kSwarmLowK), fraction = TitleK(kParticleFractionK);
  const float span = def.speed_variation - lo;
  p.velocity.x = def.base_speed * std::fma(fraction, span * r1, lo);
  p.velocity.y = TitleK(kSwarmPullK) * (std::fma(fraction, span * r2, lo) * def.base_speed);
  const float bias = TitleK(kSwarmColourBiasK), scale = TitleK(kAlphaScaleK);
  const float alpha = draws.Variation(def.alpha_keys[0], def.alpha_keys[1]);
  p.colour = ParticleSwarmColourPack(std::fma(scale, def.colour_keys[0], bias), std::fma(scale, def.colour_keys[1], bias),
                                     std::fma(scale, def.colour_keys[2], bias), std::fma(scale, alpha, bias));
  p.second_key = ParticleByte(TitleK(kSwarmSecondScaleK) * def.second_keys[0]);
}

uint16_t EmissionCount(ParticleSystem& s, const MaterialResource& def) {
  const float rate = float(uint16_t(def.rate)) * s.rate_factor;
  const float amount = s.emission_accumulator * rate;
  const uint16_t count = uint16_t(uint64_t(math::TruncateToInt64Saturated(double(amount))) & kCountMask);
  if (count != 0) s.emission_accumulator = TitleK(kParticleZeroK);
  return count;
}

void StopEmitting(ParticleSystem& s) { s.flags = uint16_t(s.flags & ~ParticleSystemFlags::kEmitting); }

}  // namespace

void ParticleSystemEmit(uint32_t system) {
  ParticleSystem& s = core::GuestRef<ParticleSystem>(system);
  // An unresolved definition or a missing block has nothing to emit from or into.
  if (s.definition == 0 || s.block == 0) return;
  const MaterialResource& def = core::GuestRef<MaterialResource>(s.definition);
  if (def.kind == 0 && s.budget == 0) {
    if (s.live_count == 0) StopEmitting(s);
    return;
  }
  if (s.live_count == s.capacity) return;

  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<math::Vec3> origin = frame.Local<math::Vec3>();
  ParticleSystemSpaceOrigin(system, origin.address());
  uint16_t count = EmissionCount(s, def);
  if (int32_t(uint16_t(s.live_count)) >= int32_t(uint16_t(s.capacity))) return;

  ParticleDrawChain draws(*core::kGameRandomSeed);
  const bool plain = s.layout == kParticleLayoutPlain;
  for (uint32_t slot = s.live_count; count != 0; ++slot) {
    s.live_count = uint16_t(s.live_count + 1);
    if (def.kind == 0) {
      s.budget = uint16_t(s.budget - 1);
      if (s.budget == 0) {
        s.live_count = uint16_t(s.live_count - 1);
        StopEmitting(s);
        return;
      }
    }
    if (def.kind == kParticleKindSwarm) {
      // Swarm particles are always 44 bytes and do not use up the count: one call fills the array.
      ParticleSwarmFill(core::GuestRef<Particle>(s.block + uint32_t(sizeof(Particle)) * slot), s, def, draws);
    } else {
      const EmitterShapeInput in{s.position, s.direction, def.shape_size * s.scale.x, def.shape_size, def.shape_second};
      const EmitterShapeResult shape = EmitterShapeStep(def.shape_space & ParticleDefSpace::kShapeMask, in, draws);
      if (plain) {
        ParticleFill(core::GuestRef<Particle>(s.block + uint32_t(sizeof(Particle)) * slot), nullptr, s, def, shape,
                     *origin, draws);
      } else {
        OrientedParticle& op = core::GuestRef<OrientedParticle>(s.block + uint32_t(sizeof(OrientedParticle)) * slot);
        ParticleFill(op.base, &op, s, def, shape, *origin, draws);
      }
      --count;
    }
    *core::kGameRandomSeed = draws.seed();
    if (int32_t(slot + 1) >= int32_t(uint16_t(s.capacity))) return;
  }
}

}  // namespace tarn::render
