// Words of the render device layer that material records and shader keys read besides the
// register slot table (device_values.h): the register slots of the second block's parameter
// codes, the sampler-unit table and the light count limit of a key.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kParamSlotWordsB = 5;     // codes 0, 1, 3, 6 and 10 of the second
inline constexpr uint32_t kSamplerUnitCount = 16;

struct DeviceShaderTables {
  orvix::be<uint32_t> param_slots_b[kParamSlotWordsB];
  orvix::be<uint32_t> sampler_units[kSamplerUnitCount];
  orvix::be<uint32_t> light_count_limit;
};
static_assert(sizeof(DeviceShaderTables) == 4 * (kParamSlotWordsB + kSamplerUnitCount + 1));

extern bridge::PlacedGuestGlobal<DeviceShaderTables> g_device_shader_tables;

}  // namespace tarn::render
