// The effect tree natives through the VM's native-call path: child slots by number, the idle tests
// over the tree and one child as it stands, the measures' neutral answers, and objects without
// tree, root or transform.
#include "game/natives/effect_tree_natives.h"

#include <gtest/gtest.h>

#include "bridge/guest_function.h"
#include "game/render/effects/effect_random.h"
#include "tests/game/natives/effect_tree_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;

// Changes live counts, instances and sources in the fixture's effect tree and checks what the
// natives answer for the current object. ChildIdle asks about one child's own slots, TreeIdle
// about the descendants at every depth. The guest words behind count_ and object_ record the
// update calls and the object they were made for.
class EffectTreeNativesTest : public test::EffectTreeTest {
 protected:
  uint32_t ChildIdle(uint32_t slot) { return Call(TARN_GUEST_ADDRESS(NativeIsEffectChildIdle), {slot}); }
  uint32_t TreeIdle() { return Call(TARN_GUEST_ADDRESS(NativeIsEffectTreeIdle), {}); }
  const bridge::GuestGlobal<orvix::be<uint32_t>> count_{0x828F12A4}, object_{0x828F12A8};
};

TEST_F(EffectTreeNativesTest, TheTreeIsIdleOnlyWhenNoDescendantHasSlots) {
  EXPECT_EQ(TreeIdle(), 1u);
  // The grandchild sits two levels below the root, so the changed answer shows that the walk goes
  // past the direct children.
  Inst(grandchild_).live_count = 1;
  EXPECT_EQ(TreeIdle(), 0u) << "the root itself has none";
  EXPECT_EQ(ChildIdle(2), 1u) << "a child's own children are not looked at";
  Inst(child_).live_count = 4;
  EXPECT_EQ(ChildIdle(2), 0u);
  EXPECT_EQ(ChildIdle(0x102), 0u) << "only the low byte counts";
  // Slot 1 has no child in this tree; an absent child answers idle just as a number past the slots
  // does.
  for (const uint32_t slot : {1u, 15u, 16u, 20u, 255u}) EXPECT_EQ(ChildIdle(slot), 1u) << slot;
}

TEST_F(EffectTreeNativesTest, AnObjectWithoutTreeOrRootInstanceIsIdleAndUpdatesNothing) {
  Inst(root_).live_count = 1;
  Inst(child_).live_count = 1;
  // The live counts stay set, but without the root's instance the child cannot be reached, so both
  // queries answer idle.
  At<scene::BatchBinding>(root_).instance = 0;
  EXPECT_EQ(TreeIdle(), 1u);
  EXPECT_EQ(ChildIdle(2), 1u);
  *count_ = 0;
  Call(TARN_GUEST_ADDRESS(NativeUpdateEffectTree), {});
  Call(TARN_GUEST_ADDRESS(NativeUpdateEffectChild), {2u});
  EXPECT_EQ(uint32_t(*count_), 2u) << "the updates count whatever they find";
  EXPECT_EQ(uint32_t(*object_), current_);
  Object(current_).type = Object(current_).type & ~ObjectTypeBits::kEffectTree;
  EXPECT_EQ(TreeIdle(), 1u);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeMeasureEffectRun), {1.0f}), render::TitleK(0x8209A474));
}

TEST_F(EffectTreeNativesTest, AChildSlotPastTheSlotsMeasuresNothingYetDrawsForTheRoot) {
  const float neutral = render::TitleK(0x8209A474);
  *render::kEffectRandomCursor = 0;
  // The cursor starts at 0, so a nonzero value afterwards means random numbers were taken.
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeMeasureEffectChildRun), {20u, 1.0f}), neutral);
  EXPECT_NE(uint32_t(*render::kEffectRandomCursor), 0u) << "the root's emission vector is drawn";
  const uint32_t drawn = *render::kEffectRandomCursor;
  // Slot 2 does hold a child, so this neutral answer comes from the root binding's missing source.
  At<scene::BatchBinding>(root_).source = 0;
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeMeasureEffectChildRun), {2u, 1.0f}), neutral);
  EXPECT_EQ(uint32_t(*render::kEffectRandomCursor), drawn) << "no source, no draw";
}

TEST_F(EffectTreeNativesTest, AnObjectWithoutTransformUpdatesAndMeasuresNothing) {
  Object(current_).transform = 0;
  // Equal bounds fix the burst at 3 with no random spread, so a live count still at 0 is down to
  // the missing transform.
  Inst(root_).burst_min = 3;
  Inst(root_).burst_max = 3;
  *render::kEffectRandomCursor = 0;
  Call(TARN_GUEST_ADDRESS(NativeUpdateEffectTree), {});
  EXPECT_EQ(int32_t(Inst(root_).live_count), 0);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeMeasureEffectRun), {1.0f}), render::TitleK(0x8209A474));
  EXPECT_EQ(uint32_t(*render::kEffectRandomCursor), 0u);
}

}  // namespace
}  // namespace tarn::natives
