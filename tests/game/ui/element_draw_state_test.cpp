// The drawing state's record as it is made and as its stacks nest: the initial values, and a
// nesting deeper than the stacks refused push by push and pop by pop, so that nothing is written
// past the ten entries and the stacks come back balanced.
#include <gtest/gtest.h>

#include <cstring>

#include "game/core/guest_ref.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {
namespace {

using core::GuestRef;

class ElementDrawStateTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this check
    // the state would be created on a base that is not ready.
    if (HasFatalFailure()) return;
    ElementDrawStateCreate();
    state_ = *g_element_draw_state;
    ASSERT_NE(state_, 0u);
  }
  void TearDown() override {
    ElementDrawStateDestroy();
    ElementTreeTest::TearDown();
  }
  // The address is resolved at each call, so a test that destroys and recreates the state has to
  // store the new address in state_ before it uses this again.
  ElementDrawState& S() const { return GuestRef<ElementDrawState>(state_); }
  uint32_t state_ = 0;
};

TEST_F(ElementDrawStateTest, ANewStateHasEmptyStacksFullColoursAndTheReservedWordsSet) {
  const ElementDrawState& s = S();
  EXPECT_EQ(s.record_count, 0u);
  EXPECT_EQ(s.color_depth, 0u);
  EXPECT_EQ(s.state_depth, 0u);
  EXPECT_EQ(s.dirty, 1u);
  EXPECT_EQ(s.screen_width, 640u);
  EXPECT_EQ(s.screen_height, 480);
  EXPECT_EQ(s.override_text, 0u);
  EXPECT_EQ(s.override_value, 0u);
  for (const ElementPartOrigin& r : s.records) {
    EXPECT_EQ(r.base.class_table, g_element_part_origin_table.address()) << "each record is an offset part";
    EXPECT_EQ(r.base.colour, uint32_t(*g_element_default_colour));
    EXPECT_EQ(r.origin.x, g_element_default_origin->x);
    EXPECT_EQ(r.origin.y, g_element_default_origin->y);
  }
  for (const InterfaceColourVector& c : s.colors) {
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(float(c.v[i]), kElementFullIntensity) << "every entry, not the first only";
  }
  EXPECT_EQ(float(s.value), kElementFullIntensity);
  EXPECT_EQ(float(s.previous_value), kElementFullIntensity);
  EXPECT_EQ(float(s.step), kElementInitialStep);
  EXPECT_EQ(s.modes[0], 0);
  EXPECT_EQ(s.previous_modes[0], 0);
  // None of the draw modes 0 to 25 equals -1, so no mode counts as current before the first draw.
  EXPECT_EQ(s.current_mode, -1);
  EXPECT_EQ(s.addressing[0], -1);
  EXPECT_EQ(s.addressing[1], -1);
}

TEST_F(ElementDrawStateTest, ElevenNestedPushesLeaveTheRecordIntactAndTheStacksBalanced) {
  // One level more than the stacks hold: with ten entries, eleven pushes of each kind.
  constexpr uint32_t kLevels = kElementDrawStackEntries + 1;
  const uint32_t placement = orvix::console::GuestMalloc(sizeof(ElementPartOrigin));
  GuestRef<ElementPartOrigin>(placement) = ElementPartOrigin{{0, 0x80402010}, {7, -7}};
  // Recognisable patterns in the two override words. An eleventh record written past the array
  // would land on the first of them.
  S().override_text = 0x12345678;
  S().override_value = 0x9ABCDEF0;
  // The counter is compared by difference, so refusals counted before this point do not matter.
  const uint32_t refusals = ElementDrawStackRefusals();
  // With i from 0 to 10, the append is refused at i = 10, while the colour and state pushes reach
  // depth 9 at i = 8 and are refused at i = 9 and i = 10. That makes five refusals.
  for (uint32_t i = 0; i < kLevels; ++i) {
    ElementSmallArrayAppend(state_, placement);
    ElementColourPush(state_, 0xFFFFFFFF);
    ElementStatePush(state_);
  }
  EXPECT_EQ(S().record_count, kElementDrawStackEntries);
  EXPECT_EQ(S().state_depth, kElementDrawStackEntries - 1) << "entry 0 is the outermost state";
  EXPECT_EQ(S().color_depth, kElementDrawStackEntries - 1);
  EXPECT_EQ(S().override_text, 0x12345678u) << "the word after the records";
  EXPECT_EQ(S().override_value, 0x9ABCDEF0u);
  // Ten records fit; the colour and state stacks start with their outermost entry, so nine of
  // their pushes fit.
  EXPECT_EQ(ElementDrawStackRefusals() - refusals, 1u + 2u + 2u);
  // State pushes scale the step, so this is its value after the nine that fitted. A pop that
  // answers a refused push must not scale it back.
  const float step_deep = S().step;
  for (uint32_t i = 0; i < kLevels; ++i) {
    // Each level pops in the reverse order of its pushes. The first record pop answers the one
    // refused append, and the ten after it empty the array. The first two state pops answer
    // refused pushes, and the remaining nine bring the depth from 9 to 0.
    ElementStatePop(state_);
    ElementColourPop(state_);
    ElementDrawStatePopRecord(state_);
    if (i == 0) {
      EXPECT_EQ(S().record_count, kElementDrawStackEntries) << "the refused level's pops do nothing";
      EXPECT_EQ(S().state_depth, kElementDrawStackEntries - 1);
      EXPECT_EQ(float(S().step), step_deep);
    }
  }
  EXPECT_EQ(S().record_count, 0u);
  EXPECT_EQ(S().color_depth, 0u);
  EXPECT_EQ(S().state_depth, 0u);
  EXPECT_EQ(float(S().step), kElementInitialStep) << "every scaled push had its scaled pop";
  // Pops of empty stacks do nothing.
  ElementStatePop(state_);
  ElementColourPop(state_);
  EXPECT_EQ(ElementDrawStatePopRecord(state_), 0u);
  EXPECT_EQ(S().state_depth, 0u);
  EXPECT_EQ(S().color_depth, 0u);
  EXPECT_EQ(float(S().step), kElementInitialStep);
  // And the stacks work again at full depth.
  ElementSmallArrayAppend(state_, placement);
  // The new record goes into entry 0 with the placement's colour, so the surplus pops left no
  // negative count and no refusal still waiting to be matched.
  EXPECT_EQ(S().record_count, 1u);
  EXPECT_EQ(S().records[0].base.colour, 0x80402010u);
}

TEST_F(ElementDrawStateTest, DestroyingClearsTheSlotAndASecondDestroyIsHarmless) {
  ElementDrawStateDestroy();
  EXPECT_EQ(*g_element_draw_state, 0u);
  ElementDrawStateDestroy();
  EXPECT_EQ(*g_element_draw_state, 0u);
  // A new state is made after the two destroys, and state_ follows it to the new address, so
  // TearDown finds a live state in the slot.
  ElementDrawStateCreate();
  state_ = *g_element_draw_state;
  EXPECT_NE(state_, 0u);
}

}  // namespace
}  // namespace tarn::ui
