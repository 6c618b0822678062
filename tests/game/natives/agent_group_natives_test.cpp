// The agent group natives through the VM's native call: group numbers and masks of both group
// words with the bits around them kept, and objects without an agent left untouched.
#include "game/natives/agent_group_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/areas/area_agent.h"
#include "game/objects/game_object.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;
// Each test calls the natives on the current object and compares their results with two words read
// straight from agent memory, parameter_word and parameter_word_default. SetUp makes an object
// that has an agent and stops the test if none appears. In the first test every expectation builds
// on the word left by the calls before it, so its steps cannot be reordered. The second test swaps
// in objects that lack part of what makes an agent and then looks back at the first agent's word.
#define ADDR(name) TARN_GUEST_ADDRESS(name)

class AgentGroupNativesTest : public test::NativeTest {
 protected:
  void SetUp() override {
    NativeTest::SetUp();
    agent_object_ = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
    SetCurrent(agent_object_);
    agent_ = CurrentAgent();
    ASSERT_NE(agent_, 0u);
  }
  // This goes through the address saved in SetUp and not through CurrentAgent(), so it still
  // reaches the fixture's agent after a test has made another object current.
  areas::AreaAgent& Agent() { return At<areas::AreaAgent>(agent_); }
  uint32_t First() { return Agent().parameter_word; }

  uint32_t agent_object_ = 0;
  uint32_t agent_ = 0;
};

TEST_F(AgentGroupNativesTest, SettersRewriteTheirFieldAndKeepTheRestOfTheWord) {
  Agent().parameter_word = 0x80ABCDEFu;
  // The group sits in bits 24 to 30: 0x85 & 0x7F = 5, and 0x80000000 | 5 << 24 | 0xABCDEF =
  // 0x85ABCDEF.
  Call(ADDR(NativeSetAgentGroup), {0x85u});
  EXPECT_EQ(First(), 0x85ABCDEFu) << "group 5; bit 31 and the mask kept";
  EXPECT_EQ(Call(ADDR(NativeGetAgentGroup), {}), 5u);
  Call(ADDR(NativeSetAgentMask), {0xFF123456u});
  EXPECT_EQ(First(), 0x85123456u) << "only the low 24 bits of the mask";
  Call(ADDR(NativeSetAgentMask), {0u});
  // With the mask at 0, (0 | 3) & ~1 = 2. Clearing first would give (0 & ~1) | 3 = 3, so the value
  // tells the two orders apart.
  Call(ADDR(NativeChangeAgentMask), {0x3u, 0x1u});
  EXPECT_EQ(First(), 0x85000002u) << "the clear comes after the set";
  Call(ADDR(NativeChangeAgentMask), {0xFF000000u, 0u});
  EXPECT_EQ(First(), 0x85000002u) << "bits past the mask are not set";
  EXPECT_EQ(Call(ADDR(NativeGetAgentMask), {}), 2u);

  struct Case {
    uint32_t bits, first, second;
  } cases[] = {{0x2u, 1, 0}, {0x1u, 0, 1}, {0x01000000u, 0, 0}, {0xFFFFFFFFu, 1, 1}, {0u, 0, 0}};
  // The two words now hold masks 2 and 1, so a test native that read the wrong word would swap the
  // columns. Bit 24 is set in both words, yet the 0x01000000 row expects 0 because it is a group
  // bit.
  Agent().parameter_word_default = 0xFF000001u;
  for (const Case& c : cases) {
    EXPECT_EQ(Call(ADDR(NativeTestAgentMask), {c.bits}), c.first) << std::hex << c.bits;
    EXPECT_EQ(Call(ADDR(NativeTestAgentMask2), {c.bits}), c.second) << std::hex << c.bits;
  }
  EXPECT_EQ(Call(ADDR(NativeGetAgentGroup2), {}), 0x7Fu);
  EXPECT_EQ(Call(ADDR(NativeGetAgentMask2), {}), 1u);
}

TEST_F(AgentGroupNativesTest, AnObjectWithoutAnAgentIsNotTouched) {
  Agent().parameter_word = 0x85FFFFFFu;
  Agent().parameter_word_default = 0x85FFFFFFu;
  const uint32_t without_extension = NewObject(ObjectTypeBits::kPlaced);
  At<objects::GameObject>(without_extension).type = ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery;
  const uint32_t without_area_bit = NewObject(ObjectTypeBits::kPlaced | ObjectTypeBits::kAreaQuery);
  // Sharing the extension means that a native which skipped the type bits would write into the
  // fixture's agent, where the last check would see it.
  At<objects::GameObject>(without_area_bit).ext = At<objects::GameObject>(agent_object_).ext;
  At<objects::GameObject>(without_area_bit).type = ObjectTypeBits::kPlaced | ObjectTypeBits::kExtension;
  for (uint32_t object : {0u, without_extension, without_area_bit}) {
    SetCurrent(object);
    Call(ADDR(NativeSetAgentGroup), {1u});
    Call(ADDR(NativeSetAgentMask), {0u});
    Call(ADDR(NativeChangeAgentMask), {0u, 0xFFFFFFu});
    EXPECT_EQ(Call(ADDR(NativeGetAgentGroup), {}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativeGetAgentGroup2), {}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativeGetAgentMask), {}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativeGetAgentMask2), {}), 0u) << object;
    EXPECT_EQ(Call(ADDR(NativeTestAgentMask), {0xFFFFu}), 0u) << object << ": 0xFFFF selects nothing";
    EXPECT_EQ(Call(ADDR(NativeTestAgentMask2), {0xFFFFu}), 0u) << object;
  }
  EXPECT_EQ(First(), 0x85FFFFFFu) << "the agent that the other object shares an extension with";
}

}  // namespace
}  // namespace tarn::natives
