// Animation channels of material records: two stream bytes and five curves each.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/curves/curve.h"

namespace tarn::scene {

inline constexpr uint32_t kMaterialChannelCurves = 5;

struct MaterialChannel {
  uint8_t unset[2];
  uint8_t stream_bytes[2];
  math::CurveRecord curves[kMaterialChannelCurves];
};
static_assert(offsetof(MaterialChannel, curves) == 4 && sizeof(MaterialChannel) == 44);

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
