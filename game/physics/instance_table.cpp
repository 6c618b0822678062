#include "game/physics/instance_table.h"

#include "game/core/heap_collector.h"
#include "game/core/least_form_calls.h"

namespace tarn::physics {

void InstanceTableAdd(uint32_t table, uint32_t object) { core::LeastFormCallRecord("InstanceTableAdd", table, object); }

void GcMarkChildTable(uint32_t table) {
  core::LeastFormCallRecord("GcMarkChildTable", table);
  core::GcVisitRecordBlock(table);
}

}  // namespace tarn::physics
