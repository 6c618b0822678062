// Keyframe time application: the key in force at a time, its value handed to the target's current
// part (tweened towards the next key when that key names a curve), the actions of a newly reached
// key run once, and an index the state word cannot hold treated as no key.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_ease.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

// These tests drive an element through the times of its key list and judge it by the calls it
// makes. The functions here sit in class tables as guest functions and log their arguments instead
// of acting. The fixture links one element to a target and its current part, and each test inserts
// keys, applies a time, then compares the index kept in the element's state word and the logged
// calls. The log grows across applications, so a test clears it before a step it wants to judge
// alone.
void TimeTestTween(uint32_t part, uint32_t tween, uint32_t) {
  const ElementTweenRecord& t = core::GuestRef<ElementTweenRecord>(tween);
  // Floats are logged as their bit patterns because the log holds 32-bit words, which makes the
  // comparisons exact.
  tarn::test::TestCallRecord("Tween", part, std::bit_cast<uint32_t>(float(t.span)), std::bit_cast<uint32_t>(float(t.elapsed)));
  // A logged call carries three words, so the curve and the two key values go into a second entry.
  tarn::test::TestCallRecord("TweenKeys", uint32_t(t.curve), t.from, t.to);
}
TARN_GUEST_FUNCTION(TimeTestTween);
void TimeTestApplyKey(uint32_t part, uint32_t key) { tarn::test::TestCallRecord("ApplyKey", part, key); }
TARN_GUEST_FUNCTION(TimeTestApplyKey);
void TimeTestRun(uint32_t action) { tarn::test::TestCallRecord("Run", action); }
TARN_GUEST_FUNCTION(TimeTestRun);
void TimeTestSetTime(uint32_t target, float time) { tarn::test::TestCallRecord("SetTime", target, std::bit_cast<uint32_t>(time)); }
TARN_GUEST_FUNCTION(TimeTestSetTime);
void TimeTestAdvance(uint32_t target, float time, float dt) {
  tarn::test::TestCallRecord("Advance", target, std::bit_cast<uint32_t>(time), std::bit_cast<uint32_t>(dt));
}
TARN_GUEST_FUNCTION(TimeTestAdvance);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

class ElementTimeTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A fatal failure in the base SetUp only returns from that function, so it has to be checked
    // before anything is allocated here.
    if (HasFatalFailure()) return;
    ElementTablesStaticInit();
    // One table serves the target, the part and the key values; slots not filled below stay zero.
    table_ = Block(4 * kElementClassSlotCount);
    ElementClassTable& t = GuestRef<ElementClassTable>(table_);
    t.slots[2] = TARN_GUEST_ADDRESS(TimeTestTween);  // parts: tween; actions: run
    t.slots[3] = TARN_GUEST_ADDRESS(TimeTestApplyKey);
    t.slots[kTargetSlotClock] = TARN_GUEST_ADDRESS(TimeTestSetTime);
    t.slots[kTargetSlotAdvance] = TARN_GUEST_ADDRESS(TimeTestAdvance);
    // Actions get a table of their own, so running one is logged as Run and cannot land in the
    // tween function.
    action_table_ = Block(4 * kElementClassSlotCount);
    GuestRef<ElementClassTable>(action_table_).slots[kActionSlotRun] = TARN_GUEST_ADDRESS(TimeTestRun);
    part_ = Object(table_);
    // The target is two words: its class table, then the current part that receives tweens and key
    // values.
    target_ = Block(8);
    GuestRef<be<uint32_t>>(target_) = table_;
    GuestRef<be<uint32_t>>(target_ + 4) = part_;
    element_ = ElementCtor(Block(sizeof(ElementChildLink)), target_);
  }
  // Undoes SetUp in reverse: the blocks go back before the base class tears down.
  void TearDown() override {
    GuestRef<ElementChildLink>(element_).entries = 0;  // the keys are blocks
    for (uint32_t b : blocks_) orvix::console::GuestOperatorDelete(b);
    ElementTreeTest::TearDown();
  }
  // Returns zeroed guest memory that the fixture owns until TearDown. Code under test must not
  // free such a block, or it would be freed twice.
  uint32_t Block(uint32_t size) {
    const uint32_t b = MallocThunk(size);
    orvix::console::GuestMemset(b, 0, size);
    blocks_.push_back(b);
    return b;
  }
  uint32_t Object(uint32_t table) {
    const uint32_t o = Block(8);
    GuestRef<be<uint32_t>>(o) = table;
    return o;
  }
  // A key at the frame with the ease value and n actions; its key value and actions are objects.
  uint32_t Key(int32_t frame, int32_t ease = 0, uint32_t actions = 0) {
    const uint32_t r = Block(sizeof(ElementChildEntry));
    ElementChildEntry& e = GuestRef<ElementChildEntry>(r);
    e.drawable = Object(table_);
    // Packs frame and ease into one word. The masks keep a negative or oversized value out of the
    // neighbouring bits; Key(10, 3) gives 10 << kChildIdShift | 3 << kKeyEaseShift.
    e.key_word = (uint32_t(frame) & kChildIdMask) << kChildIdShift | (uint32_t(ease) & kKeyEaseMask) << kKeyEaseShift;
    if (actions != 0) {
      const uint32_t list = Block(sizeof(ElementPtrVector));
      const uint32_t storage = Block(4 * actions);
      for (uint32_t j = 0; j < actions; ++j) GuestRef<be<uint32_t>>(storage + 4 * j) = Object(action_table_);
      // The last two words both point just past the final action: with two actions they are
      // storage + 8.
      GuestRef<ElementPtrVector>(list) = {storage, storage + 4 * actions, storage + 4 * actions};
      GuestRef<ElementChildEntry>(r).actions = list;
    }
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void and this one returns
    // the key.
    EXPECT_TRUE(ElementElementListInsertSorted(element_, r));
    return r;
  }
  uint32_t table_ = 0, action_table_ = 0, part_ = 0, target_ = 0, element_ = 0;
  std::vector<uint32_t> blocks_;
};

TEST_F(ElementTimeTest, TheKeyInForceIsTheLastAtOrBeforeTheTime) {
  ElementApplyTime(element_, 5.0f, 100, true);
  EXPECT_EQ(ElementKeyIndex(element_), 0) << "no key list: the state word stays";
  ASSERT_TRUE(ElementElementListReserve(element_, 3));
  ElementApplyTime(element_, 5.0f, 100, true);
  EXPECT_EQ(ElementKeyIndex(element_), -1) << "an empty list";
  const uint32_t k0 = Key(0), k1 = Key(10), k2 = Key(20);
  // At rate 100 one unit of time is one frame, so 9.99 is still under key 0, 10.0 reaches key 1
  // exactly, and 25.0 stays on the last key.
  const struct {
    float time;
    int32_t index;
    uint32_t applied;  // the key whose value was taken over, 0 for none
  } cases[] = {{-0.5f, -1, 0}, {0.0f, 0, k0}, {9.99f, 0, k0}, {10.0f, 1, k1}, {25.0f, 2, k2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.time);
    calls_.clear();
    ElementApplyTime(element_, c.time, 100, true);
    EXPECT_EQ(ElementKeyIndex(element_), c.index);
    // Every key here has ease 0, so no span may become a tween.
    EXPECT_TRUE(CallsOf("Tween").empty());
    const std::vector<tarn::test::TestCall> applied = c.applied == 0 ? std::vector<tarn::test::TestCall>{}
        : std::vector<tarn::test::TestCall>{{"ApplyKey", {part_, GuestRef<ElementChildEntry>(c.applied).drawable, 0}}};
    EXPECT_EQ(CallsOf("ApplyKey"), applied);
  }
  // With a scale of 0.5, time 10.0 is frame 10 / 0.5 = 20, which is the third key.
  EXPECT_EQ(ElementFindKeyIndex(element_, 10.0f, 0.5f), 2) << "the scale is rate x the frame duration";
}

TEST_F(ElementTimeTest, AKeyNamingACurveMakesTheSpanBeforeItATween) {
  // The curve sits on the later key, yet it governs the span leading up to it.
  const uint32_t k0 = Key(0), k1 = Key(10, 3);
  ElementApplyTime(element_, 4.0f, 100, true);
  // Span is 10 - 0 = 10 frames and elapsed is 4 - 0 = 4.
  EXPECT_EQ(CallsOf("Tween"), (std::vector<tarn::test::TestCall>{
                                  {"Tween", {part_, std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(4.0f)}}}));
  EXPECT_EQ(CallsOf("TweenKeys"),
            (std::vector<tarn::test::TestCall>{{"TweenKeys", {3, GuestRef<ElementChildEntry>(k0).drawable, GuestRef<ElementChildEntry>(k1).drawable}}}));
  EXPECT_TRUE(CallsOf("ApplyKey").empty());
  calls_.clear();
  // Rewrites the word in place with the same frame, so the list stays sorted and only the curve
  // goes away.
  GuestRef<ElementChildEntry>(k1).key_word = 10u << kChildIdShift;  // ease 0
  ElementApplyTime(element_, 4.0f, 100, true);
  EXPECT_TRUE(CallsOf("Tween").empty());
  EXPECT_EQ(CallsOf("ApplyKey").size(), 1u);
}

TEST_F(ElementTimeTest, ANewlyReachedKeyRunsItsActionsOnce) {
  Key(0, 0, 1);
  Key(10, 0, 1);
  const uint32_t k2 = Key(20, 0, 2);
  ElementApplyTime(element_, 0.0f, 100, true);
  EXPECT_TRUE(CallsOf("Run").empty()) << "index 0 from construction: key 0 is not new";
  // Jumps from index 0 to 2, past key 1, which has an action of its own that must not run.
  ElementApplyTime(element_, 21.0f, 100, true);
  const ElementPtrVector& actions = GuestRef<ElementPtrVector>(GuestRef<ElementChildEntry>(k2).actions);
  EXPECT_EQ(CallsOf("Run"), (std::vector<tarn::test::TestCall>{{"Run", {GuestRef<be<uint32_t>>(actions.begin), 0, 0}},
                                                        {"Run", {GuestRef<be<uint32_t>>(actions.begin + 4), 0, 0}}}))
      << "only the reached key's actions, not those passed over";
  calls_.clear();
  ElementApplyTime(element_, 22.0f, 100, true);
  EXPECT_TRUE(CallsOf("Run").empty()) << "the same key again";
  // Going back does change the index from 2 to 1, so only the false argument keeps key 1's action
  // from running.
  ElementApplyTime(element_, 10.0f, 100, false);
  EXPECT_TRUE(CallsOf("Run").empty()) << "actions not asked for";
  EXPECT_EQ(ElementKeyIndex(element_), 1);
  // The target hears the time also before the first key.
  calls_.clear();
  ElementSetTime(element_, -3.0f, 100, true);
  EXPECT_EQ(CallsOf("SetTime"), (std::vector<tarn::test::TestCall>{{"SetTime", {target_, std::bit_cast<uint32_t>(-3.0f), 0}}}));
}

// 2049 keys of one frame: the key in force is index 2048, which the 12-bit field reads back as
// -2048; it is treated as no key instead of below the last one.
TEST_F(ElementTimeTest, AnIndexPastTheStateWordsFieldAppliesNothing) {
  ASSERT_TRUE(ElementElementListReserve(element_, 2049));
  // Only the last key made carries an action, so a Run entry would show that it had been treated
  // as reached.
  for (uint32_t i = 0; i < 2049; ++i) Key(0, 0, i == 2048 ? 1 : 0);
  ElementApplyTime(element_, 0.0f, 100, true);
  // The field is signed and holds -2048 to 2047, so 2048 wraps to 2048 - 4096 = -2048.
  EXPECT_EQ(ElementKeyIndex(element_), -2048);
  EXPECT_TRUE(CallsOf("ApplyKey").empty());
  EXPECT_TRUE(CallsOf("Tween").empty());
  EXPECT_TRUE(CallsOf("Run").empty());
}

// A node's clock reaches its elements' keys: setting it applies the key in force with the node's
// rate and the caller's choice of actions, advancing it applies the new time with the actions run.
TEST_F(ElementTimeTest, ANodesClockAppliesItsElementsKeys) {
  ElementNodeTablesStaticInit();
  // Allocated directly and not through Block, because the node's own delete slot disposes of it at
  // the end of the test.
  const uint32_t node = ElementNodeCtor(MallocThunk(sizeof(ElementNode)));
  ASSERT_TRUE(ElementThunkThisPlus4B(node, element_));
  Key(0);
  const uint32_t k1 = Key(10, 0, 1);
  const uint32_t k2 = Key(20, 0, 1);
  // The length of one frame on the node's clock, so the times below can be written in frames.
  const float frame = float(GuestRef<ElementNode>(node).step_length) * kElementFrameDuration;
  calls_.clear();
  // Half a frame past key 1 keeps float rounding from dropping the time below frame 10.
  ElementNodeSetScalar(node, 10.5f * frame, 0);
  EXPECT_EQ(ElementKeyIndex(element_), 1);
  EXPECT_EQ(CallsOf("ApplyKey"), (std::vector<tarn::test::TestCall>{{"ApplyKey", {part_, GuestRef<ElementChildEntry>(k1).drawable, 0}}}));
  EXPECT_TRUE(CallsOf("Run").empty()) << "the caller chose no actions";
  EXPECT_EQ(CallsOf("SetTime").size(), 1u) << "then the target hears the time";
  calls_.clear();
  ElementNodeSetFlag7(node, 1);
  // The clock moves from 10.5 to 20.5 frames, which puts the key at 20 in force.
  ElementNodeAdvance(node, 10.0f * frame);
  EXPECT_EQ(ElementKeyIndex(element_), 2);
  EXPECT_EQ(CallsOf("ApplyKey"), (std::vector<tarn::test::TestCall>{{"ApplyKey", {part_, GuestRef<ElementChildEntry>(k2).drawable, 0}}}));
  EXPECT_EQ(CallsOf("Run").size(), 1u) << "an update runs the reached key's actions";
  EXPECT_EQ(CallsOf("Advance").size(), 1u);
  // Empties the node's list so that deleting the node leaves the element alone; TearDown still
  // writes to it and frees it.
  GuestRef<ElementNode>(node).links.end = GuestRef<ElementNode>(node).links.begin;  // the element is the fixture's
  ElementCallSlot(node, kNodeSlotDelete, uint32_t{1});
}

}  // namespace
}  // namespace tarn::ui
