// The collector's routines of the world's mesh group list (a group's own is GcMarkPtrArrayObject,
// game/scene/ptr_array_object_reset.h).
#pragma once

#include <cstdint>

namespace tarn::scene {

// slot holds a MeshGroupList pointer: relocated, then the list marked.
void GcRelocateMarkGroupListSlot(uint32_t slot);
// Marks the list once: its groups (relocated and marked) and its deferred mesh sets.
void GcMarkMeshGroupList(uint32_t list);

}  // namespace tarn::scene
