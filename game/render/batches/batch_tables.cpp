/*
 * Defines the two placed globals that kVertexShaderTable and kPixelShaderTable index, so their
 * order here matters.
 */
#include "game/render/batches/batch_tables.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_batch_tables[kBatchTableCount] = {
    bridge::PlacedGuestGlobal<orvix::be<uint32_t>>{"render.batch_table_a"},
    bridge::PlacedGuestGlobal<orvix::be<uint32_t>>{"render.batch_table_b"}};

}  // namespace tarn::render
