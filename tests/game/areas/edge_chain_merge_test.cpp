// Chain merging at a shared connection (runs named by their connections, pieces by their first
// vertex): the four join shapes, the outer chain of an area whose hole was joined, the entry's other
// chains moving over with their contours, nothing shared; and the splits at a repeated connection
// oriented by the connection's mark or its partner's.
#include "game/areas/edge_chain_merge.h"

#include <gtest/gtest.h>

#include <map>

#include "game/areas/piece_list_free.h"
#include "tests/game/areas/merge_chain_support.h"

namespace tarn::areas {
namespace {

using test::RunSeen;
using test::RunLayout;

constexpr uint32_t kAnyArea = 0x1000;

// A run written as its connection's name ('0' for none) and its pieces' first vertices.
struct RunText {
  char connection;
  std::vector<uint16_t> pieces;
};
using ChainText = std::vector<RunText>;

class EdgeChainMergeTest : public test::MergeChainTest {
 protected:
  // The first use of a letter creates its connection and later uses return the same one, so a
  // letter that stands in both the merged chain and the entry's chain is a shared connection. '0'
  // yields 0, a run without a connection.
  uint32_t Named(char name) {
    if (name == '0') return 0;
    auto it = connections_.find(name);
    if (it == connections_.end()) it = connections_.emplace(name, NewConnection()).first;
    return it->second;
  }
  void AddText(uint32_t list, const ChainText& chain, uint32_t contour = 0, uint8_t side = 1) {
    std::vector<RunLayout> runs;
    for (const RunText& r : chain) {
      RunLayout run{Named(r.connection), {}, side};
      for (uint16_t p : r.pieces) run.pieces.push_back({kAnyArea, p, p});
      runs.push_back(run);
    }
    AddChain(list, runs, contour);
  }
  // Creates the connections ahead of time: a test that compares live blocks needs them in its
  // first snapshot, or they would look like leaked blocks.
  void NameAll(const ChainText& chain) {
    for (const RunText& r : chain) Named(r.connection);
  }
  std::vector<RunSeen> Want(const ChainText& chain) {
    std::vector<RunSeen> want;
    for (const RunText& r : chain) {
      RunSeen s{Named(r.connection), {}};
      for (uint16_t p : r.pieces) s.firsts.push_back(p);
      want.push_back(s);
    }
    return want;
  }

  std::map<char, uint32_t> connections_;
};

TEST_F(EdgeChainMergeTest, TheFourJoinShapes) {
  struct Case {
    const char* name;
    ChainText merged, entry, want;
  } cases[] = {
      {"one run each: one closed run with both runs' pieces", {{'L', {1}}}, {{'L', {2}}}, {{'0', {1, 2}}}},
      {"[a b c] with [d b e]: a takes the entry's b, d the merged b",
       {{'a', {1}}, {'b', {2}}, {'c', {3}}},
       {{'d', {4}}, {'b', {5}}, {'e', {6}}},
       {{'a', {1, 5}}, {'e', {6}}, {'d', {4, 2}}, {'c', {3}}}},
      {"a single merged run goes into the run before the entry's",
       {{'L', {1}}},
       {{'d', {4}}, {'L', {5}}, {'e', {6}}},
       {{'e', {6}}, {'d', {4, 1, 5}}}},
      {"a single entry run goes between the merged run and the one before it",
       {{'a', {1}}, {'L', {2}}, {'c', {3}}},
       {{'L', {5}}},
       {{'a', {1, 5, 2}}, {'c', {3}}}},
  };
  // In the second case the shared b disappears and its pieces change over: the merged piece 2 goes
  // to d, the run before the entry's b, and the entry's piece 5 goes to a, the run before the
  // merged b. The ring then runs from a through the entry's e and d to c. When one chain is the
  // shared run alone, it has no other run to take a piece, so both pieces join the other chain's
  // run: 4, 1, 5 in the third case and 1, 5, 2 in the fourth.
  for (const Case& c : cases) {
    connections_.clear();
    const uint32_t merged = NewList();
    const uint32_t entry = NewEntry(kAnyArea);
    for (const ChainText* t : {&c.merged, &c.entry}) NameAll(*t);
    const std::set<uint32_t> before = LiveBlocks();
    AddText(merged, c.merged);
    AddText(EntryChains(entry), c.entry);

    EXPECT_EQ(EdgeChainMerge(merged, entry), 1) << c.name;
    ASSERT_EQ(Count(merged), 1u) << c.name;
    EXPECT_EQ(Runs(merged, 0), Want(c.want)) << c.name;
    // If the entry still pointed at its runs, freeing both lists below could release the same
    // blocks twice.
    EXPECT_EQ(At<OutlineChain>(At<AreaVector>(EntryChains(entry)).data).runs.data, 0u)
        << c.name << ": the entry's chain gave up its runs";

    PieceGroupVectorFree(merged);
    PieceGroupVectorFree(EntryChains(entry));
    EXPECT_EQ(LiveBlocks(), before) << c.name << ": every piece and run block is released once";
  }
}

TEST_F(EdgeChainMergeTest, NothingSharedChangesNothing) {
  const uint32_t merged = NewList();
  const uint32_t entry = NewEntry(kAnyArea);
  AddText(merged, {{'a', {1}}, {'0', {2}}});
  // A whole-contour seed has no connection: it meets no closed-off run.
  AddText(EntryChains(entry), {{'0', {3}}});
  AddText(EntryChains(entry), {{'b', {4}}, {'c', {5}}});
  // Connection 0 stands on both sides here, in the merged chain and in the entry's first, so a
  // merge that matched by value alone would join them.
  const std::vector<RunSeen> merged_before = Runs(merged, 0);
  const std::vector<RunSeen> entry_before = Runs(EntryChains(entry), 1);
  EXPECT_EQ(EdgeChainMerge(merged, entry), 0);
  EXPECT_EQ(Count(merged), 1u);
  EXPECT_EQ(Runs(merged, 0), merged_before);
  EXPECT_EQ(Runs(EntryChains(entry), 0), Want({{'0', {3}}}));
  EXPECT_EQ(Runs(EntryChains(entry), 1), entry_before);
}

TEST_F(EdgeChainMergeTest, AJoinedHoleOfTheEntryMovesBehindTheEntrysOuterChain) {
  struct Case {
    const char* name;
    bool entry_has_outer_first;
  } cases[] = {{"the entry's outer chain takes the front", true},
               {"the matched chain is the entry's first: the front stays empty", false}};
  for (const Case& c : cases) {
    connections_.clear();
    const uint32_t merged = NewList();
    const uint32_t entry = NewEntry(kAnyArea);
    AddText(merged, {{'L', {1}}, {'x', {2}}}, 0);
    if (c.entry_has_outer_first) AddText(EntryChains(entry), {{'o', {7}}}, 0);
    // The matched chain carries contour 3, a hole of the entry, so after the join the front of the
    // merged list is kept for an outer chain of contour 0: the entry's own, or an empty one that
    // holds the place.
    AddText(EntryChains(entry), {{'L', {5}}, {'y', {6}}}, 3);
    AddText(EntryChains(entry), {{'h', {8}}}, 5);

    ASSERT_EQ(EdgeChainMerge(merged, entry), 1) << c.name;
    ASSERT_EQ(Count(merged), 3u) << c.name;
    EXPECT_EQ(Runs(merged, 0), c.entry_has_outer_first ? Want({{'o', {7}}}) : Want({})) << c.name;
    EXPECT_EQ(Chain(merged, 0).contour, 0u) << c.name;
    EXPECT_EQ(Runs(merged, 1), Want({{'y', {6, 1}}, {'x', {2, 5}}})) << c.name;
    EXPECT_EQ(Runs(merged, 2), Want({{'h', {8}}})) << c.name;
    EXPECT_EQ(Chain(merged, 2).contour, 5u) << c.name << ": a moved chain keeps the contour it stands for";
    // Joined or moved, the runs now belong to the merged list; the entry keeps its chains, but
    // empty.
    for (uint32_t d = 0; d < Count(EntryChains(entry)); ++d) {
      EXPECT_EQ(Chain(EntryChains(entry), d).runs.count, 0u) << c.name << " " << d;
    }
  }
}

class ChainSplitRepeatsTest : public EdgeChainMergeTest {};

TEST_F(ChainSplitRepeatsTest, ARepeatedConnectionSplitsTheChainOrientedByItsMark) {
  struct Case {
    const char* name;
    ChainText chain;
    bool marked;  // 'L' carries the mark that reverses the split
    ChainText want_kept, want_split;
    // With side 1 the mark is read from the connection itself, with side 0 from its partner. The
    // last case uses side 0 on runs without a connection, where there is no partner to find.
    uint8_t side = 1;
  } cases[] = {
      {"runs 1 and 4 of six", {{'a', {0}}, {'L', {1}}, {'c', {2}}, {'d', {3}}, {'L', {4}}, {'f', {5}}}, false,
       {{'c', {2}}, {'d', {3, 1}}}, {{'f', {5}}, {'a', {0}}, {'L', {4}}}},
      {"runs 1 and 4 of six, marked", {{'a', {0}}, {'L', {1}}, {'c', {2}}, {'d', {3}}, {'L', {4}}, {'f', {5}}},
       true, {{'a', {0, 4}}, {'f', {5}}}, {{'c', {2}}, {'d', {3, 1}}}},
      {"first and last run, marked: the kept run is closed", {{'L', {0}}, {'b', {1}}, {'L', {2}}}, true,
       {{'0', {2}}}, {{'b', {1, 0}}}},
      {"two runs without a connection split like any pair, with no partner looked up", {{'0', {0}}, {'b', {1}}, {'0', {2}}}, false,
       {{'b', {1, 0}}}, {{'0', {2}}}, 0},
  };
  for (const Case& c : cases) {
    connections_.clear();
    const uint32_t merged = NewList();
    // This chain stands at index 0 to show that the split touches just the chain named by the
    // second argument, and that the new part goes to the end of the list.
    AddText(merged, {{'z', {9}}});
    AddText(merged, c.chain, 0, c.side);
    if (c.marked) At<AreaConnection>(Named('L')).flags = ConnectionBits::kStandsForPassage | ConnectionBits::kMergeMarkA;

    // Unmarked, the runs between the two L stay, with d taking piece 1 of the first L, and the
    // split-off part wraps round from f through a to the second L. Marked, the outer part stays
    // instead: a takes piece 4, and the runs between are split off. In the third case no run lies
    // outside the pair, so piece 2 closes a run of its own.
    ChainSplitRepeats(merged, 1);
    ASSERT_EQ(Count(merged), 3u) << c.name;
    EXPECT_EQ(Runs(merged, 0), Want({{'z', {9}}})) << c.name;
    EXPECT_EQ(Runs(merged, 1), Want(c.want_kept)) << c.name;
    EXPECT_EQ(Runs(merged, 2), Want(c.want_split)) << c.name;
    EXPECT_EQ(Chain(merged, 2).contour, kSplitChain) << c.name;
  }
}

TEST_F(ChainSplitRepeatsTest, ARunSeenFromTheOtherSideIsOrientedByItsPartner) {
  const test::LinkedArea a = NewLinkedArea(test::kSquare4);
  const test::LinkedArea b = NewLinkedArea({{4.5f, 0}, {8, 0}, {8, 4}, {4.5f, 4}});
  Link(a.corners[1], b.corners[0]);
  Link(a.corners[2], b.corners[3]);
  TableRecordRebuildForObject(a.record, a.table, 0);
  TableRecordRebuildForObject(b.record, b.table, 0);
  const uint32_t own = Record(a.record).connections, seen_from_b = Record(b.record).connections;
  // The connection that the chain names has to be unmarked, so that the orientation below can come
  // only from the partner's mark.
  ASSERT_EQ(At<AreaConnection>(seen_from_b).flags & ConnectionBits::kMergeMarkA, 0);
  At<AreaConnection>(own).flags = At<AreaConnection>(own).flags | ConnectionBits::kMergeMarkA;
  connections_['L'] = seen_from_b;

  const uint32_t merged = NewList();
  AddText(merged, {{'a', {0}}, {'L', {1}}, {'c', {2}}, {'d', {3}}, {'L', {4}}, {'f', {5}}}, 0, 0);
  ChainSplitRepeats(merged, 0);
  EXPECT_EQ(At<AreaConnection>(seen_from_b).partner, own);
  ASSERT_EQ(Count(merged), 2u);
  EXPECT_EQ(Runs(merged, 0), Want({{'a', {0, 4}}, {'f', {5}}}));
  EXPECT_EQ(Runs(merged, 1), Want({{'c', {2}}, {'d', {3, 1}}}));
}

TEST_F(ChainSplitRepeatsTest, AChainWithoutRepeatsIsLeftAlone) {
  const uint32_t merged = NewList();
  // A single run without a connection has nothing to pair with; two of them would split the chain.
  AddText(merged, {{'a', {0}}, {'b', {1}}, {'0', {2}}});
  ChainSplitRepeats(merged, 0);
  EXPECT_EQ(Count(merged), 1u);
  EXPECT_EQ(Runs(merged, 0), Want({{'a', {0}}, {'b', {1}}, {'0', {2}}}));
}

}  // namespace
}  // namespace tarn::areas
