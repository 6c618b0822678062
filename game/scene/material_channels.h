// Animation channels of material records (their texture transforms): two stream bytes, the second
// saying which value groups are set, and five curves: the rotation, then the u and v translation
// (pair A), then the u and v scale (pair B).
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/curves/curve.h"

namespace tarn::scene {

inline constexpr uint32_t kMaterialChannelCurves = 5;

struct MaterialChannel {
  uint8_t unset[2];
  uint8_t stream_byte;
  uint8_t groups;  // MaterialChannelGroups
  math::CurveRecord curves[kMaterialChannelCurves];
};
static_assert(offsetof(MaterialChannel, groups) == 3 && offsetof(MaterialChannel, curves) == 4);
static_assert(sizeof(MaterialChannel) == 44);

struct MaterialChannelGroups {
  static constexpr uint8_t kPairA = 0x1;   // translation
  static constexpr uint8_t kSingle = 0x2;  // rotation
  static constexpr uint8_t kPairB = 0x4;   // scale
};
// MaterialChannel::curves
inline constexpr uint32_t kChannelSingleCurve = 0;
inline constexpr uint32_t kChannelPairACurve = 1;  // and the next
inline constexpr uint32_t kChannelPairBCurve = 3;  // and the next

inline uint32_t MaterialChannelCurve(uint32_t channel, uint32_t i) {
  return channel + uint32_t(offsetof(MaterialChannel, curves)) + i * uint32_t(sizeof(math::CurveRecord));
}

// The two stream bytes, then the five curves (owned), from the load stream.
void MaterialChannelRead(uint32_t channel);
// destination gets the source's bytes and copies of its curves (the old ones freed).
void MaterialChannelCopy(uint32_t destination, uint32_t source);
// Frees the data of the five curves.
void MaterialChannelFree(uint32_t channel);

}  // namespace tarn::scene
