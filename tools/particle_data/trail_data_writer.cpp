/*
 * Packs trail emitters and curves into byte vectors without padding, numbers going through Put
 * with the lowest byte first and floats as their bit patterns. An emitter is split in two:
 * TrailEmitterIds gives its resource id, TrailEmitterBytes the rest. The curve functions each make
 * one curve, and CurveBlockBytes joins them.
 */
#include "tools/particle_data/trail_data_writer.h"

#include <algorithm>
#include <bit>

namespace tarn::tools {
namespace {

void Put(std::vector<uint8_t>& out, uint32_t v, uint32_t bytes) {
  for (uint32_t b = 0; b < bytes; ++b) out.push_back(uint8_t(v >> (8 * b)));
}

}  // namespace

std::vector<uint32_t> TrailEmitterIds(const TrailEmitterDesc& d) { return {d.resource_id}; }

std::vector<uint8_t> TrailEmitterBytes(const TrailEmitterDesc& d) {
  std::vector<uint8_t> out;
  Put(out, d.colour_start, 4);
  Put(out, d.colour_end, 4);
  Put(out, std::bit_cast<uint32_t>(d.param_a), 4);
  Put(out, std::bit_cast<uint32_t>(d.lifetime), 4);
  // Limits the count byte and the ids together, so that the fields after them are still found.
  const size_t count = std::min<size_t>(d.link_ids.size(), 255);
  Put(out, uint32_t(count), 1);
  for (size_t j = 0; j < count; ++j) Put(out, d.link_ids[j], 4);
  // From here offsets depend on the links: two of them put flags at byte 25 of 35.
  Put(out, d.flags, 2);
  Put(out, std::bit_cast<uint32_t>(d.param_b), 4);
  Put(out, std::bit_cast<uint32_t>(d.spread), 4);
  return out;
}

}  // namespace tarn::tools

namespace tarn::tools {

std::vector<uint8_t> ConstantCurveBytes(float value) {
  std::vector<uint8_t> out;
  Put(out, 0, 4);
  Put(out, std::bit_cast<uint32_t>(value), 4);
  return out;
}

std::vector<uint8_t> KeyTableCurveBytes(const std::vector<std::pair<float, float>>& keys) {
  std::vector<uint8_t> out;
  Put(out, 2, 4);
  Put(out, uint32_t(keys.size()), 2);
  for (const auto& [key, value] : keys) {
    Put(out, std::bit_cast<uint32_t>(key), 4);
    Put(out, std::bit_cast<uint32_t>(value), 4);
  }
  return out;
}

std::vector<uint8_t> CurveBlockBytes(uint8_t byte_a, uint8_t byte_b, const std::vector<std::vector<uint8_t>>& curves) {
  std::vector<uint8_t> out{byte_a, byte_b};
  // No count or length separates the curves, so the caller must pass all of them in reading order.
  for (const auto& c : curves) out.insert(out.end(), c.begin(), c.end());
  return out;
}

}  // namespace tarn::tools
