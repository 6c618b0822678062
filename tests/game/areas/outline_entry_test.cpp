// Outline entries: contours cut at the connections on them, the seed of contour 0, the cut of a
// neighbouring run by a new edge, links that cannot be cut in, and the merge records' piece moves
// and release.
#include "game/areas/outline_entry.h"

#include <gtest/gtest.h>

#include "game/areas/piece_list_free.h"
#include "tests/game/areas/merge_support.h"
#include "tests/support/log_capture.h"

namespace tarn::areas {
namespace {

using test::PieceView;

// A bare number in the expected rays below is a vertex's own ray. F or S plus a vertex index is a
// connection's first or second direction at that vertex, so S + 4 is the second direction at
// vertex 4.
constexpr float F = test::kFirstDirection, S = test::kSecondDirection;

// Builds numbered areas, cuts links into an area's entry and compares the pieces that result. An
// entry holds one chain per contour, a chain holds runs and a run holds pieces. A run belongs to
// the connection it leaves: it begins at that connection's end vertex and goes round the contour
// to the start vertex of the next connection, which may be the same one. A piece covers a range of
// rising vertex indices, so a run that passes the contour's last vertex needs two.
class OutlineEntryTest : public test::MergeTest {
 protected:
  // These helpers return addresses, which At turns into references. Tests fetch them after the
  // links are added, because a new run or chain can shift the elements of its vector.
  uint32_t Chain(uint32_t entry, uint32_t i) { return Element<OutlineChain>(EntryChains(entry), i); }
  uint32_t Run(uint32_t entry, uint32_t chain, uint32_t i) { return Element<PieceRun>(Chain(entry, chain), i); }
  // The connections of a chain's runs, in order.
  std::vector<uint32_t> RunConnections(uint32_t chain) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < Count(chain); ++i) out.push_back(At<PieceRun>(Element<PieceRun>(chain, i)).connection);
    return out;
  }
};

TEST_F(OutlineEntryTest, OneLinkOnContourZeroRunsFromItsEndToItsStart) {
  struct Case {
    const char* name;
    uint16_t start, end;
    std::vector<std::tuple<uint32_t, uint32_t, float, float>> pieces;
  };
  // A piece's outer rays come from the connection, but at the wrap the vertices keep their own.
  // The edge 3 -> 4 on ten vertices gives 4..9 from S + 4 to plain 9, then 0..3 from plain 0 to F
  // + 3. The edge 9 -> 0 ends where the numbering ends, so a single piece 0..9 is enough.
  const Case cases[] = {
      {"inside", 3, 4, {{4, 9, S + 4, 9}, {0, 3, 0, F + 3}}},
      {"at the contour's start", 0, 1, {{1, 9, S + 1, 9}, {0, 0, 0, F}}},
      {"wrapping from the last vertex to the first", 9, 0, {{0, 9, S, F + 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t area = NumberedArea({10});
    const uint32_t link = Connect(area, c.start, c.end);
    const uint32_t entries = NewVector();
    const uint32_t entry = OutlineEntryFindOrAdd(entries, area);
    OutlineEntryAddLink(entry, link, 1);
    ASSERT_EQ(Count(EntryChains(entry)), 1u);
    EXPECT_EQ(At<OutlineChain>(Chain(entry, 0)).contour, 0u);
    ASSERT_EQ(Count(Chain(entry, 0)), 1u);
    const PieceRun& run = At<PieceRun>(Run(entry, 0, 0));
    EXPECT_EQ(run.connection, link);
    EXPECT_EQ(run.side, 1);
    std::vector<PieceView> expected;
    for (const auto& [first, last, first_ray, last_ray] : c.pieces) expected.push_back({area, first, last, first_ray, last_ray});
    EXPECT_EQ(Pieces(Run(entry, 0, 0)), expected);
  }
}

TEST_F(OutlineEntryTest, AFirstLinkPastContourZeroSeedsContourZeroWhole) {
  const uint32_t area = NumberedArea({4, 6});
  // Contour 1 owns vertices 4 to 9, so the edge 6 -> 7 lies on it and contour 0 has no link yet.
  const uint32_t inner = Connect(area, 6, 7);
  const uint32_t entries = NewVector();
  const uint32_t entry = OutlineEntryFindOrAdd(entries, area);
  OutlineEntryAddLink(entry, inner, 1);
  EXPECT_EQ(Contours(EntryChains(entry)), (std::vector<uint32_t>{0, 1}));
  ASSERT_EQ(Count(Chain(entry, 0)), 1u);
  // The seed stands for an uncut contour. Its connection is 0 and both its end rays are the
  // vertices' own, 0 and 3, since no connection touches them.
  EXPECT_EQ(At<PieceRun>(Run(entry, 0, 0)).connection, 0u) << "the seed";
  EXPECT_EQ(Pieces(Run(entry, 0, 0)), (std::vector<PieceView>{{area, 0, 3, 0, 3}}));
  EXPECT_EQ(Pieces(Run(entry, 1, 0)), (std::vector<PieceView>{{area, 7, 9, S + 7, 9}, {area, 4, 6, 4, F + 6}}));

  // A link on contour 0 then takes the seed's place.
  const uint32_t outer = Connect(area, 1, 2);
  // The area already has its entry, so this finds the same one and the run is read through the old
  // address. The chain must still hold one run afterwards: a seed left beside the new run would
  // put contour 0 into the outline twice.
  OutlineEntryAddLink(OutlineEntryFindOrAdd(entries, area), outer, 1);
  ASSERT_EQ(Count(Chain(entry, 0)), 1u);
  EXPECT_EQ(At<PieceRun>(Run(entry, 0, 0)).connection, outer);
  EXPECT_EQ(Pieces(Run(entry, 0, 0)), (std::vector<PieceView>{{area, 2, 3, S + 2, 3}, {area, 0, 1, 0, F + 1}}));
}

TEST_F(OutlineEntryTest, AnEmptyContourZeroGetsASeedWithoutPieces) {
  // Contour 0 has no vertices, so contour 1 starts at vertex 0 and the edge 1 -> 2 belongs to it.
  // A range 0..-1 could not be written as a piece, which is why the seed's run stays without one.
  const uint32_t area = NumberedArea({0, 4});
  const uint32_t entries = NewVector();
  const uint32_t entry = OutlineEntryFindOrAdd(entries, area);
  OutlineEntryAddLink(entry, Connect(area, 1, 2), 1);
  EXPECT_EQ(Contours(EntryChains(entry)), (std::vector<uint32_t>{0, 1}));
  ASSERT_EQ(Count(Chain(entry, 0)), 1u);
  EXPECT_EQ(Count(RunPieces(Run(entry, 0, 0))), 0u);
}

TEST_F(OutlineEntryTest, ContourRecordsStayInContourOrder) {
  const uint32_t area = NumberedArea({4, 4, 4, 4});
  const uint32_t entries = NewVector();
  const uint32_t entry = OutlineEntryFindOrAdd(entries, area);
  // The links arrive on contours 3, 1 and 2. The first also brings in the seed for contour 0, and
  // the later two have to be inserted before contour 3 instead of appended.
  OutlineEntryAddLink(entry, Connect(area, 12, 13), 1);
  OutlineEntryAddLink(entry, Connect(area, 4, 5), 1);
  OutlineEntryAddLink(entry, Connect(area, 9, 10), 1);
  EXPECT_EQ(Contours(EntryChains(entry)), (std::vector<uint32_t>{0, 1, 2, 3}));
  EXPECT_EQ(Pieces(Run(entry, 1, 0)), (std::vector<PieceView>{{area, 5, 7, S + 5, 7}, {area, 4, 4, 4, F + 4}}));
}

// A second link cuts the portion of the run before it (cyclically): every shape that portion takes.
TEST_F(OutlineEntryTest, ASecondLinkCutsThePortionBeforeIt) {
  struct Case {
    const char* name;
    // Both links are added in this order, first then second. The order of their runs in the chain
    // follows the start vertices instead, as the next field tells.
    uint16_t first_start, first_end, second_start, second_end;
    bool second_first;  // the second link's run comes first in the contour
    std::vector<std::tuple<uint32_t, uint32_t, float, float>> first_pieces, second_pieces;
  };
  // In the first case the edge 9 -> 0 alone covers 0..9. Adding 4 -> 5 cuts that at 4: the first
  // link keeps 0..4, now ending in the new link's direction F + 4, and the new run takes 5..9 with
  // the old end ray F + 9. Start 4 is below start 9, so the new run comes first.
  const Case cases[] = {
      {"a portion of one piece", 9, 0, 4, 5, true, {{0, 4, S, F + 4}}, {{5, 9, S + 5, F + 9}}},
      {"a wrapped portion, cut in its first piece", 2, 3, 6, 7, false, {{3, 6, S + 3, F + 6}},
       {{7, 9, S + 7, 9}, {0, 2, 0, F + 2}}},
      {"a wrapped portion, cut in its second piece", 6, 7, 2, 3, true, {{7, 9, S + 7, 9}, {0, 2, 0, F + 2}},
       {{3, 6, S + 3, F + 6}}},
      {"a wrapped portion, cut at the wrap", 5, 6, 9, 0, false, {{6, 9, S + 6, F + 9}}, {{0, 5, S, F + 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t area = NumberedArea({10});
    const uint32_t first = Connect(area, c.first_start, c.first_end);
    const uint32_t second = Connect(area, c.second_start, c.second_end);
    const uint32_t entries = NewVector();
    const uint32_t entry = OutlineEntryFindOrAdd(entries, area);
    OutlineEntryAddLink(entry, first, 1);
    OutlineEntryAddLink(entry, second, 1);
    const uint32_t chain = Chain(entry, 0);
    ASSERT_EQ(Count(chain), 2u);
    // There are exactly two runs, so the second link's index is whichever one the first link does
    // not have.
    const uint32_t i_first = c.second_first ? 1 : 0, i_second = 1 - i_first;
    EXPECT_EQ(RunConnections(chain), c.second_first ? (std::vector<uint32_t>{second, first})
                                                    : (std::vector<uint32_t>{first, second}));
    std::vector<PieceView> a, b;
    for (const auto& [f, l, fr, lr] : c.first_pieces) a.push_back({area, f, l, fr, lr});
    for (const auto& [f, l, fr, lr] : c.second_pieces) b.push_back({area, f, l, fr, lr});
    EXPECT_EQ(Pieces(Element<PieceRun>(chain, i_first)), a);
    EXPECT_EQ(Pieces(Element<PieceRun>(chain, i_second)), b);
  }
}

TEST_F(OutlineEntryTest, TheFarSideUsesItsOwnVerticesAndThePartnersDirections) {
  const uint32_t a = NumberedArea({4}), b = NumberedArea({4});
  // The link is stored with a, where its edge is 1 -> 2, while the entry below is for b, where the
  // same connection is the edge 3 -> 0. Side 0 asks for b's view of it.
  const uint32_t link = Join(a, 1, 2, b, 3, 0);
  const uint32_t entries = NewVector();
  const uint32_t entry = OutlineEntryFindOrAdd(entries, b);
  OutlineEntryAddLink(entry, link, 0);
  ASSERT_EQ(Count(EntryChains(entry)), 1u);
  const PieceRun& run = At<PieceRun>(Run(entry, 0, 0));
  EXPECT_EQ(run.side, 0);
  EXPECT_EQ(run.connection, link);
  // The partner's own edge is 3 -> 0: its second direction at 0, its first at 3.
  EXPECT_EQ(Pieces(Run(entry, 0, 0)), (std::vector<PieceView>{{b, 0, 3, S + 0, F + 3}}));
  // Side 0 takes its directions from the partner, so the result above depends on this being set.
  EXPECT_NE(At<AreaConnection>(link).partner, 0u);
}

// Links whose edge the outline cannot hold change nothing and are logged once.
TEST_F(OutlineEntryTest, LinksThatCannotBeCutInAreLeftOut) {
  struct Case {
    const char* name;
    uint16_t start, end;
    uint8_t side;
    bool partner, far_area;
  };
  // With contours of 4 and 6 the valid vertices are 0..9, so a start of 10 belongs to none. In the
  // second case 3 is the last vertex of contour 0 and 4 the first of contour 1, so no single
  // contour holds the edge.
  const Case cases[] = {
      {"a start in no contour", 10, 11, 1, true, true},
      {"an end in another contour", 3, 4, 1, true, true},  // contours of 4 and 6
      {"no partner on the far side", 1, 2, 0, false, true},
      {"no area on the far side", 1, 2, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t a = NumberedArea({4, 6}), b = NumberedArea({4, 6});
    const uint32_t link = Join(b, 6, 7, a, c.start, c.end);
    // The connection seen from a's side 1 is the partner: fetch it from a's array.
    const uint32_t in_a = Record(a).connections;
    // With its first vertex changed to 9, a's record no longer describes the edge 1 -> 2 and
    // cannot serve as the link's partner.
    if (!c.partner) At<AreaConnection>(in_a).own_first = 9;
    if (!c.far_area) At<AreaConnection>(link).other_side = 0;
    const uint32_t entries = NewVector();
    const uint32_t entry = OutlineEntryFindOrAdd(entries, a);
    orvix::test::LogCapture log;
    // Side 1 is given a's own record of the connection, side 0 the record that b holds.
    OutlineEntryAddLink(entry, c.side == 1 ? in_a : link, c.side);
    // Not even a seed for contour 0 may appear, so a link has to be checked before the entry is
    // changed.
    EXPECT_EQ(Count(EntryChains(entry)), 0u);
    EXPECT_EQ(log.lines().size(), 1u);
  }
  // Two links on one edge would leave a piece running backwards.
  const uint32_t area = NumberedArea({10});
  const uint32_t entries = NewVector();
  const uint32_t entry = OutlineEntryFindOrAdd(entries, area);
  OutlineEntryAddLink(entry, Connect(area, 2, 3), 1);
  // At this point the run is 3..9 followed by 0..2. A second edge 2 -> 3 would cut it at its last
  // vertex, and the new run would have to go from 3 back to 2.
  const std::vector<PieceView> before = Pieces(Run(entry, 0, 0));
  orvix::test::LogCapture log;
  OutlineEntryAddLink(entry, Connect(area, 2, 3), 1);
  EXPECT_EQ(Count(Chain(entry, 0)), 1u);
  EXPECT_EQ(Pieces(Run(entry, 0, 0)), before);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(OutlineEntryTest, EntriesAreFoundByTheirAreaOrAppended) {
  const uint32_t a = NumberedArea({4}), b = NumberedArea({4});
  const uint32_t entries = NewVector();
  const uint32_t ea = OutlineEntryFindOrAdd(entries, a);
  const uint32_t eb = OutlineEntryFindOrAdd(entries, b);
  // Finding an entry returns its address in the vector. It is compared with the element's current
  // address, not with ea, because appending b may have moved the entries.
  EXPECT_EQ(OutlineEntryFindOrAdd(entries, a), Element<MergeAreaEntry>(entries, 0));
  EXPECT_EQ(OutlineEntryFindOrAdd(entries, b), Element<MergeAreaEntry>(entries, 1));
  EXPECT_EQ(Count(entries), 2u);
  EXPECT_EQ(At<MergeAreaEntry>(eb).area, b);
  EXPECT_EQ(At<MergeAreaEntry>(eb).chains.count, 0u);
  (void)ea;
  orvix::be<uint32_t> first = 0, last = 0;
  const uint32_t area = NumberedArea({4, 6});
  // The result is the contour's index, and both ends of the range are inclusive: contour 1 of
  // sizes 4 and 6 is 4..9.
  EXPECT_EQ(AreaLinkContourRange(Connect(area, 7, 8), &first, &last), 1u);
  EXPECT_EQ(uint32_t(first), 4u);
  EXPECT_EQ(uint32_t(last), 9u);
  EXPECT_EQ(AreaLinkContourRange(Connect(area, 10, 11), &first, &last), kNoPolygon);
}

TEST_F(OutlineEntryTest, PiecesAreAppendedOrMovedBetweenRuns) {
  const uint32_t area = NumberedArea({10});
  const uint32_t entries = NewVector();
  const uint32_t entry = OutlineEntryFindOrAdd(entries, area);
  OutlineEntryAddLink(entry, Connect(area, 2, 3), 1);
  OutlineEntryAddLink(entry, Connect(area, 6, 7), 1);
  // The edges 2 -> 3 and 6 -> 7 leave one piece, 3..6, in the first run and two, 7..9 and 0..2, in
  // the second. Unequal counts show which run was appended to which.
  const uint32_t r0 = Run(entry, 0, 0), r1 = Run(entry, 0, 1);
  const std::vector<PieceView> p0 = Pieces(r0), p1 = Pieces(r1);
  ASSERT_TRUE(PieceRunAppendPieces(r0, r1));
  std::vector<PieceView> joined = p0;
  joined.insert(joined.end(), p1.begin(), p1.end());
  EXPECT_EQ(Pieces(r0), joined);
  EXPECT_EQ(Pieces(r1), p1) << "the source is unchanged";
  const uint32_t storage = At<PieceRun>(r1).pieces.data;
  // Unlike the append above, this empties the source. The target now holds 1 + 2 + 2 pieces, while
  // the source keeps its block and still has to be released.
  OutlinePieceMoveRuns(r0, r1);
  EXPECT_EQ(Pieces(r0).size(), joined.size() + p1.size());
  EXPECT_EQ(Count(RunPieces(r1)), 0u);
  EXPECT_EQ(uint32_t(At<PieceRun>(r1).pieces.data), storage) << "its storage stays";

  const uint32_t runs = NewVector();
  ASSERT_TRUE(PieceRunVectorGrow(runs, 3));
  EXPECT_EQ(At<AreaVector>(runs).capacity, 3u);
  // One more than the capacity of 3 doubles it to 6. Growing reserves room and leaves the count at
  // 0.
  ASSERT_TRUE(PieceRunVectorGrow(runs, 4));
  EXPECT_EQ(At<AreaVector>(runs).capacity, 6u);
  EXPECT_EQ(Count(runs), 0u);
}

TEST_F(OutlineEntryTest, ReleasesFreeEveryLevelAndZeroTheirHeaders) {
  const uint32_t entries = NewVector();
  PieceListFree(entries);
  EXPECT_EQ(At<AreaVector>(entries).data, 0u);
  EXPECT_EQ(At<AreaVector>(entries).capacity, 0u) << "an empty list is left as it is";

  // Without pieces only the run vector's own block goes.
  const uint32_t area = NumberedArea({10});
  const uint32_t runs = NewVector();
  ASSERT_TRUE(PieceRunVectorGrow(runs, 1));
  const uint32_t run = AreaVectorEmplace(runs, sizeof(PieceRun));
  // The slot is given an empty piece vector before anything is added to it, since the emplace
  // below works on that header.
  At<PieceRun>(run) = PieceRun{};
  ASSERT_NE(Item32VectorEmplace(RunPieces(run)), 0u);
  // The address is kept here because the run that holds it lies in the block about to be freed.
  const uint32_t pieces = At<PieceRun>(run).pieces.data;
  PieceVectorFree(runs, 0);
  EXPECT_EQ(At<AreaVector>(runs).data, 0u);
  EXPECT_EQ(At<AreaVector>(runs).count, 0u);
  EXPECT_EQ(BlocksInUse().count(core::BlockOfPayload(pieces)), 1u) << "the pieces stay allocated";
  // The release above left this block without an owner, so the test frees it.
  core::HeapFreeLocked(pieces);

  // Entries of two areas, one with two touched contours and two runs on one of them.
  const uint32_t a = NumberedArea({4, 6}), b = NumberedArea({4, 6});
  const uint32_t link = Join(a, 6, 7, b, 1, 2);
  const uint32_t outer = Connect(a, 1, 2), second = Connect(a, 8, 9);
  // Taken after the areas and connections exist, so a difference at the end can come from the
  // entry lists alone.
  const std::set<uint32_t> before = BlocksInUse();
  // The link on contour 1 comes first and seeds contour 0, then outer replaces that seed. The
  // final comparison therefore also fails if the replaced seed's pieces were not released.
  for (uint32_t c : {link, outer, second}) OutlineEntryAddLink(OutlineEntryFindOrAdd(entries, a), c, 1);
  OutlineEntryAddLink(OutlineEntryFindOrAdd(entries, b), link, 0);
  ASSERT_EQ(Count(EntryChains(Element<MergeAreaEntry>(entries, 0))), 2u);
  ASSERT_EQ(Count(Element<OutlineChain>(EntryChains(Element<MergeAreaEntry>(entries, 0)), 1)), 2u);
  PieceListFree(entries);
  EXPECT_EQ(At<AreaVector>(entries).data, 0u);
  EXPECT_EQ(At<AreaVector>(entries).count, 0u);
  EXPECT_EQ(BlocksInUse(), before) << "no block of the lists is left over";
  (void)area;
}

}  // namespace
}  // namespace tarn::areas
