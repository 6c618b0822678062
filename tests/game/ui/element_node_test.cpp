// The element node base over the small element tree: its flags reaching the children and their
// targets, the clock handed down and advanced, the step index with its rounding and its guards,
// the children's bounds, key lookup, the child vector's growth and the destruction of children.
#include "game/ui/element_node.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_draw_state.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "tests/support/test_call_log.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_owner.h"
#include "orvix/console/heaps.h"
#include "tests/support/element_tree.h"
#include "tests/support/log_capture.h"

namespace tarn::ui {

// A child class whose deleting destructor records the child and frees it with flags bit 0.
uint32_t NodeTestChildDelete(uint32_t child, uint32_t flags) {
  // Recorded before the free, so the log lists the children in the order they were deleted, each
  // with the flags it was given.
  tarn::test::TestCallRecord("ChildDelete", child, flags);
  if (flags & 1) orvix::console::GuestOperatorDelete(child);
  return child;
}
TARN_GUEST_FUNCTION(NodeTestChildDelete);

namespace {

using core::GuestRef;
using tarn::test::TestCall;

// Keeps one node under test and a small class table for its children. Ownership runs through the
// node: Child hands each link over to it, and destroying the node deletes the links through slot 0
// of child_table_.
class ElementNodeTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    ElementNodeTablesStaticInit();
    tree_.emplace();
    node_ = ElementNodeCtor(MallocThunk(sizeof(ElementNode)));
    ASSERT_NE(node_, 0u);
  }
  void TearDown() override {
    // The node goes first because its destructor calls each child's delete routine through
    // child_table_; with the table freed earlier, those calls would read freed memory. A test that
    // destroys the node itself sets node_ to 0, so that it is not destroyed twice.
    if (node_ != 0) ElementNodeDeletingDtor(node_, 1);
    if (child_table_ != 0) orvix::console::GuestOperatorDelete(child_table_);
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  // A child of the recording class showing a target of the tree (0 for none).
  uint32_t Child(uint32_t target, uint32_t key = 0) {
    // Made on first use and shared by the children of a test. Only slot 0, the deleting
    // destructor, is written, so no other slot may be called on these children.
    if (child_table_ == 0) {
      child_table_ = MallocThunk(4 * kElementClassSlotCount);
      GuestRef<be<uint32_t>>(child_table_) = TARN_GUEST_ADDRESS(NodeTestChildDelete);
    }
    const uint32_t child = MallocThunk(sizeof(ElementChildLink));
    // The allocation is not relied on to be cleared, so the whole link is reset before single
    // fields are set.
    GuestRef<ElementChildLink>(child) = ElementChildLink{};
    GuestRef<ElementChildLink>(child).class_table = child_table_;
    GuestRef<ElementChildLink>(child).name_id = key;
    GuestRef<ElementChildLink>(child).target = target;
    // From here on the node owns the child, and a test must not free it.
    EXPECT_TRUE(ElementThunkThisPlus4B(node_, child));
    return child;
  }
  uint32_t Target() { return tree_->NewTarget(kElementKindButton); }
  ElementNode& N() { return GuestRef<ElementNode>(node_); }
  // Counts the logged calls whose routine name begins with Target; rfind with position 0 matches
  // only at the start of the name. ChildDelete records are left out.
  uint32_t Calls() {
    uint32_t n = 0;
    for (const auto& c : calls_) n += c.routine.rfind("Target", 0) == 0 ? 1 : 0;
    return n;
  }

  std::optional<test::ElementTree> tree_;
  uint32_t node_ = 0;
  uint32_t child_table_ = 0;
};

// The mask 0xC0 covers the node's two state bits, 0x80 for running and 0x40 for active; a new node
// has both set.
TEST_F(ElementNodeTest, ANewNodeRunsActiveWithoutChildren) {
  EXPECT_EQ(N().class_table, g_element_node_table.address());
  EXPECT_EQ(N().flags & 0xC0, 0xC0);
  EXPECT_EQ(N().step_length, kElementNodeDefaultStepLength);
  EXPECT_EQ(float(N().clock), kElementNodeDefaultClock);
  EXPECT_EQ(N().links.begin, 0u);
  EXPECT_EQ(ElementCallSlot<uint32_t>(node_, kNodeSlotType), kNodeTypePlain);
}

// A value equal to the current one sends nothing. On a change each target is told once, in the
// order of the children, and a child with target 0 is passed over.
TEST_F(ElementNodeTest, TheRunningBitTellsEachTargetOnlyWhenItChanges) {
  const uint32_t a = Target(), b = Target();
  Child(a);
  Child(0);  // a kind-10 child whose list box could not be made
  Child(b);
  calls_.clear();
  ElementNodeSetFlag7(node_, 1);
  EXPECT_EQ(Calls(), 0u) << "already running";
  ElementNodeSetFlag7(node_, 0);
  EXPECT_EQ(N().flags & 0xC0, 0x40);
  EXPECT_EQ(CallsOf("TargetRunning"),
            (std::vector<tarn::test::TestCall>{{"TargetRunning", {a, 0, 0}}, {"TargetRunning", {b, 0, 0}}}));
}

// The node's active bit, 0x40, becomes bit 0x80 of a child's state, and the child's other bits,
// 0x05 here, must survive. Both arguments are cut down: pass-on to its low byte, so 0x100 counts
// as 0, and the value to bit 0, so 2 counts as clear.
TEST_F(ElementNodeTest, TheActiveBitReachesTheChildrenOnlyWithAPassOnByte) {
  const uint32_t c = Child(Target());
  GuestRef<ElementChildLink>(c).state = 0x85;
  ElementNodeSetFlag6(node_, 0, 0x100);
  EXPECT_EQ(N().flags & 0xC0, 0x80);
  EXPECT_EQ(GuestRef<ElementChildLink>(c).state, 0x85) << "pass-on's low byte is 0";
  ElementNodeSetFlag6(node_, 2, 1);
  EXPECT_EQ(N().flags & 0xC0, 0x80) << "only bit 0 of the value counts";
  EXPECT_EQ(GuestRef<ElementChildLink>(c).state, 0x05);
  ElementNodeSetFlag6(node_, 1, 1);
  EXPECT_EQ(GuestRef<ElementChildLink>(c).state, 0x85);
  EXPECT_EQ(Calls(), 0u) << "the targets are not told";
}

TEST_F(ElementNodeTest, TheClockReachesEveryTargetAndAdvancesOnlyWhileRunning) {
  const uint32_t t = Target();
  const uint32_t c = Child(t);
  Child(0);
  N().step_length = 40;
  calls_.clear();
  // The 7 passed as the third argument must not end up in the child's step_word, which is checked
  // to be 0 below.
  ElementNodeSetScalar(node_, 2.5f, 7);
  EXPECT_EQ(float(N().clock), 2.5f);
  // The log keeps arguments as 32-bit words, so the clock is compared by its raw float bits.
  EXPECT_EQ(CallsOf("TargetSetClock"),
            (std::vector<tarn::test::TestCall>{{"TargetSetClock", {t, std::bit_cast<uint32_t>(2.5f), 0}}}))
      << "the child without a target is skipped";
  EXPECT_EQ(GuestRef<ElementChildLink>(c).step_word, 0u) << "the child's own step word is its own";

  ElementNodeSetFlag7(node_, 0);
  calls_.clear();
  ElementNodeAdvance(node_, 0.5f);
  EXPECT_EQ(float(N().clock), 2.5f);
  EXPECT_EQ(CallsOf("TargetAdvance"), (std::vector<tarn::test::TestCall>{{"TargetAdvance",
                                                                    {t, std::bit_cast<uint32_t>(2.5f),
                                                                     std::bit_cast<uint32_t>(0.5f)}}}))
      << "a stopped node still advances its children with the unchanged clock";
  // Running again, the node adds the elapsed 0.5 to its 2.5 and reaches 3.0.
  ElementNodeSetFlag7(node_, 1);
  calls_.clear();
  ElementNodeAdvance(node_, 0.5f);
  EXPECT_EQ(float(N().clock), 3.0f);
  const auto advanced = CallsOf("TargetAdvance");
  ASSERT_EQ(advanced.size(), 1u);
  EXPECT_EQ(advanced[0].words[0], t);
  EXPECT_EQ(advanced[0].words[2], std::bit_cast<uint32_t>(0.5f));
}

// The node's draw draws each child while the node is active: a drawn child sets its draw mode on
// the drawing state.
TEST_F(ElementNodeTest, TheUpdatePassRunsOnlyWhileActive) {
  const uint32_t c = Child(Target());
  // The child is made visible, so that only the node's active bit decides whether it is drawn. The
  // 3 shifted into step_word is the draw mode that must turn up in modes[0].
  GuestRef<ElementChildLink>(c).state = kElementVisible;
  GuestRef<ElementChildLink>(c).step_word = uint32_t(3) << kElementDrawModeShift;
  const uint32_t state = MallocThunk(sizeof(ElementDrawState));
  // Starts modes[0] at a known 0, so that a 0 after the first pass means that nothing was drawn.
  GuestRef<ElementDrawState>(state) = ElementDrawState{};
  *g_element_draw_state = state;
  // Pass-on is 0, so the child's own state is left alone and the skipped draw comes from the
  // node's flag.
  ElementNodeSetFlag6(node_, 0, 0);
  ElementNodeUpdateChildren(node_);
  EXPECT_EQ(GuestRef<ElementDrawState>(state).modes[0], 0);
  ElementNodeSetFlag6(node_, 1, 0);
  ElementNodeUpdateChildren(node_);
  EXPECT_EQ(GuestRef<ElementDrawState>(state).modes[0], 3);
  *g_element_draw_state = 0u;
  // The global pointer has been set back to 0 first, so nothing reaches the state through it after
  // the free.
  orvix::console::GuestOperatorDelete(state);
}

// The index is the clock in steps, rounded half up: 3.25 gives 3, 3.5 gives 4 and 0.5 gives 1. A
// finite negative clock or a negative length gives 0. A length of 0 or a clock that is not finite
// gives 0x80000000, and a finite clock too large for the result stops at 0x7FFFFFFF. At 2^24 a
// float can no longer hold a half, and the exact multiple must still come out unchanged.
TEST_F(ElementNodeTest, StepIndexRoundsToAStepAndSurvivesEveryClock) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  const float step = 100.0f / kElementNodeStepScale;  // one step of length 100 in clock units
  struct Case {
    const char* name;
    float clock;
    int32_t length;
    int32_t index;
  } cases[] = {
      {"zero", 0.0f, 100, 0},
      {"negative clock", -5.0f * step, 100, 0},
      {"on a boundary", 3.0f * step, 100, 3},
      {"just below the threshold", 3.25f * step, 100, 3},
      {"remainder on the threshold", 3.5f * step, 100, 4},
      {"below one step, on the threshold", 0.5f * step, 100, 1},
      {"step length 0", 1.0f, 0, int32_t(0x80000000)},
      {"step length 0, clock 0", 0.0f, 0, int32_t(0x80000000)},
      {"infinite clock", kInf, 100, int32_t(0x80000000)},
      {"minus infinity", -kInf, 100, int32_t(0x80000000)},
      {"not a number", std::nanf(""), 100, int32_t(0x80000000)},
      {"huge: subtracting the modulus changes nothing", 3.0e30f, 1, 0x7FFFFFFF},
      {"exact multiple past 2^24", 16777216.0f * step, 100, 16777216},
      {"negative step length", 3.0f * step, -100, 0},
  };
  for (const Case& c : cases) {
    N().clock = c.clock;
    N().step_length = c.length;
    EXPECT_EQ(ElementNodeStepIndex(node_), c.index) << c.name;
  }
}

// The union starts from an empty rectangle at 0, 0. A child at {10, 20, 5, 8} therefore gives {0,
// 20, 0, 8}, and a second at {-4, -2, -3, -1} moves left and top to -4 and -3 but cannot pull
// right and bottom back in.
TEST_F(ElementNodeTest, ChildBoundsAlwaysHoldTheOrigin) {
  const uint32_t out_address = MallocThunk(sizeof(ElementRect16));
  ElementRect16& out = GuestRef<ElementRect16>(out_address);
  // Filled with other values first, so that the zeros prove the rectangle is written even for a
  // node without children.
  out = ElementRect16{1, 2, 3, 4};
  EXPECT_EQ(ElementNodeChildBounds(node_, out_address), out_address);
  EXPECT_EQ(out.left, 0); EXPECT_EQ(out.right, 0); EXPECT_EQ(out.top, 0); EXPECT_EQ(out.bottom, 0);

  const uint32_t a = Target();
  tree_->SetBounds(a, ElementRect16{10, 20, 5, 8});
  Child(a);
  Child(0);
  ElementNodeChildBounds(node_, out_address);
  EXPECT_EQ(out.left, 0); EXPECT_EQ(out.right, 20); EXPECT_EQ(out.top, 0); EXPECT_EQ(out.bottom, 8);
  const uint32_t b = Target();
  tree_->SetBounds(b, ElementRect16{-4, -2, -3, -1});
  Child(b);
  ElementNodeChildBounds(node_, out_address);
  EXPECT_EQ(out.left, -4); EXPECT_EQ(out.right, 20); EXPECT_EQ(out.top, -3); EXPECT_EQ(out.bottom, 8);
  orvix::console::GuestOperatorDelete(out_address);
}

TEST_F(ElementNodeTest, RectanglesUniteInPlaceAndCountTheirEdgesInside) {
  // The 24 bytes hold two rectangles of 8 bytes and, at offset 16, the point.
  const uint32_t a = MallocThunk(24);
  GuestRef<ElementRect16>(a) = ElementRect16{-5, 5, -5, 5};
  GuestRef<ElementRect16>(a + 8) = ElementRect16{0, 10, -8, 0};
  // The output is also the second input, so every edge has to be read before it is overwritten.
  // The smaller left and top and the larger right and bottom win, which gives {-5, 10, -8, 5}.
  ElementRect16Union(a + 8, a, a + 8);
  const ElementRect16& u = GuestRef<ElementRect16>(a + 8);
  EXPECT_EQ(u.left, -5); EXPECT_EQ(u.right, 10); EXPECT_EQ(u.top, -8); EXPECT_EQ(u.bottom, 5);
  struct Case { int16_t x, y; uint32_t inside; } cases[] = {
      {-5, -5, 1}, {5, 5, 1}, {0, 0, 1}, {-6, 0, 0}, {6, 0, 0}, {0, -6, 0}, {0, 6, 0}};
  for (const Case& c : cases) {
    GuestRef<ElementPoint16>(a + 16) = ElementPoint16{c.x, c.y};
    EXPECT_EQ(ElementRect16ContainsPoint(a, a + 16), c.inside) << c.x << "," << c.y;
  }
  orvix::console::GuestOperatorDelete(a);
}

// When full, the vector grows to the larger of the size needed and the old capacity plus half of
// it, rounded down: 1, 2, 2 + 1 = 3, 3 + 1 = 4, 4 + 2 = 6. The fifth child leaves one place spare.
TEST_F(ElementNodeTest, KeysFindTheFirstChildAndTheVectorGrowsByHalf) {
  const uint32_t first = Child(Target(), 7);
  Child(Target(), 7);
  EXPECT_EQ(ElementNodeFindChildByKey(node_, 7), first);
  EXPECT_EQ(ElementNodeFindChildByKey(node_, 8), 0u);
  // Refers to the vector inside the node and so stays good while it grows. The address in v.begin
  // changes with a new storage and has to be read again each time.
  const ElementPtrVector& v = N().links;
  EXPECT_EQ((v.storage_end - v.begin) / 4, 2u) << "1, then max(1 + 0, 2)";
  Child(Target());
  EXPECT_EQ((v.storage_end - v.begin) / 4, 3u);
  Child(Target());
  EXPECT_EQ((v.storage_end - v.begin) / 4, 4u);
  Child(Target());
  EXPECT_EQ((v.storage_end - v.begin) / 4, 6u);
  EXPECT_EQ((v.end - v.begin) / 4, 5u);
  EXPECT_EQ(GuestRef<be<uint32_t>>(v.begin), first) << "the children keep their order";

  EXPECT_TRUE(ElementThunkThisPlus4(node_, 4)) << "no shrinking";
  EXPECT_EQ((v.storage_end - v.begin) / 4, 6u);
  // The argument counts entries, not bytes, and a direct request gets exactly what it asks for, 9,
  // without the extra half.
  EXPECT_TRUE(ElementThunkThisPlus4(node_, 9));
  EXPECT_EQ((v.storage_end - v.begin) / 4, 9u);
  orvix::test::LogCapture log;
  // 0x40000000 entries of 4 bytes would be 2^32 bytes, which wraps to 0 in 32 bits, so the length
  // check has to refuse it before any allocation. 0x3FFFFFFF is the largest count whose size,
  // 0xFFFFFFFC bytes, still fits, so there it is the allocation that fails.
  EXPECT_FALSE(ElementThunkThisPlus4(node_, 0x40000000));
  EXPECT_EQ(log.Count("past its maximum length"), 1u) << "the vectors' length error";
  EXPECT_EQ((v.storage_end - v.begin) / 4, 9u);
  EXPECT_FALSE(ElementThunkThisPlus4(node_, 0x3FFFFFFF)) << "no room for a gigabyte";
  EXPECT_EQ((v.storage_end - v.begin) / 4, 9u) << "a failed reserve leaves the vector";
}

TEST_F(ElementNodeTest, DestructionDestroysEachChildOnceBeforeTheStorageGoes) {
  const uint32_t a = Child(Target());
  const uint32_t b = Child(0);
  GuestRef<be<uint32_t>>(N().links.end) = 0;  // a spare null entry is skipped
  N().links.end = N().links.end + 4;
  calls_.clear();
  ElementNodeDtor(node_);
  // The child without a target is deleted like the other one, and flag 1 means that the node has
  // the children's memory freed too.
  EXPECT_EQ(CallsOf("ChildDelete"),
            (std::vector<tarn::test::TestCall>{{"ChildDelete", {a, 1, 0}}, {"ChildDelete", {b, 1, 0}}}));
  EXPECT_EQ(N().links.begin, 0u);
  EXPECT_EQ(N().links.end, 0u);
  EXPECT_EQ(N().links.storage_end, 0u);
  EXPECT_EQ(N().class_table, g_scripted_object_base_table.address());
  // The destructor leaves the node's memory alone, so it is freed here, and node_ is set to 0 to
  // keep TearDown away from it.
  orvix::console::GuestOperatorDelete(node_);
  node_ = 0;
}

TEST_F(ElementNodeTest, ATableStepTheNodeShowsAlreadyLeavesItsChildrenAlone) {
  ElementNodeTypeTablesStaticInit();
  // Swaps the fixture's plain node for one of the step-table type, after the type tables it is
  // created from have been filled.
  ElementNodeDeletingDtor(node_, 1);
  node_ = ElementNodeCreateByType(kNodeTypeStepTable);
  ASSERT_NE(node_, 0u);
  const uint32_t t = Target();
  Child(t);
  N().step_length = 40;
  // The clock starts away from 0, so the first call has a change to send, and the flags below
  // leave the running bit clear.
  N().clock = 1.0f;
  N().flags = ElementNodeFlags::kActive;
  calls_.clear();
  ElementNodeApplyTableStep(node_, 0, 7, 0);  // the default step: frame 0
  EXPECT_EQ(float(N().clock), 0.0f);
  EXPECT_EQ(CallsOf("TargetSetClock"),
            (std::vector<tarn::test::TestCall>{{"TargetSetClock", {t, std::bit_cast<uint32_t>(0.0f), 0}}}));
  calls_.clear();
  // The last argument is now 1, yet the running bit stays clear as well: a step that is already
  // shown ends the call before the node is started.
  ElementNodeApplyTableStep(node_, 0, 7, 1);
  EXPECT_TRUE(CallsOf("TargetSetClock").empty()) << "the same step again: nothing is sent";
  EXPECT_EQ(N().flags & ElementNodeFlags::kRunning, 0u) << "nor is the node started";
  // This node has another class than the fixture's, so it is destroyed through its own delete slot
  // and hidden from TearDown.
  ElementCallSlot(node_, kNodeSlotDelete, uint32_t{1});
  node_ = 0;
}

}  // namespace
}  // namespace tarn::ui
