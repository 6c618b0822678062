// An object's child table (its InstanceData): its release and collector mark.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Releases the table's child game objects (GameObjectRelease with mode 0), then frees the table;
// the counted records after the children are not touched. Nothing for table 0.
void ChildTableRelease(uint32_t table, uint32_t object);
// The child table's block and contents (InstanceDataMark).
void GcMarkChildTable(uint32_t table);

}  // namespace tarn::physics
