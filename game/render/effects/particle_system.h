// Particle systems: the 112-byte emitter record a kind-1 part targets, the counted definition it
// follows (a MaterialResource), its particle block of 44-byte particles or 64-byte oriented ones, and the operations that
// create, load, copy, restart and free it. Emission, the updates and the vertex fill are elsewhere.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "game/render/resources/material_resource.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

using orvix::be;

struct ParticleSystemFlags {
  static constexpr uint16_t kEmitting = 0x8000;
  static constexpr uint16_t kHeldEmitting = 0x4000;  // keeps kEmitting while suspended without a block
  static constexpr uint16_t kAccelerate = 0x2000;     // the updates add the acceleration at +60
  static constexpr uint16_t kCopied12 = 0x1000;
  static constexpr uint16_t kRestarted = 0x0800;
  static constexpr uint16_t kDistanceLimit = 0x0200;  // the updates apply the squared limit at +96
};

// Layout byte: 1 selects Particle records, any other value OrientedParticle records.
inline constexpr uint8_t kParticleLayoutPlain = 1;

struct ParticleSystem {
  be<uint32_t> definition;  // MaterialResource, one count held, or 0
  be<uint16_t> live_count;
  be<uint16_t> budget;
  be<uint16_t> capacity;
  be<uint16_t> flags;  // ParticleSystemFlags
  be<uint32_t> block;  // particle block, or 0
  be<float> emission_accumulator;
  be<float> step_accumulator;
  math::Vec3 position;
  math::Vec3 direction;
  math::Vec3 scale;  // x is the size factor
  math::Vec3 acceleration;
  be<uint32_t> attachment;  // Matrix44 of the owner, or 0
  be<float> speed_factor;
  be<float> life_factor;
  be<float> rate_factor;
  be<float> draw_fraction;
  be<float> damping;
  be<float> distance_limit_squared;
  uint8_t colour_keys[9];  // [a + 3b] from the definition's colour_keys[3a + b]
  uint8_t layout;          // kParticleLayoutPlain or oriented
  uint8_t unwritten110[2];
};
static_assert(offsetof(ParticleSystem, live_count) == 4 && offsetof(ParticleSystem, budget) == 6);
static_assert(offsetof(ParticleSystem, capacity) == 8 && offsetof(ParticleSystem, flags) == 10);
static_assert(offsetof(ParticleSystem, block) == 12 && offsetof(ParticleSystem, emission_accumulator) == 16);
static_assert(offsetof(ParticleSystem, step_accumulator) == 20 && offsetof(ParticleSystem, position) == 24);
static_assert(offsetof(ParticleSystem, direction) == 36 && offsetof(ParticleSystem, scale) == 48);
static_assert(offsetof(ParticleSystem, acceleration) == 60 && offsetof(ParticleSystem, attachment) == 72);
static_assert(offsetof(ParticleSystem, speed_factor) == 76 && offsetof(ParticleSystem, life_factor) == 80);
static_assert(offsetof(ParticleSystem, rate_factor) == 84 && offsetof(ParticleSystem, draw_fraction) == 88);
static_assert(offsetof(ParticleSystem, damping) == 92 && offsetof(ParticleSystem, distance_limit_squared) == 96);
static_assert(offsetof(ParticleSystem, colour_keys) == 100 && offsetof(ParticleSystem, layout) == 109);
static_assert(sizeof(ParticleSystem) == 112);

struct ParticleDefSpace {
  static constexpr uint8_t kAttachment = 0x80;  // particles live in the attachment's space
  static constexpr uint8_t kEmitter = 0x40;     // particles live in the emitter's space
  static constexpr uint8_t kShapeMask = 0x3F;   // EmitterShape
};

// The kind byte: 0 and 1 ballistic (0 with the emission budget), 2 swarm.
inline constexpr uint8_t kParticleKindSwarm = 2;


// The first 44 bytes, shared by both layouts. Kind 2 keeps its jitter and pull amounts in
// velocity.x and velocity.y.
struct Particle {
  be<float> age;
  math::Vec3 position;  // relative to the system's space origin
  math::Vec3 velocity;
  be<uint32_t> colour;  // A<<24 | R<<16 | G<<8 | B
  uint8_t second_key;
  uint8_t alpha_keys[3];
  uint8_t life;
  uint8_t middle_time;
  uint8_t second_keys[3];
  uint8_t acceleration;
  uint8_t unwritten42;
  uint8_t spin;  // OrientedParticle only
};
static_assert(offsetof(Particle, position) == 4 && offsetof(Particle, velocity) == 16);
static_assert(offsetof(Particle, colour) == 28 && offsetof(Particle, second_key) == 32);
static_assert(offsetof(Particle, alpha_keys) == 33 && offsetof(Particle, life) == 36);
static_assert(offsetof(Particle, middle_time) == 37 && offsetof(Particle, second_keys) == 38);
static_assert(offsetof(Particle, acceleration) == 41 && offsetof(Particle, spin) == 43);
static_assert(sizeof(Particle) == 44);

struct OrientedParticle {
  Particle base;
  uint8_t unwritten44[4];
  math::Quat orientation;  // the block starts 16-aligned, so every one of these is
};
static_assert(offsetof(OrientedParticle, orientation) == 48 && sizeof(OrientedParticle) == 64);

// Particle blocks allocated at the moment.
inline constexpr bridge::GuestGlobal<be<uint32_t>> kParticleBlockCount{0x828F13BC};

// Size in bytes of one particle of the system's layout.
inline uint32_t ParticleSize(uint8_t layout) {
  return layout == kParticleLayoutPlain ? uint32_t(sizeof(Particle)) : uint32_t(sizeof(OrientedParticle));
}

// A new system (bit 14 set, no definition or block), or 0 when the heap gives no memory.
uint32_t ParticleSystemCreate();
// Frees the block, releases the definition and frees the record.
void ParticleSystemFree(uint32_t system);
// Gives the system a block of its definition's capacity; 0 when the heap cannot, else 1.
uint32_t ParticleSystemEnsureBlock(uint32_t system);
void ParticleSystemFreeBlock(uint32_t system);
void ParticleSystemCopy(uint32_t dst, uint32_t src);
// Restart from the definition, once until a copy or activation clears kRestarted.
void ParticleSystemReset(uint32_t system);
// The template load's second half, after `PartLoad` has read the definition id: posts the load's
// deferred call and acquires the definition into +0 (0 when the registry does not give it).
void ParticleSystemAcquireDefinition(uint32_t system, uint32_t id);
// The function of the load's deferred call: nothing to do once it runs.
void ParticleSystemLoadSettled(uint32_t system);
// Where the particle coordinates are relative to: writes a Vec3 at out.
void ParticleSystemSpaceOrigin(uint32_t system, uint32_t out);
// The collector's visit: the definition relocated and visited, the block and the owner's matrix
// relocated only (the block holds no pointers, the matrix is the owner's to visit).
void GcMarkParticleSystem(uint32_t system);

// The byte of x: truncated toward zero, saturating, on 64 bits; the low byte.
uint8_t ParticleByte(float x);

// The rotation quaternion of three angles scaled by the title's angle scale (written at out).
void EulerAnglesToMatrix(uint32_t out, float a1, float a2, float a3);
// The same on host values, (x, y, z, w).
math::Vec4f EulerAnglesToQuat(float a1, float a2, float a3);
// The title's float by which EulerAnglesToQuat scales each angle.
inline constexpr uint32_t kEulerAngleScaleAddress = 0x82043FAC;

}  // namespace tarn::render
