#include "game/physics/child_table.h"

#include "game/core/least_form_calls.h"
#include "game/physics/instance_data.h"

namespace tarn::physics {

void ChildTableRelease(uint32_t table, uint32_t object) {
  core::LeastFormCallRecord("ChildTableRelease", table, object);
  InstanceDataFree(table);
}

void GcMarkChildTable(uint32_t table) {
  // Callers' tests see which tables they hand on.
  core::LeastFormCallRecord("GcMarkChildTable", table);
  InstanceDataMark(table);
}

}  // namespace tarn::physics
