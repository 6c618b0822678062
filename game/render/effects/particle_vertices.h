// The quads of 44-byte particle systems: six vertices per particle written into the particle
// rings, the draw record the drawing code reads, and the binding of the point or quad format.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

struct ParticleVertex {
  orvix::be<float> position[3];  // particle position plus the system's space origin
  orvix::be<uint32_t> colour;
  orvix::be<int16_t> u, v;
  orvix::be<int16_t> corner_x, corner_y;
  orvix::be<int16_t> second_key;
  uint8_t unwritten26[2];
};
static_assert(offsetof(ParticleVertex, colour) == 12 && offsetof(ParticleVertex, u) == 16);
static_assert(offsetof(ParticleVertex, corner_x) == 20 && offsetof(ParticleVertex, second_key) == 24);
static_assert(sizeof(ParticleVertex) == 28);

inline constexpr uint32_t kParticleQuadVertices = 6;

struct ParticleDrawRecord {
  orvix::be<uint16_t> point_start;
  orvix::be<uint16_t> point_count;  // always 0 here
  orvix::be<uint16_t> first_quad_vertex;
  orvix::be<uint16_t> triangle_count;
  uint8_t point_index;
  uint8_t quad_index;
};
static_assert(offsetof(ParticleDrawRecord, first_quad_vertex) == 4 && offsetof(ParticleDrawRecord, point_index) == 8);
static_assert(sizeof(ParticleDrawRecord) == 10);

// The draw fraction a system must pass to be drawn at all (title constant).
float ParticleDrawFractionThreshold();
// The particles drawn of the system: live count / trunc(numerator / draw fraction); 0 for a step
// of 0 (the guest's divide guard, logged once).
uint32_t ParticleDrawnCount(uint32_t system);
// Writes the first count / step particles' quads at the quad ring cursor and fills the record.
void ParticleSystemWriteVertices(uint32_t system, uint32_t record);
// Binds the state object and vertex shader of the point (flag set) or quad format; the stride.
uint32_t ParticleDrawBind(uint32_t point_flag);

}  // namespace tarn::render
