// The link edge refresh over linked areas: each link's end directions are the corner rays of the
// union outline of the area and that neighbour, for the standing link and its mirror, for two
// neighbours, for two stretches to one neighbour around a hole; links without a mirror or a far
// area are passed over; nothing stays allocated. The vertex positions in a merged chain list.
#include "game/areas/link_edge_refresh.h"

#include <gtest/gtest.h>

#include "game/areas/vertex_rays.h"
#include "game/objects/object_area.h"
#include "tests/game/areas/merge_chain_support.h"

namespace tarn::areas {
namespace {

using test::LinkedArea;
using test::Polygon;

const math::Vec3 kUnset{-7, -7, -7};

class LinkEdgeRefreshTest : public test::MergeChainTest {
 protected:
  // The pass's object, owned by area.
  uint32_t ObjectOf(uint32_t area) {
    const uint32_t object = NewZeroed(sizeof(objects::GameObject));
    At<objects::OwnerLinkHead>(object).link_flags = objects::ObjectLinkBits::kOwnLink;
    At<objects::GameObject>(object).owner = area;
    return object;
  }
  AreaConnection& LinkOf(const LinkedArea& a, uint32_t i) {
    return At<AreaConnection>(Record(a.record).connections + i * uint32_t(sizeof(AreaConnection)));
  }
  void Unset(AreaConnection& link) {
    link.first_point = kUnset;
    link.second_point = kUnset;
  }
  // The corner ray at vertex p of contour c of the union outline given as its contours.
  math::Vec3f UnionRay(const std::vector<Polygon>& contours, uint32_t c, uint32_t p) {
    const uint32_t outline = NewRecord(contours);
    uint32_t first = 0;
    for (uint32_t k = 0; k < c; ++k) first += uint32_t(contours[k].size());
    const Polygon& contour = contours[c];
    const uint32_t n = uint32_t(contour.size());
    const math::Vec3 prev{contour[(p + n - 1) % n].x, contour[(p + n - 1) % n].y, 0};
    const math::Vec3 next{contour[(p + 1) % n].x, contour[(p + 1) % n].y, 0};
    math::Vec3 ray;
    VertexRayCompute(outline, &ray, first + p, &prev, &next, outline);
    return math::Load(ray);
  }
  math::Vec3f UnionRay(const Polygon& contour, uint32_t p) { return UnionRay(std::vector<Polygon>{contour}, 0, p); }
  void ExpectRay(const math::Vec3& got, const math::Vec3f& want, const char* what) {
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
  }
  // Two areas 0.5 apart, joined along x = 4 .. 4.5.
  void MakePair() {
    a_ = NewLinkedArea(test::kSquare4);
    b_ = NewLinkedArea({{4.5f, 0}, {8, 0}, {8, 4}, {4.5f, 4}});
    Link(a_.corners[1], b_.corners[0]);
    Link(a_.corners[2], b_.corners[3]);
    TableRecordRebuildForObject(a_.record, a_.table, 0);
    TableRecordRebuildForObject(b_.record, b_.table, 0);
    ASSERT_EQ(Record(a_.record).connection_count, 1);
    ASSERT_EQ(Record(b_.record).connection_count, 1);
  }

  LinkedArea a_, b_;
  // The union of the pair, from a's vertex 1 on: a1 b0 b1 b2 b3 a2 a3 a0.
  const Polygon pair_union_{{4, 0}, {4.5f, 0}, {8, 0}, {8, 4}, {4.5f, 4}, {4, 4}, {0, 4}, {0, 0}};
};

TEST_F(LinkEdgeRefreshTest, TheDirectionsAreTheUnionOutlinesCornerRays) {
  MakePair();
  AreaConnection& own = LinkOf(a_, 0);
  AreaConnection& mirror = LinkOf(b_, 0);
  Unset(own);
  Unset(mirror);
  const uint32_t object = ObjectOf(a_.record);
  const std::set<uint32_t> before = LiveBlocks();

  TableRecordRefreshLinkEdges(a_.record, object);
  EXPECT_EQ(LiveBlocks(), before) << "every working list is released";
  // a1 and a2 of the standing link.
  ExpectRay(own.first_point, UnionRay(pair_union_, 0), "a1");
  ExpectRay(own.second_point, UnionRay(pair_union_, 5), "a2");
  EXPECT_EQ(mirror.first_point.x, kUnset.x) << "the mirror belongs to the other area's pass";
  EXPECT_EQ(own.partner, Record(b_.record).connections);
  EXPECT_EQ(mirror.partner, Record(a_.record).connections);

  // The other area's link does not stand for the passage: its pass reaches it through the
  // standing link's mirror.
  TableRecordRefreshLinkEdges(b_.record, ObjectOf(b_.record));
  ExpectRay(mirror.first_point, UnionRay(pair_union_, 4), "b3");
  ExpectRay(mirror.second_point, UnionRay(pair_union_, 1), "b0");
}

TEST_F(LinkEdgeRefreshTest, EachNeighbourIsMergedOnItsOwn) {
  const LinkedArea a = NewLinkedArea({{0, 0}, {4, 0}, {4, 2}, {4, 4}, {2, 4}, {0, 4}});
  const LinkedArea b = NewLinkedArea({{4.5f, 0}, {8, 0}, {8, 2}, {4.5f, 2}});
  const LinkedArea c = NewLinkedArea({{0, 4.5f}, {2, 4.5f}, {2, 8}, {0, 8}});
  Link(a.corners[1], b.corners[0]);
  Link(a.corners[2], b.corners[3]);
  Link(a.corners[4], c.corners[1]);
  Link(a.corners[5], c.corners[0]);
  for (const LinkedArea* x : {&a, &b, &c}) TableRecordRebuildForObject(x->record, x->table, 0);
  ASSERT_EQ(Record(a.record).connection_count, 2);
  Unset(LinkOf(a, 0));
  Unset(LinkOf(a, 1));

  TableRecordRefreshLinkEdges(a.record, ObjectOf(a.record));
  // a with b, from a1: a1 b0 b1 b2 b3 a2 a3 a4 a5 a0; a with c, from a4: a4 c1 c2 c3 c0 a5 a0 a1 a2 a3.
  const Polygon with_b = {{4, 0}, {4.5f, 0}, {8, 0}, {8, 2}, {4.5f, 2}, {4, 2}, {4, 4}, {2, 4}, {0, 4}, {0, 0}};
  const Polygon with_c = {{2, 4}, {2, 4.5f}, {2, 8}, {0, 8}, {0, 4.5f}, {0, 4}, {0, 0}, {4, 0}, {4, 2}, {4, 4}};
  ExpectRay(LinkOf(a, 0).first_point, UnionRay(with_b, 0), "a1 beside b");
  ExpectRay(LinkOf(a, 0).second_point, UnionRay(with_b, 5), "a2 beside b");
  ExpectRay(LinkOf(a, 1).first_point, UnionRay(with_c, 0), "a4 beside c");
  ExpectRay(LinkOf(a, 1).second_point, UnionRay(with_c, 5), "a5 beside c");
}

TEST_F(LinkEdgeRefreshTest, TwoStretchesToOneNeighbourMakeAUnionWithAHole) {
  // b lies below a; they are joined at x = 1 .. 2 and x = 4 .. 5, and the gap between the two
  // stretches is a hole of the union.
  const LinkedArea a = NewLinkedArea({{0, 0}, {1, 0}, {2, 0}, {4, 0}, {5, 0}, {6, 0}, {6, 4}, {0, 4}});
  const LinkedArea b =
      NewLinkedArea({{0, -4}, {6, -4}, {6, -0.5f}, {5, -0.5f}, {4, -0.5f}, {2, -0.5f}, {1, -0.5f}, {0, -0.5f}});
  Link(a.corners[1], b.corners[6]);
  Link(a.corners[2], b.corners[5]);
  Link(a.corners[3], b.corners[4]);
  Link(a.corners[4], b.corners[3]);
  for (const LinkedArea* x : {&a, &b}) TableRecordRebuildForObject(x->record, x->table, 0);
  ASSERT_EQ(Record(a.record).connection_count, 2);
  ASSERT_EQ(LinkOf(a, 0).own_first, 1);
  ASSERT_EQ(LinkOf(a, 1).own_first, 3);
  for (uint32_t i = 0; i < 2; ++i) Unset(LinkOf(a, i));
  const uint32_t object = ObjectOf(a.record);
  const std::set<uint32_t> before = LiveBlocks();

  TableRecordRefreshLinkEdges(a.record, object);
  EXPECT_EQ(LiveBlocks(), before);
  // The outer boundary from a1: a1 b6 b7 b0 b1 b2 b3 a4 a5 a6 a7 a0; the hole from a2: a2 a3 b4 b5.
  const std::vector<Polygon> ring = {
      {{1, 0}, {1, -0.5f}, {0, -0.5f}, {0, -4}, {6, -4}, {6, -0.5f}, {5, -0.5f}, {5, 0}, {6, 0}, {6, 4}, {0, 4}, {0, 0}},
      {{2, 0}, {4, 0}, {4, -0.5f}, {2, -0.5f}}};
  ExpectRay(LinkOf(a, 0).first_point, UnionRay(ring, 0, 0), "a1 on the outer boundary");
  ExpectRay(LinkOf(a, 0).second_point, UnionRay(ring, 1, 0), "a2 on the hole");
  ExpectRay(LinkOf(a, 1).first_point, UnionRay(ring, 1, 1), "a3 on the hole");
  ExpectRay(LinkOf(a, 1).second_point, UnionRay(ring, 0, 7), "a4 on the outer boundary");
}

TEST_F(LinkEdgeRefreshTest, LinksWithoutAMirrorOrAFarAreaArePassedOver) {
  struct Case {
    const char* name;
    void (*spoil)(AreaConnection& own, AreaConnection& mirror, uint32_t lone_table);
  } cases[] = {
      {"no mirror", [](AreaConnection&, AreaConnection& mirror, uint32_t) { mirror.own_first = 99; }},
      {"no far area", [](AreaConnection& own, AreaConnection&, uint32_t lone) { own.other_side = lone; }},
  };
  for (const Case& c : cases) {
    MakePair();
    AreaConnection& own = LinkOf(a_, 0);
    AreaConnection& mirror = LinkOf(b_, 0);
    // A link table of neither area kind: its owner link is 0.
    const uint32_t lone = NewZeroed(sizeof(LinkTable));
    c.spoil(own, mirror, lone);
    Unset(own);
    const uint32_t object = ObjectOf(a_.record);
    const std::set<uint32_t> before = LiveBlocks();
    TableRecordRefreshLinkEdges(a_.record, object);
    EXPECT_EQ(own.partner, 0u) << c.name;
    EXPECT_EQ(own.first_point.x, kUnset.x) << c.name;
    EXPECT_EQ(own.second_point.x, kUnset.x) << c.name;
    EXPECT_EQ(LiveBlocks(), before) << c.name;
  }
}

TEST_F(LinkEdgeRefreshTest, AnAreaWithoutLinksAllocatesNothing) {
  const LinkedArea a = NewLinkedArea(test::kSquare4);
  const uint32_t object = ObjectOf(a.record);
  const std::set<uint32_t> before = LiveBlocks();
  TableRecordRefreshLinkEdges(a.record, object);
  EXPECT_EQ(LiveBlocks(), before);
}

TEST_F(LinkEdgeRefreshTest, CollectedLinksAreTheStandingOnesBetweenTheTwoAreas) {
  MakePair();
  const LinkedArea c = NewLinkedArea({{0, 4.5f}, {4, 4.5f}, {4, 8}, {0, 8}});
  ASSERT_TRUE(LinkOf(a_, 0).flags & ConnectionBits::kStandsForPassage);
  const uint32_t standing = Record(a_.record).connections;

  const uint32_t list = NewList();
  CollectLinksBetweenAreas(list, a_.record, b_.record);
  CollectLinksBetweenAreas(list, b_.record, a_.record);
  CollectLinksBetweenAreas(list, c.record, a_.record);
  ASSERT_EQ(Count(list), 2u) << "once from each side; none with an area it has no link to";
  for (uint32_t i = 0; i < 2; ++i) {
    const ChainListElement& e = At<ChainListElement>(At<AreaVector>(list).data + 8 * i);
    EXPECT_EQ(e.connection, standing) << i;
    EXPECT_EQ(e.leads_to_target, 1) << i << " marked";
  }
}

TEST_F(LinkEdgeRefreshTest, VertexPositionsCountThroughEveryChainsPieces) {
  const uint32_t x = 0x1000, y = 0x2000;
  const uint32_t chains = NewList();
  AddChain(chains, {{0, {{x, 2, 3}, {y, 0, 2}}}, {0, {{y, 5, 5}}}});
  AddChain(chains, {{0, {{x, 0, 1}}}});
  struct Case {
    uint32_t area, vertex, want;
  } cases[] = {
      {x, 2, 0}, {x, 3, 1}, {y, 0, 2}, {y, 2, 4},  // a piece's first and last vertex
      {y, 5, 5},                                    // a later run
      {x, 0, 6}, {x, 1, 7},                         // a later chain
      {y, 1, 0},                                    // inside a piece: no run holds it at an end
      {0x3000, 2, 0},                               // an area of no piece
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChainFindVertexPosition(chains, c.area, c.vertex), c.want) << std::hex << c.area << " " << c.vertex;
  }
}

}  // namespace
}  // namespace tarn::areas
