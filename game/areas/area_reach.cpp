/*
 * Keeps the list of objects standing in an area and searches, depth first, whether one area leads
 * to another. From an area the search follows its connections, then the listed objects that are
 * usable chain links: across the chain to its other end, to that object's agent and the area it
 * stands in. The global stamp marks entered areas, so AreaSearchStampAdvance has to run before
 * each new search; otherwise areas entered by the previous one answer 0.
 */
#include "game/areas/area_reach.h"

#include <algorithm>

#include "game/areas/area_agent.h"
#include "game/areas/area_connections.h"
#include "game/areas/link_tables.h"
#include "game/areas/table_record.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/short_array.h"
#include "game/objects/counted_record40.h"
#include "game/objects/flag_byte.h"
#include "game/objects/game_object.h"
#include "game/objects/object_area.h"
#include "orvix/log.h"

namespace tarn::areas {

using core::GuestRef;
using objects::GameObject;
using orvix::be;
using Bits = objects::ObjectTypeBits;

bridge::PlacedGuestGlobal<be<uint16_t>> g_area_search_stamp{"areas.search_stamp"};

namespace {

// A chain's counted record is usable while it is unlinked from any area of its own and its
// current word has this bit.
constexpr uint8_t kChainUsableFlag = objects::RecordFlagBits::kUnlinked;
constexpr uint32_t kChainUsableWord = 0x1;

uint32_t ObjectAt(const core::ShortArray& list, uint32_t i) { return GuestRef<be<uint32_t>>(list.data + 4 * i); }

// TableRecord::objects with its capacity and count.
uint32_t ObjectListAddress(uint32_t area) { return area + uint32_t(offsetof(TableRecord, objects)); }
core::ShortArray& ObjectList(uint32_t area) { return GuestRef<core::ShortArray>(ObjectListAddress(area)); }
// ObjectList reads these three fields as one ShortArray, so address, capacity and count must lie
// together in this order.
static_assert(offsetof(TableRecord, object_capacity) == offsetof(TableRecord, objects) + 4 &&
              offsetof(TableRecord, object_count) == offsetof(TableRecord, objects) + 6);

// The test for 0 comes first because AreaReachable reads the record at once.
bool ReachableFrom(uint32_t next, uint32_t target) { return next != 0 && AreaReachable(next, target) == 1; }

}  // namespace

uint32_t LinkObjectChain(uint32_t x) {
  if (x == 0) return 0;
  const GameObject& o = GuestRef<GameObject>(x);
  if (o.kind != objects::GameObjectKind::kCountedEntry || o.ext == 0) return 0;
  const uint32_t chain = GuestRef<objects::ObjectExtension>(o.ext).counted_record;
  if (chain == 0) return 0;
  const objects::CountedRecord40& c = GuestRef<objects::CountedRecord40>(chain);
  if (!(c.flags & kChainUsableFlag) || !(c.current_word & kChainUsableWord)) return 0;
  return chain;
}

uint32_t ChainExitObject(uint32_t chain, uint32_t x) {
  const core::ShortArray& e = GuestRef<objects::CountedRecord40>(chain).edges;
  const uint32_t n = e.data == 0 ? 0u : std::min<uint32_t>(e.count, e.capacity);
  if (n == 0) return 0;
  const auto object_of = [&](uint32_t i) {
    const uint32_t entry = ObjectAt(e, i);
    return entry != 0 ? uint32_t(GuestRef<objects::CountedRecord40Entry>(entry).object) : 0u;
  };
  const uint32_t first = object_of(0);
  // With elements A, B, C, coming from A leads to C, while coming from B or C leads to A. A single
  // element leads back to itself.
  return first == x ? object_of(n - 1) : first;
}

// Answers the area record, not the area object that current_area names.
uint32_t ObjectStandingArea(uint32_t exit) {
  const uint32_t agent = exit != 0 ? ObjectAreaAgent(exit) : 0u;
  if (agent == 0) return 0;
  const uint32_t current = GuestRef<AreaAgent>(agent).current_area;
  return current != 0 ? objects::GetOwnerLink(current) : 0u;
}

uint32_t ObjectAreaAgent(uint32_t object) {
  constexpr uint32_t kAgentBits = Bits::kAreaQuery | Bits::kExtension;
  const GameObject& o = GuestRef<GameObject>(object);
  if ((o.type & kAgentBits) != kAgentBits || o.ext == 0) return 0;
  return GuestRef<objects::ObjectExtension>(o.ext).area_side;
}

void AreaTrackObject(uint32_t area, uint32_t object, uint8_t add) {
  if (add != 0) {
    const core::ShortArray& l = ObjectList(area);
    for (uint32_t i = 0; i < l.count; ++i) {
      // An object is listed once, because the removal below takes out only one element.
      if (ObjectAt(l, i) == object) return;
    }
    if (!core::ShortArrayPushWord(ObjectListAddress(area), object)) {
      ORVIX_LOG_WARN(core::CoreLog(), "AreaTrackObject: no room for {:#010x} in area {:#010x}", object, area);
    }
    return;
  }
  const uint32_t agent = ObjectAreaAgent(object);
  if (agent != 0) {
    const AreaAgent& a = GuestRef<AreaAgent>(agent);
    // The outline is withdrawn before the list is touched, and even if the object turns out not to
    // be listed.
    if (a.outline != 0 && a.obstacle_active == 1) AreaAgentSetActive(agent, object, 0, 0, 0);
  }
  core::ShortArray& l = ObjectList(area);
  for (uint32_t i = 0; i < l.count; ++i) {
    if (ObjectAt(l, i) != object) continue;
    l.count = uint16_t(l.count - 1);
    // The count is already lowered, so it indexes the last element: taking B out of A, B, C, D
    // leaves A, D, C. The order of the list is not kept.
    GuestRef<be<uint32_t>>(l.data + 4 * i) = ObjectAt(l, l.count);
    return;
  }
}

// Records start with stamp 0: a stamp that wrapped to 0 would take every record never searched as
// visited, so the stamp passes over it.
void AreaSearchStampAdvance() {
  uint16_t next = uint16_t(*g_area_search_stamp + 1);
  // After 0xFFFF the sum wraps to 0 and is moved on to 1.
  if (next == kUnsearchedStamp) next = uint16_t(next + 1);
  *g_area_search_stamp = next;
}

uint32_t AreaReachable(uint32_t area, uint32_t target) {
  TableRecord& r = GuestRef<TableRecord>(area);
  const uint16_t stamp = *g_area_search_stamp;
  if (r.visit_stamp == stamp) return 0;
  // Marking the area before going deeper ends cycles: when two areas connect to each other, the
  // way back finds the stamp and answers 0.
  r.visit_stamp = stamp;
  if (area == target) return 1;
  for (uint32_t i = 0; i < r.connection_count; ++i) {
    const AreaConnection& c = GuestRef<AreaConnection>(r.connections + i * uint32_t(sizeof(AreaConnection)));
    if (ReachableFrom(objects::GetOwnerLink(c.other_side), target)) return 1;
  }
  const core::ShortArray& objects = ObjectList(area);
  for (uint32_t i = 0; i < objects.count; ++i) {
    const uint32_t x = ObjectAt(objects, i);
    const uint32_t chain = LinkObjectChain(x);
    // ObjectStandingArea accepts the 0 of a chain without elements, so the nested calls need no
    // test in between.
    if (chain != 0 && ReachableFrom(ObjectStandingArea(ChainExitObject(chain, x)), target)) return 1;
  }
  return 0;
}

}  // namespace tarn::areas
