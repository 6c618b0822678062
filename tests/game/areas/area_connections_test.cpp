// Connections: edge records by vertex, partners, approach points (also beside rays that met
// nothing) and the chain list of an area's connections.
#include "game/areas/area_connections.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/areas/area_constants.h"
#include "game/areas/vertex_rays.h"
#include "game/objects/object_area.h"
#include "tests/game/areas/linked_area_support.h"
#include "tests/support/log_capture.h"

namespace tarn::areas {
namespace {

using test::LinkedArea;

class AreaConnectionTest : public test::LinkedAreaTest {
 protected:
  // Appends a connection to the area's list.
  uint32_t AddConnection(uint32_t area, uint16_t own_first, uint16_t other_first, uint32_t other_side,
                         uint16_t flags = 0) {
    const uint32_t c = ShortArrayPush448(area + uint32_t(offsetof(TableRecord, connections)));
    EXPECT_NE(c, 0u);
    orvix::console::GuestMemset(c, 0, sizeof(AreaConnection));
    AreaConnection& k = At<AreaConnection>(c);
    k.own_first = own_first;
    k.own_second = uint16_t(own_first + 1);
    k.other_first = other_first;
    k.other_side = other_side;
    k.flags = flags;
    k.area = area;
    return c;
  }
  // A link table that names area as its own.
  uint32_t TableOf(uint32_t area) {
    const uint32_t table = NewZeroed(sizeof(LinkTable));
    At<LinkTable>(table).flags = LinkTableBits::kOwnArea;
    At<LinkTable>(table).area_link = area;
    return table;
  }
};

TEST_F(AreaConnectionTest, EdgeLinksComeFromTheAreasOwnTablesByTheDerivedPolygons) {
  const LinkedArea a = NewLinkedArea(test::kSquare4);
  EXPECT_EQ(AreaEdgeLink(a.record, 0), a.edges[0]);
  EXPECT_EQ(AreaEdgeLink(a.record, 3), a.edges[3]);
  EXPECT_EQ(AreaEdgeLink(a.record, 4), 0u) << "in no polygon";
  // The derived outline adds an obstacle's polygon after the base one: no table, no edge record.
  const uint32_t derived = NewRecord({test::kSquare4, test::kHole});
  Record(a.record).derived = derived;
  EXPECT_EQ(AreaEdgeLink(a.record, 2), a.edges[2]);
  EXPECT_EQ(AreaEdgeLink(a.record, 5), 0u);
  // A derived polygon longer than its table's edge list.
  const uint32_t longer = NewRecord({{{0, 0}, {4, 0}, {4, 2}, {4, 4}, {0, 4}}});
  Record(a.record).derived = longer;
  EXPECT_EQ(AreaEdgeLink(a.record, 4), 0u);
}

TEST_F(AreaConnectionTest, PartnersAreTheOtherAreasConnectionWithTheKey) {
  const uint32_t a = NewRecord({test::kSquare4}), b = NewRecord({test::kSquare4});
  const uint32_t c = AddConnection(a, 1, 5, TableOf(b));
  AddConnection(b, 3, 1, TableOf(a));
  const uint32_t match = AddConnection(b, 5, 1, TableOf(a));
  ConnectionFindPartner(c);
  EXPECT_EQ(At<AreaConnection>(c).partner, Record(b).connections + sizeof(AreaConnection));
  EXPECT_EQ(At<AreaConnection>(c).partner, match);
  At<AreaConnection>(c).other_first = 6;
  ConnectionFindPartner(c);
  EXPECT_EQ(At<AreaConnection>(c).partner, 0u) << "looked up again, and there is none";
  At<AreaConnection>(c).other_side = 0;
  At<AreaConnection>(c).partner = 0x1234;
  ConnectionFindPartner(c);
  EXPECT_EQ(At<AreaConnection>(c).partner, 0u) << "no other side";
  // A table that shares an enclosing table's area.
  const uint32_t shared = NewZeroed(sizeof(LinkTable));
  At<LinkTable>(shared).flags = LinkTableBits::kSharedArea;
  At<LinkTable>(shared).area_link = TableOf(b);
  EXPECT_EQ(objects::GetOwnerLink(shared), b);
}

TEST_F(AreaConnectionTest, ApproachPointsLieBesideTheEdgeAlongTheBlendedRays) {
  const uint32_t a = NewRecord({test::kSquare4});
  ASSERT_TRUE(OutlineComputeVertexRays(a, 0));
  const uint32_t c = AddConnection(a, 0, 0, 0);  // the bottom edge, (0, 0) to (4, 0)
  math::Vec3 out{};
  ASSERT_TRUE(ConnectionApproachPoint(c, &out));
  // At the edge fraction, then kHeightFloor * sqrt(kApproachDistanceSquared) into the area.
  EXPECT_NEAR(float(out.x), 4.0f * kHalfSquare, 1e-5f);
  EXPECT_NEAR(float(out.y), kHeightFloor * std::sqrt(kApproachDistanceSquared), 1e-5f);
  EXPECT_EQ(float(out.z), 0.0f);

  // Rays that met nothing hold the filler: the point stays on the edge, no NaN.
  const uint32_t lone = NewRecord({{{0, 0}, {0, 2}, {2, 0}}});
  ASSERT_TRUE(OutlineComputeVertexRays(lone, 0));
  const uint32_t d = AddConnection(lone, 0, 0, 0);
  ASSERT_TRUE(ConnectionApproachPoint(d, &out));
  EXPECT_FALSE(std::isnan(float(out.x)) || std::isnan(float(out.y)));
  EXPECT_EQ(float(out.x), 0.0f);
  EXPECT_EQ(float(out.y), 2.0f * kHalfSquare);

  // Vertices past the outline: refused, out untouched.
  At<AreaConnection>(d).own_second = 3;
  out = {7, 7, 7};
  orvix::test::LogCapture log;
  EXPECT_FALSE(ConnectionApproachPoint(d, &out));
  EXPECT_EQ(float(out.x), 7.0f);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(AreaConnectionTest, TheChainListHoldsOneElementPerConnection) {
  const uint32_t area = NewRecord({test::kSquare4}), target = NewRecord({test::kSquare4});
  const uint32_t far = NewRecord({test::kSquare4});
  const uint32_t chain = NewZeroed(sizeof(AreaVector));
  EXPECT_EQ(AreaChainSearch(chain, target, area), 0) << "no connections";
  EXPECT_EQ(At<AreaVector>(chain).count, 0u);

  AddConnection(area, 0, 2, TableOf(target), ConnectionBits::kStandsForPassage);
  AddConnection(area, 1, 0, TableOf(far));
  AddConnection(area, 2, 3, TableOf(target), ConnectionBits::kStandsForPassage);
  AddConnection(far, 0, 1, TableOf(area));    // the second one's partner
  AddConnection(far, 1, 0, TableOf(target));  // into target
  AddConnection(target, 0, 1, TableOf(far));  // its partner
  // Addresses once the lists stop growing.
  const auto at = [&](uint32_t record, uint32_t i) { return Record(record).connections + 56 * i; };
  const uint32_t c0 = at(area, 0), c1 = at(area, 1), c2 = at(area, 2);
  const uint32_t far_back = at(far, 0), far_to_target = at(far, 1), target_side = at(target, 0);
  EXPECT_EQ(AreaChainSearch(chain, target, area), 1);
  const AreaVector& v = At<AreaVector>(chain);
  ASSERT_EQ(v.count, 3u);
  const auto element = [&](uint32_t i) { return At<ChainListElement>(v.data + 8 * i); };
  EXPECT_EQ(element(0).connection, c0);
  EXPECT_EQ(element(0).leads_to_target, 1);
  EXPECT_EQ(element(1).connection, far_back) << "listed by its partner";
  EXPECT_EQ(element(1).leads_to_target, 0);
  EXPECT_EQ(element(2).connection, c2);
  EXPECT_EQ(element(2).leads_to_target, 1);
  EXPECT_EQ(At<AreaConnection>(c1).partner, far_back);
  EXPECT_EQ(At<AreaConnection>(far_to_target).partner, target_side)
      << "the far area's connections into target get their partners";
}

}  // namespace
}  // namespace tarn::areas
