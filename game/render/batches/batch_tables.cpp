#include "game/render/batches/batch_tables.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_batch_tables[kBatchTableCount] = {
    bridge::PlacedGuestGlobal<orvix::be<uint32_t>>{"render.batch_table_a"},
    bridge::PlacedGuestGlobal<orvix::be<uint32_t>>{"render.batch_table_b"}};

void GcMarkBatchTable(uint32_t table) {
  core::LeastFormCallRecord("GcMarkBatchTable", table);
  core::GcVisitObject(table);
}

}  // namespace tarn::render
