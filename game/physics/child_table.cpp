/*
 * Forwards the release and the collector mark of a child table to the InstanceData routines.
 */
#include "game/physics/child_table.h"

#include "game/physics/instance_data.h"

namespace tarn::physics {

void ChildTableRelease(uint32_t table, uint32_t object) {
  InstanceDataFree(table);
}

void GcMarkChildTable(uint32_t table) {
  InstanceDataMark(table);
}

}  // namespace tarn::physics
