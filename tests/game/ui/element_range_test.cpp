// The range control as scroll bar and slider: its bounds, position and listeners, the limit tests,
// the parts' looks through their step-table nodes, the layout along both orientations, key steps,
// pointer presses and drags mapped to positions with Activate only when the rounded position
// changes, the control's state followed, and the four parts drawn with their looks.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "game/app/frame_job_hooks.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_named.h"
#include "game/ui/element_node.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_range.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"
#include "tests/support/element_tree.h"

namespace tarn::ui {

using core::GuestRef;

namespace {
uint32_t g_starts_running = 0;
uint32_t g_leaving_listener = 0;  // removes itself from g_leaving_range when told
uint32_t g_leaving_range = 0;
}  // namespace

// Off by default, so start-flag requests are recorded only on demand. SetUp does not reset it, so
// a test that turns it on has to turn it off again.
bool g_record_starts = false;
uint32_t RangeTestContextStart(uint32_t context) {
  if (g_record_starts) tarn::test::TestCallRecord("ContextStart", context);
  return g_starts_running;
}
TARN_GUEST_FUNCTION(RangeTestContextStart);
// Packs the time in tenths into the second word and adds 1 when t + dt is positive, so a time of
// 2.0 is recorded as 21.
void RangeTestContextAdvance(uint32_t, uint32_t time, uint32_t running, uint32_t node, float t, float dt) {
  tarn::test::TestCallRecord("AdvanceBinding", node, uint32_t(GuestRef<be<float>>(time).get() * 10.0f) + (t + dt > 0));
  // An arbitrary value that differs from the initial 1, written through the address it was given.
  // A caller that passed the address of a copy would leave the range's own flag unchanged.
  GuestRef<uint8_t>(running) = 7;
}
TARN_GUEST_FUNCTION(RangeTestContextAdvance);
uint32_t RangeTestListener(uint32_t listener, uint32_t rounded) {
  tarn::test::TestCallRecord("PositionChanged", listener, rounded);
  // The removal happens while the range is still walking its listeners, after the call is
  // recorded, so the leaving listener itself still appears in the log.
  if (listener == g_leaving_listener) ElementRangeClientRemove(g_leaving_range, listener);
  return 0;
}
TARN_GUEST_FUNCTION(RangeTestListener);
void RangeTestPartDraw(uint32_t node) {
  const ElementDrawState& s = GuestRef<ElementDrawState>(*g_element_draw_state);
  // Reads the newest entry of the drawing state, which is where the range has put the part's
  // origin. It needs at least one entry, since a count of 0 would index before the array.
  const ElementPartOrigin& top = s.records[s.record_count - 1];
  // Puts x in the high half of the word and y in the low half, so an origin of (10, 2) is recorded
  // as 0x000A0002. The clock is kept as its raw bits, so it can be compared exactly.
  tarn::test::TestCallRecord("PartDraw", node, uint32_t(top.origin.x.get()) << 16 | uint16_t(top.origin.y.get()),
                            std::bit_cast<uint32_t>(float(GuestRef<ElementNode>(node).clock)));
}
TARN_GUEST_FUNCTION(RangeTestPartDraw);

namespace {

using tarn::test::TestCall;

// Part numbers count from 1 and 0 means no part, so every array of the range kept by part is
// indexed with the number minus 1.
constexpr int32_t kFirst = kRangePartFirstButton, kSecond = kRangePartSecondButton, kThumb = kRangePartThumb,
                  kTrack = kRangePartTrack;

class ElementRangeTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    if (HasFatalFailure()) return;
    // Held in an optional so that the tree is built only after the base SetUp and can be destroyed
    // before the base TearDown.
    tree_.emplace();
    ElementNodeTypeTablesStaticInit();
    ElementControlTablesStaticInit();
    test::ControlSlotSpiesInstall();
    ElementTablesStaticInit();
    ElementDrawStateCreate();
    g_starts_running = 0;
    g_leaving_listener = 0;
    // Only the two slots set below are filled in the context's table. The rest stay 0, so a test
    // that makes the range call another context slot has to supply it here.
    context_table_ = Table({});
    GuestRef<ElementClassTable>(context_table_).slots[kHandlerSlotAdvance] = TARN_GUEST_ADDRESS(RangeTestContextAdvance);
    GuestRef<ElementClassTable>(context_table_).slots[kHandlerSlotStartFlag] = TARN_GUEST_ADDRESS(RangeTestContextStart);
    context_ = MallocThunk(8);
    GuestRef<be<uint32_t>>(context_) = context_table_;
    part_table_ = Table({});
    // Copies the real step-node table, then replaces just the draw slot. The parts keep the
    // behaviour of step-table nodes in all else, and the shared global table is not touched. The
    // copy must come after the node tables are initialised.
    GuestRef<ElementClassTable>(part_table_) = *g_element_step_node_table;
    GuestRef<ElementClassTable>(part_table_).slots[kNodeSlotDraw] = TARN_GUEST_ADDRESS(RangeTestPartDraw);
    listener_table_ = Table({});
    GuestRef<ElementClassTable>(listener_table_).slots[kRangeListenerSlotPositionChanged] =
        TARN_GUEST_ADDRESS(RangeTestListener);
    control_ = ElementCreateByKind(0, kElementKindRange);
    ASSERT_NE(control_, 0u);
    range_ = GuestRef<ElementChildLink>(control_).target;
    ASSERT_NE(range_, 0u);
    // Gives the control others around it, so that a key which moves the focus has somewhere to go.
    SurroundWithNeighbours(control_);
  }
  void TearDown() override {
    // The control goes before the nodes, so its range never holds bindings to nodes that are
    // already deleted.
    if (control_ != 0) ElementCallSlot(control_, 0, uint32_t{1});
    for (uint32_t n : nodes_) {
      // Empties the list before the node is deleted. Each child is a zeroed block with no class
      // table, and deleting one through its class would call by way of address 0.
      GuestRef<ElementNode>(n).links.end = GuestRef<ElementNode>(n).links.begin;  // the children are blocks
      ElementCallSlot(n, kNodeSlotDelete, uint32_t{1});
    }
    ElementDrawStateDestroy();
    tree_.reset();
    ElementTreeTest::TearDown();
  }
  static uint32_t Table(std::initializer_list<uint32_t> slots) {
    const uint32_t t = MallocThunk(sizeof(ElementClassTable));
    orvix::console::GuestMemset(t, 0, sizeof(ElementClassTable));
    uint32_t i = 0;
    for (uint32_t s : slots) GuestRef<ElementClassTable>(t).slots[i++] = s;
    return t;
  }
  ElementRange& R() const { return GuestRef<ElementRange>(range_); }
  // Binds part to a step-table node (looks 0 to 4 at times 0, 10, .. 40) whose one child is w x h.
  uint32_t Bind(int32_t part, int16_t w, int16_t h, uint32_t type = kNodeTypeStepTable) {
    // For a type other than the step table, the node keeps its own class and gets no look table,
    // so it neither changes look nor logs its drawing.
    const uint32_t node = ElementNodeCreateByType(type);
    if (type == kNodeTypeStepTable) {
      GuestRef<ElementNode>(node).class_table = part_table_;
      ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
      const uint32_t table = MallocThunk(20);
      for (uint32_t i = 0; i < 5; ++i) GuestRef<be<int32_t>>(table + 4 * i) = int32_t(10 * i);
      n.table_begin = table;
      // Five 32-bit entries make 20 bytes, and the end pointer lies just past the last. The range
      // finds out how many looks a part has from the distance between begin and end.
      n.table_end = n.table_storage_end = table + 20;
    }
    const uint32_t target = tree_->NewTarget(kElementKindButton);
    tree_->SetBounds(target, ElementRect16{0, w, 0, h});
    const uint32_t child = MallocThunk(sizeof(ElementChildLink));
    orvix::console::GuestMemset(child, 0, sizeof(ElementChildLink));
    GuestRef<ElementChildLink>(child).target = target;
    EXPECT_TRUE(ElementThunkThisPlus4B(node, child));
    // Binding a part a second time replaces the earlier node in the range, but that node stays in
    // nodes_, so TearDown still deletes it.
    ElementNamed& b = R().bindings[part - 1];
    b.handler = context_;
    b.target = node;
    nodes_.push_back(node);
    return node;
  }
  // A horizontal bar: buttons 10 x 8, track 100 x 4, thumb 20 x 8.
  void BindAll() {
    Bind(kFirst, 10, 8);
    Bind(kSecond, 10, 8);
    Bind(kThumb, 20, 8);
    Bind(kTrack, 100, 4);
  }
  // The one child of the part's node (whose target's bounds give the part's size).
  uint32_t ChildOf(int32_t part) const {
    return GuestRef<be<uint32_t>>(GuestRef<ElementNode>(R().bindings[part - 1].target).links.begin);
  }
  // Turns the part's time back into a look number: 30 is look 3. This holds only for parts whose
  // table has the steps of 10 that Bind writes.
  uint32_t Look(int32_t part) const { return uint32_t(float(R().part_times[part - 1]) / 10.0f); }
  // A listener needs no more than the word that points at its class table, and its address tells
  // it apart from others in the log.
  uint32_t Listener() {
    const uint32_t l = MallocThunk(4);
    GuestRef<be<uint32_t>>(l) = listener_table_;
    EXPECT_TRUE(ElementRangeClientAdd(range_, l));
    return l;
  }
  // The type carries the key code for a key event. Pointer events pass 0 there and use the point.
  uint32_t Input(uint32_t type, int16_t x = 0, int16_t y = 0) {
    const uint32_t in = MallocThunk(sizeof(ElementEventRecord));
    GuestRef<ElementEventRecord>(in) = ElementEventRecord{type, ElementPoint16{x, y}};
    return in;
  }
  // Counts since calls_ was last cleared, so clear it first where only one step is of interest.
  uint32_t Activations() const { return uint32_t(CallsOf("ElementControlActivate").size()); }

  std::optional<test::ElementTree> tree_;
  uint32_t context_table_ = 0, context_ = 0, part_table_ = 0, listener_table_ = 0, control_ = 0, range_ = 0;
  std::vector<uint32_t> nodes_;
};

TEST_F(ElementRangeTest, ANewRangeIsTenWideEnabledAndGivesItsButtonsTheirLooksOnTheFirstDraw) {
  EXPECT_EQ(R().start, 0);
  EXPECT_EQ(R().end, 10);
  EXPECT_EQ(float(R().position), kRangeInitialPosition);
  // The mask leaves out the low three bits, so nothing is claimed about them here.
  EXPECT_EQ(R().flags & 0xF8, ElementRangeFlags::kEnabled | ElementRangeFlags::kButtonRefreshPending);
  EXPECT_EQ(GuestRef<ElementPartOrigin>(R().current_part).base.class_table, g_element_part_origin_table.address());
  for (uint8_t running : R().part_running) EXPECT_EQ(running, 1);
  BindAll();
  // The buttons are bound after the range was made, so they can only get their looks now. The
  // pending flag makes this first draw refresh them and is cleared by it.
  ElementRangeDraw(range_);
  EXPECT_EQ(R().flags & ElementRangeFlags::kButtonRefreshPending, 0);
  EXPECT_EQ(Look(kFirst), kRangeLookDisabled) << "at start the start-side button cannot move";
  EXPECT_EQ(Look(kSecond), kRangeLookNormal);
}

TEST_F(ElementRangeTest, LimitTestsCompareStrictlyTheFloatOrTheRoundedPosition) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float position;
    bool whole;
    bool below_end, above_start;
  };
  // With whole numbers, 9.4 counts as 9 and is below the end of 10, while 9.5 counts as 10 and is
  // not. NaN fails both float comparisons, but rounded it acts as a very low number: below the end
  // and not above the start.
  const Case cases[] = {{9.99f, false, true, true}, {10.0f, false, false, true}, {0.0f, false, true, false},
                        {0.01f, false, true, true}, {9.4f, true, true, true},    {9.5f, true, false, true},
                        {kNaN, true, true, false},  {kNaN, false, false, false}, {0.4f, true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << (c.whole ? " whole" : ""));
    R().position = c.position;
    R().flags = uint8_t(c.whole ? R().flags | ElementRangeFlags::kWholeNumbers : R().flags & ~ElementRangeFlags::kWholeNumbers);
    EXPECT_EQ(ElementRangeBelowEnd(range_), c.below_end);
    EXPECT_EQ(ElementRangeAboveStart(range_), c.above_start);
  }
}

TEST_F(ElementRangeTest, ResetsClampThePositionAndEnableOnlyAPositiveSpan) {
  const uint32_t l = Listener();
  ElementRangeSetPosition(range_, 4.0f);
  // Drops what setting the position to 4 told the listener, so the log below holds only the notice
  // from the reset.
  calls_.clear();
  ElementRangeReset(range_, 5, 5);
  EXPECT_EQ(R().flags & ElementRangeFlags::kEnabled, 0) << "an empty range";
  EXPECT_EQ(float(R().position), 5.0f) << "a range above the position moves it to start";
  EXPECT_EQ(CallsOf("PositionChanged"), (std::vector<tarn::test::TestCall>{{"PositionChanged", {l, 5, 0}}}));
  // With the end below the start, both bounds cannot be met. The end wins, so 5 becomes -1 and not
  // 0.
  ElementRangeReset(range_, 0, -1);
  EXPECT_EQ(R().flags & ElementRangeFlags::kEnabled, 0);
  EXPECT_EQ(float(R().position), -1.0f) << "one below moves it to end";
  ElementRangeReset(range_, -10, 20);
  EXPECT_NE(R().flags & ElementRangeFlags::kEnabled, 0);
  EXPECT_EQ(float(R().position), -1.0f) << "inside: left alone";
  // The true span does not fit in 32 bits. INT32_MAX - INT32_MIN wraps to -1, which is not
  // positive, so the widest range counts as empty.
  ElementRangeReset(range_, INT32_MIN, INT32_MAX);
  EXPECT_EQ(R().flags & ElementRangeFlags::kEnabled, 0) << "the span is taken as a wrapping 32-bit difference";
}

TEST_F(ElementRangeTest, ListenersHearOnlyNewRoundedPositionsAndMayLeaveDuringTheWalk) {
  BindAll();
  const uint32_t a = Listener(), b = Listener(), c = Listener();
  ElementRangeSetPosition(range_, 2.2f);
  const uint32_t first_time = Look(kFirst) == kRangeLookNormal ? 1 : 0;
  EXPECT_EQ(first_time, 1u) << "the start-side button came off its limit";
  calls_.clear();
  const float times_before = float(R().part_times[0]);
  // A marker that no look uses. Any refresh of the first button would overwrite it with the time
  // of a look.
  R().part_times[0] = 99.0f;
  ElementRangeSetPosition(range_, 2.2f);
  EXPECT_EQ(float(R().part_times[0]), 99.0f) << "the same value: not even a refresh";
  R().part_times[0] = times_before;
  // 2.4 rounds to 2, as 2.2 did. The position itself changes, but listeners are told only the
  // rounded value.
  ElementRangeSetPosition(range_, 2.4f);
  EXPECT_TRUE(CallsOf("PositionChanged").empty()) << "only the fraction changed";
  g_leaving_listener = a;
  g_leaving_range = range_;
  // 2.6 rounds to 3, so the walk starts. When a removes itself from place 0, b slides into that
  // place and the walk goes on to place 1, which now holds c.
  ElementRangeSetPosition(range_, 2.6f);
  EXPECT_EQ(CallsOf("PositionChanged"), (std::vector<tarn::test::TestCall>{{"PositionChanged", {a, 3, 0}},
                                                                    {"PositionChanged", {c, 3, 0}}}))
      << "the vector shortened under the walk: b moved into a's place and is passed over";
  EXPECT_EQ(ElementRangeClientCount(range_), 2u);
  ElementRangeClientRemove(range_, b);
  ElementRangeClientRemove(range_, c);
  EXPECT_EQ(ElementRangeClientCount(range_), 0u);
}

TEST_F(ElementRangeTest, StepsStopAtTheBoundsAndMirroredBarsSwapTheButtons) {
  BindAll();
  // Written straight into the field, so no button is refreshed. The step down would reach -0.5 and
  // is held at the start.
  R().position = 0.5f;
  ElementRangeStepDown(range_);
  EXPECT_EQ(float(R().position), 0.0f) << "exactly on start";
  ElementRangeSetPosition(range_, 9.5f);
  // 9.5 + 1 = 10.5 is held at 10, which puts the end-side button at its limit.
  ElementRangeStepUp(range_);
  EXPECT_EQ(float(R().position), 10.0f);
  EXPECT_EQ(Look(kSecond), kRangeLookDisabled);
  EXPECT_EQ(Look(kFirst), kRangeLookNormal);
  // A vertical bar that is not reversed: the first button is the end side.
  R().orientation = 1;
  // Changing the orientation field refreshes nothing by itself, so both buttons are refreshed by
  // hand before their looks are read. Setting the position, as below, does it without help.
  ElementRangeRefreshFirstButton(range_);
  ElementRangeRefreshSecondButton(range_);
  EXPECT_EQ(Look(kFirst), kRangeLookDisabled);
  EXPECT_EQ(Look(kSecond), kRangeLookNormal);
  ElementRangeSetPosition(range_, 0.0f);
  EXPECT_EQ(Look(kFirst), kRangeLookNormal);
  EXPECT_EQ(Look(kSecond), kRangeLookDisabled);
}

TEST_F(ElementRangeTest, OnlyStepTableNodesChangeLookAndALookPastTheTableIsRefused) {
  for (uint32_t type : {kNodeTypeContainer, kNodeTypePlain, kNodeTypePair16}) {
    SCOPED_TRACE(type);
    Bind(kTrack, 100, 4, type);
    // If the part were given a look, its time would be replaced. Finding 77 afterwards shows that
    // this node type was left alone.
    R().part_times[kTrack - 1] = 77.0f;
    ElementRangeSetPressedPart(range_, kTrack);
    EXPECT_EQ(float(R().part_times[kTrack - 1]), 77.0f);
    // Releases the part again. Pressing a part that is already pressed does nothing, so without
    // this the next node type would pass without being tried.
    ElementRangeSetPressedPart(range_, 0);
  }
  // A table of two looks: the hovered look (4) is refused and the part keeps its time.
  const uint32_t node = Bind(kTrack, 100, 4);
  // 8 bytes are two entries, so only looks 0 and 1 exist. The pressed look fits and is taken.
  GuestRef<ElementSteppedNode>(node).table_end = GuestRef<ElementSteppedNode>(node).table_begin + 8;
  ElementRangeSetPressedPart(range_, kTrack);
  EXPECT_EQ(Look(kTrack), kRangeLookPressed);
  ElementRangeSetPressedPart(range_, 0);
  // Ending the press put the part back to the normal look at time 0. Look 4 lies past the
  // shortened table, so the clock stays at 0.
  ElementRangeSetHoveredPart(range_, kTrack);
  EXPECT_EQ(float(GuestRef<ElementNode>(node).clock), 0.0f) << "normal, then the hovered look refused";
}

TEST_F(ElementRangeTest, TheLayoutPlacesThePartsAlongTheBarAndTheThumbByThePosition) {
  R().end = 10;
  ElementRect16 bounds{};
  const uint32_t out = MallocThunk(sizeof(ElementRect16));
  ElementRangeBounds(range_, out);
  bounds = GuestRef<ElementRect16>(out);
  EXPECT_EQ(bounds.left, 0);
  EXPECT_EQ(bounds.right, 0);
  EXPECT_EQ(bounds.bottom, 0) << "no nodes: the empty rectangle at the origin";
  BindAll();
  GuestRef<ElementPartOrigin>(R().current_part).origin = ElementPoint16{100, 50};
  R().position = 5.0f;
  // Asking for the bounds also lays the parts out, so the rectangles can be read without a
  // separate layout call. The parts lie end to end from the origin: 100 + 10 + 100 + 10 = 220, and
  // the thickest is 8 high.
  ElementRangeBounds(range_, out);
  const auto rect = [&](int32_t part) { return R().part_rects[part - 1]; };
  EXPECT_EQ(rect(kFirst).left, 100);
  EXPECT_EQ(rect(kTrack).left, 110);
  EXPECT_EQ(rect(kTrack).top, 52) << "centred across the thickest part";
  EXPECT_EQ(rect(kSecond).left, 210);
  EXPECT_EQ(rect(kThumb).left, 150) << "offset 80 x 5 / 10 along the track";
  bounds = GuestRef<ElementRect16>(out);
  EXPECT_EQ(bounds.left, 100);
  EXPECT_EQ(bounds.right, 220);
  EXPECT_EQ(bounds.top, 50);
  EXPECT_EQ(bounds.bottom, 58);
  R().reversed = 1;
  // The offset is 80 x 2 / 10 = 16. A reversed bar takes it off the far end of the travel, so the
  // thumb starts at 190 - 16 = 174.
  R().position = 2.0f;
  ElementRangeLayout(range_);
  EXPECT_EQ(rect(kThumb).left, 110 + 80 - 16) << "reversed: measured from the far end";
  const uint32_t anchor = MallocThunk(sizeof(ElementPoint16));
  // The anchor is the middle of the thumb across its width of 20, and 2 above its bottom edge at
  // 58.
  ElementRangeThumbAnchor(range_, anchor);
  EXPECT_EQ(GuestRef<ElementPoint16>(anchor).x, 174 + 10);
  EXPECT_EQ(GuestRef<ElementPoint16>(anchor).y, 58 - 2);
  // Vertical and not reversed: along y, end at the top.
  R().orientation = 1;
  R().reversed = 0;
  // Sizes now add up along y, and the track, 100 wide, sets the width of the bar. The first
  // button, 10 wide, is centred at 100 + 45 = 145.
  ElementRangeLayout(range_);
  EXPECT_EQ(rect(kTrack).top, 50 + 8) << "after the first button's height";
  EXPECT_EQ(rect(kTrack).left, 100) << "the widest part across the bar";
  EXPECT_EQ(rect(kFirst).left, 100 + (100 - 10) / 2) << "centred across it";
}

TEST_F(ElementRangeTest, AdvanceHandsEachBoundPartToItsContextInPartOrder) {
  calls_.clear();
  ElementRangeAdvance(range_, 1.0f, 0.5f);
  EXPECT_TRUE(CallsOf("AdvanceBinding").empty()) << "no bound nodes";
  const uint32_t first = Bind(kFirst, 10, 8), second = Bind(kSecond, 10, 8), thumb = Bind(kThumb, 20, 8),
                 track = Bind(kTrack, 100, 4);
  ElementRangeAdvance(range_, 1.0f, 0.5f);
  // The parts were bound in the order first, second, thumb, track, so the order checked here does
  // not come from the binding. It also differs from the drawing order, which puts the thumb last.
  const auto c = CallsOf("AdvanceBinding");
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].words[0], first);
  EXPECT_EQ(c[1].words[0], track);
  EXPECT_EQ(c[2].words[0], thumb);
  EXPECT_EQ(c[3].words[0], second);
  for (uint8_t running : R().part_running) EXPECT_EQ(running, 7) << "through the flag's address";
}

TEST_F(ElementRangeTest, PointerPressesStepJumpAndDragAndActivateOnlyWhenTheRoundedPositionMoves) {
  BindAll();
  // The hit test works on the stored rectangles, so the parts must be laid out before points are
  // tried against them.
  ElementRangeLayout(range_);  // first 0..10, track 10..110, second 110..120, thumb 10..30
  const uint32_t point = MallocThunk(sizeof(ElementPoint16));
  const auto hit = [&](int16_t x, int16_t y) {
    GuestRef<ElementPoint16>(point) = ElementPoint16{x, y};
    return ElementRangeHitTest(range_, point);
  };
  // Edges belong to the rectangles on both sides: x = 10 is the right edge of the first button and
  // the left edge of the thumb. The position is at the start, so the button is disabled and does
  // not take the point.
  EXPECT_EQ(hit(10, 4), kThumb) << "the first button at its limit is passed over: the thumb behind it";
  EXPECT_EQ(hit(5, 4), kRangePartNone);
  EXPECT_EQ(hit(115, 4), kSecond);
  EXPECT_EQ(hit(110, 4), kSecond) << "a shared edge belongs to the part tested first";
  // The track is 4 high in a bar of 8 and so covers y from 2 to 6. The thumb is far to the left at
  // this position.
  EXPECT_EQ(hit(60, 3), kTrack);

  const uint32_t target = range_;
  calls_.clear();
  // A press on the second button is one step up, from 0 to 1.
  EXPECT_EQ(ElementCallSlot<uint32_t>(target, kTargetSlotPress, control_, Input(0, 115, 4)), 0u);
  EXPECT_EQ(float(R().position), 1.0f);
  EXPECT_EQ(Look(kSecond), kRangeLookPressed);
  EXPECT_EQ(Activations(), 1u);
  ElementCallSlot<uint32_t>(target, kTargetSlotRelease, control_, Input(0, 115, 4));
  // The pointer is still over the button when it is released, so the look falls back to hovered
  // and not to normal.
  EXPECT_EQ(Look(kSecond), kRangeLookHovered);
  // The track: the position jumps to the pointer. t = 10: positions 20 .. 100 span 0 .. 10.
  ElementCallSlot<uint32_t>(target, kTargetSlotPress, control_, Input(0, 60, 3));
  // Half the thumb is taken off at each end, so x = 60 gives (60 - 20) / 80 x 10 = 5.
  EXPECT_EQ(float(R().position), 5.0f);
  EXPECT_EQ(Activations(), 2u);
  // x = 61 gives 41 / 80 x 10 = 5.125. The position moves, but the control is activated only for a
  // new rounded value.
  ElementCallSlot<uint32_t>(target, kTargetSlotPress, control_, Input(0, 61, 3));
  EXPECT_EQ(Activations(), 2u) << "5.125 rounds as 5 did";
  ElementCallSlot<uint32_t>(target, kTargetSlotRelease, control_, Input(0, 61, 3));

  // The thumb (now at 50..70): a drag that every move follows, clamped past the ends, kept over a
  // leave, ended by the release.
  ElementRangeLayout(range_);
  ElementCallSlot<uint32_t>(target, kTargetSlotPress, control_, Input(0, 60, 4));
  EXPECT_NE(R().flags & ElementRangeFlags::kDragging, 0);
  ElementCallSlot<uint32_t>(target, kTargetSlotMove, control_, Input(0, 92, 4));
  // The drag uses the same mapping as a press on the track: (92 - 20) / 80 x 10 = 9.
  EXPECT_EQ(float(R().position), 9.0f);
  ElementCallSlot<uint32_t>(target, kTargetSlotMove, control_, Input(0, 500, 4));
  EXPECT_EQ(float(R().position), 10.0f);
  ElementCallSlot<uint32_t>(target, kTargetSlotLeave, control_);
  EXPECT_NE(R().flags & ElementRangeFlags::kDragging, 0) << "a leave keeps the drag";
  // The pressed mark and the drag are kept apart: leaving clears the mark, while the drag goes on
  // and the next move still changes the position.
  EXPECT_EQ(R().pressed_part, 0);
  ElementCallSlot<uint32_t>(target, kTargetSlotMove, control_, Input(0, -50, 4));
  EXPECT_EQ(float(R().position), 0.0f);
  ElementCallSlot<uint32_t>(target, kTargetSlotRelease, control_, Input(0, -50, 4));
  EXPECT_EQ(R().flags & ElementRangeFlags::kDragging, 0);

  // Moving off the pressed part clears its look at once; coming back does not restore it.
  ElementRangeLayout(range_);
  ElementCallSlot<uint32_t>(target, kTargetSlotPress, control_, Input(0, 115, 4));
  EXPECT_EQ(R().pressed_part, kSecond);
  ElementCallSlot<uint32_t>(target, kTargetSlotMove, control_, Input(0, 60, 3));
  EXPECT_EQ(R().pressed_part, 0);
  EXPECT_EQ(R().hovered_part, kTrack);
  // Only a new press can set the mark again, so the button under the pointer is merely hovered.
  ElementCallSlot<uint32_t>(target, kTargetSlotMove, control_, Input(0, 115, 4));
  EXPECT_EQ(R().pressed_part, 0);
  EXPECT_EQ(Look(kSecond), kRangeLookHovered);
}

TEST_F(ElementRangeTest, KeysStepAlongTheBarAndMoveToAnotherControlAcrossIt) {
  BindAll();
  struct Case {
    const char* name;
    int32_t orientation, reversed;
    uint32_t type;
    float from, to;
    bool visits;
  };
  // The bar runs from 0 to 10. The left key at 0 cannot step, so it is treated like a key across
  // the bar and goes to a neighbour instead. Going to the start on a mirrored bar ends at 10.
  const Case cases[] = {
      {"right on a horizontal bar", 0, 0, 39, 5.0f, 6.0f, false},
      {"left on a horizontal bar", 0, 0, 37, 5.0f, 4.0f, false},
      {"right on a reversed one", 0, 1, 39, 5.0f, 4.0f, false},
      {"up on a vertical bar", 1, 0, 38, 5.0f, 6.0f, false},
      {"up on a reversed one", 1, 1, 38, 5.0f, 4.0f, false},
      {"up across a horizontal bar", 0, 0, 38, 5.0f, 5.0f, true},
      {"left at start: no step, another control", 0, 0, 37, 0.0f, 0.0f, true},
      {"to the end", 0, 0, kRangeInputToEnd, 5.0f, 10.0f, false},
      {"to the start, mirrored", 1, 0, kRangeInputToStart, 5.0f, 10.0f, false},
      {"another input", 0, 0, 13, 5.0f, 5.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R().orientation = c.orientation;
    R().reversed = c.reversed;
    R().position = c.from;
    // Set again before every case, including those that change nothing, so that the check at the
    // end of the loop has a drag to see ended.
    R().flags = uint8_t(R().flags | ElementRangeFlags::kDragging);
    calls_.clear();
    ElementCallSlot<uint32_t>(range_, kTargetSlotKeyDown, control_, Input(c.type));
    EXPECT_EQ(float(R().position), c.to);
    EXPECT_EQ(VisitDirections().size(), c.visits ? 1u : 0u);
    EXPECT_EQ(Activations(), c.to != c.from ? 1u : 0u);
    EXPECT_EQ(R().flags & ElementRangeFlags::kDragging, 0) << "every key ends a drag";
  }
}

TEST_F(ElementRangeTest, TheControlsStateTurnsTheThumbHighlightedOrEverythingDisabled) {
  BindAll();
  ElementRangeSetPosition(range_, 5.0f);
  // Enabled and focused together give the highlighted thumb. The range reads the flags only when
  // it is told of the change, so each change of flags is followed by the call below.
  GuestRef<ElementChildLink>(control_).flags = uint8_t(ElementLinkFlags::kEnabled | ElementLinkFlags::kFocused);
  ElementRangeOnOwnerState(range_, control_);
  EXPECT_EQ(Look(kThumb), kRangeLookHighlighted);
  GuestRef<ElementChildLink>(control_).flags = 0;
  ElementRangeOnOwnerState(range_, control_);
  // Without the enabled flag, the track and the thumb take the disabled look at once.
  EXPECT_EQ(Look(kTrack), kRangeLookDisabled);
  EXPECT_EQ(Look(kThumb), kRangeLookDisabled);
  EXPECT_EQ(Look(kFirst), kRangeLookNormal) << "the buttons keep their look until their next refresh";
  const uint32_t point = MallocThunk(sizeof(ElementPoint16));
  GuestRef<ElementPoint16>(point) = ElementPoint16{60, 3};
  // The point is on the track, which a press could reach while enabled. A disabled control gives
  // no part at all.
  EXPECT_EQ(ElementRangeHitTest(range_, point), kRangePartNone);

  // Disabled: the thumb is not drawn; the others at their rectangles, in order, stacks kept.
  calls_.clear();
  // A copy by value, needed because the drawing changes the state in place. The later reference
  // reads the same object after the draw, and equal depths show that every push was matched by a
  // pop.
  const ElementDrawState before = GuestRef<ElementDrawState>(*g_element_draw_state);
  ElementRangeDraw(range_);
  const auto draws = CallsOf("PartDraw");
  ASSERT_EQ(draws.size(), 3u);
  EXPECT_EQ(draws[0].words[0], R().bindings[kFirst - 1].target.get());
  EXPECT_EQ(draws[1].words[0], R().bindings[kSecond - 1].target.get());
  EXPECT_EQ(draws[2].words[0], R().bindings[kTrack - 1].target.get());
  // Left is 10, after the first button, and top is (8 - 4) / 2 = 2, centred in the bar.
  EXPECT_EQ(draws[2].words[1], uint32_t(10) << 16 | 2u) << "the track's left and top";
  EXPECT_EQ(draws[2].words[2], std::bit_cast<uint32_t>(float(R().part_times[kTrack - 1])))
      << "the node drawn at the part's time";
  const ElementDrawState& after = GuestRef<ElementDrawState>(*g_element_draw_state);
  EXPECT_EQ(after.record_count, before.record_count);
  EXPECT_EQ(after.color_depth, before.color_depth);
  EXPECT_EQ(after.state_depth, before.state_depth);
  GuestRef<ElementChildLink>(control_).flags = ElementLinkFlags::kEnabled;
  ElementRangeOnOwnerState(range_, control_);
  calls_.clear();
  ElementRangeDraw(range_);
  EXPECT_EQ(CallsOf("PartDraw").size(), 4u) << "enabled again: the thumb too, last";
}

// Thumb placement over the bar of BindAll (track 100 long, thumb 20, margin 5: travel 70), laid
// out at the origin: the track starts at 10. The vertical cases stand the parts up: first button
// 20 high, track 180, thumb 20, so the track starts at 20 and the travel is 150.
TEST_F(ElementRangeTest, TheThumbSitsByPositionDirectionAndWholeSteps) {
  BindAll();
  // The margin counts at both ends of the track: 100 - 20 - 2 x 5 = 70 of travel.
  R().track_margin = 5;
  struct Case {
    const char* name;
    int32_t orientation, reversed, start, end;
    float position;
    bool whole;
    int16_t thumb;  // its left (horizontal) or top (vertical)
  };
  // In whole steps 2.4 and 1.6 both count as 2, giving 70 x 2 / 10 = 14, while the fraction 1.6
  // gives 11.2, cut to 11. An empty range has offset 0, but a vertical bar that is not reversed
  // flips it afterwards, so the thumb ends at 25 + 150 = 175.
  const Case cases[] = {
      {"horizontal at start: TR.left + M", 0, 0, 0, 10, 0.0f, false, 10 + 5},
      {"horizontal at end: TR.right - M - thumb", 0, 0, 0, 10, 10.0f, false, 110 - 5 - 20},
      {"horizontal reversed at start: the far end", 0, 1, 0, 10, 0.0f, false, 110 - 5 - 20},
      {"horizontal empty range: the start of the travel", 0, 0, 4, 4, 4.0f, false, 15},
      {"horizontal whole steps: 2.4 as 2", 0, 0, 0, 10, 2.4f, true, 15 + 14},
      {"horizontal whole steps: 1.6 as 2", 0, 0, 0, 10, 1.6f, true, 15 + 14},
      {"horizontal fraction: 1.6 of 10", 0, 0, 0, 10, 1.6f, false, 15 + 11},
      {"vertical at end: the top of the travel", 1, 0, 0, 10, 10.0f, false, 20 + 5},
      {"vertical at start: the bottom", 1, 0, 0, 10, 0.0f, false, 20 + 5 + 180 - 20 - 10},
      {"vertical empty range: the bottom after the flip", 1, 0, 3, 2, 3.0f, false, 20 + 5 + 150},
      {"vertical reversed at end: the bottom", 1, 1, 0, 10, 10.0f, false, 20 + 5 + 150},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    R().orientation = c.orientation;
    R().reversed = c.reversed;
    // The bounds are written directly, since a reset would clamp the position and change the
    // enabled flag along with them.
    R().start = c.start;
    R().end = c.end;
    R().position = c.position;
    R().flags = uint8_t(c.whole ? R().flags | ElementRangeFlags::kWholeNumbers
                                : R().flags & ~ElementRangeFlags::kWholeNumbers);
    // The new sizes stay for the rest of the loop, because nothing sets them back. The vertical
    // rows therefore have to stay behind the horizontal ones in the table.
    if (c.orientation == 1) {
      tree_->SetBounds(GuestRef<ElementChildLink>(ChildOf(kTrack)).target, ElementRect16{0, 4, 0, 180});
      tree_->SetBounds(GuestRef<ElementChildLink>(ChildOf(kFirst)).target, ElementRect16{0, 8, 0, 20});
      tree_->SetBounds(GuestRef<ElementChildLink>(ChildOf(kThumb)).target, ElementRect16{0, 8, 0, 20});
    }
    ElementRangeLayout(range_);
    const ElementRect16 thumb = R().part_rects[kThumb - 1];
    EXPECT_EQ(c.orientation == 1 ? thumb.top.get() : thumb.left.get(), c.thumb);
  }
}

// The whole-step offset wraps as 32-bit arithmetic: a position that saturates multiplies past the
// 32-bit range without faulting and lands where the wrapped product says.
TEST_F(ElementRangeTest, AWholeStepOffsetPastThe32BitRangeWraps) {
  BindAll();
  R().start = 0;
  R().end = 0x7FFFFFFF;
  R().position = 3.0e9f;  // rounds to the largest int32
  R().flags = uint8_t(R().flags | ElementRangeFlags::kWholeNumbers);
  ElementRangeLayout(range_);
  // 0x7FFFFFFF x 80 wraps to -80; -80 / 0x7FFFFFFF is 0: the thumb at the start, where a wider
  // product would have put it at the far end.
  const int32_t offset = int32_t(0x7FFFFFFFu * 80u) / 0x7FFFFFFF;
  // Integer division truncates towards zero. Rounding down would give -1 and put the thumb one
  // unit before the track.
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(R().part_rects[kThumb - 1].left.get(), int16_t(10 + offset));
}

TEST_F(ElementRangeTest, APointOnTheTrackMapsToThePositionAndAShortTrackLeavesItAlone) {
  BindAll();
  ElementRangeLayout(range_);  // track 10..110, thumb 20: t = 10, low 20, high 100
  const uint32_t point = MallocThunk(sizeof(ElementPoint16));
  struct Case {
    int32_t reversed;
    int16_t x;
    float position;
  };
  // Points before 20 or after 100 are held at the ends. On the reversed bar x = 40 is a quarter of
  // the way, 2.5, counted back from the end: 10 - 2.5 = 7.5.
  const Case cases[] = {{0, 20, 0.0f}, {0, 100, 10.0f}, {0, 60, 5.0f}, {0, 19, 0.0f}, {0, 101, 10.0f},
                        {1, 20, 10.0f}, {1, 100, 0.0f}, {1, 40, 7.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    R().reversed = c.reversed;
    // None of the expected results is 3, so a call that left the position alone would fail in
    // every row.
    R().position = 3.0f;
    GuestRef<ElementPoint16>(point) = ElementPoint16{c.x, 4};
    ElementRangeSetPositionFromPoint(range_, point);
    EXPECT_EQ(float(R().position), c.position);
  }
  // A track exactly as long as thumb and margins (L = 0), or shorter: no travel, no change, and
  // no listener is told.
  Listener();
  // The travel is 100 - 20 - 2 x margin: 0 for 40, -2 for 41 and -40 for 60. With 0 there is
  // nothing to divide by, so such a track must be turned away before the mapping.
  for (int32_t margin : {40, 41, 60}) {
    SCOPED_TRACE(margin);
    R().reversed = 0;
    R().track_margin = margin;
    R().position = 3.0f;
    calls_.clear();
    // One point before the track, one on it and one after it, as each could be caught by a
    // different clamp.
    for (int16_t x : {int16_t(0), int16_t(60), int16_t(200)}) {
      GuestRef<ElementPoint16>(point) = ElementPoint16{x, 4};
      ElementRangeSetPositionFromPoint(range_, point);
      EXPECT_EQ(float(R().position), 3.0f);
    }
    EXPECT_TRUE(CallsOf("PositionChanged").empty());
  }
}

// The pressed mark's refresh order, seen through each part's own context (asked for its start
// flag as its node takes the new look).
TEST_F(ElementRangeTest, MovingThePressedMarkRefreshesTheOldPartThenTheNew) {
  BindAll();
  uint32_t contexts[kRangeParts];
  for (uint32_t i = 0; i < kRangeParts; ++i) {
    // Each part gets a context of its own in place of the shared one, so the address in a recorded
    // call tells which part was refreshed.
    contexts[i] = MallocThunk(8);
    GuestRef<be<uint32_t>>(contexts[i]) = context_table_;
    R().bindings[i].handler = contexts[i];
  }
  g_record_starts = true;
  // Turns the recorded contexts back into part numbers and clears the log, so each check sees only
  // the step before it. Nothing was recorded before the flag was set, so the first check needs no
  // clearing.
  const auto order = [&] {
    std::vector<int32_t> parts;
    for (const tarn::test::TestCall& c : CallsOf("ContextStart")) {
      for (uint32_t i = 0; i < kRangeParts; ++i) {
        if (c.words[0] == contexts[i]) parts.push_back(int32_t(i + 1));
      }
    }
    calls_.clear();
    return parts;
  };
  ElementRangeSetPressedPart(range_, kThumb);
  EXPECT_EQ(order(), std::vector<int32_t>({kThumb}));
  ElementRangeSetPressedPart(range_, kThumb);
  EXPECT_TRUE(order().empty()) << "the part already pressed: nothing";
  ElementRangeSetPressedPart(range_, kTrack);
  // The old part is refreshed when the mark has already moved on, so it drops to the normal look
  // before the new one takes the pressed look.
  EXPECT_EQ(order(), std::vector<int32_t>({kThumb, kTrack}));
  EXPECT_EQ(Look(kThumb), kRangeLookNormal);
  EXPECT_EQ(Look(kTrack), kRangeLookPressed);
  ElementRangeSetPressedPart(range_, 7);
  EXPECT_EQ(order(), std::vector<int32_t>({kTrack})) << "no part 7: only the one pressed before";
  // Written directly, which refreshes nothing, so the track is refreshed by hand. It is no longer
  // the pressed part, and the hovered look can show.
  R().hovered_part = kTrack;
  ElementRangeRefreshTrack(range_);
  EXPECT_EQ(Look(kTrack), kRangeLookHovered);
  g_record_starts = false;
}

// Keys 35 to 40 over both orientations and directions: a refused step, or a key across the bar,
// moves the focus in the key's direction; a change tells the control the new rounded position.
TEST_F(ElementRangeTest, TheKeyTableMovesThePositionOrTheFocus) {
  BindAll();
  struct Case {
    int32_t orientation, reversed;
    uint32_t code;
    float from, to;
    int32_t focus;  // the direction asked for, -1 none
  };
  // A bar is mirrored when exactly one of orientation and reversed is 1. Code 35 then goes to 0
  // and code 36 to 10, the opposite of a plain bar. The focus directions are 0 for code 38, 1 for
  // 40, 2 for 37 and 3 for 39.
  const Case cases[] = {
      {0, 0, 35, 5, 10, -1}, {1, 0, 35, 5, 0, -1},  {0, 1, 35, 5, 0, -1},  {1, 1, 35, 5, 10, -1},
      {0, 0, 36, 5, 0, -1},  {1, 0, 36, 5, 10, -1}, {0, 0, 37, 5, 4, -1},  {0, 1, 37, 5, 6, -1},
      {0, 0, 37, 0, 0, 2},   {1, 0, 37, 5, 5, 2},   {1, 0, 38, 5, 6, -1},  {1, 1, 38, 5, 4, -1},
      {1, 0, 38, 10, 10, 0}, {0, 0, 38, 5, 5, 0},   {0, 0, 39, 5, 6, -1},  {0, 1, 39, 5, 4, -1},
      {0, 0, 39, 10, 10, 3}, {1, 0, 39, 5, 5, 3},   {1, 0, 40, 5, 4, -1},  {1, 1, 40, 5, 6, -1},
      {1, 0, 40, 0, 0, 1},   {0, 0, 40, 5, 5, 1},   {0, 0, 13, 5, 5, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "o " << c.orientation << " r " << c.reversed << " code " << c.code
                                    << " from " << c.from);
    R().orientation = c.orientation;
    R().reversed = c.reversed;
    R().position = c.from;
    // Both marks are set before each case, and to different parts, so that finding them at 0
    // afterwards is the work of the key, even for code 13, which moves nothing.
    R().pressed_part = kThumb;
    R().hovered_part = kTrack;
    calls_.clear();
    ElementCallSlot<uint32_t>(range_, kTargetSlotKeyDown, control_, Input(c.code));
    EXPECT_EQ(float(R().position), c.to);
    const std::vector<uint32_t> visits = VisitDirections();
    // Fatal on purpose: the direction is read from the first entry below, which must exist.
    ASSERT_EQ(visits.size(), c.focus < 0 ? 0u : 1u);
    if (c.focus >= 0) {
      EXPECT_EQ(visits[0], uint32_t(c.focus));
    }
    EXPECT_EQ(Activations(), c.to != c.from ? 1u : 0u);
    EXPECT_EQ(R().pressed_part, 0);
    EXPECT_EQ(R().hovered_part, 0) << "every key clears both marks";
  }
}

}  // namespace
}  // namespace tarn::ui

namespace tarn::ui {
namespace {

// A frame over the owner's two visual stacks: the frame job's hook updates each, then both draw;
// the screens nest ranges eleven deep (each range's thumb node holds the next range), past the
// drawing state's ten entries: the deeper pushes are refused and counted, and every stack ends as
// deep as it began.
TEST_F(ElementRangeTest, AFrameOverBothStacksDrawsElevenNestedRangesAndLeavesTheStacksAsTheyWere) {
  *g_element_default_colour = 0xFFFFFFFFu;
  const uint32_t owner = tree_->owner();
  // The two stacks are members inside the owner, so their guest addresses are the owner's address
  // plus the member offsets.
  const uint32_t main = owner + uint32_t(offsetof(ElementOwner, base_draw_layer));
  const uint32_t overlay = owner + uint32_t(offsetof(ElementOwner, top_draw_layer));
  std::vector<uint32_t> screens, thumb_nodes, ranges;
  for (uint32_t stack : {main, overlay}) {
    const uint32_t screen = ElementNodeCreateByType(kNodeTypeContainer);
    screens.push_back(screen);
    uint32_t parent = screen;
    // Each round puts a range into the current parent and binds a node as its thumb. That node
    // becomes the parent of the next round, so drawing one thumb draws the range nested in it.
    for (uint32_t depth = 0; depth < 11; ++depth) {
      const uint32_t element = ElementCreateByKind(0, kElementKindRange);
      ASSERT_TRUE(ElementThunkThisPlus4B(parent, element));
      const uint32_t node = ElementNodeCreateByType(kNodeTypeStepTable);
      ElementSteppedNode& n = GuestRef<ElementSteppedNode>(node);
      const uint32_t table = MallocThunk(20);
      // The times are 0 to 4 here, one apart and not ten, so Look does not apply to these nodes.
      for (uint32_t i = 0; i < 5; ++i) GuestRef<be<int32_t>>(table + 4 * i) = int32_t(i);
      n.table_begin = table;
      n.table_end = n.table_storage_end = table + 20;
      // Only the target is bound, without a context of the test's own. The other three parts have
      // no nodes, so each range draws just its thumb.
      GuestRef<ElementRange>(GuestRef<ElementChildLink>(element).target).bindings[kThumb - 1].target = node;
      thumb_nodes.push_back(node);
      ranges.push_back(GuestRef<ElementChildLink>(element).target);
      parent = node;
    }
    ASSERT_TRUE(ElementLayerStackPush(stack, screen, 1, 0));
  }
  GuestRef<ElementNode>(screens[0]).clock = 0.0f;
  app::g_frame_job_hooks.element_group_step(main, 0.25f);
  app::g_frame_job_hooks.element_group_step(overlay, 0.25f);
  // An address of 0 must be ignored. The clocks checked next also show that each stack was stepped
  // exactly once.
  app::g_frame_job_hooks.element_group_step(0, 0.25f);  // no owner: nothing
  EXPECT_EQ(float(GuestRef<ElementNode>(screens[0]).clock), 0.25f);
  EXPECT_EQ(float(GuestRef<ElementNode>(screens[1]).clock), 0.25f);

  const ElementDrawState before = GuestRef<ElementDrawState>(*g_element_draw_state);
  // The refusals are a running count, so it is read before drawing and only the increase is
  // checked.
  const uint32_t refused = ElementDrawStackRefusals();
  ElementLayerStackDraw(main);
  ElementLayerStackDraw(overlay);
  const ElementDrawState& after = GuestRef<ElementDrawState>(*g_element_draw_state);
  // A refused push must not be followed by a pop, or the stacks would end shallower than they
  // began. Equal depths show that the two stay paired at every level.
  EXPECT_EQ(after.record_count, before.record_count);
  EXPECT_EQ(after.color_depth, before.color_depth);
  EXPECT_EQ(after.state_depth, before.state_depth);
  EXPECT_GT(ElementDrawStackRefusals(), refused) << "the eleventh level found the stacks full";
  // Covers all 22 thumbs, the ones below the refused pushes included: a full stack does not stop a
  // node from being drawn at its part's time.
  for (size_t i = 0; i < thumb_nodes.size(); ++i) {
    EXPECT_EQ(float(GuestRef<ElementNode>(thumb_nodes[i]).clock),
              float(GuestRef<ElementRange>(ranges[i]).part_times[kThumb - 1]))
        << "each thumb drawn at its part time";
  }

  // The screens leave the stacks before they are deleted, so neither stack is left pointing at a
  // deleted node.
  ElementLayerStackPop(main, 1, 0);
  ElementLayerStackPop(overlay, 1, 0);
  for (uint32_t s : screens) ElementCallSlot(s, kNodeSlotDelete, uint32_t{1});
  // A binding only points at its node and does not own it, so the thumb nodes are deleted one by
  // one after the screens.
  for (uint32_t n : thumb_nodes) ElementCallSlot(n, kNodeSlotDelete, uint32_t{1});
  // Popping takes the entry out but keeps the array that held it, so the storage of both stacks is
  // given back here.
  for (uint32_t stack : {main, overlay}) core::HeapFreeLocked(GuestRef<ElementLayer>(stack).begin);
}

}  // namespace
}  // namespace tarn::ui
