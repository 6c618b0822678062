// An object's lighting parameters: a light cube of six colour vectors with the point they were
// lit at, and the colour, range and intensity that become the scene's light constants. The
// game-object loader keeps a loaded record and a working copy per object; the scene holds one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/types.h"
#include "orvix/memory/byte_order.h"

namespace tarn::scene {

inline constexpr uint32_t kLightCubeFaces = 6;

struct LightingVector {
  orvix::be<float> v[4];
};
static_assert(sizeof(LightingVector) == 16);

// The light cube: vector 2k for light travelling towards +k, 2k + 1 towards -k (k = x, y, z),
// and the point being lit. A draw's light-sum block is one of these on its own.
struct LightingVectors {
  LightingVector vectors[kLightCubeFaces];
  math::Vec3 lit_point;
};
static_assert(offsetof(LightingVectors, lit_point) == 96 && sizeof(LightingVectors) == 108);

struct LightingRecord {
  LightingVectors cube;
  uint8_t flags;  // LightingRecordFlags
  uint8_t padding109[3];
  orvix::be<float> light_param;
  orvix::be<float> intensity;  // scales the colour
  orvix::be<float> range;
  orvix::be<uint32_t> colour;  // 0xAARRGGBB
};
static_assert(offsetof(LightingRecord, flags) == 108 && offsetof(LightingRecord, light_param) == 112);
static_assert(offsetof(LightingRecord, colour) == 124 && sizeof(LightingRecord) == 128);

struct LightingRecordFlags {
  static constexpr uint8_t kRangeModeMask = 0x03;  // 1: linear range
  static constexpr uint8_t kHasColour = 0x08;
};

// The packed big-endian form the loader reads: flags, colour, range, light parameter, intensity,
// the lit point, then six vectors of x, y and z.
inline constexpr uint32_t kLightingRecordStreamBytes = 101;

inline constexpr float kLightingZero = 0.0f;         // ZeroConstant
inline constexpr float kLightingOne = 1.0f;          // OneConstant
inline constexpr float kDefaultLightRange = 1000.0f;  // DefaultLightRange

// The ambient light cube and the default lit point, then no colour, unit intensity and the
// default range.
void LightingRecordReset(uint32_t record);
// The record field names, made from the game heap and reset when it names none yet; 0 when the heap
// has no room (the field stays 0).
uint32_t LightingRecordEnsure(orvix::be<uint32_t>& field);
// Fills the record from the object directory's load stream (101 bytes, big-endian); each stream
// vector gets w = 0. A stream that ends early leaves the fields it could not read 0.
void LightingRecordRead(uint32_t record);

}  // namespace tarn::scene
