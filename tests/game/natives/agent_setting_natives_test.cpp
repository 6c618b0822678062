// The agent setting natives through the VM's native call: the route option byte and the two route
// parameters of the current agent, the switch byte, and objects with only one of the agent bits.
#include "game/natives/agent_setting_natives.h"

#include <gtest/gtest.h>

#include <cstring>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/natives/agent_group_natives.h"
#include "game/objects/game_object.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;
// The setters are called with values wider or stranger than their fields, and the agent's memory
// is read back to see what was stored. A second test points two half-formed objects at one real
// agent's extension, runs the agent setters on them and compares that agent with a copy taken
// beforehand.
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class AgentSettingNativesTest : public test::NativeTest {};

TEST_F(AgentSettingNativesTest, TheAgentsRouteSettingsAndTheSwitchAreStored) {
  const uint32_t object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
  SetCurrent(object);
  areas::AreaAgent& a = At<areas::AreaAgent>(CurrentAgent());
  // Only the low byte is kept: 0x1FF becomes 0xFF here, and 0x102 becomes 2 for the switch below.
  Call(ADDR(NativeSetAgentLeadByte), {0x1FFu});
  EXPECT_EQ(a.query_priority, 0xFF);
  Call(ADDR(NativeSetAgentFloatA), {1.25f});
  // The negative value comes back unchanged, so the setter applies no lower limit of 0.
  Call(ADDR(NativeSetAgentFloatB), {-3.5f});
  EXPECT_EQ(float(a.search_value), 1.25f);
  EXPECT_EQ(float(a.search_radius), -3.5f);
  Call(ADDR(NativeSetGlobalSwitch), {0x102u});
  EXPECT_EQ(*g_global_switch, 2);
}

TEST_F(AgentSettingNativesTest, AnObjectWithOnlyOneAgentBitIsNotWritten) {
  const uint32_t agent_object = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
  SetCurrent(agent_object);
  const uint32_t agent = CurrentAgent();
  // This is a copy and not a reference, since it has to keep the old bytes while the setters run.
  const areas::AreaAgent before = At<areas::AreaAgent>(agent);
  const uint32_t without_area_bit = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
  Object(without_area_bit).ext = Object(agent_object).ext;
  Object(without_area_bit).type = ObjectTypeBits::kPlaced | ObjectTypeBits::kExtension;
  const uint32_t without_extension_bit = NewObject(ObjectTypeBits::kPlaced);
  Object(without_extension_bit).ext = Object(agent_object).ext;
  // The two objects are mirror images: one has the extension bit without the area bit, this one
  // the reverse. A setter that checked a single bit would write through one of them.
  Object(without_extension_bit).type = ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery;
  for (uint32_t object : {without_area_bit, without_extension_bit, 0u}) {
    SetCurrent(object);
    Call(ADDR(NativeSetAgentLeadByte), {7u});
    Call(ADDR(NativeSetAgentFloatA), {7.0f});
    Call(ADDR(NativeSetAgentFloatB), {7.0f});
  }
  // Comparing the whole record also catches a write that lands in a field other than the three
  // being set.
  EXPECT_EQ(std::memcmp(&before, &At<areas::AreaAgent>(agent), sizeof(areas::AreaAgent)), 0);
}

}  // namespace
}  // namespace tarn::natives
