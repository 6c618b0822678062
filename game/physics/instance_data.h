// The instance data of a game object (its child table, ObjectExtension::child_table under type bit
// 0x02000000) as a copy of an object makes and drops it: the copy either shares the source's
// children (mode 1) or is built from copies of them, which comes with the physics-driven objects.
#pragma once

#include <cstdint>

namespace tarn::physics {

inline constexpr uint32_t kInstanceDataShare = 1;  // InstanceDataCreate: the children are shared

// New instance data for owner from source (an ObjectChildTable): with mode 1 the same counts and
// slots, each fixed-slot object and each counted record holding one reference more. Other modes are not built yet: they
// record their call and answer 0. 0 too for no source, or when the heap has no room (logged).
uint32_t InstanceDataCreate(uint32_t source, uint32_t owner, uint32_t mode);
// Releases the fixed-slot objects of the data once each and frees it; 0 is ignored.
void InstanceDataFree(uint32_t data);

}  // namespace tarn::physics
