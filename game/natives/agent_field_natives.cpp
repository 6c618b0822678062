/*
 * Gives scripts direct access to single fields of the current agent's record, and two operations
 * that go further. NativeAddAgentPoint grows the agent's detour list, using route_changed to
 * decide when to start it over. NativePostSegmentQuery only queues a request; its outcome is read
 * later through NativeGetAgentQueryResult.
 */
#include "game/natives/agent_field_natives.h"

#include <algorithm>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/areas/area_vectors.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/path_request_run.h"
#include "game/core/guest_ref.h"
#include "game/natives/agent_group_natives.h"
#include "game/natives/current_object.h"
#include "game/natives/vec3_arithmetic_natives.h"

namespace tarn::natives {

namespace {

using areas::AreaAgent;
using core::GuestRef;

// The current agent's record, null without one.
AreaAgent* Agent() {
  const uint32_t agent = CurrentAgent();
  return agent != 0 ? &GuestRef<AreaAgent>(agent) : nullptr;
}

// Empties the point list and gives it room for kAgentPointsStart points.
void ResetPoints(uint32_t agent) {
  // The old storage is freed before the header is zeroed, since zeroing first would lose its
  // address. The reserve then starts from a valid empty vector.
  areas::U32VectorFree(areas::AgentDetours(agent));
  GuestRef<areas::AreaVector>(areas::AgentDetours(agent)) = {0, 0, 0};
  areas::U32VectorReserve128(areas::AgentDetours(agent), kAgentPointsStart);
  // Clearing the mark lets the following appends add to this list instead of emptying it again.
  GuestRef<AreaAgent>(agent).route_changed = 0;
}

}  // namespace

uint32_t NativeGetAgentArea() {
  const AreaAgent* a = Agent();
  if (a == nullptr) return 0;
  // The near area stands in only while there is no current one.
  return a->current_area != 0 ? uint32_t(a->current_area) : uint32_t(a->near_area);
}
TARN_GUEST_FUNCTION(NativeGetAgentArea);

float NativeGetAgentFloat() {
  const AreaAgent* a = Agent();
  return a != nullptr ? float(a->time_outside) : 0.0f;
}
TARN_GUEST_FUNCTION(NativeGetAgentFloat);

void NativeSetAgentWordA(uint32_t word) {
  if (AreaAgent* a = Agent()) a->reference_p = word;
}
TARN_GUEST_FUNCTION(NativeSetAgentWordA);

uint32_t NativeGetAgentWordA() {
  const AreaAgent* a = Agent();
  return a != nullptr ? uint32_t(a->reference_p) : 0;
}
TARN_GUEST_FUNCTION(NativeGetAgentWordA);

void NativeSetAgentWordB(uint32_t word) {
  if (AreaAgent* a = Agent()) a->reference_q = word;
}
TARN_GUEST_FUNCTION(NativeSetAgentWordB);

uint32_t NativeGetAgentWordB() {
  const AreaAgent* a = Agent();
  return a != nullptr ? uint32_t(a->reference_q) : 0;
}
TARN_GUEST_FUNCTION(NativeGetAgentWordB);

void NativeSetAgentSettings(uint8_t a, uint8_t b) {
  if (AreaAgent* agent = Agent()) {
    // A step count of 0 is never stored: 0 becomes 1, while 5 stays 5.
    agent->search_steps = std::max<uint8_t>(a, 1);
    agent->creation_byte = b;
  }
}
TARN_GUEST_FUNCTION(NativeSetAgentSettings);

uint32_t NativeGetAgentQueryResult() {
  const AreaAgent* a = Agent();
  return a != nullptr ? uint32_t(a->route_status) : 0;
}
TARN_GUEST_FUNCTION(NativeGetAgentQueryResult);

void NativeSetAgentAreaMask(uint16_t mask) {
  // This is the mask the area natives use for kAgentOwnAreaMask, so storing 0 makes those searches
  // answer 0.
  if (AreaAgent* a = Agent()) a->parameter_half = mask;
}
TARN_GUEST_FUNCTION(NativeSetAgentAreaMask);

void NativeAddAgentPoint(uint32_t, uint32_t position, float value) {
  const uint32_t agent = CurrentAgent();
  if (agent == 0 || !Vec3Readable(position)) return;
  // Copied before the list is reset or grown, so a position that lies inside the list's own
  // storage is still read intact.
  const math::Vec3 p = VecAt(position);
  if (GuestRef<AreaAgent>(agent).route_changed != 0) ResetPoints(agent);
  const uint32_t slot = areas::AreaVectorEmplace(areas::AgentDetours(agent), sizeof(areas::AgentObstacle));
  // The list could not grow. A reset done just above still stands, so the list may now be empty.
  if (slot == 0) return;
  areas::AgentObstacle& point = GuestRef<areas::AgentObstacle>(slot);
  point.radius = value;
  point.centre = p;
}
TARN_GUEST_FUNCTION(NativeAddAgentPoint);

uint32_t NativePostSegmentQuery(uint32_t, uint32_t start, uint32_t end, uint8_t flags, float value) {
  const uint32_t agent = CurrentAgent();
  if (agent == 0 || !Vec3Readable(start) || !Vec3Readable(end)) return 0;
  if (!areas::PathRequestQueueAdd(agent, VecAt(start), VecAt(end), flags, value)) return 0;
  // Read after the add, so the new request is counted: the first one in an empty queue answers 1.
  return GuestRef<areas::PathRequestQueue>(*areas::g_path_request_queue).request_count;
}
TARN_GUEST_FUNCTION(NativePostSegmentQuery);

}  // namespace tarn::natives
