#include "game/areas/area_links.h"

#include <algorithm>

#include "game/areas/area_lookup.h"
#include "game/areas/area_rebuild_outline.h"
#include "game/areas/area_vectors.h"
#include "game/areas/obstacle_outline.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/outline_rebuild.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/math/aabb.h"
#include "game/math/object_transform.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "game/physics/shape_list.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using objects::GameObject;
using orvix::be;

namespace {

uint32_t Field(uint32_t record, size_t offset) { return record + uint32_t(offset); }

AreaChangeEntry& EntryAt(const AreaVector& entries, uint32_t i) {
  return GuestRef<AreaChangeEntry>(entries.data + i * uint32_t(sizeof(AreaChangeEntry)));
}

// Queues the record for this frame's occupant refresh once; when the refresh list has no room the
// record's outline is rebuilt at once, so that no change waits for a frame that may not queue it.
void QueueOccupantRefresh(uint32_t record) {
  if (!PathRequestQueueAddRefresh(record)) AreaRebuildOutline(record, 0);
}

// Drops the object's entry from the record's occupant list when it was not refreshed yet, else
// marks it leaving. An entry leaving already is passed over: an object withdrawn, entered again
// and withdrawn within one frame has a second entry, which would otherwise stay for good.
void WithdrawOccupant(uint32_t record, uint32_t object) {
  AreaVector& entries = GuestRef<TableRecord>(record).change_entries;
  for (uint32_t i = 0; i < entries.count; ++i) {
    AreaChangeEntry& e = EntryAt(entries, i);
    if (e.object != object || e.state == kOccupantLeaving) continue;
    if (e.state == kOccupantEntered) {
      entries.count = entries.count - 1;
      e = EntryAt(entries, entries.count);
    } else {
      e.state = kOccupantLeaving;
    }
    return;
  }
}

uint32_t Withdraw(uint32_t agent, uint32_t object) {
  AreaVector& areas = GuestRef<AreaAgent>(agent).areas;
  for (uint32_t i = 0; i < areas.count; ++i) {
    const uint32_t record = GuestRef<be<uint32_t>>(areas.data + 4 * i);
    if (record == 0) continue;
    WithdrawOccupant(record, object);
    QueueOccupantRefresh(record);
  }
  GuestRef<AreaAgent>(agent).areas.count = 0;
  return 0;
}

// The object's shape at index, or 0 when it has no shape set or none there.
uint32_t ObjectShape(uint32_t object, uint8_t index) {
  const uint32_t list = physics::ObjectShapeList(object);
  return list != 0 ? physics::ShapeListEntry(list, index) : 0u;
}

// Gives the agent its own outline from the shape unless it has one or building it failed before.
void BuildOwnOutline(uint32_t agent, uint32_t object, uint8_t shape_index) {
  AreaAgent& a = GuestRef<AreaAgent>(agent);
  if (a.outline != 0 || a.outline_failed != 0) return;
  const uint32_t shape = ObjectShape(object, shape_index);
  if (shape == 0) {
    a.outline_failed = 1;
    return;
  }
  const uint32_t outline = OutlineCreate();
  if (outline == 0) {
    ORVIX_LOG_WARN(core::CoreLog(), "AreaAgentSetActive: no room for the outline of {:#010x}", object);
    return;
  }
  GuestRef<AreaAgent>(agent).outline = outline;
  if (OutlineFromShape(outline, shape) == 0) {
    OutlineDestroy(outline);
    GuestRef<AreaAgent>(agent).outline = 0;
    GuestRef<AreaAgent>(agent).outline_failed = 1;
  }
}

// b when b - a is zero or positive, else a: a NaN difference keeps a.
float Larger(float a, float b) { return b - a >= 0.0f ? b : a; }

// How far the attached objects' boxes are widened for the object: the largest side of a box shape,
// the largest half extent of an oriented one, else nothing.
float ObjectSize(uint32_t object, uint8_t shape_index) {
  const uint32_t shape = ObjectShape(object, shape_index);
  if (shape == 0) return kAgentZero;
  const CollisionShape& s = GuestRef<CollisionShape>(shape);
  if (s.kind == CollisionShapeKind::kBox) {
    const float dx = s.high.x - s.low.x, dy = s.high.y - s.low.y, dz = s.high.z - s.low.z;
    return Larger(Larger(dx, dy), dz);
  }
  if (s.kind == CollisionShapeKind::kOrientedBox) {
    return Larger(Larger(s.half_extents.x, s.half_extents.y), s.half_extents.z);
  }
  return kAgentZero;
}

bool WidenedBoxHolds(uint32_t box, float size, const math::Vec3& position) {
  const math::Vec3f lo = math::Load(GuestRef<math::Aabb>(box).min), hi = math::Load(GuestRef<math::Aabb>(box).max);
  const math::Aabb widened{{lo.x - size, lo.y - size, lo.z - size}, {hi.x + size, hi.y + size, hi.z + size}};
  return math::AabbContainsPoint(&widened, &position) != 0;
}

// Appends the object's entry to the record's occupant list and the record to the agent's areas;
// false, neither appended, when either list cannot grow.
bool EnterOccupant(uint32_t agent, uint32_t record, uint32_t object) {
  const uint32_t slot = U32VectorPush64(Field(record, offsetof(TableRecord, change_entries)));
  if (slot == 0) return false;
  GuestRef<AreaChangeEntry>(slot) = {kOccupantEntered, object};
  const uint32_t area_slot = AreaVectorEmplace(Field(agent, offsetof(AreaAgent, areas)), 4);
  if (area_slot == 0) {
    AreaVector& entries = GuestRef<TableRecord>(record).change_entries;
    entries.count = entries.count - 1;
    return false;
  }
  GuestRef<be<uint32_t>>(area_slot) = record;
  // The forward record mirrors the occupant storage, which the append may have moved, and the
  // number of own polygons (those the outline rebuild kept), as the outline rebuild writes them.
  const TableRecord& r = GuestRef<TableRecord>(record);
  if (r.derived != 0 && r.derived != record) {
    AreaOutline& forward = GuestRef<AreaOutline>(r.derived);
    forward.change_table = r.change_entries.data;
    forward.change_first = OwnContourCount(record);
  }
  return true;
}

}  // namespace

uint32_t AreaAgentSetActive(uint32_t agent, uint32_t object, uint8_t state, uint8_t shape_index, uint16_t area_mask) {
  AreaAgent& a = GuestRef<AreaAgent>(agent);
  if (a.obstacle_active == state) return 0;
  a.obstacle_active = state;
  if (state == 0) return Withdraw(agent, object);
  BuildOwnOutline(agent, object, shape_index);
  if (GuestRef<AreaAgent>(agent).outline == 0) return 0;
  const GameObject& o = GuestRef<GameObject>(object);
  if (o.transform == 0) return object;
  const math::Vec3 position = GuestRef<math::Vec3>(math::ObjectPositionPtr(object));
  const float size = ObjectSize(object, shape_index);
  for (uint32_t i = 0; i < ObjectAttachedCount(object); ++i) {
    const uint32_t t = ObjectAttached(object, i);
    const uint32_t j = t != 0 ? AttachedAreaObject(t, area_mask) : 0u;
    const uint32_t record = j != 0 ? objects::GetOwnerLink(j) : 0u;
    if (record == 0) continue;
    const uint32_t box = GuestRef<GameObject>(t).bounds;
    if (box == 0 || !WidenedBoxHolds(box, size, position)) continue;
    if (!EnterOccupant(agent, record, object)) {
      ORVIX_LOG_WARN(core::CoreLog(), "AreaAgentSetActive: no room to enter {:#010x} into area {:#010x}", object,
                     record);
      continue;
    }
    QueueOccupantRefresh(record);
  }
  return object;
}

}  // namespace tarn::areas
