// Rooms of generated layouts merged across their doors: the merged record covers exactly the rooms,
// less their pillars, and the door passages between them (judged by GEOS), the enclosing contour
// comes first, the merged numbering and the owners' numbering are inverse, the merge lists give
// back every block they took, and the link refresh writes the corner rays of the merged outline.
#include <geos_c.h>

#include <set>

#include "game/areas/area_connections.h"
#include "game/areas/link_edge_refresh.h"
#include "game/areas/merge_lists.h"
#include "game/areas/merge_records.h"
#include "game/areas/outline_append_chain.h"
#include "game/areas/outline_assemble_record.h"
#include "game/areas/piece_list_free.h"
#include "game/areas/vertex_rays.h"
#include "tests/game/areas/area_test_support.h"
#include "tests/support/area_layout.h"
#include "tests/support/heap_walker.h"

namespace tarn::areas {
namespace {

using tarn::test::AreaLayout;
using orvix::be;
using tarn::test::LayoutPolygon;

// The lists of one merge, as the link refresh keeps them.
struct MergeLists {
  AreaVector links;    // ChainListElement
  AreaVector entries;  // MergeAreaEntry
  AreaVector chains;   // OutlineChain
  TableRecord merged;
};

// One GEOS context serves a whole test, and each geometry the helpers return belongs to the
// caller, who destroys it or hands it to Take before TearDown closes the context.
class AreaUnionTest : public test::AreaTest {
 protected:
  void SetUp() override {
    AreaTest::SetUp();
    geos_ = GEOS_init_r();
  }
  void TearDown() override {
    GEOS_finish_r(geos_);
    AreaTest::TearDown();
  }

  // Lists live in guest memory and are named by 32-bit address, so a member's address is the
  // block's address plus its offset in MergeLists.
  uint32_t Field(uint32_t lists, size_t offset) { return lists + uint32_t(offset); }

  // Merges the rooms across every door of the layout between two of them, in door order.
  uint32_t Merge(const AreaLayout& l, const std::vector<uint32_t>& rooms) {
    // Zeroed memory makes the three vectors valid empty ones, with no storage, capacity or count.
    // The merged record sits in the same block, so freeing that block ends all four at once, but
    // only after Release has freed the arrays they point to.
    const uint32_t lists = NewZeroed(sizeof(MergeLists));
    const uint32_t links = Field(lists, offsetof(MergeLists, links));
    const uint32_t entries = Field(lists, offsetof(MergeLists, entries));
    const uint32_t chains = Field(lists, offsetof(MergeLists, chains));
    const uint32_t merged = Field(lists, offsetof(MergeLists, merged));
    // A door counts only when both of its rooms are asked for: with rooms {1, 2} of three in a
    // row, a door between 0 and 1 adds no links.
    const std::set<uint32_t> in(rooms.begin(), rooms.end());
    for (const tarn::test::LayoutDoor& d : l.doors) {
      if (in.count(d.room_a) && in.count(d.room_b)) {
        // Links of successive doors pile up in one list, so the steps below see the whole merge
        // together and not door by door.
        CollectLinksBetweenAreas(links, l.rooms[d.room_b].record, l.rooms[d.room_a].record);
      }
    }
    // The order from here on is fixed, because each step reads what an earlier one filled: entries
    // come from the links, chains from the entries, and the outer chain and the piece ends are
    // settled on the chains before the outline is assembled from them.
    MergeAreasFromChainList(entries, links);
    MergeChainsCollect(chains, entries);
    ChainsPickOuter(chains);
    ChainListMarkPieceEnds(chains, links);
    // The record is a member of the lists block and not one from TableRecordCreate, so it has to
    // be initialised in place before the assembly writes into it.
    TableRecordInit(merged, 0, 0);
    OutlineAssembleRecord(chains, merged, entries, 0);
    return lists;
  }
  // Frees the arrays hanging from the lists but not the block that holds them. Call it while that
  // block is still allocated, since every array is found through a field in it.
  void Release(uint32_t lists) {
    PieceGroupVectorFree(Field(lists, offsetof(MergeLists, chains)));
    PieceListFree(Field(lists, offsetof(MergeLists, entries)));
    U32VectorFree(Field(lists, offsetof(MergeLists, links)));
    FreeRecordArrays(Field(lists, offsetof(MergeLists, merged)));
  }

  // GEOS wants a closed ring, so the first point is repeated at the end through the modulo: a
  // square of 4 points gives 5 coordinates. The sequence passes to the ring and the ring to the
  // polygon, which leaves the caller just the polygon to destroy.
  GEOSGeometry* PolygonOf(const LayoutPolygon& p) {
    GEOSCoordSequence* s = GEOSCoordSeq_create_r(geos_, uint32_t(p.size() + 1), 2);
    for (uint32_t i = 0; i <= p.size(); ++i) GEOSCoordSeq_setXY_r(geos_, s, i, p[i % p.size()].x, p[i % p.size()].y);
    return GEOSGeom_createPolygon_r(geos_, GEOSGeom_createLinearRing_r(geos_, s), nullptr, 0);
  }
  // GEOS set operations return a new geometry and leave their inputs to the caller. Destroying
  // both here lets a result be folded step by step, as in r = Take(r, next, op); neither input may
  // be used afterwards.
  GEOSGeometry* Take(GEOSGeometry* a, GEOSGeometry* b, GEOSGeometry* (*op)(GEOSContextHandle_t, const GEOSGeometry*,
                                                                           const GEOSGeometry*)) {
    GEOSGeometry* r = op(geos_, a, b);
    GEOSGeom_destroy_r(geos_, a);
    GEOSGeom_destroy_r(geos_, b);
    return r;
  }
  std::vector<LayoutPolygon> Contours(uint32_t outline) {
    std::vector<LayoutPolygon> out;
    // The vertices of all contours lie back to back, so v runs on across contours and is not
    // reset. With sizes 8 and 4, the first contour takes vertices 0 to 7 and the second 8 to 11.
    uint32_t v = 0;
    for (uint32_t c = 0; c < Outline(outline).polygon_sizes.count; ++c) {
      LayoutPolygon p;
      for (uint32_t k = 0; k < U16At(Outline(outline).polygon_sizes, c); ++k, ++v) {
        p.push_back({Vertex(outline, v).x, Vertex(outline, v).y});
      }
      out.push_back(p);
    }
    return out;
  }
  // The region of an outline by the even-odd rule over its contours.
  GEOSGeometry* RegionOf(const std::vector<LayoutPolygon>& contours) {
    // Needs at least one contour, which the test asserts before it calls this.
    GEOSGeometry* r = PolygonOf(contours[0]);
    // Symmetric difference makes nesting alone decide what is solid, whichever way a contour
    // winds: a 4 by 4 square with a 2 by 2 contour inside it leaves 16 - 4 = 12.
    for (size_t i = 1; i < contours.size(); ++i) r = Take(r, PolygonOf(contours[i]), GEOSSymDifference_r);
    return r;
  }
  // The rooms less their pillars, with the passages of the doors between them.
  GEOSGeometry* UnionOf(const AreaLayout& l, const std::vector<uint32_t>& rooms) {
    // Null stands for the empty union, since Take needs two geometries; the first one added
    // becomes the start. An empty room list would therefore return null.
    GEOSGeometry* u = nullptr;
    const auto add = [&](GEOSGeometry* g) { u = u == nullptr ? g : Take(u, g, GEOSUnion_r); };
    for (uint32_t i : rooms) add(RegionOf(l.Polygons(i)));
    const std::set<uint32_t> in(rooms.begin(), rooms.end());
    for (const tarn::test::LayoutDoor& d : l.doors) {
      if (!in.count(d.room_a) || !in.count(d.room_b)) continue;
      const tarn::test::LayoutRoom& a = l.rooms[d.room_a];
      const tarn::test::LayoutRoom& b = l.rooms[d.room_b];
      // The passage fills the gap between the facing walls. For an east-west door lo and hi are y
      // values and the gap runs from a.x1 to b.x0; otherwise they are x values and it runs from
      // a.y1 to b.y0.
      add(d.east_west ? PolygonOf({{a.x1, d.lo}, {b.x0, d.lo}, {b.x0, d.hi}, {a.x1, d.hi}})
                      : PolygonOf({{d.lo, a.y1}, {d.hi, a.y1}, {d.hi, b.y0}, {d.lo, b.y0}}));
    }
    return u;
  }
  // Returns addresses and not a count, so that two snapshots compare equal only if the very same
  // blocks are in use. Blocks marked fast are left out, and the heap's invariants are checked on
  // each call.
  std::set<uint32_t> BlocksInUse() {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    std::set<uint32_t> out;
    for (const tarn::test::WalkedBlock& b : walk.blocks) {
      if (b.in_use && !b.fast) out.insert(b.address);
    }
    return out;
  }

  GEOSContextHandle_t geos_ = nullptr;
};

// Obstacles and link objects are turned off, so the expected region depends on rooms, pillars and
// doors alone.
tarn::test::AreaLayoutOptions Layout(uint64_t seed, uint32_t rows, uint32_t columns, uint32_t holes, uint32_t extra) {
  tarn::test::AreaLayoutOptions o;
  o.seed = seed;
  o.rows = rows;
  o.columns = columns;
  o.holes = holes;
  o.extra_doors = extra;
  o.obstacles = 0;
  o.link_objects = 0;
  return o;
}

struct UnionCase {
  const char* name;
  tarn::test::AreaLayoutOptions layout;
  std::vector<uint32_t> rooms;
  // One for the outer contour, plus one for each pillar or enclosed courtyard: three rooms with
  // two pillars give 1 + 2 = 3. Zero does not mean an empty result; it skips the count check for
  // that case.
  uint32_t contours;  // of the merged record
};

TEST_F(AreaUnionTest, MergedRecordCoversExactlyTheJoinedRooms) {
  const UnionCase cases[] = {
      {"two side by side", Layout(1, 1, 2, 0, 0), {0, 1}, 1},
      {"two one above the other", Layout(2, 2, 1, 0, 0), {0, 1}, 1},
      {"two, one with a pillar", Layout(3, 1, 2, 1, 0), {0, 1}, 2},
      {"three in a row", Layout(4, 1, 3, 0, 0), {0, 1, 2}, 1},
      {"three in a row, pillars in two", Layout(5, 1, 3, 2, 0), {0, 1, 2}, 3},
      {"the middle and an end of three", Layout(6, 1, 3, 1, 0), {1, 2}, 0},
      {"four round a courtyard", Layout(7, 2, 2, 0, 1), {0, 1, 2, 3}, 2},
  };
  for (const UnionCase& k : cases) {
    SCOPED_TRACE(k.name);
    const AreaLayout l = tarn::test::BuildAreaLayout(k.layout);
    // Taken after the layout is built and before the merge, so the layout's own blocks appear in
    // both snapshots and cancel out.
    const std::set<uint32_t> before = BlocksInUse();
    const uint32_t m = Merge(l, k.rooms);
    const uint32_t merged = Field(m, offsetof(MergeLists, merged));
    const std::vector<LayoutPolygon> contours = Contours(merged);
    ASSERT_FALSE(contours.empty());
    if (k.contours != 0) {
      EXPECT_EQ(contours.size(), k.contours);
    }

    GEOSGeometry* got = RegionOf(contours);
    GEOSGeometry* want = UnionOf(l, k.rooms);
    // Comparing the two areas would let a missing piece balance an extra one. The symmetric
    // difference contains both kinds of error, so its area is near zero only when the regions
    // coincide.
    GEOSGeometry* difference = GEOSSymDifference_r(geos_, got, want);
    double area = -1;
    GEOSArea_r(geos_, difference, &area);
    EXPECT_LT(area, 1e-9) << "the symmetric difference";
    GEOSGeom_destroy_r(geos_, difference);
    GEOSGeom_destroy_r(geos_, want);
    GEOSGeom_destroy_r(geos_, got);

    // The first contour encloses the others.
    GEOSGeometry* outer = PolygonOf(contours[0]);
    for (size_t c = 1; c < contours.size(); ++c) {
      GEOSGeometry* inner = PolygonOf(contours[c]);
      // GEOSContains_r gives 1 for true, 0 for false and 2 for an exception, so comparing with 1
      // also fails on an error.
      EXPECT_EQ(GEOSContains_r(geos_, outer, inner), 1) << "contour " << c;
      GEOSGeom_destroy_r(geos_, inner);
    }
    GEOSGeom_destroy_r(geos_, outer);

    // Every merged vertex has an owner whose vertex maps back to it, at the same place.
    const uint32_t chains = Field(m, offsetof(MergeLists, chains));
    const uint32_t entries = Field(m, offsetof(MergeLists, entries));
    for (uint32_t v = 0; v < Outline(merged).vertices.count; ++v) {
      be<uint32_t> own = 0;
      // Goes from the merged number to an owner and its own number, and the next check comes back
      // from that pair to v.
      const uint32_t owner = MergedVertexOwner(chains, v, &own, merged, entries, 0);
      ASSERT_NE(owner, 0u) << "merged vertex " << v;
      EXPECT_EQ(MergedVertexOf(chains, owner, own, merged, entries, 1), v);
      // The owner's number is looked up in the outline that ForwardOrSelf gives for it.
      // Coordinates are compared exactly, because merging must carry them over unchanged.
      EXPECT_EQ(Vertex(ForwardOrSelf(owner), own).x, Vertex(merged, v).x);
      EXPECT_EQ(Vertex(ForwardOrSelf(owner), own).y, Vertex(merged, v).y);
    }

    // Release comes first because it reads the arrays' addresses out of the block that the next
    // line frees.
    Release(m);
    core::HeapFreeLocked(m);
    EXPECT_EQ(BlocksInUse(), before) << "blocks left over by the merge";
  }
}

// The position of (x, y) among the merged outline's vertices, or the vertex count.
uint32_t FindVertex(const std::vector<LayoutPolygon>& contours, float x, float y, uint32_t* start, uint32_t* size) {
  // v is the index at which the current contour starts. With contours of 8 and 4 vertices, a match
  // at position 1 of the second sets start to 8 and size to 4 and returns 9. Without a match start
  // and size are left alone and the return value is 12, which callers must test for.
  uint32_t v = 0;
  for (const LayoutPolygon& p : contours) {
    for (uint32_t k = 0; k < p.size(); ++k) {
      if (p[k].x == x && p[k].y == y) {
        *start = v;
        *size = uint32_t(p.size());
        return v + k;
      }
    }
    v += uint32_t(p.size());
  }
  return v;
}

TEST_F(AreaUnionTest, LinkRefreshWritesTheRaysOfTheMergedCorners) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    const AreaLayout l = tarn::test::BuildAreaLayout(Layout(seed, 1, 2, 1, 0));
    const uint32_t area = l.rooms[0].record;
    // Two rooms and no extra doors give the first room a single connection, so the test can take
    // the first element of the array.
    ASSERT_EQ(Record(area).connection_count, 1);
    AreaConnection& c = At<AreaConnection>(Record(area).connections);
    // The rays at the link's two corners of the outline merged as the refresh finds the links.
    const uint32_t m = Merge(l, {0, 1});
    const uint32_t merged = Field(m, offsetof(MergeLists, merged));
    const std::vector<LayoutPolygon> contours = Contours(merged);
    math::Vec3 want[2];
    // These are vertex numbers of the room's own outline. Merging renumbers the vertices, so each
    // corner is found again by its position.
    const uint32_t ends[2] = {c.own_first, c.own_second};
    for (int e = 0; e < 2; ++e) {
      const math::Vec3f at = Vertex(area, ends[e]);
      uint32_t start = 0, size = 0;
      const uint32_t p = FindVertex(contours, at.x, at.y, &start, &size);
      ASSERT_LT(p, Outline(merged).vertices.count) << "seed " << seed << ": the link's corner is a merged corner";
      // Neighbours wrap within their own contour and never step into the next one. With start 8
      // and size 4, vertex 8 has 11 before it, and vertex 11 has 8 after it.
      const uint32_t prev = p == start ? start + size - 1 : p - 1;
      const uint32_t next = p == start + size - 1 ? start : p + 1;
      const AreaVector& vs = Outline(merged).vertices;
      VertexRayCompute(merged, &want[e], p, &At<math::Vec3>(vs.data + 12 * prev), &At<math::Vec3>(vs.data + 12 * next),
                       area);
    }
    // The expected rays are already in the host array want, so the merged outline is no longer
    // needed when the refresh runs.
    Release(m);

    TableRecordRefreshLinkEdges(area, l.rooms[0].area_object);
    // Same order as ends: first_point belongs to own_first and second_point to own_second. They
    // are read through c after the refresh has written them.
    const math::Vec3* written[2] = {&c.first_point, &c.second_point};
    for (int e = 0; e < 2; ++e) {
      // Exact equality is asked for, so both sides must come from the same merged outline,
      // computed with the same neighbours.
      EXPECT_EQ(float(written[e]->x), float(want[e].x)) << "seed " << seed << " vertex " << ends[e];
      EXPECT_EQ(float(written[e]->y), float(want[e].y)) << "seed " << seed << " vertex " << ends[e];
      EXPECT_EQ(float(written[e]->z), float(want[e].z)) << "seed " << seed << " vertex " << ends[e];
    }
  }
}

}  // namespace
}  // namespace tarn::areas
