// Live ballistic particle systems for the particle benches: a definition under which nothing dies
// while a bench runs, and systems whose every particle is alive and moving.
#pragma once

#include <cstdint>
#include <utility>

#include "game/core/guest_ref.h"
#include "game/render/effects/particle_system.h"
#include "support/guest_blocks.h"
#include "tests/support/guest_program.h"

namespace orvix::bench {

// The title constants the particle update and its fill read: steps, random units, fractions.
inline void ParticleTitleConstantsSet() {
  const std::pair<uint32_t, float> constants[] = {
      {0x820446DC, 0.0f},  {0x8209A474, 0.0f},  {0x8209AD70, 1.0f}, {0x82043D2C, 1.0f},
      {0x8209AE2C, 1.0f},  {0x8209AE40, 1e-5f}, {0x8209B56C, 2e-5f}, {0x8209A484, 1.0f},
      {0x82043FAC, 0.5f},  {0x8209ADB0, 2.0f},  {0x82092128, 0.0f}};
  for (const auto& [address, value] : constants) tarn::core::GuestRef<orvix::be<float>>(address) = value;
}

// A zeroed definition of long lives, slow acceleration and free spin.
inline uint32_t BallisticDefinition(const tarn::test::GuestProgram& program) {
  const uint32_t def = GuestZeroed(program, sizeof(tarn::render::MaterialResource), "the definition");
  tarn::render::MaterialResource& d = tarn::core::GuestRef<tarn::render::MaterialResource>(def);
  d.life_unit = 1e6f;  // nothing dies while the bench runs
  d.acceleration_unit = 0.001f;
  d.spin_keys[0] = d.spin_keys[1] = d.spin_keys[2] = 1.0f;
  d.spin_weights[0] = d.spin_weights[1] = d.spin_weights[2] = 0.1f;
  return def;
}

// A system of count live particles of the layout, every one moving and, unless plain, spinning.
inline uint32_t BallisticSystem(const tarn::test::GuestProgram& program, uint32_t def, uint32_t count,
                                uint8_t layout) {
  using tarn::core::GuestRef;
  namespace render = tarn::render;
  const uint32_t size = render::ParticleSize(layout);
  const uint32_t s = GuestZeroed(program, sizeof(render::ParticleSystem), "the particles");
  const uint32_t block = GuestZeroed(program, count * size, "the particles");
  render::ParticleSystem& p = GuestRef<render::ParticleSystem>(s);
  p.definition = def;
  p.block = block;
  p.capacity = uint16_t(count);
  p.live_count = uint16_t(count);
  p.layout = layout;
  p.draw_fraction = 1.0f;
  p.damping = 0.01f;
  for (uint32_t i = 0; i < count; ++i) {
    render::Particle& q = GuestRef<render::Particle>(block + i * size);
    q.life = 255;
    q.middle_time = 100;
    q.velocity = {1.0f, 2.0f, 3.0f};
    q.acceleration = 4;
    q.alpha_keys[0] = 255;
    if (layout != render::kParticleLayoutPlain) {
      q.spin = 3;
      GuestRef<render::OrientedParticle>(block + i * size).orientation = {0.0f, 0.0f, 0.0f, 1.0f};
    }
  }
  return s;
}

}  // namespace orvix::bench
