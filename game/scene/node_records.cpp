/*
 * Resolves nodes to their scene entries and runs two list operations over the result. EachNode
 * reads the list's pointers in order, resolves each through ResolveNodeRecord and stops as soon as
 * its visitor returns false. The pooled argument must suit the copies the caller is working on, as
 * it alone selects the plain or arena path.
 */
#include "game/scene/node_records.h"

#include "game/core/guest_ref.h"
#include "game/objects/game_object.h"
#include "game/objects/object_alloc.h"
#include "game/render/render_frame_arena.h"
#include "game/render/scene_record.h"
#include "game/scene/meshgroups/mesh_group.h"

namespace tarn::scene {

bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_frame_stamp{"scene.frame_stamp"};

namespace {

using core::GuestRef;
using objects::GameObject;
using render::RenderObject;

template <typename Visit>
bool EachNode(uint32_t list, uint32_t pooled, Visit visit) {
  const core::ShortArray& nodes = GuestRef<core::ShortArray>(list);
  const uint32_t data = nodes.data;
  const uint16_t count = nodes.count;
  // A null array passes only with a zero count; a count without data reports failure, which
  // NodeListAllDrawable returns as 0.
  if (data == 0) return count == 0;
  for (uint16_t i = 0; i < count; ++i)
    if (!visit(ResolveNodeRecord(GuestRef<orvix::be<uint32_t>>(data + uint32_t(i) * uint32_t(sizeof(uint32_t))), pooled)))
      return false;
  return true;
}

}  // namespace

uint32_t PoolContextFlag() { return render::RenderFrameArenaThreadValue(); }

uint32_t ResolveNodeRecord(uint32_t node, uint32_t pooled) {
  if (node == 0) return 0;
  const GameObject& n = GuestRef<GameObject>(node);
  if (pooled == 0) return n.render;
  const uint32_t handle = n.arena_handle;
  if (handle == objects::kNoArenaHandle) return 0;
  const uint32_t record = render::RenderFrameArenaResolve(handle);
  // Zero is tested before the offset is added, otherwise an unresolved handle would yield a small
  // nonzero address that callers take for an entry.
  return record != 0 ? record + kPooledObjectOffset : 0;
}

void NodeListClearMark(uint32_t list, uint32_t pooled) {
  EachNode(list, pooled, [](uint32_t entry) {
    if (entry != 0) {
      RenderObject& o = GuestRef<RenderObject>(entry);
      o.flags2 = uint16_t(o.flags2 & ~render::CasterMarks::kGroupMember);
    }
    // Unresolved nodes do not stop the walk.
    return true;
  });
}

uint32_t NodeListAllDrawable(uint32_t list_record, uint32_t pooled) {
  const MeshGroup& g = GuestRef<MeshGroup>(list_record);
  if (g.value == *g_frame_stamp) return (g.flags & MeshGroupFlags::kStale) == 0 ? 1 : 0;
  return EachNode(list_record, pooled,
                  [](uint32_t entry) {
                    return entry != 0 && (GuestRef<RenderObject>(entry).flags & kEntryNotDrawable) == 0;
                  })
             ? 1
             : 0;
}

}  // namespace tarn::scene
