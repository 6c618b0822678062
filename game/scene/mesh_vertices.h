// CPU access to a mesh's vertices and the decoding of its quantised positions: a lock of its
// vertex buffer, the publication of its centre and radius to the CPU decoder and to a vertex
// shader constant, the recomputation of its box, and the packing of two floats into a pair of
// 16-bit integers.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

// The vertex shader constant register that receives a mesh's dequantisation constant; the render
// code sets it.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_dequant_constant_index;

// Locks count vertices (0: all) of the vertex buffer of the mesh (a MeshResource) and gives their
// CPU address; 0 when the mesh has no buffer or the lock is refused. The caller unlocks.
uint32_t MeshLockVertices(uint32_t mesh, uint16_t count);

// Publishes the centre of the mesh's box and, as the radius, its largest half extent in
// render::g_position_dequant.
void MeshDequantSetup(uint32_t mesh);
// For a mesh of quantised vertices (stride below 64): writes (centre, largest extent ×
// kDequantConstantScale) into vertex register g_dequant_constant_index of the device's constant
// shadow and marks its group dirty. A register past the vertex constants is refused (logged).
void MeshDequantConstantSet(uint32_t mesh);
// The scale makes the register's fourth value the radius, as the CPU decoder's record holds it.
inline constexpr float kDequantConstantScale = 0.5f;

// Publishes the mesh's centre and radius as MeshDequantSetup does, then writes into box (a
// math::Aabb; the mesh's own bounds may be passed) the box of its vertices, up to the end of the
// sub-mesh that starts last. Without a vertex buffer the box is the default one.
void MeshResourceComputeBounds(uint32_t mesh, uint32_t box);
// The default box's low corner; its high corner is (0.5, 0.5, 0.5).
inline constexpr float kDefaultBoxCorner = -0.5f;

// The range of the values that QuantizeFloatPair16 accepts, and the scale it packs with.
inline constexpr float kPackLowest = -15.99f;
inline constexpr float kPackHighest = 15.99f;
inline constexpr float kPackScale = 2048.0f;

// The pair QuantizeFloatPair16 stores.
struct ShortPair {
  orvix::be<int16_t> a, b;
};
static_assert(sizeof(ShortPair) == 4);

// When a and b both lie in [kPackLowest, kPackHighest]: stores the low 16 bits of each ×
// kPackScale, rounded to the nearest integer (saturating at the 32-bit limits), and returns true.
// Otherwise stores nothing and returns false.
bool QuantizeFloatPair16(ShortPair& out, float a, float b);

}  // namespace tarn::scene
