// The stored form of a trail emitter, as the load stream reads it: the resource id in the id
// words, then little-endian packed fields.
#pragma once

#include <cstdint>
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
