// Laying one surface mark at a hit: a quad in the surface plane with a random twist, size, atlas
// cell and brightness, fitted into a box shape, accepted inside the hit mesh triangle or clipped
// across its neighbours (at once, or a frame later on physics-driven objects), then faded or
// dropped where similar marks already pile up.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bridge/guest_global.h"
#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

// The hit that a mark is placed at, as the natives pass it.
struct MarkHit {
  math::Vec3 point;   // world space
  math::Vec3 normal;  // world space
  orvix::be<uint32_t> object;  // the GameObject hit
  orvix::be<uint32_t> word28;
  orvix::be<uint32_t> triangle;  // of the part's collision mesh
  orvix::be<float> dimming;      // larger: a smaller, darker mark
  orvix::be<uint32_t> words40[2];
  uint8_t part;   // entry of the object's mesh-part list
  uint8_t flags;  // MarkHitFlags
  uint8_t slot;   // physics shape slot of the object's linked object
  uint8_t padding51;
};
static_assert(offsetof(MarkHit, object) == 24 && offsetof(MarkHit, triangle) == 32);
static_assert(offsetof(MarkHit, dimming) == 36 && offsetof(MarkHit, part) == 48 && offsetof(MarkHit, slot) == 50);
static_assert(sizeof(MarkHit) == 52);

struct MarkHitFlags {
  static constexpr uint8_t kShapePrimitive = 0x02;  // on a physics shape primitive, not a collision mesh
};

// The dimming value below which the low default is used; other code sets it.
extern bridge::PlacedGuestGlobal<orvix::be<float>> g_mark_dimming_floor;

// The game data's placement constants.
inline constexpr float kMarkDecayRefusal = 1.0f;  // decay rate from which hidden owners take no marks
inline constexpr uint8_t kMarkOwnerShownLevel = 252;
inline constexpr float kMarkDimmingLowDefault = 0.0f;
inline constexpr float kMarkDimmingCapThreshold = 0.9f;
inline constexpr float kMarkDimmingCap = 0.9f;
inline constexpr float kMarkSizeBase = 1.0f;
inline constexpr float kMarkHalfSizeScale = 0.5f;
inline constexpr float kMarkBrightnessScale = 255.0f;
inline constexpr float kMarkBrightnessSpread = 0.25f;
inline constexpr float kMarkBrightnessCapThreshold = 1.0f;
inline constexpr float kMarkBrightnessCap = 1.0f;
inline constexpr float kMarkAtlasDrawFactor = 4.0f / 139968.0f;  // a seed to one of the four cells
inline constexpr float kMarkHalf = 0.5f;  // the atlas cell's size; half the sum of opposite corners
inline constexpr float kMarkEdgeMargin = 1.5f;  // times the half size: a hit this far inside keeps its quad

// Lays a mark of class class_index with the tag on the hit object; the new node's serial, or 0
// when no mark was placed (a refused object, a mesh hit without its part or mesh, a triangle index
// past the mesh, or too many similar marks around it).
uint32_t MarkPlace(uint32_t manager, uint32_t hit, uint32_t class_index, uint8_t tag);

// Clamps every coordinate of the quad's four vertices into [low, high] on its axis; a NaN stays.
void MarkClampToBox(uint32_t quad, math::Vec3f low, math::Vec3f high);

}  // namespace tarn::render
