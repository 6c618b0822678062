// The stored forms of a trail emitter (the resource id in the id words, then little-endian packed
// fields) and of a curve block, as the load stream reads them.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace tarn::tools {

struct TrailEmitterDesc {
  uint32_t resource_id = 0xFFFFFFFF;
  uint32_t colour_start = 0x88FFFFFF;
  uint32_t colour_end = 0x00FFFFFF;
  float param_a = 0.5f;
  float lifetime = 1.0f;
  std::vector<uint32_t> link_ids;  // written with a u8 count; more than 255 is cut to 255
  uint16_t flags = 0x0002;
  float param_b = 1.0f;
  float spread = 1.0f;
};

std::vector<uint32_t> TrailEmitterIds(const TrailEmitterDesc& d);
std::vector<uint8_t> TrailEmitterBytes(const TrailEmitterDesc& d);

}  // namespace tarn::tools

namespace tarn::tools {

// Stored curves: a constant (kind 0) and a key table (kind 2) of (key, value) pairs.
std::vector<uint8_t> ConstantCurveBytes(float value);
std::vector<uint8_t> KeyTableCurveBytes(const std::vector<std::pair<float, float>>& keys);
// A curve block's stored form: the two setting bytes, then the five curves in the order they are
// read: pair A, the single curve, pair B.
std::vector<uint8_t> CurveBlockBytes(uint8_t byte_a, uint8_t byte_b, const std::vector<std::vector<uint8_t>>& curves);

}  // namespace tarn::tools
