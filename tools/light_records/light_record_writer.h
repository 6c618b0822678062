// Writes light records as TypedLoadDispatch reads them: the body little-endian and packed at the
// byte cursor, the ids at the id cursor.
//   LightRecordDesc d;
//   d.type = 1; d.format = 0; d.far_range = 12; d.near_range = 1;
//   MaterialStream s = WriteLightRecord(d);
//   archive.Add(0x100, 0x0010, s.words, s.bytes);
#pragma once

#include <cstdint>
#include <optional>

#include "tools/material_stream/material_stream_writer.h"

namespace tarn::tools {

struct LightRecordDesc {
  uint8_t type = 1;
  uint8_t format = 0;
  uint16_t flags = 0;
  uint8_t state = 0;
  uint32_t colour_word = 0;
  float intensity = 1.0f;
  float extra_value = 0.0f;  // with flag 0x0800 (formats 1 to 9)
  uint16_t packed_level = 0;  // with flags 0x0800 and 0x4000 (formats 2 to 9)
  // Range values: far, near for types 1, 2 and 4; inner and outer angle for type 2. Format 0
  // writes them as 16-bit floats (half_ranges when given, else converted by truncation).
  float far_range = 0, near_range = 0, inner_angle = 0, outer_angle = 0;
  std::optional<uint16_t> half_ranges[4];
  uint16_t option_word = 0;    // format 5
  float outer_radius = 0;      // formats 7 to 9, types 1, 2 and 4
  float range_pairs[6] = {};   // formats 5 to 9: first low, high, second, third
  uint16_t load_count = 0;     // formats 8 and 9
  uint32_t parameters[10] = {};  // formats 4 to 9, type 4: in stream order (parameter 3 last)
  uint32_t set_resource_id = 0xFFFFFFFF;  // format 9, type 4
  // Ids: the pending id (formats 4 to 9), the curve id (3 to 9), the link id (8 and 9).
  uint32_t pending_id = 0xFFFFFFFF;
  uint32_t curve_id = 0xFFFFFFFF;
  uint32_t link_id = 0xFFFFFFFF;
};

// The 16-bit float of format 0 nearest below value's magnitude (no subnormals: tiny values give 0).
uint16_t LightHalfEncode(float value);

MaterialStream WriteLightRecord(const LightRecordDesc& d);

}  // namespace tarn::tools
