// The instance table of physics-driven objects and an object's child table: what the object's
// type word, release and collector mark need of them until the driven objects build them.
#pragma once

#include <cstdint>

namespace tarn::physics {

// Links the object to its instance-table entry again.
void InstanceTableAdd(uint32_t table, uint32_t object);
// The child table's contents.
void GcMarkChildTable(uint32_t table);

}  // namespace tarn::physics
