/*
 * Serialises a light record whose layout depends on its format, type and flags. Each optional
 * field is guarded by the formats that carry it, and the order of the guards is the stored order.
 * Range values pass through one helper that chooses between 16-bit and 32-bit floats.
 */
#include "tools/light_records/light_record_writer.h"

#include <bit>

namespace tarn::tools {

namespace {

constexpr uint16_t kOwnsLists = 0x0800;
constexpr uint16_t kCascades = 0x4000;

// The index i selects the matching half_ranges override, which counts in format 0 only.
void Range(MaterialStream& s, const LightRecordDesc& d, uint32_t i, float value) {
  if (d.format == 0) {
    s.U16(d.half_ranges[i].value_or(LightHalfEncode(value)));
  } else {
    s.F32(value);
  }
}

}  // namespace

// Rebiases the exponent from 127 to 15 and drops the low 13 mantissa bits: 12.0 has exponent 18
// and mantissa 0x200, giving 0x4A00. Magnitudes below 2^-14 become a signed zero, and those from
// 2^17 up become 0x7FFF plus the sign.
uint16_t LightHalfEncode(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000);
  const int32_t exponent = int32_t((bits >> 23) & 0xFF) - 127 + 15;
  if (exponent <= 0) return sign;
  if (exponent > 31) return uint16_t(sign | 0x7FFF);
  return uint16_t(sign | (exponent << 10) | ((bits >> 13) & 0x3FF));
}

MaterialStream WriteLightRecord(const LightRecordDesc& d) {
  MaterialStream s;
  s.U8(d.type).U8(d.format).U16(d.flags);
  if (d.format == 5) s.U16(d.option_word);
  s.U8(d.state).U32(d.colour_word).F32(d.intensity);
  if (d.format >= 1 && (d.flags & kOwnsLists) != 0) {
    s.F32(d.extra_value);
    if (d.format >= 2 && (d.flags & kCascades) != 0) s.U16(d.packed_level);
  }
  if (d.type == 1 || d.type == 2 || d.type == 4) {
    Range(s, d, 0, d.far_range);
    if (d.format >= 7) s.F32(d.outer_radius);
    Range(s, d, 1, d.near_range);
    if (d.type == 2) {
      Range(s, d, 2, d.inner_angle);
      Range(s, d, 3, d.outer_angle);
    }
  }
  if (d.format >= 5) {
    for (float v : d.range_pairs) s.F32(v);
  }
  if (d.format >= 8) s.U16(d.load_count);
  if (d.format >= 4 && d.type == 4) {
    for (uint32_t p : d.parameters) s.U32(p);
    if (d.format == 9) s.U32(d.set_resource_id);
  }
  // The id order is pending, curve, link, so format 3 stores the curve id alone.
  if (d.format >= 4) s.words.push_back(d.pending_id);
  if (d.format >= 3) s.words.push_back(d.curve_id);
  if (d.format >= 8) s.words.push_back(d.link_id);
  return s;
}

}  // namespace tarn::tools
