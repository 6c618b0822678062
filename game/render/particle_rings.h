// The particle rings: two tables of four vertex buffer records that the particle writer fills in
// turn (the quad ring of 28-byte vertices, the point ring of 20-byte elements), their cursors and
// buffer indices, made at render start-up.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kParticleRingBuffers = 4;
inline constexpr uint32_t kParticleQuadVertexSize = 28;
inline constexpr uint32_t kParticlePointSize = 20;
// Room of one buffer, in particles drawn as six quad vertices (the point ring as many elements).
inline constexpr uint32_t kParticleRingParticles = 2048;
inline constexpr uint32_t kParticleQuadRingBytes = kParticleRingParticles * 6 * kParticleQuadVertexSize;
inline constexpr uint32_t kParticlePointRingBytes = kParticleRingParticles * kParticlePointSize;

using ParticleRingTable = orvix::be<uint32_t>[kParticleRingBuffers];  // vertex buffer records, or 0

inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kParticleQuadCursor{0x82667170};   // in vertices
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kParticlePointCursor{0x82667174};  // in elements
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kParticleQuadIndex{0x82667178};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kParticlePointIndex{0x8266717C};
inline constexpr bridge::GuestGlobal<ParticleRingTable> kParticleQuadRing{0x82667180};
inline constexpr bridge::GuestGlobal<ParticleRingTable> kParticlePointRing{0x82667190};
inline constexpr bridge::GuestGlobal<orvix::be<uint32_t>> kParticlesWritten{0x828F13B8};

// Makes the four buffers of each ring (a table entry stays 0 when its record cannot be made,
// logged) and sets cursors and indices to 0. Existing records are kept.
void ParticleRingsCreate();
// Gives back every ring buffer record and clears the tables.
void ParticleRingsRelease();
// The collector's root walk of the two tables: the records are heap blocks that a collection
// moves like any other.
void GcRelocateParticleRings();

}  // namespace tarn::render
