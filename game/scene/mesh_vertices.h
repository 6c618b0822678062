// What code outside the scene renderer asks of a mesh's vertices: a lock of its vertex buffer, the
// quantisation of its positions, and the packing of two floats into a pair of 16-bit integers.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Locks count vertices (0: all) of the vertex buffer of the mesh (a MeshResource) and stores
// their CPU address at address_out; 0 there when the mesh has no buffer or the lock is refused.
// The third word is not read. The caller unlocks.
void MeshLockVertices(uint32_t mesh, uint32_t address_out, uint32_t, uint32_t count);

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

}  // namespace tarn::scene
