// The merge of a world's mesh groups: every group's members baked into one mesh set of its own,
// within a budget of merged vertex and index bytes per list.
#pragma once

#include <cstdint>

namespace tarn::scene {

// Merged vertex and index bytes one list build may make.
inline constexpr uint32_t kMeshGroupMergeBudget = 0xA00000;

// Merges the groups of list (a MeshGroupList) in order. *built (a guest u32) counts the groups
// merged, *member_sum adds their member counts; the result is the merged bytes in total.
uint32_t MeshGroupListBuild(uint32_t list, uint32_t built, uint32_t member_sum);
// Merges one group with the scratch block of its positions; the merged bytes, 0 when not merged.
uint32_t MeshGroupBuild(uint32_t group, uint32_t scratch);

}  // namespace tarn::scene
