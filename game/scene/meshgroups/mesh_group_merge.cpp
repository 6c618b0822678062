#include "game/scene/meshgroups/mesh_group_merge.h"

#include "game/core/least_form_calls.h"
#include "game/scene/meshgroups/mesh_group.h"

namespace tarn::scene {

// Least forms until the merge is built: they record their calls and merge nothing, so every group
// keeps its members drawn on their own.
uint32_t MeshGroupListBuild(uint32_t list, uint32_t built, uint32_t member_sum) {
  core::LeastFormCallRecord("MeshGroupListBuild", list, built, member_sum);
  return 0;
}

uint32_t MeshGroupBuild(uint32_t group, uint32_t scratch) {
  core::LeastFormCallRecord("MeshGroupBuild", group, scratch);
  return 0;
}

}  // namespace tarn::scene
