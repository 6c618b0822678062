#include "game/render/effects/particle_system.h"

#include <cmath>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/heap_collector.h"
#include "game/core/load_stream.h"
#include "game/core/resource_registry.h"
#include "game/math/float_util.h"
#include "game/math/trig.h"
#include "game/render/effects/effect_spawn.h"
#include "game/render/resources/material_resource.h"
#include "orvix/registration/guest_function.h"

namespace tarn::render {
namespace {

constexpr uint32_t kTitleZeroK = 0x8209A474;
constexpr uint32_t kTitleOneK = 0x8209A484;
constexpr uint32_t kDirectionYK = 0x8209ACF4;
constexpr uint32_t kColourKeyScaleK = 0x8209AE0C;
constexpr uint32_t kLoadCountdown = 1;

// Copy keeps these of the source; the restart clears them.
constexpr uint16_t kCopiedFlags = ParticleSystemFlags::kEmitting | ParticleSystemFlags::kHeldEmitting |
                                  ParticleSystemFlags::kAccelerate | ParticleSystemFlags::kCopied12;
constexpr uint16_t kCreationFlagMask = 0xF800;  // bits 11 to 15
constexpr uint16_t kResetClearedFlags = kCopiedFlags | ParticleSystemFlags::kDistanceLimit;

ParticleSystem& System(uint32_t system) { return core::GuestRef<ParticleSystem>(system); }
MaterialResource& Def(uint32_t def) { return core::GuestRef<MaterialResource>(def); }

void SetVec3(math::Vec3& v, float x, float y, float z) {
  v.x = x;
  v.y = y;
  v.z = z;
}

// The definition's damping value shaped by its mode, each product in single precision.
float ShapedDamping(uint8_t mode, float v) {
  switch (mode) {
    case 1:
      return std::fabs(v) * v;
    case 2:
      return v * (v * v);
    case 3:
      return std::fabs(v) * (v * (v * v));
    default:
      return v;
  }
}

}  // namespace

// The deferred call of a load has nothing left to do; it only holds its place in the queue.
void ParticleSystemLoadSettled(uint32_t) {}
TARN_GUEST_FUNCTION(ParticleSystemLoadSettled, 824D4868);

uint8_t ParticleByte(float x) { return uint8_t(math::TruncateToInt64Saturated(double(x))); }

uint32_t ParticleSystemCreate() {
  uint32_t system;
  {
    core::HeapLockScope lock;
    system = core::HeapNew(sizeof(ParticleSystem));
  }
  if (system == 0) return 0;
  ParticleSystem& s = System(system);
  s.definition = 0;
  s.live_count = 0;
  s.capacity = 0;
  s.block = 0;
  s.flags = uint16_t((s.flags & ~kCreationFlagMask) | ParticleSystemFlags::kHeldEmitting);
  const float a = TitleK(kTitleZeroK), b = TitleK(kTitleOneK), c = TitleK(kDirectionYK);
  s.emission_accumulator = a;
  SetVec3(s.position, a, a, a);
  SetVec3(s.direction, a, c, a);
  SetVec3(s.scale, b, b, b);
  SetVec3(s.acceleration, a, a, a);
  s.damping = a;
  s.distance_limit_squared = a;
  for (uint8_t& k : s.colour_keys) k = 0;
  s.layout = kParticleLayoutPlain;
  return system;
}

void ParticleSystemFreeBlock(uint32_t system) {
  ParticleSystem& s = System(system);
  if (s.block == 0) return;
  core::HeapFreeLocked(s.block);
  s.block = 0;
  s.live_count = 0;
  s.flags = uint16_t(s.flags & ~ParticleSystemFlags::kEmitting);
  *kParticleBlockCount = *kParticleBlockCount - 1;
}

uint32_t ParticleSystemEnsureBlock(uint32_t system) {
  ParticleSystem& s = System(system);
  if (s.definition == 0) return 1;
  const MaterialResource& d = Def(s.definition);
  if (s.block != 0 && s.capacity == d.capacity) return 1;
  ParticleSystemFreeBlock(system);
  s.layout = d.layout;
  s.capacity = uint16_t(d.capacity);
  if (s.capacity == 0) return 1;
  // The heap aligns payloads to 16, which oriented particles need for their quaternions.
  const uint32_t block = core::NewLocked(uint32_t(s.capacity) * ParticleSize(s.layout));
  s.block = block;
  s.live_count = 0;
  if (block == 0) return 0;
  *kParticleBlockCount = *kParticleBlockCount + 1;
  return 1;
}

void ParticleSystemFree(uint32_t system) {
  ParticleSystemFreeBlock(system);
  ParticleSystem& s = System(system);
  if (s.definition != 0) {
    MaterialRelease(s.definition);
    s.definition = 0;
  }
  core::HeapLockScope lock;
  core::HeapFree(system);
}

void ParticleSystemCopy(uint32_t dst, uint32_t src) {
  ParticleSystem& d = System(dst);
  const ParticleSystem& s = System(src);
  if (d.definition != s.definition) ParticleSystemFreeBlock(dst);
  // The new count first: a copy onto itself holding the last count must not free the definition.
  const uint32_t def = s.definition, old = d.definition;
  if (def != 0) Def(def).ref_count = uint16_t(Def(def).ref_count + 1);
  if (old != 0) MaterialRelease(old);
  d.definition = def;
  d.live_count = 0;
  d.budget = def != 0 ? uint16_t(Def(def).budget) : uint16_t(0);
  d.capacity = uint16_t(s.capacity);
  if (ParticleSystemEnsureBlock(dst) == 0) return;
  d.emission_accumulator = float(s.emission_accumulator);
  d.position = s.position;
  d.direction = s.direction;
  d.scale = s.scale;
  const uint16_t flags = uint16_t((d.flags & ~(kCopiedFlags | ParticleSystemFlags::kRestarted)) | (s.flags & kCopiedFlags));
  d.flags = flags;
}

void ParticleSystemReset(uint32_t system) {
  ParticleSystem& s = System(system);
  if ((s.flags & ParticleSystemFlags::kRestarted) != 0 || s.definition == 0) return;
  ParticleSystemFreeBlock(system);
  const MaterialResource& d = Def(s.definition);
  const float zero = TitleK(kTitleZeroK), one = TitleK(kTitleOneK);
  s.emission_accumulator = zero;
  s.live_count = 0;
  s.budget = uint16_t(d.budget);
  s.step_accumulator = zero;
  s.attachment = 0;
  s.speed_factor = one;
  s.life_factor = one;
  s.rate_factor = one;
  s.draw_fraction = one;
  const float scale = TitleK(kColourKeyScaleK);
  for (uint32_t a = 0; a < 3; ++a) {
    for (uint32_t b = 0; b < 3; ++b) s.colour_keys[a + 3 * b] = ParticleByte(scale * float(d.colour_keys[3 * a + b]));
  }
  s.layout = d.layout;
  s.damping = ShapedDamping(d.shaping_mode, d.shaped_value);
  s.flags = uint16_t((s.flags & ~kResetClearedFlags) | ParticleSystemFlags::kRestarted);
}

void ParticleSystemAcquireDefinition(uint32_t system, uint32_t id) {
  // Held back one registry step, as every deferred acquisition of a stored template is.
  core::DeferredCallPostFor(core::kNotARegistryRecord, TARN_GUEST_ADDRESS(ParticleSystemLoadSettled), kLoadCountdown,
                            system, 0, 0, 0);
  const uint32_t registry = *core::g_resource_registry;
  // The definition is a material resource of the particle kinds.
  if (registry == 0 ||
      core::RegistryAcquireByIdOfKind(id, kMaterialResourceType, core::RequestState::kAddReference, 0,
                                      system + uint32_t(offsetof(ParticleSystem, definition))) == 0) {
    System(system).definition = 0;
  }
}

void ParticleSystemSpaceOrigin(uint32_t system, uint32_t out) {
  const ParticleSystem& s = System(system);
  math::Vec3& o = core::GuestRef<math::Vec3>(out);
  const uint8_t space = s.definition != 0 ? Def(s.definition).shape_space : uint8_t(0);
  if ((space & ParticleDefSpace::kAttachment) != 0 && s.attachment != 0) {
    const math::Matrix44& m = core::GuestRef<math::Matrix44>(s.attachment);
    o.x = m.m[3][0];
    o.y = m.m[3][1];
    o.z = m.m[3][2];
    return;
  }
  if ((space & ParticleDefSpace::kEmitter) != 0) {
    o = s.position;
    return;
  }
  const float zero = TitleK(kTitleZeroK);
  SetVec3(o, zero, zero, zero);
}

void GcMarkParticleSystem(uint32_t system) {
  if (!core::GcVisitObject(system)) return;
  ParticleSystem& s = System(system);
  const uint32_t definition = core::GcRelocateField(s.definition);
  if (definition >= core::kGcPlainNumberLimit) GcMarkMaterial(definition);
  core::GcRelocateField(s.block);
  core::GcRelocateField(s.attachment);
}

math::Vec4f EulerAnglesToQuat(float a1, float a2, float a3) {
  const float k = TitleK(kEulerAngleScaleAddress);
  math::SinCos r[3];
  const float angles[3] = {-(k * a1), -(k * a2), -(k * a3)};
  math::SinCosValues(angles, r);
  const float s1 = r[0].sin, c1 = r[0].cos, s2 = r[1].sin, c2 = r[1].cos, s3 = r[2].sin, c3 = r[2].cos;
  const float c1s2 = c1 * s2, s1c2 = s1 * c2, c1c2 = c1 * c2, s1s2 = s1 * s2;
  const float x = std::fma(c1s2, s3, s1c2 * c3);
  const float y = std::fma(c1s2, c3, -(s1c2 * s3));
  const float z = std::fma(c1c2, s3, s1s2 * c3);
  const float w = std::fma(s1s2, s3, -(c1c2 * c3));
  return {x, y, z, w};
}

void EulerAnglesToMatrix(uint32_t out, float a1, float a2, float a3) {
  const math::Vec4f q = EulerAnglesToQuat(a1, a2, a3);
  math::Quat& o = core::GuestRef<math::Quat>(out);
  o.x = q[0];
  o.y = q[1];
  o.z = q[2];
  o.w = q[3];
}

}  // namespace tarn::render
