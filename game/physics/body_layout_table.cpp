/*
 * Manages the one block behind g_element_kind_table; the selection starts at kNoBodyLayout because
 * 0 is a real layout index, and the release zeroes the global so that it keeps no stale address.
 */
#include "game/physics/body_layout_table.h"

#include "game/core/heap.h"
#include "game/core/heap_collector.h"

namespace tarn::physics {

bridge::PlacedGuestGlobal<uint8_t> g_current_body_layout{"physics.current_body_layout"};

void BodyLayoutTableCreate() {
  *g_current_body_layout = kNoBodyLayout;
  *g_element_kind_table = core::NewLockedZeroed(sizeof(BodyLayoutTable));
}

void BodyLayoutTableRelease() {
  core::HeapFreeLocked(*g_element_kind_table);
  *g_element_kind_table = 0;
}

void BodyLayoutTableGcMark() { core::GcVisitRecordBlock(core::GcRelocateField(*g_element_kind_table)); }

}  // namespace tarn::physics
