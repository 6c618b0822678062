// The collector's marks of the world controller's two entry tables (its alias and keyed entries,
// app::ControllerAliasEntry and app::ControllerKeyedEntry): each entry's pointers relocated, what
// they name marked. They run inside the collector's root pass and take no lock.
#pragma once

#include <cstdint>

namespace tarn::objects {

// The alias key relocated only; the target object relocated and marked (GcMarkChildren); the
// embedded sub-entry, then the further sub-entries of the array, marked (GcMarkAppSubEntry). A
// count of 0 walks no further sub-entry, and none past the array's heap block is read.
void GcMarkAppEntry32(uint32_t entry);
// The key object relocated and marked (GcMarkChildren); the mesh-set array relocated and each of
// its count elements relocated and marked (render::GcMarkMeshSet); then the shared-record array
// the same way, its elements marked as link records. No element past an array's heap block is
// read, nor any of an array word below the plain-number limit.
void GcMarkAppEntry16(uint32_t entry);

}  // namespace tarn::objects
