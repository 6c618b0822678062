/*
 * Answers area questions either from fields the current agent's record already holds or by a fresh
 * search of the current world. The searches by point share one path: SearchMask settles the area
 * kinds, an empty mask or unreadable point answers 0, and the world query does the rest. Only
 * NativeGetAgentTargetPoint with flag 0 asks for an agent update; the others read what is stored.
 */
#include "game/natives/agent_area_natives.h"

#include "bridge/guest_function.h"
#include "game/app/area_queries.h"
#include "game/app/world_record.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_membership.h"
#include "game/core/guest_ref.h"
#include "game/math/object_transform.h"
#include "game/natives/agent_group_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/vec3_arithmetic_natives.h"

namespace tarn::natives {

namespace {

using areas::AreaAgent;
using core::GuestRef;

// The mask a search runs with: the agent's kind mask for 0xFFFF (none without an agent).
uint16_t SearchMask(uint16_t mask) {
  if (mask != kAgentOwnAreaMask) return mask;
  const uint32_t agent = CurrentAgent();
  return agent != 0 ? uint16_t(GuestRef<AreaAgent>(agent).parameter_half) : uint16_t(0);
}

}  // namespace

uint32_t NativeFindAgentArea(uint8_t flag) {
  const uint32_t agent = CurrentAgent();
  if (agent == 0) return 0;
  const AreaAgent& a = GuestRef<AreaAgent>(agent);
  if (flag == 0) return a.previous_area;
  if (a.current_area != 0) return a.current_area;
  // The object is not 0 here, because CurrentAgent answers 0 without one. Its transform can still
  // be missing, and then there is no position to search from.
  const uint32_t object = CurrentObject();
  if (Object(object).transform == 0) return 0;
  return app::AreaObjectFindAtPoint(*app::kCurrentWorld, math::ObjectPositionPtr(object), a.parameter_half, 1);
}
TARN_GUEST_FUNCTION(NativeFindAgentArea);

uint32_t NativeFindAreaAt(uint32_t point, uint16_t mask, uint8_t first) {
  const uint16_t m = SearchMask(mask);
  if (m == 0 || !Vec3Readable(point)) return 0;
  return app::AreaObjectFindAtPoint(*app::kCurrentWorld, point, m, first);
}
TARN_GUEST_FUNCTION(NativeFindAreaAt);

uint32_t NativeFindNearArea(uint32_t point, uint16_t mask) {
  const uint16_t m = SearchMask(mask);
  if (m == 0 || !Vec3Readable(point)) return 0;
  // The 0 is the output address: only the area is wanted, not the edge point.
  return app::WorldAreaQuery(*app::kCurrentWorld, point, 0, m, kAreaSnapOffset);
}
TARN_GUEST_FUNCTION(NativeFindNearArea);

uint32_t NativeFindNearAreaPoint(uint32_t out, uint32_t point, uint16_t mask) {
  const uint16_t m = SearchMask(mask);
  if (m == 0 || !Vec3Readable(point)) return 0;
  // An unwritable out is replaced by 0, so the search still runs and the area is still answered.
  return app::WorldAreaQuery(*app::kCurrentWorld, point, Vec3Writable(out) ? out : 0, m, kAreaSnapOffset);
}
TARN_GUEST_FUNCTION(NativeFindNearAreaPoint);

void NativeGetAgentTargetPoint(uint32_t out, uint8_t flag) {
  const uint32_t agent = CurrentAgent();
  if (agent == 0 || !Vec3Writable(out)) return;
  if (flag != 0) {
    VecAt(out) = GuestRef<AreaAgent>(agent).left_position;
    return;
  }
  // Must run before the read below, which would otherwise give the position of an earlier update.
  areas::AreaAgentUpdateArea(agent, CurrentObject(), areas::kAgentZero);
  VecAt(out) = GuestRef<AreaAgent>(agent).last_position;
}
TARN_GUEST_FUNCTION(NativeGetAgentTargetPoint);

void NativeGetAgentAnchor(uint32_t first, uint32_t second) {
  const uint32_t agent = CurrentAgent();
  if (agent == 0) return;
  // The outputs are checked one by one, so an unwritable one does not stop the other.
  if (Vec3Writable(first)) VecAt(first) = GuestRef<AreaAgent>(agent).exit_point;
  if (Vec3Writable(second)) areas::AreaAgentExitNormal(agent, second);
}
TARN_GUEST_FUNCTION(NativeGetAgentAnchor);

}  // namespace tarn::natives
