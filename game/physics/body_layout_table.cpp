#include "game/physics/body_layout_table.h"

#include "game/core/heap.h"
#include "game/core/heap_collector.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<be<uint32_t>> g_body_layout_table{"physics.body_layout_table"};
bridge::PlacedGuestGlobal<uint8_t> g_current_body_layout{"physics.current_body_layout"};

void BodyLayoutTableCreate() {
  *g_current_body_layout = kNoBodyLayout;
  *g_body_layout_table = core::NewLockedZeroed(sizeof(BodyLayoutTable));
}

void BodyLayoutTableGcMark() { core::GcVisitRecordBlock(core::GcRelocateField(*g_body_layout_table)); }

}  // namespace tarn::physics
