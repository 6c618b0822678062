// Particle emission: the frame that turns a system's accumulated time into new particles, the
// draw chain on the shared seed, the eight emitter shapes and the swarm colour word.
#pragma once

#include <cstdint>

#include "game/math/types.h"

namespace tarn::render {

// Title constants of emission, by role.
inline constexpr uint32_t kParticleZeroK = 0x8209A474;
inline constexpr uint32_t kParticleOneK = 0x8209A484;
inline constexpr uint32_t kParticleFractionK = 0x8209AE40;
inline constexpr uint32_t kParticleCentredScaleK = 0x8209B56C;
inline constexpr uint32_t kParticleAngleK = 0x8209B570;
inline constexpr uint32_t kParticleAzimuthOffsetK = 0x82044AB0;
inline constexpr uint32_t kParticleConeAngleK = 0x8209B578;
inline constexpr uint32_t kParticleTiltK = 0x8209B128;
inline constexpr uint32_t kParticleParallelToleranceK = 0x82092128;
inline constexpr uint32_t kParticleSegmentCentreK = 0x82043FAC;

// The chain of one emission call: every draw replaces the seed, so the call's draws form one
// unbroken sequence that is stored back as it goes.
class ParticleDrawChain {
 public:
  explicit ParticleDrawChain(uint32_t seed) : seed_(seed) {}
  uint32_t seed() const { return seed_; }
  uint32_t Draw();
  // The draw's fraction of x, and of 1.
  float Unit(float x);
  float Unit();
  // A draw centred on zero.
  float Centred();
  // A draw between one minus v and one plus v, and the same scaled by b.
  float Variation(float v);
  float Variation(float b, float v);

 private:
  uint32_t seed_;
};

// Shape numbers from the definition's low six bits; 8 to 63 take the point position with no
// direction and no draw, so a bad definition cannot leave garbage from an earlier particle.
enum class EmitterShape : uint32_t {
  kPoint = 0,
  kCone = 1,
  kDisc = 2,
  kCircle = 3,
  kSegmentRandom = 4,
  kSegmentAlongAxis = 5,
  kRingFacingOut = 6,
  kSphereSurface = 7,
};
inline constexpr uint32_t kEmitterShapeMask = 0x3F;

struct EmitterShapeInput {
  math::Vec3 pos;
  math::Vec3 axis;
  float radius;  // the definition's size times the system's size factor
  float size;    // the definition's size as it stands (the cone's opening)
  float second;  // the cone's distance range, the ring's tilt
};
struct EmitterShapeResult {
  math::Vec3 p;
  math::Vec3 d;  // not normalised
};

EmitterShapeResult EmitterShapeStep(uint32_t shape, const EmitterShapeInput& in, ParticleDrawChain& draws);

// The swarm colour word from the four biased channel values: their patterns carry each channel in
// their low byte, alpha above red, green and blue.
uint32_t ParticleSwarmColourPack(float red, float green, float blue, float alpha);

// Appends the particles the system's accumulated time pays for, at most up to its capacity.
void ParticleSystemEmit(uint32_t system);

}  // namespace tarn::render
