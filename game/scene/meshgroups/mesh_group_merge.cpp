#include "game/scene/meshgroups/mesh_group_merge.h"

#include "game/core/guest_ref.h"
#include "game/core/least_form_calls.h"
#include "game/scene/meshgroups/mesh_group.h"
#include "game/scene/meshgroups/mesh_group_list.h"

namespace tarn::scene {

// Least forms until the merge is built: they record their calls and merge nothing. As the merge
// does with a group it could not merge, every group is freed and its slot cleared, so that no
// group keeps members that do not point back to it.
uint32_t MeshGroupListBuild(uint32_t list, uint32_t built, uint32_t member_sum) {
  core::LeastFormCallRecord("MeshGroupListBuild", list, built, member_sum);
  const core::ShortArray& groups = core::GuestRef<MeshGroupList>(list).groups;
  for (uint32_t i = 0; groups.data != 0 && i < groups.count; ++i) {
    auto& slot = core::GuestRef<orvix::be<uint32_t>>(groups.data + 4 * i);
    if (slot == 0 || MeshGroupBuild(slot, 0) != 0) continue;
    MeshGroupFree(slot);
    slot = 0;
  }
  return 0;
}

uint32_t MeshGroupBuild(uint32_t group, uint32_t scratch) {
  core::LeastFormCallRecord("MeshGroupBuild", group, scratch);
  return 0;
}

}  // namespace tarn::scene
