// Material resources (type 0x4032): surface parameters of an effect with one attachment, a texture
// (kind 1) or a mesh part (every other kind, which the effect system attaches after the load). A
// kind-1 texture id that names no texture leaves no attachment; one that the resource registry
// cannot deliver takes a reference of the placeholder texture.
//
// One rule of layouts serves the load, the release and the collector: layout 1 holds a texture
// record, any other layout a mesh part.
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

// The definition a particle system follows (the effect code's MaterialResource), read from the
// stored block in this order.
struct MaterialResource {
  orvix::be<uint16_t> ref_count;
  uint8_t kind;        // kParticleKindSwarm, else ballistic
  uint8_t draw_blend;  // the effect groups' selector A: non-zero draws with the second blend
  orvix::be<uint16_t> budget;  // the emission budget
  orvix::be<uint16_t> rate;
  orvix::be<uint16_t> capacity;
  uint8_t shape_space;  // ParticleDefSpace
  uint8_t pad11;
  orvix::be<float> shape_size;
  orvix::be<float> shape_second;
  orvix::be<float> shape_third;
  orvix::be<uint32_t> word24;
  uint8_t layout;  // kMaterialKindTexture, else a mesh part; copied to the system's layout
  uint8_t pad29[3];
  orvix::be<uint32_t> attachment;  // layout 1: TextureRecord (one reference); else: mesh part
  orvix::be<float> base_speed;
  orvix::be<float> speed_variation;
  orvix::be<float> life_unit;
  orvix::be<float> life_variation;
  orvix::be<float> acceleration_unit;
  orvix::be<float> acceleration_variation;
  orvix::be<float> middle_key_fraction;
  uint8_t shaping_mode;
  uint8_t pad65[3];
  orvix::be<float> shaped_value;
  orvix::be<float> colour_keys[9];  // +72 .. +104
  orvix::be<float> alpha_keys[6];   // start, its variation, middle, variation, end, variation
  orvix::be<float> second_keys[6];  // the same order
  orvix::be<uint16_t> limit;
  orvix::be<uint16_t> orientation_flags;
  orvix::be<float> spin_weights[3];  // first, second, third angle
  orvix::be<float> spin_keys[3];
  orvix::be<float> spin_variation;
};
static_assert(offsetof(MaterialResource, kind) == 2 && offsetof(MaterialResource, budget) == 4);
static_assert(offsetof(MaterialResource, rate) == 6 && offsetof(MaterialResource, capacity) == 8);
static_assert(offsetof(MaterialResource, shape_space) == 10 && offsetof(MaterialResource, shape_size) == 12);
static_assert(offsetof(MaterialResource, word24) == 24 && offsetof(MaterialResource, layout) == 28);
static_assert(offsetof(MaterialResource, attachment) == 32 && offsetof(MaterialResource, base_speed) == 36);
static_assert(offsetof(MaterialResource, life_unit) == 44 && offsetof(MaterialResource, acceleration_unit) == 52);
static_assert(offsetof(MaterialResource, middle_key_fraction) == 60 && offsetof(MaterialResource, shaping_mode) == 64);
static_assert(offsetof(MaterialResource, shaped_value) == 68 && offsetof(MaterialResource, colour_keys) == 72);
static_assert(offsetof(MaterialResource, alpha_keys) == 108 && offsetof(MaterialResource, second_keys) == 132);
static_assert(offsetof(MaterialResource, limit) == 156 && offsetof(MaterialResource, orientation_flags) == 158);
static_assert(offsetof(MaterialResource, spin_weights) == 160 && offsetof(MaterialResource, spin_keys) == 172);
static_assert(offsetof(MaterialResource, spin_variation) == 184 && sizeof(MaterialResource) == 188);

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
