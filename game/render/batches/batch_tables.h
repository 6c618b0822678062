// The batch code's two global tables, its shader key tables (ShaderKeyTable): vertex, then pixel.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kBatchTableCount = 2;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_batch_tables[kBatchTableCount];
inline constexpr uint32_t kVertexShaderTable = 0;
inline constexpr uint32_t kPixelShaderTable = 1;

}  // namespace tarn::render
