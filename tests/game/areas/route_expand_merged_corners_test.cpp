// The corner expansion over the merged outline of two rooms joined by a door: without a radius
// the corners that the node's point sees (judged by GEOS on the rooms and the door passage) and
// that a route passes around become turns whose entries it sees too, with a radius the turns stay finite and
// owned, corners no area owns are skipped, and a stop request cuts an interruptible expansion short
// before its first candidate.
#include <geos_c.h>
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>

#include "game/areas/area_connections.h"
#include "game/areas/corner_turn.h"
#include "game/areas/link_edge_refresh.h"
#include "game/areas/merge_lists.h"
#include "game/areas/merge_records.h"
#include "game/areas/outline_append_chain.h"
#include "game/areas/outline_assemble_record.h"
#include "game/areas/path_request_queue.h"
#include "game/areas/piece_list_free.h"
#include "game/areas/route_expand_merged_corners.h"
#include "game/areas/route_node.h"
#include "game/areas/route_search.h"
#include "tests/game/areas/area_test_support.h"
#include "tests/support/area_layout.h"

namespace tarn::areas {
namespace {

using tarn::test::AreaLayout;
using tarn::test::LayoutPolygon;

struct MergeLists {
  AreaVector links;    // ChainListElement
  AreaVector entries;  // MergeAreaEntry
  AreaVector chains;   // OutlineChain
  TableRecord merged;
};

tarn::test::AreaLayoutOptions TwoRooms(uint64_t seed) {
  tarn::test::AreaLayoutOptions o;
  o.seed = seed;
  o.rows = 1;
  o.columns = 2;
  o.holes = 2;
  o.extra_doors = 0;
  o.obstacles = 0;
  o.link_objects = 0;
  return o;
}

class RouteExpandMergedCornersTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    geos_ = GEOS_init_r();
    *g_path_request_queue = NewZeroed(sizeof(PathRequestQueue));
  }
  void TearDown() override {
    *g_path_request_queue = 0;
    GEOS_finish_r(geos_);
    AreaTest::TearDown();
  }

  uint32_t Field(size_t offset) const { return lists_ + uint32_t(offset); }
  uint32_t Merged() const { return Field(offsetof(MergeLists, merged)); }
  uint32_t Chains() const { return Field(offsetof(MergeLists, chains)); }
  uint32_t Entries() const { return Field(offsetof(MergeLists, entries)); }

  // The rooms' link directions refreshed (they give the rays at the door's corners), then the
  // rooms merged across their doors.
  void Merge(const AreaLayout& l) {
    for (const tarn::test::LayoutRoom& r : l.rooms) TableRecordRefreshLinkEdges(r.record, r.area_object);
    lists_ = NewZeroed(sizeof(MergeLists));
    for (const tarn::test::LayoutDoor& d : l.doors) {
      CollectLinksBetweenAreas(Field(offsetof(MergeLists, links)), l.rooms[d.room_b].record,
                               l.rooms[d.room_a].record);
    }
    MergeAreasFromChainList(Entries(), Field(offsetof(MergeLists, links)));
    MergeChainsCollect(Chains(), Entries());
    ChainsPickOuter(Chains());
    ChainListMarkPieceEnds(Chains(), Field(offsetof(MergeLists, links)));
    TableRecordInit(Merged(), 0, 0);
    OutlineAssembleRecord(Chains(), Merged(), Entries(), 0);
  }
  void Release() {
    PieceGroupVectorFree(Chains());
    PieceListFree(Entries());
    U32VectorFree(Field(offsetof(MergeLists, links)));
    FreeRecordArrays(Merged());
  }

  // A search whose node 0, the node being expanded, is a plain point in area; node_ its copy.
  void NewSearch(uint32_t area, const tarn::test::LayoutPoint& p, float radius) {
    search_ = NewZeroed(sizeof(RouteSearch));
    RouteSearch& s = At<RouteSearch>(search_);
    s.context = search_;
    s.goal = {1000, 1000, 0};
    s.goal_radius = radius;
    s.obstacles = NewZeroed(sizeof(AreaVector));
    const uint32_t first = RouteNodeArrayEmplace(search_ + uint32_t(offsetof(RouteSearch, nodes)));
    ASSERT_NE(first, 0u);
    RouteNode& n = At<RouteNode>(first);
    n = RouteNode{};
    n.point.kind = kPathPlain;
    n.point.area = area;
    n.point.samples.at[0] = {p.x, p.y, 0};
    n.parent = kNoRouteNode;
    n.open_position = kNoRouteNode;
    node_ = NewZeroed(sizeof(RouteNode));
    RouteNodeCopy(node_, first);
  }
  RouteSearch& S() { return At<RouteSearch>(search_); }
  const RouteNode& NodeAt(uint32_t i) { return At<RouteNode>(S().nodes.data + i * uint32_t(sizeof(RouteNode))); }

  GEOSGeometry* PolygonOf(const LayoutPolygon& p) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(geos_, uint32_t(p.size() + 1), 2);
    for (uint32_t i = 0; i <= p.size(); ++i) GEOSCoordSeq_setXY_r(geos_, s, i, p[i % p.size()].x, p[i % p.size()].y);
    return GEOSGeom_createPolygon_r(geos_, GEOSGeom_createLinearRing_r(geos_, s), nullptr, 0);
  }
  GEOSGeometry* Combine(GEOSGeometry* a, GEOSGeometry* b, bool unite) {
    GEOSGeometry* r = unite ? GEOSUnion_r(geos_, a, b) : GEOSDifference_r(geos_, a, b);
    GEOSGeom_destroy_r(geos_, a);
    GEOSGeom_destroy_r(geos_, b);
    return r;
  }
  // The rooms less their pillars, with the door passages, grown by a hair for the boundary.
  GEOSGeometry* Walkable(const AreaLayout& l) {
    GEOSGeometry* u = nullptr;
    for (uint32_t i = 0; i < l.rooms.size(); ++i) {
      const std::vector<LayoutPolygon> p = l.Polygons(i);
      GEOSGeometry* room = PolygonOf(p[0]);
      for (size_t k = 1; k < p.size(); ++k) room = Combine(room, PolygonOf(p[k]), false);
      u = u == nullptr ? room : Combine(u, room, true);
    }
    for (const tarn::test::LayoutDoor& d : l.doors) {
      const tarn::test::LayoutRoom& a = l.rooms[d.room_a];
      const tarn::test::LayoutRoom& b = l.rooms[d.room_b];
      u = Combine(u,
                  d.east_west ? PolygonOf({{a.x1, d.lo}, {b.x0, d.lo}, {b.x0, d.hi}, {a.x1, d.hi}})
                              : PolygonOf({{d.lo, a.y1}, {d.hi, a.y1}, {d.hi, b.y0}, {d.lo, b.y0}}),
                  true);
    }
    GEOSGeometry* grown = GEOSBuffer_r(geos_, u, 1e-4, 4);
    GEOSGeom_destroy_r(geos_, u);
    return grown;
  }
  bool Sees(const GEOSGeometry* region, const math::Vec3f& from, const math::Vec3f& to) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(geos_, 2, 2);
    GEOSCoordSeq_setXY_r(geos_, s, 0, from.x, from.y);
    GEOSCoordSeq_setXY_r(geos_, s, 1, from.x + 0.999 * (to.x - from.x), from.y + 0.999 * (to.y - from.y));
    GEOSGeometry* line = GEOSGeom_createLineString_r(geos_, s);
    const bool inside = GEOSCovers_r(geos_, region, line) == 1;
    GEOSGeom_destroy_r(geos_, line);
    return inside;
  }

  // Whether every point of the region within a turn's reach of v on from's side of it is in sight
  // from from: then no way to a turn at v, which enters on that side, can be blocked.
  bool SeesNearSide(const GEOSGeometry* region, const math::Vec3f& from, const math::Vec3f& v) {
    for (const float r : {kCornerDefaultRadius, 1.5f * kCornerDefaultRadius}) {
      for (int k = 0; k < 32; ++k) {
        const float a = float(k) * 0.19634954f;
        const math::Vec3f q{v.x + r * std::cos(a), v.y + r * std::sin(a), 0};
        if ((q.x - v.x) * (from.x - v.x) + (q.y - v.y) * (from.y - v.y) <= 0.0f) continue;
        GEOSGeometry* point = GEOSGeom_createPointFromXY_r(geos_, q.x, q.y);
        const bool in = GEOSCovers_r(geos_, region, point) == 1;
        GEOSGeom_destroy_r(geos_, point);
        if (in && !Sees(region, from, q)) return false;
      }
    }
    return true;
  }

  GEOSContextHandle_t geos_ = nullptr;
  uint32_t lists_ = 0, search_ = 0, node_ = 0;
};

// The merged vertices a route from the point passes around: both neighbours on one side of the
// sight line, clearly.
bool Grazed(const math::Vec3f& p, const math::Vec3f& prev, const math::Vec3f& v, const math::Vec3f& next) {
  const float sx = v.x - p.x, sy = v.y - p.y;
  const float a = sx * (prev.y - v.y) - sy * (prev.x - v.x);
  const float b = sx * (next.y - v.y) - sy * (next.x - v.x);
  return (a > 1e-3f && b > 1e-3f) || (a < -1e-3f && b < -1e-3f);
}

// The turns stand at the default clearance: the move to a turn's entry is tested against the
// outline, and where it would cut a wall corner the turn around that corner is offered instead.
TEST_F(RouteExpandMergedCornersTest, WithoutARadiusTheVisibleCornersThatARouteGrazesBecomeTurnsInSight) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const AreaLayout l = tarn::test::BuildAreaLayout(TwoRooms(seed));
    Merge(l);
    GEOSGeometry* region = Walkable(l);
    const tarn::test::LayoutPoint at = l.FreePoint(0);
    const math::Vec3f view{at.x, at.y, 0};
    NewSearch(l.rooms[0].record, at, 0.0f);
    RouteExpandMergedCorners(node_, Merged(), Chains(), Entries(), search_, search_);

    std::set<std::pair<uint32_t, uint32_t>> offered;
    for (uint32_t i = 1; i < S().nodes.count; ++i) {
      const PathPoint& p = NodeAt(i).point;
      ASSERT_EQ(p.kind, kPathCorner);
      EXPECT_TRUE(p.area == l.rooms[0].record || p.area == l.rooms[1].record);
      for (const math::Vec3& s : p.samples.at) {
        EXPECT_TRUE(std::isfinite(float(s.x)) && std::isfinite(float(s.y)) && std::isfinite(float(s.z)));
      }
      offered.insert({p.area, p.vertex});
      const math::Vec3f entry = math::Load(p.samples.at[p.entry_index]);
      EXPECT_TRUE(Sees(region, view, entry)) << "the way to the turn at vertex " << p.vertex << " leaves the region";
    }
    // A turn offered twice (a blocked way's replacement) is opened once.
    EXPECT_GE(S().detour_count, S().nodes.count - 1) << "every turn went through the detours";

    // Merged vertex by merged vertex: the grazed visible ones, mapped to their owners.
    std::set<std::pair<uint32_t, uint32_t>> expected;
    const AreaOutline& m = Outline(Merged());
    uint32_t first = 0;
    for (uint32_t c = 0; c < m.polygon_sizes.count; ++c) {
      const uint32_t n = U16At(m.polygon_sizes, c);
      for (uint32_t k = 0; k < n; ++k) {
        const uint32_t v = first + k;
        const uint32_t prev = first + (k + n - 1) % n, next = first + (k + 1) % n;
        const math::Vec3f pv = Vertex(Merged(), v);
        if (!Grazed(view, Vertex(Merged(), prev), pv, Vertex(Merged(), next)) || !Sees(region, view, pv) ||
            !SeesNearSide(region, view, pv)) {
          continue;
        }
        orvix::be<uint32_t> own = 0;
        const uint32_t owner = MergedVertexOwner(Chains(), v, &own, Merged(), Entries(), 0);
        ASSERT_NE(owner, 0u);
        expected.insert({owner, own});
      }
      first += n;
    }
    EXPECT_FALSE(expected.empty());
    for (const auto& e : expected) EXPECT_TRUE(offered.count(e)) << "vertex " << e.second << " not offered";
    for (const auto& o : offered) {
      const math::Vec3f pv = Vertex(ForwardOrSelf(o.first), o.second);
      EXPECT_TRUE(Sees(region, view, pv)) << "vertex " << o.second << " offered but hidden";
    }
    GEOSGeom_destroy_r(geos_, region);
    Release();
  }
}

TEST_F(RouteExpandMergedCornersTest, WithARadiusTheTurnsStayFiniteAndOwned) {
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const AreaLayout l = tarn::test::BuildAreaLayout(TwoRooms(seed));
    Merge(l);
    NewSearch(l.rooms[0].record, l.FreePoint(0), 0.3f);
    RouteExpandMergedCorners(node_, Merged(), Chains(), Entries(), search_, search_);
    EXPECT_GT(uint32_t(S().nodes.count), 1u);
    for (uint32_t i = 1; i < S().nodes.count; ++i) {
      const PathPoint& p = NodeAt(i).point;
      ASSERT_EQ(p.kind, kPathCorner);
      ASSERT_TRUE(p.area == l.rooms[0].record || p.area == l.rooms[1].record);
      EXPECT_LT(uint32_t(p.vertex), uint32_t(Outline(ForwardOrSelf(p.area)).vertices.count));
      EXPECT_LE(uint32_t(p.entry_index), 3u);
      EXPECT_LE(uint32_t(p.exit_index), 3u);
      for (const math::Vec3& s : p.samples.at) {
        EXPECT_TRUE(std::isfinite(float(s.x)) && std::isfinite(float(s.y)) && std::isfinite(float(s.z)));
      }
    }
    Release();
  }
}

// Merge lists that name no owner for the merged vertices (here: emptied) give no turn on area 0.
TEST_F(RouteExpandMergedCornersTest, CornersWithoutAnOwningAreaAreSkipped) {
  const AreaLayout l = tarn::test::BuildAreaLayout(TwoRooms(2));
  Merge(l);
  const uint32_t no_lists = NewZeroed(2 * sizeof(AreaVector));
  NewSearch(l.rooms[0].record, l.FreePoint(0), 0.3f);
  RouteExpandMergedCorners(node_, Merged(), no_lists, no_lists + uint32_t(sizeof(AreaVector)), search_, search_);
  EXPECT_EQ(uint32_t(S().nodes.count), 1u);
  Release();
}

TEST_F(RouteExpandMergedCornersTest, AStopRequestEndsOnlyAnInterruptibleExpansion) {
  const AreaLayout l = tarn::test::BuildAreaLayout(TwoRooms(3));
  Merge(l);
  At<PathRequestQueue>(*g_path_request_queue).stop = 1;
  for (const uint8_t interruptible : {uint8_t(1), uint8_t(0)}) {
    SCOPED_TRACE(int(interruptible));
    NewSearch(l.rooms[0].record, l.FreePoint(0), 0.0f);
    S().interruptible = interruptible;
    RouteExpandMergedCorners(node_, Merged(), Chains(), Entries(), search_, search_);
    EXPECT_EQ(S().interrupted, interruptible);
    if (interruptible != 0) {
      EXPECT_EQ(uint32_t(S().nodes.count), 1u) << "nothing offered";
    } else {
      EXPECT_GT(uint32_t(S().nodes.count), 1u);
    }
  }
  Release();
}

}  // namespace
}  // namespace tarn::areas
