/*
 * Script setters store one value each, either in the current agent's record or in a global byte.
 * The agent setters share Agent(), whose null result turns the call into a no-op, while the switch
 * setter works without an agent.
 */
#include "game/natives/agent_setting_natives.h"

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/core/guest_ref.h"
#include "game/natives/agent_group_natives.h"

namespace tarn::natives {

bridge::PlacedGuestGlobal<uint8_t> g_global_switch{"natives.global_switch"};

namespace {

// Looked up anew at each call, so a change of current agent takes effect at once.
areas::AreaAgent* Agent() {
  const uint32_t agent = CurrentAgent();
  return agent != 0 ? &core::GuestRef<areas::AreaAgent>(agent) : nullptr;
}

}  // namespace

void NativeSetAgentLeadByte(uint8_t b) {
  if (areas::AreaAgent* a = Agent()) a->query_priority = b;
}
TARN_GUEST_FUNCTION(NativeSetAgentLeadByte);

void NativeSetAgentFloatA(float f) {
  if (areas::AreaAgent* a = Agent()) a->search_value = f;
}
TARN_GUEST_FUNCTION(NativeSetAgentFloatA);

void NativeSetAgentFloatB(float f) {
  if (areas::AreaAgent* a = Agent()) a->search_radius = f;
}
TARN_GUEST_FUNCTION(NativeSetAgentFloatB);

void NativeSetGlobalSwitch(uint8_t b) { *g_global_switch = b; }
TARN_GUEST_FUNCTION(NativeSetGlobalSwitch);

}  // namespace tarn::natives
