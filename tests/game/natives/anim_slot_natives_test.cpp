// The node (key) and link parameter natives of the current object's playback record, called
// through the VM's native-call path over the standard tree's entry: chains on clip nodes, times,
// weights and parameters, and keys outside the node table, free, of another kind or not in the
// entry.
#include "game/natives/anim_slot_natives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "bridge/guest_function.h"
#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/anim_record_ops.h"
#include "game/characters/playback/playback_accessors.h"
#include "game/natives/anim_playback_natives.h"
#include "tests/game/natives/anim_native_fixture.h"

namespace tarn::natives {
namespace {

using characters::AnimNodeState;
using characters::kNodePlaying;

// Calls the key natives on the nodes and links of the standard tree's entry and compares their
// answers with the node states held in the playback record. SetUp binds the record to that entry
// first, because a node's state is found through its position in the entry; the tests then work
// mainly on leaf 0, group 0 and leaf 0's link. The fallback answers depend on the cause: for some
// queries, a key the entry does not list and a missing record give different results.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class AnimSlotNativesTest : public test::AnimNativeTest {
 protected:
  void SetUp() override {
    AnimNativeTest::SetUp();
    if (HasFatalFailure()) return;
    Holder().bank = Bank(100, {Clip(10, {{}}, 1), Clip(20), Clip(0, {})});
    Call(TARN_GUEST_ADDRESS(NativeAnimSelectEntry), {});  // binds the record to the tree's entry
    leaf_ = Tree().leaves[0];
    group_ = Tree().groups[0];
    link_ = Tree().leaf_links[0];
  }
  // Hides the base helper of the same name: this one returns the playback record's guest address,
  // the base one a reference to it, which is why the code below spells out
  // AnimNativeTest::Playback().
  uint32_t Playback() { return characters::AnimRecordPlayback(holder_); }
  // The node state of node in the record (it must be in the entry).
  uint32_t StateAddress(uint16_t node) {
    const uint32_t entry = characters::AnimEntryAtSlot(AnimNativeTest::Playback().entry_slot);
    const uint8_t p = characters::FindIdIndex16(entry, node);
    EXPECT_NE(p, characters::kAnimNoPosition);
    return AnimNativeTest::Playback().node_states.data + uint32_t(sizeof(AnimNodeState)) * p;
  }
  AnimNodeState& State(uint16_t node) { return At<AnimNodeState>(StateAddress(node)); }
  int32_t Chain(uint32_t key) { return int32_t(Call(TARN_GUEST_ADDRESS(NativeAnimSlotGetChain), {key})); }
  int32_t Pending(uint32_t key) { return int32_t(Call(TARN_GUEST_ADDRESS(NativeAnimSlotGetPendingChain), {key})); }

  uint16_t leaf_ = 0, group_ = 0, link_ = 0;
};

TEST_F(AnimSlotNativesTest, KeyKindsAndLinks) {
  // The stored byte holds the low four bits of kind above the low four bits of sub: 0x103 and
  // 0x105 give 0x35, 0 and 0x1F give 0x0F. Kind 3 with sub 3 is the exception and is stored as
  // 0x30, while sub 3 under kind 4 is kept as 0x43.
  struct Case {
    uint32_t kind, sub;
    uint8_t byte;
  } cases[] = {{3, 3, 0x30}, {4, 3, 0x43}, {3, 4, 0x34}, {0x103, 0x105, 0x35}, {0, 0x1F, 0x0F}};
  for (const Case& c : cases) {
    const uint32_t key = Call(TARN_GUEST_ADDRESS(NativeAnimKeyCreate), {c.kind, c.sub, 0u});
    ASSERT_NE(key, 0xFFFFu);
    EXPECT_EQ(At<characters::AnimNode>(characters::AnimNodeAt(uint16_t(key))).kind, c.byte) << c.kind << " " << c.sub;
  }
  const uint32_t parent = Call(TARN_GUEST_ADDRESS(NativeAnimKeyCreate), {1u, 0u, 0u});
  const uint32_t child = Call(TARN_GUEST_ADDRESS(NativeAnimKeyCreate), {0u, 0u, 0u});
  // The child comes first and the parent second. Kind 0 makes a clip node, so the swapped call in
  // the next check is refused.
  EXPECT_NE(Call(TARN_GUEST_ADDRESS(NativeAnimLinkCreate), {child, parent, 1u, 0xFFFFu}), 0xFFFFu);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimLinkCreate), {parent, child, 1u, 0xFFFFu}), 0xFFFFu) << "a clip node has no children";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimLinkCreate), {5000u, parent, 1u, 0u}), 0xFFFFu) << "outside the table";
}

TEST_F(AnimSlotNativesTest, ChainsOnAClipNode) {
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotStartChain), {uint32_t(leaf_), 100u, 0.25f});
  EXPECT_EQ(Chain(leaf_), 100);
  EXPECT_EQ(Pending(leaf_), 101) << "100's following clip";
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimSlotGetTime), {uint32_t(leaf_)}), 0.25f);
  EXPECT_TRUE(State(leaf_).flags & kNodePlaying);
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotSetChain), {uint32_t(leaf_), 101u, 0.5f});
  EXPECT_EQ(Chain(leaf_), 101);
  EXPECT_FALSE(State(leaf_).flags & kNodePlaying) << "set, not started";
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotQueueChain), {uint32_t(leaf_), 100u});
  EXPECT_EQ(Pending(leaf_), 100);
  // 100 is still queued here; an id past the bank's 100 to 102 clears it rather than leaving it in
  // place.
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotQueueChain), {uint32_t(leaf_), 104u});
  // A clip node without a (pending) clip holds the id 0xFFFF, which the getters hand on as it is;
  // -1 is for keys that are no clip node of the entry.
  EXPECT_EQ(Pending(leaf_), 0xFFFF) << "a clip no bank holds";
  // 102 is in the bank but has no entries and length 0: starting it drops the 101 the node held.
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotStartChain), {uint32_t(leaf_), 102u, 0.5f});
  EXPECT_EQ(Chain(leaf_), 0xFFFF) << "an empty clip empties the node";
  EXPECT_FALSE(State(leaf_).flags & kNodePlaying);
}

TEST_F(AnimSlotNativesTest, KeysTheAccessorsDoNotServe) {
  const uint32_t unlisted = Call(TARN_GUEST_ADDRESS(NativeAnimKeyCreate), {0u, 0u, 0u});
  const uint32_t free_key = characters::kAnimPoolCapacity - 1;  // never handed out here
  const uint32_t link_unlisted = 0x3FFu;
  // The group is in the entry but is no clip node, so it is refused here with the others; the next
  // loop omits it, because time and idle queries serve nodes of other kinds too.
  for (uint32_t key : {5000u, free_key, uint32_t(group_), unlisted}) {
    Call(TARN_GUEST_ADDRESS(NativeAnimSlotStartChain), {key, 100u, 0.5f});
    EXPECT_EQ(Chain(key), -1) << key;
    EXPECT_EQ(Pending(key), -1) << key;
    // 1.0 is the answer for a key that is not served while a record is present; without a record
    // the same query gives 0.0.
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimSlotGetWeight), {key}), 1.0f) << key;
  }
  for (uint32_t key : {5000u, free_key, unlisted}) {
    EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimSlotGetTime), {key}), 0.0f) << "not listed: kZero";
    EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimKeyIsIdle), {key}), 1u) << key;
    Call(TARN_GUEST_ADDRESS(NativeAnimSlotPutTime), {key, 0.5f});
  }
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimGetParam), {link_unlisted}), 0.0f) << "not listed: kZero";
  Call(TARN_GUEST_ADDRESS(NativeAnimSetParam), {link_unlisted, 0.5f});
}

TEST_F(AnimSlotNativesTest, PutTimeClampsAndTouchesNothingElse) {
  // NaN fails every ordered comparison, so which end of the clamp it lands on has to be pinned
  // down: it is stored as 0.0, like -0.5.
  struct Case {
    float in, stored;
  } cases[] = {{-0.5f, 0.0f}, {2.0f, 1.0f}, {kNaN, 0.0f}, {0.25f, 0.25f}, {1.0f, 1.0f}};
  for (bool active : {false, true}) {
    // The flags are written directly so that the put is tried on a stopped and on a playing node;
    // comparing the whole field afterwards shows any changed bit.
    State(leaf_).flags = active ? kNodePlaying : 0;
    for (const Case& c : cases) {
      Call(TARN_GUEST_ADDRESS(NativeAnimSlotPutTime), {uint32_t(leaf_), c.in});
      EXPECT_EQ(float(State(leaf_).phase), c.stored) << c.in;
      EXPECT_EQ(State(leaf_).flags, active ? kNodePlaying : 0) << "the active bit stays";
    }
  }
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotPutTime), {uint32_t(group_), 0.75f});
  EXPECT_EQ(float(State(group_).phase), 0.75f) << "any kind";
  // Leaf 1 is the one to look at, as leaf 0 still holds the 1.0 of the last case.
  EXPECT_EQ(float(State(Tree().leaves[1]).phase), 0.0f) << "no walk along its links";
}

TEST_F(AnimSlotNativesTest, TimesWeightsAndParameters) {
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotStartChain), {uint32_t(leaf_), 100u, 0.25f});
  // Unlike PutTime, SetTime carries the phase down the links: the leaf goes from 0.25 to 0.5 with
  // the group.
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotSetTime), {uint32_t(group_), 0.5f});
  EXPECT_EQ(float(State(group_).phase), 0.5f);
  EXPECT_EQ(float(State(leaf_).phase), 0.5f) << "and the nodes below it";
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimKeyIsIdle), {uint32_t(group_)}), 0u);
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotDeactivate), {uint32_t(leaf_)});
  EXPECT_FALSE(State(leaf_).flags & kNodePlaying);
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotStartAt), {uint32_t(leaf_), 0.75f});
  EXPECT_TRUE(State(leaf_).flags & kNodePlaying);
  EXPECT_EQ(float(State(leaf_).phase), 0.75f);
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotStopAt), {uint32_t(group_), 0.125f});
  EXPECT_FALSE(State(group_).flags & kNodePlaying);
  EXPECT_EQ(float(State(group_).phase), 0.125f);

  Call(TARN_GUEST_ADDRESS(NativeAnimSlotSetWeight), {uint32_t(leaf_), 0.5f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimSlotGetWeight), {uint32_t(leaf_)}), 0.5f);
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotSetWeights), {uint32_t(leaf_), 0.25f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimSlotGetWeight), {uint32_t(leaf_)}), 0.25f);

  Call(TARN_GUEST_ADDRESS(NativeAnimSetParam), {uint32_t(link_), 0.375f});
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimGetParam), {uint32_t(link_)}), 0.375f);
  // The link is named by its id, and the root stores it as a child index: group_links[1] becomes
  // selected_child 1. The last argument becomes the fade time left.
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotSetLink), {uint32_t(Tree().root), uint32_t(Tree().group_links[1]), 0.5f});
  const auto& fade = At<characters::AnimCrossFadeState>(StateAddress(Tree().root));
  EXPECT_EQ(fade.selected_child, 1);
  EXPECT_EQ(float(fade.fade_time_left), 0.5f);
}

TEST_F(AnimSlotNativesTest, SetEntryRebindsAndNoRecordChangesNothing) {
  const uint16_t slot = AnimNativeTest::Playback().entry_slot;
  Call(TARN_GUEST_ADDRESS(NativeAnimSetEntry), {uint32_t(Tree().groups[1]), 0xFFFFu});
  EXPECT_NE(AnimNativeTest::Playback().entry_slot, slot) << "the entry of group 1";
  Call(TARN_GUEST_ADDRESS(NativeAnimSetEntry), {0xFFFFu, 0xFFFFu});
  EXPECT_EQ(AnimNativeTest::Playback().entry_slot, characters::kNoEntrySlot);
  // With no entry the idle query answers 1, while with no record, checked further down, it answers
  // 0.
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimKeyIsIdle), {uint32_t(leaf_)}), 1u) << "no entry";

  SetCurrent(NewObject(objects::ObjectTypeBits::kPlaced));
  EXPECT_EQ(Chain(leaf_), -1);
  EXPECT_EQ(Pending(leaf_), -1);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimSlotGetTime), {uint32_t(leaf_)}), 0.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimSlotGetWeight), {uint32_t(leaf_)}), 0.0f);
  EXPECT_EQ(CallFloat(TARN_GUEST_ADDRESS(NativeAnimGetParam), {uint32_t(link_)}), 0.0f);
  EXPECT_EQ(Call(TARN_GUEST_ADDRESS(NativeAnimKeyIsIdle), {uint32_t(leaf_)}), 0u);
  // The real record is unbound at this point, so a bind that reached it would leave a slot other
  // than kNoEntrySlot to be seen once the current object is put back.
  Call(TARN_GUEST_ADDRESS(NativeAnimSetEntry), {uint32_t(Tree().root), 0xFFFFu});
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotStartChain), {uint32_t(leaf_), 100u, 0.5f});
  Call(TARN_GUEST_ADDRESS(NativeAnimSlotPutTime), {uint32_t(leaf_), 0.5f});
  SetCurrent(current_);
  EXPECT_EQ(AnimNativeTest::Playback().entry_slot, characters::kNoEntrySlot) << "the real record stays unbound";
}

}  // namespace
}  // namespace tarn::natives
