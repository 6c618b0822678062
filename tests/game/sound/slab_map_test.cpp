// The outline edge set, the slab map's lines, crossings and flat block, and its queries.
#include "game/sound/ambient/slab_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "bridge/guest_invoke.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_line_query.h"
#include "game/sound/ambient/path_node.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_list_insert.h"
#include "game/sound/ambient/sound_word_array.h"
#include "tests/game/sound/fuzz/slab_map_input.h"
#include "tests/game/sound/path_layer_fixture.h"
#include "tests/support/fuzz_seeds.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {
namespace {

using tarn::test::SlabEdgeInput;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The fixture owns two things in turn: the sorted edge array, and the map built over it, which
// keeps the array's address. Records come from the base fixture and are not counted by Bytes(),
// which covers engine heap blocks only; that is why TearDown can demand exactly 0.
class SlabMapTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    // Constructors store the addresses of these class tables in their records, and several tests
    // call through the table slots, so the tables must be filled before a test body runs.
    PathClassTablesStaticInit();
  }
  // Edges lie 40 bytes apart, the size of one OutlineEdge record.
  OutlineEdge& EdgeRecord(uint32_t array, uint32_t i) { return At<OutlineEdge>(array + i * 40); }
  // The class table, slope and intercept are left 0 on purpose: pushing sets the table in the
  // set's own copy, and sorting computes the line. The two end words are free tags that let a test
  // follow which end went where.
  uint32_t EdgeIn(SlabEdgeInput e, uint32_t first = 0, uint32_t second = 0) {
    const uint32_t edge = Record(sizeof(OutlineEdge));
    At<OutlineEdge>(edge) = OutlineEdge{0, e.x1, e.y1, e.x2, e.y2, 0, 0, 0, first, second};
    return edge;
  }
  // The set itself is a record; its constructor takes no heap block, and only its edge arrays come
  // from the engine heap.
  uint32_t NewSet() {
    const uint32_t set = Record(sizeof(OutlineEdgeSet));
    OutlineEdgeSetCtor(set);
    return set;
  }
  // The sorted array of the edges (the caller owns it) and its count.
  uint32_t Sorted(const std::vector<SlabEdgeInput>& edges, uint32_t* count) {
    const uint32_t set = NewSet();
    for (const SlabEdgeInput& e : edges) OutlineEdgeSetPush(set, EdgeIn(e));
    const uint32_t out = Record(4);
    // The last argument 1 detaches the arrays from the set, so the destructor on the next line
    // leaves the sorted one alone. With 0 the set would keep the array and free it there, and the
    // address returned from here would be stale.
    const uint32_t sorted = OutlineEdgeSetTakeSorted(set, out, 1);
    OutlineEdgeSetDtor(set);
    *count = At<be<uint32_t>>(out);
    return sorted;
  }
  // A map over the edges (freed by the fixture through Release).
  uint32_t Map(const std::vector<SlabEdgeInput>& edges, uint32_t expected = 1) {
    // Overwrites map_ and sorted_ without freeing them. A test that builds a second map must call
    // Release first, or the earlier blocks stay on the heap and TearDown's byte count fails.
    uint32_t count = 0;
    sorted_ = Sorted(edges, &count);
    // The record is sized for a PathRegion because the slab map occupies the region's start: the
    // same address is read as SlabMap and as PathRegion.
    map_ = Record(sizeof(PathRegion));
    EXPECT_EQ(SlabMapBuild(map_, sorted_, count), expected);
    return map_;
  }
  void Release() {
    // The map goes first because it still refers to the edge array. The zero checks cover tests
    // that built only one of the two, and clearing both fields lets TearDown call this again after
    // a test has done so.
    if (map_ != 0) SlabMapReset(map_);
    if (sorted_ != 0) OutlineEdgeArrayRelease(sorted_);
    map_ = sorted_ = 0;
  }
  void TearDown() override {
    // Must come before the byte count, and the count before the base class tears the heap down.
    Release();
    EXPECT_EQ(Bytes(), 0u) << "every engine heap block went back";
    PathLayerTest::TearDown();
  }
  const SlabMap& M() { return At<SlabMap>(map_); }
  // Valid for a built map only, where lines is the address of an array of 36-byte records and each
  // line's entries an array of 16-byte ones. While the map is being built, those entries are a
  // linked list instead.
  const SlabLine& FlatLine(int32_t i) { return At<SlabLine>(M().lines + uint32_t(i) * 36); }
  const SlabEntry& FlatEntry(int32_t line, uint32_t k) { return At<SlabEntry>(FlatLine(line).entries + k * 16); }
  uint32_t Query(float x1, float y1, float x2, float y2) {
    const uint32_t q = Record(sizeof(OutlineEdge));
    // A vertical query divides by zero, and a point gives 0 / 0, so the slope can be infinite or
    // NaN. The tests pass such queries on purpose.
    const float slope = (y2 - y1) / (x2 - x1);
    // The intercept is y1 - x1 * slope, computed with a single rounding by fma. For (2, 3) to (5,
    // 1) the slope is -2/3 and the intercept 3 + 4/3 = 13/3.
    At<OutlineEdge>(q) = OutlineEdge{g_outline_edge_table.address(), x1, y1, x2, y2, slope, -std::fma(x1, slope, -y1),
                                     0, 0, 0};
    return q;
  }

  uint32_t map_ = 0;
  uint32_t sorted_ = 0;
};

// --- The outline edge set

TEST_F(SlabMapTest, PushesGrowTenEdgesAtATimeAndKeepTheEarlierEdges) {
  const uint32_t set = NewSet();
  // Eleven pushes are the fewest that force a second array: the first ten fill the capacity of 10,
  // and the eleventh moves them into an array of 20.
  for (uint32_t i = 0; i < 11; ++i) {
    OutlineEdgeSetPush(set, EdgeIn({float(i), 0, float(i) + 1, 1}, i, i + 1));
    EXPECT_EQ(At<OutlineEdgeSet>(set).capacity, i < 10 ? 10u : 20u) << i;
  }
  EXPECT_EQ(At<OutlineEdgeSet>(set).count, 11u);
  // Twenty edges of 40 bytes and the count word in front of them. The old array of ten must
  // already be gone, or its 404 bytes would show here.
  EXPECT_EQ(Bytes(), 20u * 40 + 4);
  const uint32_t edges = At<OutlineEdgeSet>(set).edges;
  EXPECT_EQ(At<be<uint32_t>>(edges - 4), 20u) << "the array's count word";
  for (uint32_t i = 0; i < 11; ++i) {
    EXPECT_EQ(EdgeRecord(edges, i).x1, float(i));
    EXPECT_EQ(EdgeRecord(edges, i).second_end, i + 1);
    EXPECT_EQ(EdgeRecord(edges, i).class_table, g_outline_edge_table.address());
  }
  // The array is constructed over its whole capacity, so record 12, beyond the eleven pushed,
  // already holds defaults.
  EXPECT_EQ(EdgeRecord(edges, 12).x1, 0.0f) << "the spare records are default edges";
  OutlineEdgeSetDtor(set);
}

TEST_F(SlabMapTest, SortingOrientsOrdersAndGivesEachEdgeItsLine) {
  const uint32_t set = NewSet();
  // This edge runs right to left, so sorting turns it round: it becomes (2, 3) to (5, 1) and its
  // end words 7, 8 become 8, 7.
  OutlineEdgeSetPush(set, EdgeIn({5, 1, 2, 3}, 7, 8));
  OutlineEdgeSetPush(set, EdgeIn({2, 3, 9, 9}, 1, 2));   // same x1 and y1: collection order
  OutlineEdgeSetPush(set, EdgeIn({2, -1, 3, 0}, 3, 4));  // same x1, lower y1: first
  OutlineEdgeSetPush(set, EdgeIn({0, 5, 0, 1}, 5, 6));   // vertical: non-finite line
  const uint32_t out = Record(4);
  // The result is ordered by x1, then y1, then collection order: the vertical at x = 0, then the
  // edge at (2, -1), then the two starting at (2, 3), with the turned one first because it was
  // pushed first.
  const uint32_t sorted = OutlineEdgeSetTakeSorted(set, out, 1);
  ASSERT_NE(sorted, 0u);
  EXPECT_EQ(At<be<uint32_t>>(out), 4u);
  EXPECT_EQ(At<OutlineEdgeSet>(set).edges, 0u);
  EXPECT_EQ(At<OutlineEdgeSet>(set).sorted, 0u);
  EXPECT_EQ(At<OutlineEdgeSet>(set).count, 4u) << "the count stays";
  const OutlineEdge& v = EdgeRecord(sorted, 0);
  // The vertical was given from y = 5 down to y = 1 and keeps its ends: with equal x there is
  // nothing to turn.
  EXPECT_EQ(v.first_end, 5u);
  EXPECT_FALSE(std::isfinite(float(v.slope)));
  EXPECT_EQ(EdgeRecord(sorted, 1).first_end, 3u);
  const OutlineEdge& e = EdgeRecord(sorted, 2);
  EXPECT_EQ(e.x1, 2.0f);
  EXPECT_EQ(e.y1, 3.0f);
  EXPECT_EQ(e.x2, 5.0f);
  EXPECT_EQ(e.y2, 1.0f);
  EXPECT_EQ(e.first_end, 8u);
  EXPECT_EQ(e.second_end, 7u);
  // (1 - 3) / (5 - 2) = -2/3, and the intercept is 3 - 2 * (-2/3) = 13/3, both taken after the
  // edge was turned.
  EXPECT_FLOAT_EQ(e.slope, -2.0f / 3.0f);
  EXPECT_FLOAT_EQ(e.intercept, 13.0f / 3.0f);
  EXPECT_EQ(EdgeRecord(sorted, 3).first_end, 1u);
  // The count is still 4 but the edge array has left the set, so the missing array must decide
  // here, not the count.
  EXPECT_EQ(OutlineEdgeSetTakeSorted(set, out, 1), 0u) << "a detached set has nothing left to sort";
  EXPECT_EQ(At<be<uint32_t>>(out), 0u);
  // The set is gone; only the caller's sorted array is left.
  OutlineEdgeSetDtor(set);
  // Four edges of 40 bytes plus the count word: sorting allocates for the edges present, not for
  // the capacity of ten.
  EXPECT_EQ(Bytes(), 4u * 40 + 4);
  OutlineEdgeArrayRelease(sorted);
}

TEST_F(SlabMapTest, AnEmptySetTakesNothingAndFailedArraysWriteNothing) {
  const uint32_t set = NewSet();
  // The output word starts non-zero so that the 0 below proves it was written.
  const uint32_t out = Word(0xFFFF);
  EXPECT_EQ(OutlineEdgeSetTakeSorted(set, out, 1), 0u);
  EXPECT_EQ(At<be<uint32_t>>(out), 0u);

  orvix::test::LogCapture log;
  // Ten pushes fill the first array exactly, so the next push cannot succeed without an
  // allocation.
  for (uint32_t i = 0; i < 10; ++i) OutlineEdgeSetPush(set, EdgeIn({0, 0, 1, 1}));
  FailAllocations();
  OutlineEdgeSetPush(set, EdgeIn({0, 0, 1, 1}));
  EXPECT_EQ(At<OutlineEdgeSet>(set).count, 10u) << "the eleventh edge is dropped";
  EXPECT_EQ(At<OutlineEdgeSet>(set).capacity, 10u) << "raised only with its array";
  At<be<uint32_t>>(out) = 0xFFFF;
  // With no room for the sorted array the call answers 0 and writes a count of 0, but the
  // collected edges stay in the set; the retry below sorts all ten.
  EXPECT_EQ(OutlineEdgeSetTakeSorted(set, out, 0), 0u) << "no sorted array";
  EXPECT_EQ(At<be<uint32_t>>(out), 0u);
  EXPECT_EQ(At<OutlineEdgeSet>(set).sorted, 0u);
  // The filter stays active until it is cleared, so it has to go before the retry.
  SoundHeapSetFailureFilter({});
  EXPECT_FALSE(log.lines().empty());
  EXPECT_NE(OutlineEdgeSetTakeSorted(set, out, 0), 0u);
  EXPECT_EQ(At<be<uint32_t>>(out), 10u);
  OutlineEdgeSetDtor(set);  // not detached: the set gives back both arrays
}

TEST_F(SlabMapTest, EdgeAndSetDestructorsAnswerThroughTheirClassTables) {
  const uint32_t array = OutlineEdgeArrayNew(3);
  // An edge array's address points past its count word, so the heap block starts 4 bytes lower.
  // The array form of the destructor answers the block's address, not the array's.
  const uint32_t block = array - 4;
  // The array form without the free flag resets the tables only; with it the block goes back.
  EXPECT_EQ(bridge::GuestInvoke<uint32_t>(g_outline_edge_table->slots[0], array, kPathArrayFlag), block);
  EXPECT_EQ(Bytes(), 3u * 40 + 4);
  EXPECT_EQ(PathCallDelete(array, kPathArrayFlag | kPathFreeFlag), block);
  EXPECT_EQ(Bytes(), 0u);
  const uint32_t none = OutlineEdgeArrayNew(0);
  EXPECT_EQ(Bytes(), 0u) << "an empty array is its count word from the general heap";
  OutlineEdgeArrayRelease(none);
  // A single edge has no count word: 40 bytes and nothing in front. Its table address is set by
  // hand because the delete call finds the destructor through it.
  const uint32_t one = SoundHeapAlloc(sizeof(OutlineEdge));
  At<OutlineEdge>(one).class_table = g_outline_edge_table.address();
  EXPECT_EQ(PathCallDelete(one, 0), one) << "flags 0 free nothing";
  EXPECT_EQ(Bytes(), 40u);
  EXPECT_EQ(PathCallDelete(one, kPathFreeFlag), one) << "a single record";
  EXPECT_EQ(Bytes(), 0u);
  // This set lives on the engine heap, unlike those from NewSet, so deleting it with the free flag
  // must give back its edge array and the set's own block.
  const uint32_t set = SoundHeapAlloc(sizeof(OutlineEdgeSet));
  OutlineEdgeSetCtor(set);
  OutlineEdgeSetPush(set, EdgeIn({0, 0, 1, 0}));
  EXPECT_EQ(PathCallDelete(set, kPathFreeFlag), set);
  EXPECT_EQ(Bytes(), 0u);
}

// --- Lines and crossings, in their list form

struct ListEntry {
  // A plain copy of an entry that stays valid after the engine's lists are freed; the defaulted
  // comparison lets whole vectors be checked at once.
  uint32_t edge, kind;
  float y;
  bool operator==(const ListEntry&) const = default;
};
struct ListLine {
  float x;
  std::vector<ListEntry> entries;
  // Holds the line's own entry count, which in the list form leaves out crossings and can
  // therefore be smaller than entries.size().
  uint32_t end_count;
  std::vector<std::vector<float>> verticals;  // {edge, ymin, ymax}
};

class SlabLinesTest : public SlabMapTest {
 protected:
  // Runs the first two stages of a build by hand, lines and then crossings, and copies the linked
  // lists before they would be flattened. The value in built is 0 when the lines failed, 1 when
  // only the crossings failed and 2 when both stages succeeded.
  std::vector<ListLine> Lines(const std::vector<SlabEdgeInput>& edges, uint32_t* built) {
    uint32_t count = 0;
    sorted_ = Sorted(edges, &count);
    map_ = Record(sizeof(PathRegion));
    // The stages read the edges from the map, so both fields must be set before the first one
    // runs.
    At<SlabMap>(map_).edges = sorted_;
    At<SlabMap>(map_).edge_count = count;
    const uint32_t lines = Record(sizeof(SoundList));
    *built = SlabMapBuildLines(map_, lines);
    if (*built != 0) *built = SlabMapAddCrossings(map_, lines) != 0 ? 2 : 1;
    std::vector<ListLine> out;
    // The line list, the entries and the verticals are all SoundLists: each node carries the
    // address of a record in its payload and of the following node in next, with 0 as the end.
    for (uint32_t n = At<SoundList>(lines).head; n != 0; n = At<SoundListNode>(n).next) {
      const SlabLine& l = At<SlabLine>(At<SoundListNode>(n).payload);
      ListLine line{l.x, {}, l.entry_count, {}};
      for (uint32_t e = At<SoundList>(l.entries).head; e != 0; e = At<SoundListNode>(e).next) {
        const SlabEntry& en = At<SlabEntry>(At<SoundListNode>(e).payload);
        line.entries.push_back({en.edge_index, en.kind, en.y});
      }
      for (uint32_t v = At<SoundList>(l.verticals).head; v != 0; v = At<SoundListNode>(v).next) {
        const SlabVertical& vt = At<SlabVertical>(At<SoundListNode>(v).payload);
        line.verticals.push_back({float(uint32_t(vt.edge_index)), vt.ymin, vt.ymax});
      }
      out.push_back(line);
    }
    // Frees the lists only after everything has been copied out of them. The sorted edges are not
    // part of them and stay with the fixture until Release.
    SlabMapFreeLines(map_, lines);
    EXPECT_EQ(At<SoundList>(lines).count, 0u);
    return out;
  }
};

TEST_F(SlabLinesTest, LinesHoldTheirEntriesBottomToTopWithCrossings) {
  uint32_t built = 0;
  // One edge gives two lines, one for each distinct x of its ends: a start entry at x = 0 and an
  // end entry at x = 2.
  std::vector<ListLine> l = Lines({{0, 0, 2, 2}}, &built);
  EXPECT_EQ(built, 2u);
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0].x, 0.0f);
  EXPECT_EQ(l[0].entries, (std::vector<ListEntry>{{0, kSlabEntryStart, 0}}));
  EXPECT_EQ(l[1].entries, (std::vector<ListEntry>{{0, kSlabEntryEnd, 2}}));
  Release();

  // Edge 0 spans x = 0 to 4 and edge 1 spans 1 to 3, so the lines are at 0, 1, 3 and 4. Edge 0
  // passes the two middle lines without ending there, which is what a crossing entry records.
  l = Lines({{0, 0, 4, 0}, {1, 1, 3, 1}}, &built);
  ASSERT_EQ(l.size(), 4u);
  EXPECT_EQ(l[1].x, 1.0f);
  EXPECT_EQ(l[1].entries, (std::vector<ListEntry>{{0, kSlabEntryCross, 0}, {1, kSlabEntryStart, 1}}));
  EXPECT_EQ(l[1].end_count, 1u) << "crossings are not counted";
  EXPECT_EQ(l[2].entries, (std::vector<ListEntry>{{0, kSlabEntryCross, 0}, {1, kSlabEntryEnd, 1}}));
  EXPECT_EQ(l[3].entries, (std::vector<ListEntry>{{0, kSlabEntryEnd, 0}}));
  Release();

  // A vertical edge lies on its line and has neither start nor end entry; it is kept as a y range,
  // ordered from 1 to 5 although the edge was given downwards.
  l = Lines({{2, 5, 2, 1}}, &built);
  ASSERT_EQ(l.size(), 1u);
  EXPECT_TRUE(l[0].entries.empty());
  EXPECT_EQ(l[0].verticals, (std::vector<std::vector<float>>{{0, 1, 5}}));
  Release();

  // Two edges meeting at (2, 1): two entries of the same y on that line, in edge order.
  l = Lines({{0, 0, 2, 1}, {2, 1, 4, 0}}, &built);
  ASSERT_EQ(l.size(), 3u);
  EXPECT_EQ(l[1].entries, (std::vector<ListEntry>{{0, kSlabEntryEnd, 1}, {1, kSlabEntryStart, 1}}));
  Release();

  // No edges is a success with no lines in the list form, whereas building a flat map from none
  // answers 0.
  l = Lines({}, &built);
  EXPECT_EQ(built, 2u);
  EXPECT_TRUE(l.empty());
}

// A line whose x is not a number is kept behind the lines with one, which stay in order.
TEST_F(SlabLinesTest, LinesWithoutANumberStayBehindTheOthers) {
  uint32_t built = 0;
  const std::vector<ListLine> l = Lines({{kNaN, 0, 1, 1}, {3, 0, 5, 0}, {2, 2, 4, 2}}, &built);
  EXPECT_EQ(built, 2u);
  std::vector<float> xs;
  for (const ListLine& line : l) xs.push_back(line.x);
  ASSERT_EQ(xs.size(), 6u);
  // The NaN line is checked on its own because a vector holding a NaN never compares equal, even
  // to itself.
  EXPECT_EQ(std::vector<float>(xs.begin(), xs.begin() + 5), (std::vector<float>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(std::isnan(xs[5]));
}

// --- The flat map

TEST_F(SlabMapTest, TheFlatMapLinksEachEdgeFromLineToLine) {
  Map({{0, 0, 4, 0}, {1, 1, 3, 1}});
  EXPECT_EQ(M().line_count, 4u);
  // Slabs are the gaps between neighbouring lines, one fewer than the lines.
  EXPECT_EQ(M().slab_count, 3);
  EXPECT_EQ(M().block_size, 4u * 36 + 6 * 16);
  EXPECT_EQ(M().lines, M().block);
  const SlabLine& one = FlatLine(1);
  EXPECT_EQ(one.x, 1.0f);
  EXPECT_EQ(one.entry_count, 2u) << "every entry, crossings too";
  EXPECT_EQ(one.verticals, 0u);
  EXPECT_EQ(one.class_table, g_slab_line_table.address());
  EXPECT_EQ(FlatEntry(1, 0).edge_index, 0u);
  EXPECT_EQ(FlatEntry(1, 0).kind, uint32_t(kSlabEntryCross));
  EXPECT_EQ(FlatEntry(1, 1).edge_index, 1u);
  EXPECT_EQ(FlatEntry(1, 0).next_line_index, 0u);
  EXPECT_EQ(FlatEntry(1, 1).next_line_index, 1u);
  EXPECT_EQ(FlatEntry(0, 0).next_line_index, 0u);
  EXPECT_EQ(FlatEntry(2, 0).next_line_index, 0u) << "edge 0 on to the last line";
  EXPECT_EQ(FlatLine(0).entries, M().block + 4 * 36) << "the first entries right after the lines";
}

TEST_F(SlabMapTest, BlockSizeCountsLinesEntriesAndVerticals) {
  // Lines with (entries, verticals) of (1, 0), (2, 1), (1, 0).
  Map({{0, 0, 2, 0}, {2, 0, 4, 0}, {2, -1, 2, 1}});
  EXPECT_EQ(M().line_count, 3u);
  // Three lines, four entries and one vertical: 3 * 36 + 4 * 16 + 1 * 12 = 108 + 64 + 12 = 184.
  EXPECT_EQ(M().block_size, 184u);
  const SlabLine& mid = FlatLine(1);
  EXPECT_EQ(mid.vertical_count, 1u);
  EXPECT_EQ(mid.verticals, M().block + 3 * 36 + 16) << "a line's verticals come before its entries";
  EXPECT_EQ(mid.entries, mid.verticals + 12);
  Release();

  Map({{2, 5, 2, 1}});
  // An empty part is marked by address 0 and does not point to where it would have been, so code
  // must check it before reading.
  EXPECT_EQ(FlatLine(0).entry_count, 0u);
  EXPECT_EQ(FlatLine(0).entries, 0u);
  EXPECT_GE(FlatLine(0).verticals, M().block);
  EXPECT_LT(FlatLine(0).verticals, M().block + M().block_size);
  Release();

  Map({}, 0);
  EXPECT_EQ(M().block, 0u) << "no edges, no block";
  // The slab count is the line count minus one and goes to -1 for an empty map, so it must be
  // handled as a signed number.
  EXPECT_EQ(M().slab_count, -1);
  EXPECT_EQ(SlabMapBuild(Record(sizeof(PathRegion)), 0, 3), 0u) << "edges without an array";
  EXPECT_EQ(SlabMapBuild(map_, 0, 0), 0u) << "no edges: no lines, no map";
}

// A built map is not built again until it is reset: the second build changes nothing.
TEST_F(SlabMapTest, ASecondBuildOfABuiltMapAnswers0AndKeepsIt) {
  Map({{0, 0, 4, 0}, {1, 1, 3, 2}});
  // A copy by value, since the reference from M() would show any change made by the second build.
  const SlabMap before = M();
  const uint32_t bytes = Bytes();
  // The second call passes another edge count on purpose: a build that stored its arguments before
  // noticing the existing block would leave edge_count at 1.
  EXPECT_EQ(SlabMapBuild(map_, sorted_, 1), 0u);
  EXPECT_EQ(M().block, before.block);
  EXPECT_EQ(M().edge_count, before.edge_count) << "its walls stay those of the first build";
  EXPECT_EQ(M().line_count, before.line_count);
  EXPECT_EQ(Bytes(), bytes);
}

// Every engine heap allocation of a build can fail: the build answers 0 and leaves nothing.
TEST_F(SlabMapTest, AFailureAtAnyAllocationOfABuildLeavesNoBlock) {
  // The set mixes sloping-free spans, a nested edge and two verticals, so lines, entries,
  // crossings and vertical lists all allocate during the build.
  const std::vector<SlabEdgeInput> edges = {{0, 0, 4, 0}, {1, 1, 3, 1}, {2, -1, 2, 3}, {0, 0, 0, 4}};
  uint32_t count = 0;
  sorted_ = Sorted(edges, &count);
  uint32_t calls = 0;
  // No build reaches allocation number UINT32_MAX, so nothing fails and this run just counts the
  // allocations.
  FailAllocationNumber(UINT32_MAX, &calls);
  map_ = Record(sizeof(PathRegion));
  ASSERT_EQ(SlabMapBuild(map_, sorted_, count), 1u);
  // Copied because the loop hands the same counter to the filter again for each build.
  const uint32_t total = calls;
  EXPECT_GT(total, 10u);
  SlabMapReset(map_);
  // Taken after the reset, so the baseline is the sorted edge array alone, which every failed
  // build must leave as it is.
  const uint32_t before = Bytes();
  orvix::test::LogCapture log;
  // Fails the first allocation, then the second, and so on up to the last, so each cleanup path of
  // the build is taken once.
  for (uint32_t n = 0; n < total; ++n) {
    const uint32_t map = Record(sizeof(PathRegion));
    FailAllocationNumber(n, &calls);
    EXPECT_EQ(SlabMapBuild(map, sorted_, count), 0u) << "allocation " << n;
    // Cleared before the checks so that a failure set for one build cannot reach the next.
    SoundHeapSetFailureFilter({});
    EXPECT_EQ(Bytes(), before) << "allocation " << n;
    EXPECT_EQ(At<SlabMap>(map).block, 0u);
    EXPECT_EQ(At<SlabMap>(map).lines, 0u);
  }
}

// The flat block's size grows with lines times edges: it is summed wide and capped.
TEST_F(SlabMapTest, AnOversizedBlockIsRefusedNotWrapped) {
  // Builds the list form by hand with one line whose entry list claims a huge count but has no
  // nodes. The size must be worked out and refused from the counts alone, before any entry is
  // read.
  const uint32_t lines = Record(sizeof(SoundList));
  const uint32_t line = Record(sizeof(SlabLine));
  const uint32_t entries = Record(sizeof(SoundList));
  const uint32_t verticals = Record(sizeof(SoundList));
  At<SoundList>(entries).count = 0x10000000u;  // 16 bytes each: 4 GiB, which wraps to 0 in 32 bits
  At<SlabLine>(line).entries = entries;
  At<SlabLine>(line).verticals = verticals;
  SoundListAppendB(lines, line);
  const uint32_t map = Record(sizeof(PathRegion));
  orvix::test::LogCapture log;
  EXPECT_EQ(SlabMapAllocate(map, lines), 0u);
  EXPECT_EQ(At<SlabMap>(map).block, 0u);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_NE(log.lines().back().find("refused"), std::string::npos);
  // Gives back the node that the append took from the engine heap; the records themselves belong
  // to the fixture.
  SoundListFreeAll(lines);
}

// --- Queries

TEST_F(SlabMapTest, BracketsAroundTheLines) {
  Map({{0, 0, 4, 0}, {1, 1, 3, 1}});  // lines at 0, 1, 3, 4
  struct Case {
    float x;
    int32_t lower, upper, from_upper, from_lower;
  } cases[] = {
      {-5, 0, 0, 0, -1},  // left of every line
      {0, 0, 0, 0, 0},
      {2, 1, 2, 2, 1},
      {3, 2, 2, 2, 2},
      {9, 2, 3, 3, 3},  // right of every line
  };
  for (const Case& c : cases) {
    At<SlabMap>(map_).point_x = c.x;
    At<SlabMap>(map_).point_y = 0.5f;
    // Called through the map's class table, so the test also checks that this slot holds the
    // locating function.
    bridge::GuestInvoke<uint32_t>(g_slab_map_table->slots[kSlabMapLocateSlot], map_);
    EXPECT_EQ(M().point_lower, c.lower) << c.x;
    EXPECT_EQ(M().point_upper, c.upper) << c.x;
    EXPECT_EQ(M().second_upper, c.from_upper) << c.x;
    EXPECT_EQ(M().second_lower, c.from_lower) << c.x;
  }
  int32_t index = 0;
  EXPECT_EQ(SlabMapFindLine(map_, Query(3, 0, 3, 1), index), 1u);
  EXPECT_EQ(index, 2);
  EXPECT_EQ(SlabMapFindLine(map_, Query(2, 0, 2, 1), index), 0u);
  EXPECT_EQ(index, 1);
}

TEST_F(SlabMapTest, RaysAroundASquareMeetItsSides) {
  // The square (0, 0)-(4, 4): bottom, right, top and left, as a polygon gives them.
  Map({{0, 0, 4, 0}, {4, 0, 4, 4}, {4, 4, 0, 4}, {0, 4, 0, 0}});
  // Sorting changes the order in which the sides were given, so their indices are looked up from
  // the coordinates and not assumed.
  uint32_t left_side = 0, right_side = 0, bottom = 0, top = 0;
  for (uint32_t i = 0; i < 4; ++i) {
    const OutlineEdge& e = EdgeRecord(sorted_, i);
    if (e.x1 == e.x2) (e.x1 == 0.0f ? left_side : right_side) = i;
    else (e.y1 == 0.0f ? bottom : top) = i;
  }
  (void)bottom;
  (void)top;
  struct Case {
    float x, y;
    int32_t left, right;
  } cases[] = {
      {2, 2, int32_t(left_side), int32_t(right_side)},
      {0.5f, 3.5f, int32_t(left_side), int32_t(right_side)},
      {2, 0, -1, -1},   // level with the corners' y: meets no side
      {2, 4, -1, -1},
      {2, 6, -1, -1},   // above the square
      // Left of every line the left ray tests line 0 only, whose verticals it tests by y alone,
      // and the right ray the lines after it.
      {-3, 2, int32_t(left_side), int32_t(right_side)},
      // Right of every line the left ray starts at the last line but one, the right ray tests the
      // last line only.
      {9, 2, int32_t(left_side), int32_t(right_side)},
      // On a line the left ray starts at the line before it (line 0 stays), the right ray at the
      // line after it.
      {4, 2, int32_t(left_side), -1},
      {0, 2, int32_t(left_side), int32_t(right_side)},
      {kNaN, 2, int32_t(left_side), int32_t(right_side)},  // verticals are tested by y alone
      {2, kNaN, -1, -1},
  };
  for (const Case& c : cases) {
    At<SlabMap>(map_).point_x = c.x;
    At<SlabMap>(map_).point_y = c.y;
    // The rays start from the bracket stored in the map, so the point must be located again each
    // time it moves; setting point_x alone would leave them at the old slab.
    SlabMapLocatePoint(map_);
    // The answer is an edge index, with -1 for no wall. The sides do not count at their own end
    // heights, so a point level with y = 0 or y = 4 meets neither of them.
    EXPECT_EQ(SlabMapRayLeft(map_), c.left) << c.x << ", " << c.y;
    EXPECT_EQ(SlabMapRayRight(map_), c.right) << c.x << ", " << c.y;
  }
}

TEST_F(SlabMapTest, RaysSideWithTheSlopedEdges) {
  // A diamond: the rays meet its sloped sides, on the side where each crosses the point's row.
  Map({{0, 2, 2, 0}, {2, 0, 4, 2}, {4, 2, 2, 4}, {2, 4, 0, 2}});
  At<SlabMap>(map_).point_x = 2;
  At<SlabMap>(map_).point_y = 1;
  // At y = 1 the side from (0, 2) to (2, 0) is met at x = 1 and the side from (2, 0) to (4, 2) at
  // x = 3, one on each side of the point at x = 2.
  SlabMapLocatePoint(map_);
  const int32_t left = SlabMapRayLeft(map_);
  const int32_t right = SlabMapRayRight(map_);
  // Asserted, not just expected, because the index is used next to compute a record address, and
  // -1 would point in front of the array.
  ASSERT_NE(left, -1);
  ASSERT_NE(right, -1);
  EXPECT_EQ(EdgeRecord(sorted_, left).x1, 0.0f) << "the lower left side";
  // After sorting, both left sides start at (0, 2); only y2 tells them apart, being 0 for the
  // lower and 4 for the upper.
  EXPECT_EQ(EdgeRecord(sorted_, left).y2, 0.0f);
  EXPECT_EQ(EdgeRecord(sorted_, right).x2, 4.0f) << "the lower right side";
  EXPECT_EQ(EdgeRecord(sorted_, right).y1, 0.0f);
}

TEST_F(SlabMapTest, SegmentsOnALineMeetItsVerticalsAndEntriesByTheirKind) {
  // Line x = 2: a vertical (2, 1)-(2, 3), a crossing of (0, 0)-(4, 0) at y 0, the start of
  // (2, 5)-(6, 5).
  Map({{0, 0, 4, 0}, {2, 1, 2, 3}, {2, 5, 6, 5}});
  int32_t line = 0;
  ASSERT_EQ(SlabMapFindLine(map_, Query(2, 0, 2, 0), line), 1u);
  struct Case {
    const char* name;
    float y1, y2;
    uint32_t hits;
  } cases[] = {
      {"ends exactly at a crossing", -1, 0, 1},
      {"starts exactly at a crossing", 0, 0.5f, 1},
      {"ends exactly at a start", 4, 5, 0},
      {"passes a start", 4, 6, 1},
      {"overlaps the vertical", 0.5f, 1.5f, 1},
      {"touches the vertical's end", 3, 3.5f, 0},
      {"the vertical itself", 1, 3, 0},
      {"the vertical reversed", 3, 1, 0},
      {"inside the vertical", 1.5f, 2.5f, 1},
      {"between everything", 3.5f, 4.5f, 0},
  };
  for (const Case& c : cases) {
    // Each kind has its own rule at the ends of the range. A crossing blocks even when the query
    // just reaches its y, a start or end blocks only strictly inside the range, and a vertical
    // blocks when the two overlap but not when they merely touch or are the same segment.
    const uint32_t q = Query(2, c.y1, 2, c.y2);
    uint32_t answer = 9;
    // The return value and the answer are separate: the first is 1 in every case here, blocked or
    // not, and the answer says whether a wall was met. It starts at 9 so that a missing write
    // would show.
    ASSERT_EQ(SlabMapSegmentTest(map_, q, answer), 1u) << c.name;
    EXPECT_EQ(answer, c.hits) << c.name;
    // The call reorders the query record itself so that y1 is the lower end; a caller must not
    // expect its ends back in the order it gave them.
    EXPECT_LE(float(At<OutlineEdge>(q).y1), float(At<OutlineEdge>(q).y2)) << c.name << ": ordered";
  }
  const uint32_t vertical = 1;
  // The endpoint checks name the vertical by index, so its place in the sorted array is confirmed
  // first.
  ASSERT_EQ(EdgeRecord(sorted_, 0).x1, 0.0f);
  ASSERT_EQ(EdgeRecord(sorted_, vertical).x1, 2.0f);
  EXPECT_EQ(SlabMapEdgeSharesEndpoint(map_, vertical, Query(2, 3, 2, 1)), 1u) << "reversed";
  EXPECT_EQ(SlabMapEdgeSharesEndpoint(map_, vertical, Query(2, 3, 7, 7)), 1u);
  // The point (2, 2) lies on the vertical but is not one of its ends, so nothing is shared.
  EXPECT_EQ(SlabMapEdgeSharesEndpoint(map_, vertical, Query(2, 2, 7, 7)), 0u);
}

// Line queries of two nodes: clear, blocked, beside the map and vertical (whose slope is not a
// number: the vertical tests decide without it).
TEST_F(SlabMapTest, LineQueriesBetweenNodes) {
  Map({{0, 0, 4, 0}, {4, 0, 4, 4}, {4, 4, 0, 4}, {0, 4, 0, 0}, {1, 2, 3, 2}});
  // Without a node count the region would answer clear for every query, as the last check of this
  // test shows.
  At<PathRegion>(map_).node_count = 4;
  const auto node = [&](float x, float y) {
    const uint32_t n = Record(sizeof(PathNode));
    At<PathNode>(n).x = x;
    At<PathNode>(n).y = y;
    return n;
  };
  struct Case {
    const char* name;
    float ax, ay, bx, by;
    uint32_t clear;
  } cases[] = {
      {"inside, below the wall", 0.5f, 1, 3.5f, 1.5f, 1},
      {"across the inner wall", 2, 1, 2.5f, 3, 0},
      {"vertical across the inner wall", 2, 1, 2, 3, 0},
      {"vertical beside the inner wall", 0.5f, 1, 0.5f, 3, 1},
      {"vertical on a line, clear", 1, 0.5f, 1, 1.5f, 1},
      {"vertical up to the wall's end", 1, 1, 1, 2, 1},
      {"out through a side", 2, 2.5f, 6, 2.5f, 0},
      {"corner to corner along a side", 0, 0, 4, 0, 1},
      {"beside the map", 6, 0, 8, 9, 1},
      {"a point", 2, 1, 2, 1, 1},
      {"to the inner wall's end", 0.5f, 3, 1, 2, 1},
      {"through the inner wall's end", 0.5f, 3, 1.5f, 1, 0},
  };
  for (const Case& c : cases) {
    // Ending exactly on the inner wall's end at (1, 2) is clear, but going on through it to (1.5,
    // 1) is blocked, so the end belongs to the wall for a line that passes through.
    EXPECT_EQ(LineQueryIsClear(map_, node(c.ax, c.ay), node(c.bx, c.by)), c.clear) << c.name;
    // Through the map's table the caller brings the bracket of the ordered query's first end.
    const bool swap = c.bx < c.ax || (c.bx == c.ax && c.by < c.ay);
    // The table's function expects the ends already ordered by x, then by y. The query is built
    // from the swapped ends so that the bracket below belongs to the left or lower one.
    const uint32_t q = swap ? Query(c.bx, c.by, c.ax, c.ay) : Query(c.ax, c.ay, c.bx, c.by);
    int32_t lo1 = 0, hi1 = 0;
    SlabMapBracket(map_, q, lo1, hi1);
    // This slot answers blocked where LineQueryIsClear answers clear, hence the 1 - c.clear.
    EXPECT_EQ(bridge::GuestInvoke<uint32_t>(g_slab_map_table->slots[kSlabMapSegmentQuerySlot], map_, q, uint32_t(lo1),
                                            uint32_t(hi1)),
              1 - c.clear)
        << c.name << ": through the map's table";
  }
  At<PathRegion>(map_).node_count = 0;
  EXPECT_EQ(LineQueryIsClear(map_, node(2, 1), node(2.5f, 3)), 1u) << "a region without nodes";
}

// The walk over the slabs around a square and a sloped wall: shared corners do not block, a touch
// of a wall's inside does, a vertical query inside a slab is blocked even at a shared corner, and
// reversed ends come back ordered with their corner words.
TEST_F(SlabMapTest, TheSlabWalkBlocksCrossingsAndTouchesButNotSharedCorners) {
  // The last wall follows y = x - 6 from x = 6 to 10. At x = 8 it is at y = 2, which the crossing
  // and touching cases aim at; at x = 7.5 it is at 1.5, so a query ending at (7.5, 2) stops above
  // it.
  Map({{0, 0, 4, 0}, {4, 0, 4, 4}, {4, 4, 0, 4}, {0, 4, 0, 0}, {6, 0, 10, 4}});
  struct Case {
    const char* name;
    float x1, y1, x2, y2;
    uint32_t blocked;
  } cases[] = {
      {"corner to opposite corner", 0, 0, 4, 4, 0},
      {"corner to the next corner along a side", 0, 4, 4, 4, 0},
      {"through the square from outside to outside", -1, 2, 5, 2, 1},
      {"left of the first line", -3, 0, -1, 9, 0},
      {"right of the last line", 11, 0, 12, 9, 0},
      {"crossing the sloped wall", 7, 3, 9, 1, 1},
      {"ending exactly on the sloped wall's inside", 6, 4, 8, 2, 1},
      {"touching the sloped wall's inside from one side", 5, 2, 8, 2, 1},
      {"stopping short of the sloped wall", 5, 2, 7.5f, 2, 0},
      {"both ends inside one slab, crossing the wall", 7, 2, 9, 2, 1},
      {"both ends inside one slab, beside the wall", 8, 0.5f, 9.5f, 1, 0},
      {"from a corner of the square out along the sloped wall's start", 4, 0, 6, 0, 0},
      {"vertical inside the sloped wall's slab", 8, 0, 8, 3, 1},
      {"vertical ending on the sloped wall's start", 6, -1, 6, 0, 0},
  };
  for (const Case& c : cases) {
    // Each call gets a new query record because the walk may swap the ends of the one it is given.
    EXPECT_EQ(SlabMapSegmentBlocked(map_, Query(c.x1, c.y1, c.x2, c.y2)), c.blocked) << c.name;
    EXPECT_EQ(SlabMapSegmentBlocked(map_, Query(c.x2, c.y2, c.x1, c.y1)), c.blocked) << c.name << ", reversed";
  }
  // Runs right to left and crosses the square's side at x = 4, so it has to be turned round and is
  // blocked. The two end words only serve to show which end went where.
  const uint32_t q = Query(5, 2, 2, 2);
  At<OutlineEdge>(q).first_end = 11;
  At<OutlineEdge>(q).second_end = 22;
  EXPECT_EQ(SlabMapSegmentBlocked(map_, q), 1u);
  EXPECT_EQ(At<OutlineEdge>(q).x1, 2.0f);
  EXPECT_EQ(At<OutlineEdge>(q).x2, 5.0f);
  EXPECT_EQ(At<OutlineEdge>(q).first_end, 22u) << "the corner words travel with their ends";
  EXPECT_EQ(At<OutlineEdge>(q).second_end, 11u);
  // Every line the walk reached holds the query's line at its x.
  EXPECT_EQ(FlatLine(0).y, 2.0f);
}

// A vertical query inside a slab is blocked by a wall's y within its range at a corner the two
// share; on a line the shared end keeps it clear.
TEST_F(SlabMapTest, AVerticalQueryInsideASlabHasNoSharedCornerException) {
  Map({{0, 0, 4, 2}, {4, 2, 8, 0}});
  // At x = 2 the first wall is at y = 1, exactly the lower end of the query, and that already
  // blocks. Starting at 1.5 leaves the wall below the range.
  EXPECT_EQ(SlabMapSegmentBlocked(map_, Query(2, 1, 2, 5)), 1u) << "the wall's own point at x = 2";
  EXPECT_EQ(SlabMapSegmentBlocked(map_, Query(2, 1.5f, 2, 5)), 0u);
  EXPECT_EQ(SlabMapSegmentBlocked(map_, Query(4, 2, 4, 5)), 0u) << "on the middle line, the corner is a wall end";
}

// A region's polygons: a closed one gives a side per corner, an open one a side fewer.
TEST_F(SlabMapTest, ARegionsPolygonSidesBecomeItsSortedEdgesAndItsMap) {
  map_ = Record(sizeof(PathRegion));
  EXPECT_EQ(OutlineEdgesCollect(map_), 1u) << "no polygons: nothing to build";
  EXPECT_EQ(M().lines, 0u);
  // Corners 0 to 2 are the triangle, 3 to 5 the open path and 6 the single corner; the polygons
  // below take their share by the address of their first corner.
  const float corners[][2] = {{0, 0}, {4, 0}, {2, 3}, {5, 5}, {7, 5}, {7, 8}, {9, 9}};
  const uint32_t nodes = Record(7 * sizeof(PathNode));
  for (uint32_t i = 0; i < 7; ++i) {
    At<PathNode>(nodes + i * 36).x = corners[i][0];
    At<PathNode>(nodes + i * 36).y = corners[i][1];
  }
  const auto polygon = [&](uint32_t count, uint32_t first, uint32_t closed) {
    const uint32_t p = Record(sizeof(PathPolygon));
    At<PathPolygon>(p).corner_count = count;
    At<PathPolygon>(p).first_corner = first;
    At<PathPolygon>(p).closed = closed;
    return p;
  };
  const uint32_t triangle = polygon(3, nodes, 1);
  const uint32_t path = polygon(3, nodes + 3 * 36, 0);
  const uint32_t single = polygon(1, nodes + 6 * 36, 0);  // one corner, no side
  // The polygon list is a word array inside the region, so the push needs its address: the
  // region's plus the field's offset.
  const uint32_t polygons = map_ + uint32_t(offsetof(PathRegion, polygons));
  for (const uint32_t p : {triangle, path, single}) SoundWordArrayPush(polygons, Word(p));
  EXPECT_EQ(OutlineEdgesCollect(map_), 1u);
  const PathRegion& r = At<PathRegion>(map_);
  // Three sides from the closed triangle, two from the open path and none from the single corner.
  ASSERT_EQ(r.sorted_edge_count, 5u);
  // Handed to the fixture so that Release frees the region's sorted array after resetting the map.
  sorted_ = r.sorted_edges;
  EXPECT_EQ(M().edges, sorted_);
  EXPECT_EQ(M().edge_count, 5u);
  EXPECT_EQ(M().line_count, 5u) << "x = 0, 2, 4, 5, 7";
  // The end words are corner numbers within the side's own polygon, so the path starts at 0 again.
  // The triangle's side from corner 1 at (4, 0) to corner 2 at (2, 3) runs right to left and is
  // stored turned round, with words 2 and 1.
  struct Side {
    float x1, y1, x2, y2;
    uint32_t owner, first, second;
  } sides[] = {
      {0, 0, 4, 0, triangle, 0, 1}, {0, 0, 2, 3, triangle, 0, 2}, {2, 3, 4, 0, triangle, 2, 1},
      {5, 5, 7, 5, path, 0, 1},     {7, 5, 7, 8, path, 1, 2},
  };
  for (uint32_t i = 0; i < 5; ++i) {
    const OutlineEdge& e = EdgeRecord(sorted_, i);
    EXPECT_EQ(e.x1, sides[i].x1) << i;
    EXPECT_EQ(e.y1, sides[i].y1) << i;
    EXPECT_EQ(e.x2, sides[i].x2) << i;
    EXPECT_EQ(e.y2, sides[i].y2) << i;
    EXPECT_EQ(e.owner, sides[i].owner) << i;
    EXPECT_EQ(e.first_end, sides[i].first) << i;
    EXPECT_EQ(e.second_end, sides[i].second) << i;
  }
  // The pushes allocated the array's data on the engine heap and Release does not cover it, so it
  // is freed here.
  SoundHeapFree(At<SoundWordArray>(polygons).data);
}

// The square (0, 0) (4, 0) (4, 4) (0, 4) as a region's closed outline around the map's point.
TEST_F(SlabMapTest, NearestWallsAroundThePointAndHowFarTheirOutlineReaches) {
  map_ = Record(sizeof(PathRegion));
  const float corners[][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  const uint32_t nodes = Record(4 * sizeof(PathNode));
  for (uint32_t i = 0; i < 4; ++i) PathNodeCtorXY(nodes + 36 * i, corners[i][0], corners[i][1]);
  const uint32_t square = Record(sizeof(PathPolygon));
  At<PathPolygon>(square).corner_count = 4;
  At<PathPolygon>(square).first_corner = nodes;
  At<PathPolygon>(square).closed = 1;
  const uint32_t polygons = map_ + uint32_t(offsetof(PathRegion, polygons));
  SoundWordArrayPush(polygons, Word(square));
  ASSERT_EQ(OutlineEdgesCollect(map_), 1u);
  sorted_ = At<PathRegion>(map_).sorted_edges;
  const float high = kNearestOpenHigh, low = kNearestOpenLow;
  struct Case {
    const char* name;
    float x, y;
    NearestWalls expected;  // above, below, right, left
  } cases[] = {
      // The walks do not wrap past the outline's last corner; the closing side's walks see one
      // corner each.
      {"inside", 2, 2, {{4, 0, high}, {0, 0, high}, {4, low, high}, {0, 0, 4}}},
      // The outline never comes back past the point: both extents are coordinates.
      {"left of every line: the right search only", -3, 2,
       {{high, high, high}, {low, low, low}, {4, 0, 4}, {low, low, low}}},
      {"right of every line: the left search only", 9, 2,
       {{high, high, high}, {low, low, low}, {high, high, high}, {0, 0, 4}}},
      {"above the square: no wall above it", 2, 6,
       {{high, high, high}, {4, 0, 4}, {high, high, high}, {low, low, low}}},
      {"on the top side: not above it, and it ends the scan below", 2, 4,
       {{high, high, high}, {0, 0, 4}, {high, high, high}, {low, low, low}}},
  };
  for (const Case& c : cases) {
    At<SlabMap>(map_).point_x = c.x;
    At<SlabMap>(map_).point_y = c.y;
    // The search for walls starts from the stored bracket, so the point is located again for each
    // case.
    SlabMapLocatePoint(map_);
    bridge::GuestInvoke<uint32_t>(g_slab_map_table->slots[kSlabMapNearestWallsSlot], map_);
    // Steps through the four results as an array, which relies on above, below, right and left
    // lying next to each other in that order, the same order as the names in sides.
    const NearestWall* got = &M().nearest.above;
    const NearestWall* want = &c.expected.above;
    const char* sides[] = {"above", "below", "right", "left"};
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(got[k].wall, want[k].wall) << c.name << ", " << sides[k];
      EXPECT_EQ(got[k].low, want[k].low) << c.name << ", " << sides[k];
      EXPECT_EQ(got[k].high, want[k].high) << c.name << ", " << sides[k];
    }
  }
  SoundHeapFree(At<SoundWordArray>(polygons).data);
  // The second half builds another region into the same fields, so the first map and its edges
  // have to go now.
  Release();

  // An open hook whose outline comes down below the point on the left of the wall above it.
  map_ = Record(sizeof(PathRegion));
  // The side from (1, 4) to (5, 4) is the wall above the point (2, 2). To its left the outline
  // drops to (0, 0), below the point's y; to its right it ends at (5, 3), still above it.
  const float hook[][2] = {{0, 0}, {1, 4}, {5, 4}, {5, 3}};
  const uint32_t corners_b = Record(4 * sizeof(PathNode));
  for (uint32_t i = 0; i < 4; ++i) PathNodeCtorXY(corners_b + 36 * i, hook[i][0], hook[i][1]);
  const uint32_t outline = Record(sizeof(PathPolygon));
  At<PathPolygon>(outline).corner_count = 4;
  At<PathPolygon>(outline).first_corner = corners_b;
  const uint32_t hook_polygons = map_ + uint32_t(offsetof(PathRegion, polygons));
  SoundWordArrayPush(hook_polygons, Word(outline));
  ASSERT_EQ(OutlineEdgesCollect(map_), 1u);
  sorted_ = At<PathRegion>(map_).sorted_edges;
  At<SlabMap>(map_).point_x = 2;
  At<SlabMap>(map_).point_y = 2;
  SlabMapLocatePoint(map_);
  SlabMapUpdateNearestWalls(map_);
  EXPECT_EQ(M().nearest.above.wall, 4.0f);
  EXPECT_EQ(M().nearest.above.low, kNearestOpenLow) << "the outline passes below the point on the left";
  EXPECT_EQ(M().nearest.above.high, 5.0f) << "and stays above it on the right";
  SoundHeapFree(At<SoundWordArray>(hook_polygons).data);
}

// Random outlines: the map's answers equal a brute-force test of every edge.
TEST(SlabMapRandomTest, AnswersEqualTheBruteForceTest) {
  // The fixed seed and the plain use of the generator, without a distribution, repeat the same
  // inputs on each run, so a reported round number can be reproduced.
  std::mt19937 random(1234);
  for (int round = 0; round < 60; ++round) {
    std::vector<uint8_t> input;
    // The input is built as bytes in the form the fuzz runner reads: an edge count of 1 to 24,
    // then five bytes for each edge, one more byte, and five bytes for each of 40 queries.
    const size_t edges = 1 + random() % 24;
    input.push_back(uint8_t(edges));
    for (size_t i = 0; i < edges; ++i) {
      input.push_back(uint8_t(random()));
      // Two rounds in three keep these bytes below 240; every third round lets them take the whole
      // byte range.
      for (int k = 0; k < 4; ++k) input.push_back(uint8_t(random() % (round % 3 == 0 ? 256 : 240)));
    }
    // Non-zero only in every fifth round, where it lies between 128 and 167.
    input.push_back(uint8_t(round % 5 == 0 ? 128 + random() % 40 : 0));
    for (int q = 0; q < 40; ++q) {
      for (int k = 0; k < 5; ++k) input.push_back(uint8_t(random() % 240));
    }
    EXPECT_EQ(tarn::test::SlabMapInputRun(input.data(), input.size()), "") << "round " << round;
  }
}

TEST(SlabMapSeedsTest, EverySeedAndEveryCutOfItAgrees) {
  // Each seed is also replayed cut short, so the runner has to cope with input that ends in the
  // middle of an edge or a query. The size in the message tells a cut from the full seed.
  const size_t seeds = tarn::test::ReplaySeedsAndTheirCuts("slab_map_fuzz", 8, 5, [](const uint8_t* data, size_t size) {
    EXPECT_EQ(tarn::test::SlabMapInputRun(data, size), "") << size << " bytes";
  });
  // Guards against passing without having tested anything, as would happen if the seeds were not
  // found.
  EXPECT_GE(seeds, 3u);
}

}  // namespace
}  // namespace tarn::sound
