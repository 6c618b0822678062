// The effect node natives through the VM's native-call path: paths resolved through a fixture tree,
// hostile handles and trees without the node, the stored values, the switch of the root and the
// idle test over the subtree.
#include "game/natives/effect_node_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/render/batch_instance.h"
#include "game/render/effects/batch_source.h"
#include "game/render/effects/effect_spawn.h"
#include "game/scene/particles/batch_binding.h"
#include "game/script/handle_index_table.h"
#include "game/script/script_array.h"
#include "tests/game/natives/effect_tree_fixture.h"

namespace tarn::natives {
namespace {

using objects::ObjectTypeBits;
using render::BatchInstance;

// Works on the fixture's effect tree of a root, two children and a grandchild. A script array of
// bytes names a node by the way down from the root, and an empty array means the root itself.
class EffectNodeNativesTest : public test::EffectTreeTest {
 protected:
  // Writes the bytes and the count straight into the array's record and returns the handle, which
  // is what the natives take. The list must fit the space that the create call allocated.
  uint32_t NewPath(std::initializer_list<uint8_t> bytes) {
    const uint32_t handle = script::ScriptArrayCreate(1, 8, 0, 0);
    const uint32_t array = script::HandleToEntry(handle);
    EXPECT_NE(array, 0u);
    script::ScriptArray& a = script::ArrayRecord(array);
    a.count = int32_t(bytes.size());
    uint32_t i = 0;
    for (uint8_t b : bytes) At<uint8_t>(a.data + i++) = b;
    return handle;
  }
  // The upper bound is one more than the lower, so swapped fields would show.
  void SetCount(uint32_t path, uint32_t low) {
    Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeEmitCount), {path, low, low + 1});
  }
  uint32_t Idle(uint32_t path) { return Call(TARN_GUEST_ADDRESS(NativeIsEffectNodeIdle), {path}); }
};

// A byte counts slots from 1, and one that names no slot, such as 0, 17 or 255, falls back to slot
// 0. The path {3, 3} goes down two levels, to the grandchild.
TEST_F(EffectNodeNativesTest, PathBytesPickSlotsAndOtherBytesPickSlotZero) {
  const std::pair<std::vector<uint8_t>, uint32_t*> cases[] = {
      {{}, &root_}, {{3}, &child_}, {{3, 3}, &grandchild_}, {{0}, &first_}, {{17}, &first_}, {{255}, &first_},
  };
  // The number grows with each case. Three paths lead to the same first child, and a value left
  // there by an earlier one must not pass for a new write.
  uint32_t low = 10;
  for (const auto& [bytes, node] : cases) {
    const uint32_t handle = script::ScriptArrayCreate(1, 8, 0, 0);
    script::ScriptArray& a = script::ArrayRecord(script::HandleToEntry(handle));
    a.count = int32_t(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) At<uint8_t>(a.data + uint32_t(i)) = bytes[i];
    SetCount(handle, low);
    EXPECT_EQ(int32_t(Inst(*node).burst_min), int32_t(low)) << bytes.size();
    EXPECT_EQ(int32_t(Inst(*node).burst_max), int32_t(low + 1));
    ++low;
  }
}

TEST_F(EffectNodeNativesTest, APathThatLeadsNowhereChangesNothingAndIsIdle) {
  Inst(first_).live_count = 3;  // not idle, were it reached
  const uint32_t empty_slot = NewPath({5});
  const uint32_t dead = NewPath({1});
  // Releasing the index leaves the handle as a number that no longer names an array, although it
  // was valid a moment ago.
  script::HandleIndexRelease(*script::g_handle_index_table,
                             script::HandleIndexOf(*script::g_handle_index_table, dead));
  At<scene::BatchBinding>(Inst(child_).child_bindings[0]).instance = 0;  // a binding without instance
  const uint32_t no_instance = NewPath({3, 1});
  const uint32_t too_long = NewPath({1});
  // The count claims far more bytes than the array holds. The path is refused as a whole, because
  // following its first byte would reach the busy first child and answer 0.
  script::ArrayRecord(script::HandleToEntry(too_long)).count = 0x7FFFFFF0;
  const uint32_t negative = NewPath({1});
  script::ArrayRecord(script::HandleToEntry(negative)).count = -1;
  // Besides the paths built above, this tries 0 and a number that was never handed out as a
  // handle.
  for (const uint32_t path : {0u, 0xDEADBEEFu, dead, empty_slot, no_instance, too_long, negative}) {
    SetCount(path, 40);
    Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeColours), {path, 0xFFFFFFFFu, 0xFFFFFFFFu, 1.0f, 1.0f});
    EXPECT_EQ(Idle(path), 1u) << std::hex << path;
  }
  // Looks at the four nodes and not just the likely targets, so a write that went to the root or a
  // neighbour is found too.
  for (const uint32_t node : {root_, child_, grandchild_, first_}) {
    EXPECT_EQ(int32_t(Inst(node).burst_min), 0) << node;
    EXPECT_EQ(Inst(node).colour_override, 0u);
  }
}

TEST_F(EffectNodeNativesTest, AnObjectWithoutTreeOrRootAnswersIdleAndTakesNothing) {
  const uint32_t path = NewPath({});
  // Makes the root busy, so that the first answer is 0 and a later 1 can only come from the
  // missing tree or root.
  Inst(root_).live_count = 1;
  EXPECT_EQ(Idle(path), 0u);
  Object(current_).type = Object(current_).type & ~ObjectTypeBits::kEffectTree;
  EXPECT_EQ(Idle(path), 1u);
  SetCount(path, 7);
  EXPECT_EQ(int32_t(Inst(root_).burst_min), 0);
  Object(current_).type = Object(current_).type | ObjectTypeBits::kEffectTree;
  // The type bit is back, but the extension has no root binding, which must also count as having
  // nothing to run.
  Extension(current_).batch_binding = 0;
  EXPECT_EQ(Idle(path), 1u);
}

// One busy grandchild keeps the root and the child above it from being idle. Its parent's sibling,
// path {1}, is not above it and stays idle.
TEST_F(EffectNodeNativesTest, TheIdleTestLooksAtTheWholeSubtree) {
  const uint32_t root = NewPath({}), child = NewPath({3});
  EXPECT_EQ(Idle(root), 1u);
  Inst(grandchild_).live_count = 2;
  EXPECT_EQ(Idle(root), 0u) << "a descendant still has slots";
  EXPECT_EQ(Idle(child), 0u);
  EXPECT_EQ(Idle(NewPath({1})), 1u);
}

TEST_F(EffectNodeNativesTest, ValuesAreStoredWhereTheirFieldsAre) {
  const uint32_t path = NewPath({3});
  // The reference points into guest memory, so the expectations below see what each native call
  // has just written.
  BatchInstance& i = Inst(child_);
  const uint32_t a = NewVec({1, 2, 3}), b = NewVec({4, 5, 6});
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeVectors), {path, a, b});
  EXPECT_EQ(math::Load(i.launch_velocity_min).z, 3.0f);
  EXPECT_EQ(math::Load(i.launch_velocity_max).x, 4.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN and a negative number go in to show that the value is neither checked nor clamped.
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeEmitValueA), {path, nan});
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeEmitValueB), {path, -2.5f});
  EXPECT_TRUE(std::isnan(float(i.size_scale))) << "stored as given";
  EXPECT_EQ(float(i.alpha_scale), -2.5f);
  // Mode 0 puts its vectors into the colour fields, and mode 2, set right after it, changes the
  // kind and the two shape floats. The 2 found in colour_min is therefore still from mode 0.
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeShapeMode0), {path, a, b});
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeShapeMode2), {path, 7.0f, 8.0f});
  EXPECT_EQ(int32_t(i.emission_kind), 2);
  EXPECT_EQ(float(i.shape_a), 7.0f);
  EXPECT_EQ(float(i.shape_b), 8.0f);
  EXPECT_EQ(float(i.colour_min[1]), 2.0f) << "mode 2 leaves the vectors";
  // The vectors are passed in the opposite order from mode 0, so 5 and 2 prove that they were
  // written again and not left over.
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeShapeMode1), {path, b, a});
  EXPECT_EQ(int32_t(i.emission_kind), 1);
  EXPECT_EQ(float(i.colour_min[1]), 5.0f);
  EXPECT_EQ(float(i.colour_max[1]), 2.0f);
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeShapeMode3), {path, 1.0f, 0.5f});
  EXPECT_EQ(int32_t(i.emission_kind), 3);
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeOriginAndAxis), {path, a, b});
  EXPECT_EQ(float(i.offset[2]), 3.0f);
  EXPECT_EQ(float(i.emission_direction[0]), 4.0f);
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeOrigin), {path, b});
  EXPECT_EQ(float(i.offset[2]), 6.0f);
  // A null vector leaves the field as it was.
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeOriginAndAxis), {path, 0u, 0u});
  EXPECT_EQ(float(i.offset[2]), 6.0f);
  EXPECT_EQ(float(i.emission_direction[0]), 4.0f);
}

TEST_F(EffectNodeNativesTest, ColoursScaleTheChannelsAndNeverTheAlphaByTheIntensity) {
  // The factor is read from the title's constants, the same source the spawn code uses, and not
  // written out here.
  const float k = render::TitleK(0x8209AE04);
  const uint32_t path = NewPath({});
  // The first colour has alpha 0x80 and red 0xFF, so red becomes 255·2·k, with no limit at full
  // intensity, and alpha stays 128·k. The second has blue 0x30 and alpha 0x40, giving 48·0.5·k and
  // 64·k.
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeColours), {path, 0x80FF0000u, 0x40102030u, 2.0f, 0.5f});
  const BatchInstance& i = Inst(root_);
  EXPECT_EQ(float(i.colour_a[0]), 255.0f * 2.0f * k);
  EXPECT_EQ(float(i.colour_a[1]), 0.0f);
  EXPECT_EQ(float(i.colour_a[3]), 128.0f * k);
  EXPECT_EQ(float(i.colour_b[2]), 48.0f * 0.5f * k);
  EXPECT_EQ(float(i.colour_b[3]), 64.0f * k);
  EXPECT_EQ(i.colour_override, 1u);
}

// Switching off the child stops that node alone, not even the grandchild below it. The same call
// on the root reaches its descendants as well.
TEST_F(EffectNodeNativesTest, TheRootsSwitchIsTheWholeTreesAndAChildsItsOwn) {
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeEnabled), {NewPath({3}), 0u});
  EXPECT_EQ(Inst(child_).stopped, 1u);
  EXPECT_EQ(Inst(grandchild_).stopped, 0u);
  EXPECT_EQ(Inst(root_).stopped, 0u);
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeEnabled), {NewPath({}), 0u});
  EXPECT_EQ(Inst(grandchild_).stopped, 1u);
  EXPECT_EQ(Inst(first_).stopped, 1u);
  // The low byte of 0x100 is 0, so a test of that byte alone would read this as off.
  Call(TARN_GUEST_ADDRESS(NativeSetEffectNodeEnabled), {NewPath({}), 0x100u});
  EXPECT_EQ(Inst(root_).stopped, 0u) << "the whole word counts";
  EXPECT_EQ(Inst(grandchild_).stopped, 0u);
}

TEST_F(EffectNodeNativesTest, TheUpdateCountsEvenWhenThePathLeadsNowhereAndSkipsAnObjectWithoutTransform) {
  // These two globals are reached by their guest addresses: the first counts the updates, the
  // second holds the object last updated.
  const bridge::GuestGlobal<orvix::be<uint32_t>> count{0x828F12A4}, object{0x828F12A8};
  *count = 5;
  // The count goes up and the object is noted before the path matters, so even a handle that names
  // nothing moves the count from 5 to 6.
  Call(TARN_GUEST_ADDRESS(NativeUpdateEffectNode), {0xDEADBEEFu});
  EXPECT_EQ(uint32_t(*count), 6u);
  EXPECT_EQ(uint32_t(*object), current_);
  Object(current_).transform = 0;
  // A burst of exactly 5 would give the root live slots if its update ran. The live count of 0
  // below shows that the missing transform stopped it, although the call was still counted.
  Inst(root_).burst_min = 5;
  Inst(root_).burst_max = 5;
  Call(TARN_GUEST_ADDRESS(NativeUpdateEffectNode), {NewPath({})});
  EXPECT_EQ(uint32_t(*count), 7u);
  EXPECT_EQ(int32_t(Inst(root_).live_count), 0);
}

}  // namespace
}  // namespace tarn::natives
