// Material resources (type 0x4032): surface parameters of an effect with one attachment, a texture
// (kind 1) or a mesh part (every other kind, which the effect system attaches after the load). A
// kind-1 texture id that names no texture leaves no attachment; one that the resource registry
// cannot deliver takes a reference of the placeholder texture.
//
// One rule of kinds serves the load, the release and the collector: kind 1 holds a texture
// record, any other kind a mesh part.
#pragma once

#include <cstddef>
#include <cstdint>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint16_t kMaterialResourceType = 0x4032;
inline constexpr uint8_t kMaterialKindTexture = 1;
inline constexpr uint8_t kMaterialKindMeshPart = 2;

// Default values of the floats.
inline constexpr float kMaterialDefaultZero = 0.0f;   // most floats
inline constexpr float kMaterialDefaultOne = 1.0f;    // the scales
inline constexpr float kMaterialDefaultHalf = 0.5f;   // the mid keys
inline constexpr float kMaterialDefaultLast = 1.0f;   // the trailing one
inline constexpr uint16_t kMaterialDefaultLimit = 1023;
inline constexpr uint16_t kMaterialDefaultCapacity = 8;

struct MaterialResource {
  orvix::be<uint16_t> ref_count;
  uint8_t byte2;
  uint8_t byte3;
  orvix::be<uint16_t> emission_budget;
  orvix::be<uint16_t> value6;
  orvix::be<uint16_t> capacity;
  uint8_t space_bits;
  uint8_t pad11;
  orvix::be<float> floats12[3];
  orvix::be<uint32_t> word24;
  uint8_t kind;
  uint8_t pad29[3];
  orvix::be<uint32_t> attachment;  // kind 1: TextureRecord (one reference); else: mesh part
  orvix::be<float> floats36[6];
  orvix::be<float> float60;
  uint8_t shaping_mode;
  uint8_t pad65[3];
  orvix::be<float> keys68[22];  // +68 to +152
  orvix::be<uint16_t> limit;
  orvix::be<uint16_t> value158;
  orvix::be<float> floats160[6];
  orvix::be<float> float184;
};
static_assert(offsetof(MaterialResource, kind) == 28 && offsetof(MaterialResource, attachment) == 32);
static_assert(offsetof(MaterialResource, shaping_mode) == 64 && offsetof(MaterialResource, keys68) == 68);
static_assert(offsetof(MaterialResource, limit) == 156 && offsetof(MaterialResource, floats160) == 160);
static_assert(sizeof(MaterialResource) == 188);

// The handler: a new material (no reference), or 0 for an empty block or no room.
uint32_t MaterialLoadFromStream(uint32_t handle, uint32_t argument);
// The same from the block open in the object directory, at its cursors.
uint32_t MaterialReadStream();
void MaterialInit(uint32_t material);
// Drops one reference; the last one releases the attachment by kind, removes the material from
// the object registry and frees it. A count already 0 is refused (logged).
void MaterialRelease(uint32_t material);
void GcMarkMaterial(uint32_t material);

}  // namespace tarn::render
