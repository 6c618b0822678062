/*
 * Advances particle systems by one frame step, for both record layouts. The two public updates
 * start in BeginUpdate, which gathers step time, lets the system emit and answers the time to
 * apply. They then branch on the definition's kind: ballistic particles age, move, die and are
 * recoloured in one loop, while swarm particles are drawn toward the system's position with random
 * jitter. EndUpdate must follow, as it stores the survivor count and clears the gathered time. The
 * oriented layout runs the same ballistic loop with a turn functor passed in.
 */
#include "game/render/effects/particle_update.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include <xmmintrin.h>

#include "bridge/guest_global.h"
#include "game/core/game_random.h"
#include "game/core/guest_ref.h"
#include "game/render/effects/particle_emit.h"
#include "game/math/float_util.h"
#include "game/math/fused_instruction.h"
#include "game/math/matrix_point.h"
#include "game/math/quat.h"
#include "game/render/effects/particle_system.h"
#include "orvix/console/crt_math.h"
#include "orvix/memory/memory.h"

namespace tarn::render {
namespace {

// The address equals kEulerAngleScaleAddress, so the spin about one axis and the Euler turn scale
// their angles by the same float.
constexpr uint32_t kSpinHalfScale = 0x82043FAC;
constexpr uint32_t kSpinSineScale = 0x8209ADB0;

float TitleFloat(uint32_t address) { return *orvix::memory::Memory::active()->At<orvix::be<float>>(address); }

// The low byte of math::TruncateToInt64Saturated(double(x)) without the widening: the instruction
// answers INT64_MIN (low byte 0) for a NaN and for anything out of range, which is the saturated
// answer except at or above 2^63.
TARN_INLINED_STEP uint32_t TruncatedLowByte(float x) {
  // At or above 2^63 the instruction would give a low byte of 0 where saturation gives 0xFF. In
  // range the byte wraps: 300.7 becomes 300 and gives 44, and -1.5 becomes -1 and gives 255.
  if (x >= 0x1p63f) return 0xFF;
  return uint32_t(uint64_t(_mm_cvttss_si64(_mm_set_ss(x)))) & 0xFF;
}

// start + trunc(t × (end − start)) on the low bytes; a NaN product adds the low byte of the
// saturated conversion, which is 0.
TARN_INLINED_STEP uint32_t LerpByte(uint32_t start, uint32_t end, float t) {
  // A falling channel works through wrap-around: from 200 to 100 at t = 0.25 the step is -25,
  // whose low byte is 231, and 200 + 231 = 431 leaves 175 after the mask.
  const int32_t span = int32_t(end & 0xFF) - int32_t(start & 0xFF);
  const float step = t * float(span);
  return (start + TruncatedLowByte(step)) & 0xFF;
}

TARN_INLINED_STEP uint32_t ColourLerp(uint32_t red0, uint32_t red1, uint32_t green0, uint32_t green1, uint32_t blue0,
                                      uint32_t blue1, uint32_t alpha0, uint32_t alpha1, float t) {
  return LerpByte(alpha0, alpha1, t) << 24 | LerpByte(red0, red1, t) << 16 | LerpByte(green0, green1, t) << 8 |
         LerpByte(blue0, blue1, t);
}

// A quaternion in host floats, so that a product is normalised before it is stored rather than
// stored, read back and stored again.
struct HostQuat {
  float x, y, z, w;
};
HostQuat LoadHost(const math::Quat& q) { return {q.x, q.y, q.z, q.w}; }
void Store(math::Quat* q, const HostQuat& h) {
  q->x = h.x;
  q->y = h.y;
  q->z = h.z;
  q->w = h.w;
}

TARN_INLINED_STEP HostQuat NormalisedRefined(const HostQuat& q) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  const float n = (w * w + z * z) + (y * y + x * x);
  if (n == 0.0f) return {0.0f, 0.0f, 0.0f, 0.0f};
  const float r = 1.0f / std::sqrt(n);
  // One Newton step on r, equal to r × (1.5 − 0.5 × n × r²), which changes nothing once n × r² is
  // 1. For n = 4, r is 0.5 and the bracket is 0.25 × 2 − 0.5 = 0, so k stays 0.5.
  const float k = r - r * ((r * r) * (0.5f * n) - 0.5f);
  return {x * k, y * k, z * k, w * k};
}

}  // namespace

uint32_t ColorLerpArgb(uint32_t red0, uint32_t red1, uint32_t green0, uint32_t green1, uint32_t blue0,
                       uint32_t blue1, uint32_t alpha0, uint32_t alpha1, float t) {
  return ColourLerp(red0, red1, green0, green1, blue0, blue1, alpha0, alpha1, t);
}

void QuatNormaliseRefined(math::Quat* q) { Store(q, NormalisedRefined(LoadHost(*q))); }

void QuatAboutOwnYAxis(math::Quat* q, float angle) {
  // k serves twice: it scales the angle, and x² + z² is taken from it for the middle component of
  // the axis. The axis uses the terms of the second column of a quaternion's rotation matrix,
  // which hold for a q of unit length.
  const float k = TitleFloat(kSpinHalfScale);
  const float h = k * angle;
  const float s = float(orvix::console::GuestSin(double(h)));
  const float c = float(orvix::console::GuestCos(double(h)));
  const float m = s * TitleFloat(kSpinSineScale);
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  const float xy_zw = math::FusedMultiplyAdd(-z, w, x * y);
  const float xx_zz = math::FusedMultiplyAdd(x, x, z * z);
  const float xw_zy = math::FusedMultiplyAdd(x, w, z * y);
  Store(q, NormalisedRefined({xy_zw * m, m * (k - xx_zz), xw_zy * m, c}));
}

}  // namespace tarn::render

namespace tarn::render {

namespace {

using core::GuestRef;
using math::FusedMultiplyAdd;
using math::FusedNegativeMultiplySubtract;

constexpr uint32_t kMinimumStep = 0x820446DC;
constexpr uint32_t kZeroValue = 0x8209A474;
constexpr uint32_t kUnitScale = 0x8209AD70;
constexpr uint32_t kAccelerationScale = 0x82043D2C;
constexpr uint32_t kDampingScale = 0x8209AE2C;
constexpr uint32_t kRandomUnit = 0x8209AE40;
constexpr uint32_t kRandomSpread = 0x8209B56C;
constexpr uint32_t kRandomOffset = 0x8209A484;

constexpr bridge::GuestGlobal<math::Vec3> kOrientationReferenceAxis{0x828F1F24};
// The camera matrix: word at +4 of the record at +592 of the object in this global.
constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kCameraOwner{0x826671D0};
constexpr uint32_t kCameraOwnerViewOffset = 592;
constexpr uint32_t kCameraViewMatrixOffset = 4;

// A flag bit with no name in ParticleSystemFlags: the plain update clears it for kinds 0 to 2, the
// oriented update leaves it alone.
constexpr uint16_t kClearedByUpdate = 0x0400;
// Tested before kOrientToCamera, so a definition with both bits set follows the velocity.
constexpr uint16_t kOrientAlongVelocity = 0x2;
constexpr uint16_t kOrientToCamera = 0x1;

struct UpdateConstants {
  float zero, k, acceleration_scale, damping_scale, random_unit, spread, offset;
};

UpdateConstants LoadConstants() {
  return {TitleFloat(kZeroValue),    TitleFloat(kUnitScale),   TitleFloat(kAccelerationScale),
          TitleFloat(kDampingScale), TitleFloat(kRandomUnit), TitleFloat(kRandomSpread),
          TitleFloat(kRandomOffset)};
}

// Particles the block can hold: a live count past the capacity is never walked.
uint32_t WalkableCount(const ParticleSystem& s) { return std::min<uint32_t>(s.live_count, s.capacity); }

TARN_INLINED_STEP uint32_t SecondKeyLerp(uint8_t start, uint8_t end, float t) {
  const float step = t * float(int32_t(end) - int32_t(start));
  return (start + TruncatedLowByte(step)) & 0xFF;
}

// Colour and second key from the system's colour keys and the particle's alpha and second keys,
// before or after the middle key time.
TARN_INLINED_STEP void ParticleColourAndSecond(const ParticleSystem& s, Particle& p, float mid, float life) {
  const uint8_t* c = s.colour_keys;
  const float age = p.age;
  // For ages from 0 up, a middle time of 0 never selects the first span, so age / mid cannot
  // divide by zero. If age, mid and life coincide, t is NaN and the blends give the middle key.
  // With mid 1 and life 4, an age of 2.5 takes k = 1 and t = 0.5.
  const int k = age < mid ? 0 : 1;
  const float t = k == 0 ? age / mid : (age - mid) / (life - mid);
  p.second_key = uint8_t(SecondKeyLerp(p.second_keys[k], p.second_keys[k + 1], t));
  p.colour = ColourLerp(c[k], c[k + 1], c[3 + k], c[3 + k + 1], c[6 + k], c[6 + k + 1], p.alpha_keys[k],
                           p.alpha_keys[k + 1], t);
}

// Steps b to i of a ballistic particle after its ageing; false when it outlived its life.
struct BallisticStep {
  float acc, life_unit, acceleration_unit;
  bool oriented;
};

TARN_INLINED_STEP bool MoveBallistic(const ParticleSystem& s, Particle& p, const BallisticStep& b, const UpdateConstants& c, float* mid,
                   float* life) {
  *life = float(p.life) * b.life_unit;
  // An age equal to the life still survives. A life byte of 40 with a unit of 0.1 gives 4, so the
  // particle goes on the first update that takes its age past 4.
  if (float(p.age) > *life) return false;
  *mid = float(p.middle_time) * b.life_unit;
  math::Vec3f v = math::Load(p.velocity);
  // The plain update passes a unit already scaled by k, while the oriented one scales after
  // multiplying by the byte. The order of the factors can change the last bit of the result, so
  // merging the two forms can shift positions.
  const float rise = b.oriented ? (b.acceleration_unit * float(p.acceleration)) * c.k
                                : b.acceleration_unit * float(p.acceleration);
  v.z = FusedMultiplyAdd(rise, b.acc, v.z);
  if (s.flags & ParticleSystemFlags::kAccelerate) {
    // This gain is per processed update: a fixed scale stands where the particle's own rise uses
    // the step time.
    const math::Vec3f a = math::Load(s.acceleration);
    v = {FusedMultiplyAdd(a.x, c.acceleration_scale, v.x), FusedMultiplyAdd(a.y, c.acceleration_scale, v.y),
         FusedMultiplyAdd(a.z, c.acceleration_scale, v.z)};
  }
  const float damping = s.damping;
  if (damping != c.zero) {
    // Damping grows over the particle's life, as age / life rises toward 1: with scale × damping ×
    // step at 0.2, half the life spent gives k = 0.1 and leaves 90% of the velocity.
    const float k = c.damping_scale * (float(p.age) * (damping * (b.acc / *life)));
    v = {FusedNegativeMultiplySubtract(v.x, k, v.x), FusedNegativeMultiplySubtract(v.y, k, v.y),
         FusedNegativeMultiplySubtract(v.z, k, v.z)};
  }
  math::Vec3f pos = math::Load(p.position);
  if (s.flags & ParticleSystemFlags::kDistanceLimit) {
    // The distance is taken before this step's move. The velocity is zeroed after both
    // accelerations were added, so they cannot carry the particle on while it stays outside; the
    // negated test also stops one whose distance is NaN.
    const math::Vec3f o = math::Load(s.position);
    const float dx = pos.x - o.x, dy = pos.y - o.y, dz = pos.z - o.z;
    const float d2 = FusedMultiplyAdd(dz, dz, FusedMultiplyAdd(dx, dx, dy * dy));
    if (!(d2 < float(s.distance_limit_squared))) v = {c.zero, c.zero, c.zero};
  }
  math::Store(p.velocity, v);
  math::Store(p.position, {FusedMultiplyAdd(v.x, b.acc, pos.x), FusedMultiplyAdd(v.y, b.acc, pos.y),
                           FusedMultiplyAdd(v.z, b.acc, pos.z)});
  return true;
}

// Five draws per particle: a pull toward the centre and a jitter on each axis.
template <typename P>
void SwarmStep(const ParticleSystem& s, P* particles, uint32_t count, float acc, const UpdateConstants& c) {
  const math::Vec3f centre = math::Load(s.position);
  uint32_t seed = *core::kGameRandomSeed;
  for (uint32_t i = 0; i < count; ++i) {
    Particle& p = reinterpret_cast<Particle&>(particles[i]);
    math::Vec3f pos = math::Load(p.position);
    const math::Vec3f d{centre.x - pos.x, centre.y - pos.y, centre.z - pos.z};
    const float l = FusedMultiplyAdd(d.z, d.z, FusedMultiplyAdd(d.x, d.x, d.y * d.y));
    const float dist = l > c.zero ? std::sqrt(l) : l;
    uint32_t draws[5];
    // The draws go, in order, to the pull, the jitter size and the x, y and z jitter. Their count
    // and order decide the seed left for the next user, so changing either shifts later random
    // results too.
    for (uint32_t& draw : draws) draw = seed = core::GameRandomStep(seed);
    const float jitter_amount = p.velocity.x, pull_amount = p.velocity.y;
    // Since d is multiplied by a factor that already holds dist, the pull grows with the square of
    // the distance: where the other factors make 0.1, a particle 2 away moves 0.4 and one 4 away
    // moves 1.6.
    const float pull = dist * (acc * ((c.random_unit * float(draws[0])) * pull_amount));
    pos = {FusedMultiplyAdd(d.x, pull, pos.x), FusedMultiplyAdd(d.y, pull, pos.y), FusedMultiplyAdd(d.z, pull, pos.z)};
    const float j = (jitter_amount * (c.random_unit * float(draws[1]))) * acc;
    pos.x = FusedMultiplyAdd(j, std::fma(float(draws[2]), c.spread, -c.offset), pos.x);
    pos.y = FusedMultiplyAdd(j, std::fma(float(draws[3]), c.spread, -c.offset), pos.y);
    pos.z = FusedMultiplyAdd(j, std::fma(float(draws[4]), c.spread, -c.offset), pos.z);
    math::Store(p.position, pos);
  }
  if (count != 0) *core::kGameRandomSeed = seed;
}

// Steps 1 to 4 shared by both layouts; the step time, or nothing when the system is not processed.
std::optional<float> BeginUpdate(uint32_t system, float step) {
  ParticleSystem& s = GuestRef<ParticleSystem>(system);
  if (s.definition == 0 || s.block == 0) return std::nullopt;
  const float acc = float(s.step_accumulator) + step;
  s.step_accumulator = acc;
  // Short steps pile up rather than being lost: with a minimum of 0.01 and steps of 0.004, the
  // third call goes on with 0.012. A sum equal to the minimum still waits.
  if (!(acc > TitleFloat(kMinimumStep))) return std::nullopt;
  s.emission_accumulator = float(s.emission_accumulator) + acc;
  if (s.flags & ParticleSystemFlags::kEmitting) ParticleSystemEmit(system);
  // A count past the block's capacity would walk and copy outside it.
  s.live_count = uint16_t(WalkableCount(s));
  return acc;
}

void EndUpdate(ParticleSystem& s, uint32_t survivors, const UpdateConstants& c) {
  // Cleared only here, so a step too short to process keeps its time for the next call.
  s.step_accumulator = c.zero;
  s.live_count = uint16_t(survivors);
}

// Ballistic loop over either layout: removal copies the last particle over i and handles i again.
template <typename P, typename Orient>
TARN_INLINED_STEP uint32_t BallisticLoop(ParticleSystem& s, P* particles, const BallisticStep& b, const UpdateConstants& c,
                       Orient orient) {
  uint32_t survivors = 0;
  for (uint32_t i = 0; i < WalkableCount(s);) {
    P& slot = particles[i];
    Particle& p = reinterpret_cast<Particle&>(slot);
    p.age = float(p.age) + b.acc;
    float mid = 0.0f, life = 0.0f;
    if (!MoveBallistic(s, p, b, c, &mid, &life)) {
      // With five alive and particle 1 dead, particle 4 is copied into slot 1, the count falls to
      // 4 and i stays 1. The copied particle has not been aged yet, so the next pass ages it just
      // once. Particle order is not kept.
      const uint32_t last = s.live_count == 0 ? 0 : uint32_t(s.live_count) - 1;
      s.live_count = uint16_t(last);
      if (i < last) std::memcpy(&slot, &particles[last], sizeof(P));
      continue;
    }
    survivors = (survivors + 1) & 0xFFFF;
    orient(slot, mid, life);
    ParticleColourAndSecond(s, p, mid, life);
    ++i;
  }
  return survivors;
}

template <typename P, typename Orient>
TARN_FUSED_BUILD uint32_t BallisticLoopFused(ParticleSystem& s, P* particles, const BallisticStep& b,
                                             const UpdateConstants& c, const Orient& orient) {
  return BallisticLoop(s, particles, b, c, orient);
}
template <typename P, typename Orient>
[[gnu::noinline]] uint32_t BallisticLoopPlain(ParticleSystem& s, P* particles, const BallisticStep& b,
                                              const UpdateConstants& c, const Orient& orient) {
  return BallisticLoop(s, particles, b, c, orient);
}
template <typename P, typename Orient>
uint32_t RunBallisticLoop(ParticleSystem& s, P* particles, const BallisticStep& b, const UpdateConstants& c,
                          const Orient& orient) {
  return math::kHostFusedInstruction ? BallisticLoopFused(s, particles, b, c, orient)
                                     : BallisticLoopPlain(s, particles, b, c, orient);
}

struct NoTurn {
  TARN_INLINED_STEP void operator()(Particle&, float, float) const {}
};

}  // namespace

void ParticleSystemUpdate(uint32_t system, float step) {
  const std::optional<float> acc = BeginUpdate(system, step);
  if (!acc) return;
  ParticleSystem& s = GuestRef<ParticleSystem>(system);
  const MaterialResource& def = GuestRef<MaterialResource>(s.definition);
  const UpdateConstants c = LoadConstants();
  Particle* particles = &GuestRef<Particle>(s.block);
  // A kind above 2 runs neither branch and leaves this at 0, so EndUpdate empties the system.
  uint32_t survivors = 0;
  if (def.kind <= 1) {
    s.flags = uint16_t(s.flags & ~kClearedByUpdate);
    const BallisticStep b{*acc, def.life_unit * c.k, def.acceleration_unit * c.k, false};
    survivors = RunBallisticLoop(s, particles, b, c, NoTurn{});
  } else if (def.kind == kParticleKindSwarm) {
    survivors = WalkableCount(s);
    SwarmStep(s, particles, survivors, *acc, c);
    s.flags = uint16_t(s.flags & ~kClearedByUpdate);
  }
  EndUpdate(s, survivors, c);
}

namespace {

// The face-the-camera turn: rows n × r2, n, r2 with n the negated second camera row.
std::optional<math::Quat> CameraQuat(const UpdateConstants& c) {
  // A null at any link of the chain gives no quaternion, and camera-facing particles then keep the
  // orientation they had.
  const uint32_t owner = *kCameraOwner;
  if (owner == 0) return std::nullopt;
  const uint32_t view = GuestRef<orvix::be<uint32_t>>(owner + kCameraOwnerViewOffset);
  if (view == 0) return std::nullopt;
  const uint32_t matrix = GuestRef<orvix::be<uint32_t>>(view + kCameraViewMatrixOffset);
  if (matrix == 0) return std::nullopt;
  const math::Matrix44& cam = GuestRef<math::Matrix44>(matrix);
  // The first row comes from a cross product instead of the camera's own first row, which makes
  // the three rows right-handed. For a camera with identity rows they are (−1, 0, 0), (0, −1, 0)
  // and (0, 0, 1), a half turn about z.
  const float nx = -float(cam.m[1][0]), ny = -float(cam.m[1][1]), nz = -float(cam.m[1][2]);
  const float rx = cam.m[2][0], ry = cam.m[2][1], rz = cam.m[2][2];
  math::Matrix44 m{};
  const float rows[4][3] = {{ny * rz - nz * ry, nz * rx - nx * rz, nx * ry - ny * rx}, {nx, ny, nz}, {rx, ry, rz},
                            {c.zero, c.zero, c.zero}};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) m.m[r][k] = k < 3 ? rows[r][k] : c.zero;
  math::Quat q;
  math::MatrixToQuat(&q, &m);
  return q;
}

// q ⊗ e, each component as two pairs of products, then normalised.
TARN_INLINED_STEP void QuatMultiplyNormalise(math::Quat* q, const math::Vec4f& e) {
  // The product starts from the orientation of the last update, so without normalising, rounding
  // would let its length drift over many steps.
  const float x = q->x, y = q->y, z = q->z, w = q->w;
  const float ex = e[0], ey = e[1], ez = e[2], ew = e[3];
  Store(q, NormalisedRefined({(w * ex - z * ey) + (y * ez + x * ew), (w * ey + z * ex) + (y * ew - x * ez),
                              (w * ez + z * ew) + (x * ey - y * ex), (w * ew - z * ez) + (-y * ey - x * ex)}));
}

// The orientation step of each surviving oriented particle.
struct OrientationTurn {
  const MaterialResource& def;
  const UpdateConstants& c;
  const std::optional<math::Quat>& camera;
  float a;
  uint16_t flags;

  TARN_INLINED_STEP void operator()(OrientedParticle& op, float mid, float life) const {
    const Particle& p = op.base;
    const float age = p.age;
    // Three spin keys blend over the same two spans as the colours: with keys 0, 10 and 4, mid 1
    // and life 3, an age of 2 gives 10 + 0.5 × (4 − 10) = 7.
    const float rate = age < mid ? FusedMultiplyAdd(age / mid, def.spin_keys[1] - def.spin_keys[0], def.spin_keys[0])
                                 : FusedMultiplyAdd((age - mid) / (life - mid), def.spin_keys[2] - def.spin_keys[1],
                                                    def.spin_keys[1]);
    const float spin = rate * (c.k * (a * float(p.spin)));
    if (flags & kOrientAlongVelocity) {
      // The velocity read here is the one MoveBallistic has just stored, so the turn must come
      // after the move. Of the spin weights only the second counts in this branch.
      const math::Vec3 axis = *kOrientationReferenceAxis;
      math::QuatFromTwoVectors(&op.orientation, &axis, &p.velocity);
      QuatAboutOwnYAxis(&op.orientation, spin * def.spin_weights[1]);
    } else if (flags & kOrientToCamera) {
      if (camera) op.orientation = *camera;
    } else {
      QuatMultiplyNormalise(&op.orientation, EulerAnglesToQuat(spin * def.spin_weights[0], spin * def.spin_weights[1],
                                                               spin * def.spin_weights[2]));
    }
  }
};

}  // namespace

void OrientedParticleSystemUpdate(uint32_t system, float step) {
  const std::optional<float> acc = BeginUpdate(system, step);
  if (!acc) return;
  ParticleSystem& s = GuestRef<ParticleSystem>(system);
  const MaterialResource& def = GuestRef<MaterialResource>(s.definition);
  const UpdateConstants c = LoadConstants();
  OrientedParticle* particles = &GuestRef<OrientedParticle>(s.block);
  uint32_t survivors = 0;
  if (def.kind <= 1) {
    const uint16_t flags = def.orientation_flags;
    std::optional<math::Quat> camera;
    if (flags & kOrientToCamera) camera = CameraQuat(c);
    const BallisticStep b{*acc, def.life_unit * c.k, def.acceleration_unit, true};
    survivors = RunBallisticLoop(s, particles, b, c, OrientationTurn{def, c, camera, *acc, flags});
  } else if (def.kind == kParticleKindSwarm) {
    survivors = WalkableCount(s);
    SwarmStep(s, particles, survivors, *acc, c);
  }
  EndUpdate(s, survivors, c);
}

}  // namespace tarn::render
