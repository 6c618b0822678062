// The batch code's two global tables, as far as the render core's collector roots reach them.
#pragma once

#include <cstdint>

#include "bridge/guest_global.h"
#include "orvix/memory/byte_order.h"

namespace tarn::render {

inline constexpr uint32_t kBatchTableCount = 2;
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_batch_tables[kBatchTableCount];

// The collector's step over one table: visits the table's block once (the batch code marks what
// the table holds).
void GcMarkBatchTable(uint32_t table);

}  // namespace tarn::render
