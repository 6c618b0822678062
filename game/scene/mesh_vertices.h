// What code outside the scene renderer asks of a mesh's vertices: a lock of its vertex buffer, the
// quantisation of its positions, and the packing of two floats into a pair of 16-bit integers.
#pragma once

#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// Locks count vertices (0: all) of the vertex buffer of the mesh (a MeshResource) and gives their
// CPU address; 0 when the mesh has no buffer or the lock is refused. The caller unlocks.
uint32_t MeshLockVertices(uint32_t mesh, uint16_t count);

// Makes the mesh's quantisation current: the centre of its box and, as the scale, the largest of
// its half extents.
void MeshSetQuantisation(uint32_t mesh);

// The range of the values that PackShortPair accepts, and the scale its callers pack with.
inline constexpr float kPackLowest = -15.99f;
inline constexpr float kPackHighest = 15.99f;
inline constexpr float kPackScale = 2048.0f;

// When a and b both lie in [kPackLowest, kPackHighest]: stores the low 16 bits of each × scale,
// rounded to the nearest integer (saturating at the 32-bit limits), at out +0 and +2, and returns
// 1. Otherwise stores nothing and returns 0.
uint32_t PackShortPair(uint32_t out, float a, float b, float scale);
// The pair PackShortPair stores, and the same packing into one the caller holds.
struct ShortPair {
  orvix::be<int16_t> a, b;
};
static_assert(sizeof(ShortPair) == 4);
uint32_t PackShortPair(ShortPair& out, float a, float b, float scale);

}  // namespace tarn::scene
