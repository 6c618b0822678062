#include "game/natives/outline_edge_natives.h"

#include "bridge/guest_function.h"
#include "bridge/guest_stack_frame.h"
#include "game/areas/table_record.h"
#include "game/core/guest_ref.h"
#include "game/math/outline_nearest_edge.h"
#include "game/natives/guest_range.h"
#include "game/natives/native_conventions.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"

namespace tarn::natives {

namespace {

using core::GuestRef;

constexpr uint32_t kEdgeNearWords = sizeof(EdgeNearRecord) / 4;

math::Vec3 VertexAt(const math::OutlineInfo& info, uint32_t index) {
  return GuestRef<math::Vec3>(info.vertices + index * uint32_t(sizeof(math::Vec3)));
}

// Fills r (cleared) for the edge within radius; r.found stays 0 when there is none.
void FindEdgeNear(uint32_t object, uint32_t point, float radius, EdgeNearRecord& r) {
  // Squared, a negative radius would reach as far as its size.
  if (!(radius > 0.0f) || !GuestReadable(object, sizeof(objects::GameObject)) || !Vec3Readable(point)) return;
  const uint32_t area = objects::GetOwnerLink(object);
  if (!GuestReadable(area, sizeof(areas::TableRecord))) return;
  math::OutlineInfo info;
  areas::TableRecordGetResolvedInfo(area, &info, 0);
  const math::Vec3 p = GuestRef<math::Vec3>(point);
  math::NearestEdgeResult edge;
  if (math::OutlineNearestEdgeWithin(&info, &p, &edge, radius) == 0) return;
  const uint32_t first = uint32_t(int32_t(edge.edge_start)), second = uint32_t(int32_t(edge.edge_end));
  const uint32_t base = uint32_t(int32_t(edge.contour_first));
  r.found = 1;
  r.polygon_id = areas::TableRecordIdOfIndex(area, uint32_t(int32_t(edge.contour)));
  r.first_index = first - base;
  r.first_position = VertexAt(info, first);
  r.second_index = second - base;
  r.second_position = VertexAt(info, second);
}

}  // namespace

uint32_t NativeFindEdgeNear(uint32_t object, uint32_t point, float radius) {
  bridge::GuestStackFrame frame;
  const bridge::GuestLocal<EdgeNearRecord> record = frame.Local<EdgeNearRecord>();  // zeroed
  FindEdgeNear(object, point, radius, *record);
  return NativePushWords(record.address(), kEdgeNearWords) ? uint32_t(sizeof(EdgeNearRecord)) : 0u;
}
TARN_GUEST_FUNCTION(NativeFindEdgeNear);

}  // namespace tarn::natives
