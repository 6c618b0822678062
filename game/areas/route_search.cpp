#include "game/areas/route_search.h"

#include <algorithm>

#include "game/areas/route_node.h"
#include "game/core/guest_ref.h"
#include "game/core/heap_collector.h"

namespace tarn::areas {

using core::GuestRef;

uint32_t RouteNodeArrayEmplace(uint32_t array) { return core::ShortArrayAppend(array, sizeof(RouteNode)); }

bool U16ShortArrayPush(uint32_t array, uint32_t value) {
  const uint16_t v = GuestRef<orvix::be<uint16_t>>(value);
  const uint32_t slot = core::ShortArrayAppend(array, sizeof(uint16_t));
  if (slot == 0) return false;
  GuestRef<orvix::be<uint16_t>>(slot) = v;
  return true;
}

void RouteSearchCollect(uint32_t search) {
  if (!core::GcVisitObject(search)) return;
  RouteSearch& s = GuestRef<RouteSearch>(search);
  RouteNodeRelocate(search);  // the start description at the head is relocated like a node
  core::GcRelocateField(s.goal_area);
  core::GcRelocateField(s.context);
  core::GcRelocateField(s.open_list.data);
  const uint32_t nodes = core::GcRelocateField(s.nodes.data);
  // Detours read the agent's obstacle list through this address inside the agent's block.
  core::GcRelocateField(s.obstacles, /*interior=*/1);
  if (nodes == 0) return;
  const uint16_t count = std::min<uint16_t>(s.nodes.count, s.nodes.capacity);
  for (uint16_t i = 0; i < count; ++i) RouteNodeRelocate(nodes + uint32_t(i) * uint32_t(sizeof(RouteNode)));
}

}  // namespace tarn::areas
