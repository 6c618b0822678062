// Dissolving a mesh group: its members are drawn on their own again. Called whenever a member's
// render object goes or a member changes so that the merged mesh no longer stands for it.
#pragma once

#include <cstdint>

namespace tarn::scene {

// group is a MeshGroup. Every member's render object forgets the group, the member array gives
// its storage back (left empty) and the merged mesh set, when there is one, is queued on the owner
// list's deferred releases. The record stays in its list, empty; a second call changes nothing.
void PtrArrayObjectReset(uint32_t group);
// The collector's visit of a group, once: its member array and pointer fields are relocated, its
// two mesh sets and its owner list marked.
void GcMarkPtrArrayObject(uint32_t group);

}  // namespace tarn::scene
