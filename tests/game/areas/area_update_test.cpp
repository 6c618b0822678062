// The per-frame area update over two- and three-area fixtures: the outline from the link tables,
// the connections' stretches on both sides, their partners, and the edges they mark.
#include "game/areas/area_update.h"

#include <gtest/gtest.h>

#include "game/areas/area_connections.h"
#include "tests/game/areas/linked_area_support.h"

namespace tarn::areas {
namespace {

using test::LinkedArea;

class AreaUpdateTest : public test::LinkedAreaTest {};

TEST_F(AreaUpdateTest, AloneTheOutlineComesFromTheOneLinkTable) {
  // No rebuild is called in this test: the outline, rays and circles checked below are in place
  // once NewLinkedArea returns.
  const LinkedArea a = NewLinkedArea(test::kSquare4);
  const AreaOutline& o = Outline(a.record);
  ASSERT_EQ(o.vertices.count, 4u);
  EXPECT_EQ(Vertex(a.record, 2).x, 4.0f);
  EXPECT_EQ(Vertex(a.record, 2).y, 4.0f);
  EXPECT_EQ(o.polygon_sizes.count, 1u);
  EXPECT_EQ(o.vertex_rays.count, 4u) << "with its vertex rays";
  EXPECT_EQ(o.polygon_circles.count, 1u) << "and its polygon circles";
  EXPECT_EQ(Record(a.record).link_tables.count, 1u);
  const math::Vec3 inside{1, 1, 0};
  EXPECT_EQ(TableRecordContainsPoint(a.record, &inside), 1u);
}

TEST_F(AreaUpdateTest, TwoAreasSharingAnEdgeGetMatchingConnections) {
  const LinkedArea a = NewLinkedArea(test::kSquare4);
  // b lies half a unit to the right of a, and both run counter-clockwise. Corners 0 and 3 of b
  // therefore face corners 1 and 2 of a.
  const LinkedArea b = NewLinkedArea({{4.5f, 0}, {8, 0}, {8, 4}, {4.5f, 4}});
  const uint32_t l1 = Link(a.corners[1], b.corners[0]);
  const uint32_t l2 = Link(a.corners[2], b.corners[3]);
  // Each rebuild fills the connections of its own record only, so both areas are updated before
  // either side is compared or partners are sought.
  TableRecordRebuildForObject(a.record, a.table, 0);
  TableRecordRebuildForObject(b.record, b.table, 0);

  ASSERT_EQ(Record(a.record).connection_count, 1);
  const AreaConnection& ca = ConnectionOf(a, 0);
  EXPECT_EQ(ca.own_first, 1);
  EXPECT_EQ(ca.own_second, 2);
  // Both outlines run counter-clockwise, so they pass the shared side in opposite directions: 1 to
  // 2 in a faces 3 to 0 in b. The other numbers follow b's direction and not the order of the
  // links, for the first link joins a's 1 to b's 0, which is other_second.
  EXPECT_EQ(ca.other_first, 3);
  EXPECT_EQ(ca.other_second, 0);
  EXPECT_EQ(ca.flags, ConnectionBits::kStandsForPassage) << "its first link's end A is here";
  EXPECT_EQ(ca.other_side, b.table);
  EXPECT_EQ(ca.first_link, l1);
  EXPECT_EQ(ca.second_link, l2);
  EXPECT_EQ(ca.area, a.record);
  // Edge i runs from vertex i to the next one, so the stretch from 1 to 2 marks edge 1 alone.
  EXPECT_EQ(MarkedEdges(a), (std::vector<uint32_t>{1}));

  ASSERT_EQ(Record(b.record).connection_count, 1);
  const AreaConnection& cb = ConnectionOf(b, 0);
  EXPECT_EQ(cb.own_first, 3) << "swapped by the side test: the stretch runs from 3 round to 0";
  EXPECT_EQ(cb.own_second, 0);
  EXPECT_EQ(cb.other_first, 1);
  EXPECT_EQ(cb.other_second, 2);
  EXPECT_EQ(cb.flags, 0);
  EXPECT_EQ(MarkedEdges(b), (std::vector<uint32_t>{3})) << "from 3 to the polygon's end, none from its start";

  // Partners are looked up in the other area's finished list, which is why this follows both
  // rebuilds.
  ConnectionFindPartner(Record(a.record).connections);
  EXPECT_EQ(ca.partner, Record(b.record).connections);
  ConnectionFindPartner(Record(b.record).connections);
  EXPECT_EQ(cb.partner, Record(a.record).connections);
  EXPECT_TRUE(At<LinkTable>(a.table).flags & LinkTableBits::kUpdated);

  // Every update starts the list afresh.
  TableRecordRebuildForObject(a.record, a.table, 0);
  EXPECT_EQ(Record(a.record).connection_count, 1);
}

TEST_F(AreaUpdateTest, ThreeAreasGiveTwoConnectionsInTheMiddleOne) {
  // The extra vertices (4, 2) and (2, 4) split a's right and top sides. b then meets only the
  // lower half of the right side, and c only the left half of the top.
  const LinkedArea a = NewLinkedArea({{0, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}});
  const LinkedArea b = NewLinkedArea({{4.5f, 0}, {8, 0}, {8, 2}, {4.5f, 2}});
  const LinkedArea c = NewLinkedArea({{0, 4.5f}, {2, 4.5f}, {2, 8}, {0, 8}});
  Link(a.corners[1], b.corners[0]);
  Link(a.corners[2], b.corners[3]);
  Link(a.corners[4], c.corners[1]);
  Link(a.corners[5], c.corners[0]);
  for (const LinkedArea* x : {&a, &b, &c}) TableRecordRebuildForObject(x->record, x->table, 0);

  ASSERT_EQ(Record(a.record).connection_count, 2);
  struct Stretch {
    uint32_t own_first, own_second, other_first, other_second, other_side;
  };
  const auto expect = [&](const LinkedArea& x, uint32_t i, Stretch s) {
    const AreaConnection& k = ConnectionOf(x, i);
    EXPECT_EQ(k.own_first, s.own_first);
    EXPECT_EQ(k.own_second, s.own_second);
    EXPECT_EQ(k.other_first, s.other_first);
    EXPECT_EQ(k.other_second, s.other_second);
    EXPECT_EQ(k.other_side, s.other_side);
  };
  expect(a, 0, {1, 2, 3, 0, b.table});
  expect(a, 1, {4, 5, 0, 1, c.table});
  // Edges 2 and 3, the two halves at the corner (4, 4), face no other area and stay unmarked.
  EXPECT_EQ(MarkedEdges(a), (std::vector<uint32_t>{1, 4}));
  expect(b, 0, {3, 0, 1, 2, a.table});
  EXPECT_EQ(MarkedEdges(b), (std::vector<uint32_t>{3}));
  // c's stretch runs from 0 to 1 without passing the end of its polygon, unlike b's from 3 round
  // to 0.
  expect(c, 0, {0, 1, 4, 5, a.table});
  EXPECT_EQ(MarkedEdges(c), (std::vector<uint32_t>{0}));

  // The route search's view: from c, one connection leads into a; none leads into b directly.
  const uint32_t chain = NewZeroed(sizeof(AreaVector));
  EXPECT_EQ(AreaChainSearch(chain, a.record, c.record), 1);
  EXPECT_EQ(At<AreaVector>(chain).count, 1u);
  // Emptied by its count alone, so the second search starts with no entries but keeps the storage.
  At<AreaVector>(chain).count = 0;
  // b and c are each linked to a and not to each other.
  EXPECT_EQ(AreaChainSearch(chain, b.record, c.record), 0);
}

TEST_F(AreaUpdateTest, InactiveAndSingleLinksMakeNoConnection) {
  const LinkedArea a = NewLinkedArea(test::kSquare4);
  const LinkedArea b = NewLinkedArea({{4.5f, 0}, {8, 0}, {8, 4}, {4.5f, 4}});
  // The third argument 0 makes a link inactive. These two lie exactly where active ones would form
  // a connection, so their state is the only reason that none appears.
  Link(a.corners[1], b.corners[0], 0);
  Link(a.corners[2], b.corners[3], 0);
  TableRecordRebuildForObject(a.record, a.table, 0);
  EXPECT_EQ(Record(a.record).connection_count, 0);
  // A stretch needs a link at each end. The two inactive links are still there, so this also shows
  // that they do not complete the pair.
  Link(a.corners[1], b.corners[0]);
  TableRecordRebuildForObject(a.record, a.table, 0);
  EXPECT_EQ(Record(a.record).connection_count, 0) << "one active link is half a passage";
  EXPECT_EQ(MarkedEdges(a), std::vector<uint32_t>{});
}

TEST_F(AreaUpdateTest, ALinkWhoseEndIsInNoEdgeListMarksNothingPastTheList) {
  const LinkedArea a = NewLinkedArea(test::kSquare4);
  const LinkedArea b = NewLinkedArea({{4.5f, 0}, {8, 0}, {8, 4}, {4.5f, 4}});
  // A corner of a's table that no edge record names: its vertex is 0xFFFF.
  const uint32_t stray = NewCorner(4, 4, 0, a.table);
  Link(a.corners[1], b.corners[0]);
  Link(stray, b.corners[3]);
  TableRecordRebuildForObject(a.record, a.table, 0);
  ASSERT_EQ(Record(a.record).connection_count, 1);
  EXPECT_EQ(ConnectionOf(a, 0).own_second, 0xFFFF);
  // The stretch runs from 1 to 0xFFFF, a number no edge reaches, so marking has to stop at the
  // list's 4 edges.
  EXPECT_EQ(MarkedEdges(a), (std::vector<uint32_t>{1, 2, 3})) << "edges from 1 to the end of the list, no further";
}

TEST_F(AreaUpdateTest, TheSideTestLooksAtTheOtherEndsMidpoint) {
  const LinkedArea a = NewLinkedArea(test::kSquare4);
  const LinkedArea b = NewLinkedArea({{4.5f, 0}, {8, 0}, {8, 4}, {4.5f, 4}});
  // The two entries are filled by hand, and here_vertex stays zero in both during the side test,
  // so the corner objects alone decide its result.
  const uint32_t entries = NewZeroed(2 * sizeof(LinkEntry));
  LinkEntry& e0 = At<LinkEntry>(entries);
  LinkEntry& e1 = At<LinkEntry>(entries + sizeof(LinkEntry));
  e0.here = a.corners[1];
  e0.there = b.corners[0];
  e1.here = a.corners[2];
  e1.there = b.corners[3];
  // a's edge goes from (4, 0) up to (4, 4), and the midpoint of b's two corners is (4.5, 2), to
  // its right. Swapping the entries reverses the edge, which puts the same midpoint on the left
  // and gives 0.
  EXPECT_EQ(LinkPairSideTest(entries, entries + sizeof(LinkEntry)), 1) << "b lies right of a's edge going up";
  EXPECT_EQ(LinkPairSideTest(entries + sizeof(LinkEntry), entries), 0);
  e0.here_vertex = 7;
  e1.here_vertex = 2;
  // The result is the difference of the vertex numbers, 7 - 2 = 5, which as a sort comparison puts
  // the lower number first.
  EXPECT_EQ(LinkEntryCompare(entries, entries + sizeof(LinkEntry)), 5);
  EXPECT_EQ(LinkEntryCompare(entries + sizeof(LinkEntry), entries), -5);
}

}  // namespace
}  // namespace tarn::areas
