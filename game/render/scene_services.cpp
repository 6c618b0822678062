#include "game/render/scene_services.h"

#include <algorithm>
#include <bit>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/radix_sort.h"
#include "game/core/least_form_calls.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/scene_record.h"
#include "game/core/core_log.h"
#include "orvix/log.h"
#include "orvix/console/thread_local_storage.h"

namespace tarn::render {

bridge::PlacedGuestGlobal<NodePoolRecord> g_node_pool{"render.node_pool"};
bridge::PlacedGuestGlobal<uint32_t> g_node_group_stamp{"render.node_group_stamp"};

uint32_t NodeMatrixAt(uint16_t index) {
  const core::ShortArray& table = *g_record_matrix_table;
  if (table.data == 0 || index >= table.count) return 0;
  return table.data + uint32_t(index) * sizeof(math::Matrix44);
}

uint32_t NodePoolContext() { return orvix::console::KeTlsGetValue(g_node_pool->tls_slot); }

uint32_t ResolveNodeRecord(uint32_t member, uint32_t context) {
  const GroupMember& m = core::GuestRef<GroupMember>(member);
  if (context == 0) return m.record;
  const uint32_t handle = m.handle;
  if (handle == kNoNodeHandle) return 0;
  const uint32_t generation = (handle >> kNodeHandleGenerationShift) & kNodeGenerationMask;
  if (generation != (g_node_pool->generation & kNodeGenerationMask))
    ORVIX_LOG_WARN(core::CoreLog(), "ResolveNodeRecord: handle {:08X} of generation {} in pool generation {}", handle, generation,
             uint32_t(g_node_pool->generation));
  return g_node_pool->base + (handle & kNodeHandleOffsetMask);
}

namespace {

template <typename Visit>
bool EachMember(uint32_t group, uint32_t context, Visit visit) {
  const core::ShortArray& members = core::GuestRef<ObjectGroup>(group).members;
  const uint32_t data = members.data;
  const uint16_t count = members.count;
  if (data == 0) return count == 0;
  for (uint32_t i = 0; i < count; ++i)
    if (!visit(ResolveNodeRecord(data + i * sizeof(GroupMember), context))) return false;
  return true;
}

}  // namespace

uint8_t NodeGroupReady(uint32_t group, uint32_t context) {
  const ObjectGroup& g = core::GuestRef<ObjectGroup>(group);
  if (g.update_stamp == *g_node_group_stamp) return (g.state & ObjectGroupState::kStale) == 0 ? 1 : 0;
  return EachMember(group, context, [](uint32_t record) {
           return record != 0 && (core::GuestRef<SceneObject>(record).flags & kMemberCulledFlag) == 0;
         })
             ? 1
             : 0;
}

void NodeGroupClearMemberMarks(uint32_t group, uint32_t context) {
  EachMember(group, context, [](uint32_t record) {
    if (record != 0) {
      SceneObject& o = core::GuestRef<SceneObject>(record);
      o.marks = uint16_t(o.marks & ~SceneObjectMarks::kGroupMember);
    }
    return true;
  });
}

void ObjectCameraDistanceUpdate(uint32_t object, uint32_t point) {
  core::LeastFormCallRecord("ObjectCameraDistanceUpdate", object, point);
  SceneObject& o = core::GuestRef<SceneObject>(object);
  if (o.bounds == 0) return;
  const SceneBox& box = core::GuestRef<SceneBox>(o.bounds);
  const math::Vec3f p = math::Load(core::GuestRef<math::Vec3>(point));
  const math::Vec3f lo = math::Load(box.min), hi = math::Load(box.max);
  auto outside = [](float v, float a, float b) { return v < a ? a - v : v > b ? v - b : 0.0f; };
  const float dx = outside(p.x, lo.x, hi.x), dy = outside(p.y, lo.y, hi.y), dz = outside(p.z, lo.z, hi.z);
  o.distance_key = std::bit_cast<uint32_t>(dx * dx + dy * dy + dz * dz);
}

uint32_t SceneObjectDistanceKey(uint32_t element) {
  return core::GuestRef<SceneObject>(core::GuestRef<orvix::be<uint32_t>>(element)).distance_key;
}
TARN_GUEST_FUNCTION(SceneObjectDistanceKey);

void PrepareStreamTransforms(uint32_t list, uint32_t) {
  const core::ShortArray& a = core::GuestRef<core::ShortArray>(list);
  if (a.data == 0 || a.count < 2) return;
  core::ArraySortCopy(a.data, sizeof(uint32_t), a.count, TARN_GUEST_ADDRESS(SceneObjectDistanceKey));
}

void SceneDrawPass(uint32_t scene, uint32_t pass) { core::LeastFormCallRecord("SceneDrawPass", scene, pass); }

}  // namespace tarn::render
