// The spatial summary of a render object that game code outside the renderer asks for.
#pragma once

#include <cstdint>
#include <limits>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The corners an empty box starts from: min at +bound, max at -bound, so that any part's box
// replaces them.
inline constexpr float kEmptyBoxBound = std::numeric_limits<float>::max();

// Writes to box (a guest Aabb) the union of the boxes of the object's base parts that have a mesh
// resource; an object without such parts gets the inverted empty box.
void ObjectVectorKernel(uint32_t object, uint32_t box);

// Values of the game's data.
inline constexpr float kDegeneracyThreshold = 1.0e-6f;  // distances and row sizes at most this are degenerate
inline constexpr float kSizeScale = 100.0f;            // size measure per unit of diagonal over distance
inline constexpr float kBoxCentreFactor = 0.5f;
inline constexpr float kPointBoxHalf = 0.5f;           // the half extent of a part-less object's box

// A four-lane box on a 16-byte boundary, as the vector code writes it; the fourth lanes carry no
// meaning.
struct WorldBox {
  orvix::be<float> min[4];
  orvix::be<float> max[4];
};
static_assert(sizeof(WorldBox) == 32);

// The game's settings: whether a detail level floor applies, and the floor.
extern bridge::PlacedGuestGlobal<uint8_t> g_level_floor_switch;
extern bridge::PlacedGuestGlobal<uint8_t> g_level_floor;

// Writes to out (a WorldBox) the world box of the object's parts: part 0 always, the others while
// their pose weight product is not 0. An object without parts gets a unit box around its position.
void ObjectWorldBounds(uint32_t object, uint32_t out);
// Writes the squared distance from viewpoint (three guest floats) to the object's box and its size
// measure. An object without a box keeps both.
void ObjectDistanceUpdate(uint32_t object, uint32_t viewpoint);
// Picks the detail level by the distance from viewpoint, no finer than the game's level floor.
void ObjectSelectLevel(uint32_t object, uint32_t viewpoint);

}  // namespace tarn::render
