// Routes around walls against hand-computed cases: visible corners, route lengths with their ties
// and traces, the corner sets of placed records and portals with their caches, and the distance
// between two portals.
#include "game/sound/ambient/geometry_routes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/sound/ambient/corner_search.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "tests/game/sound/geometry_fixture.h"

namespace tarn::sound {
namespace {

// Adds placed records, portals and result arrays to the geometries. The searches put their results
// into arrays on the engine heap, so a test hands each filled one to Free before it ends or reuses
// it.
class GeometryRoutesTest : public test::GeometryTest {
 protected:
  uint32_t Array() { return Record(sizeof(SoundWordArray)); }
  std::vector<uint32_t> Words(uint32_t array) {
    std::vector<uint32_t> out;
    const SoundWordArray& a = At<SoundWordArray>(array);
    for (uint32_t i = 0; i < a.count; ++i) out.push_back(At<be<uint32_t>>(a.data + 4 * i));
    return out;
  }
  std::vector<uint32_t> Nodes(uint32_t g, std::initializer_list<uint32_t> indices) {
    std::vector<uint32_t> out;
    for (const uint32_t i : indices) out.push_back(Node(g, i));
    return out;
  }
  // The array is zeroed after its block is freed, because searches append: the next one must start
  // from an empty array and not write into the freed block.
  void Free(uint32_t array) {
    SoundHeapFree(At<SoundWordArray>(array).data);
    At<SoundWordArray>(array) = SoundWordArray{0, 0, 0};
  }
  // A square obstacle between x = 1 and 3 across y = 0, its pair table filled.
  uint32_t Square() {
    // The corners are node 0 at (1, -1), 1 at (3, -1), 2 at (3, 1) and 3 at (1, 1), so sides are 2
    // long and opposite corners are 4 apart along the walls. The expected numbers below rest on
    // this.
    const uint32_t g = Geometry({{true, {{1, -1}, {3, -1}, {3, 1}, {1, 1}}}});
    SoundPairTableFill(g);
    return g;
  }
  // The position's owner is the geometry the record stands in; the record is released in TearDown.
  uint32_t Placed(uint32_t g, float x, float y) {
    const uint32_t p = SoundPlacedInit(Record(sizeof(SoundPlaced)));
    At<SoundPlaced>(p).position.x = x;
    At<SoundPlaced>(p).position.y = y;
    At<SoundPlaced>(p).position.owner = g;
    placed_.push_back(p);
    return p;
  }
  // Either geometry may be 0, for a portal that has one side only.
  uint32_t Portal(uint32_t home, uint32_t linked, float x, float y) {
    const uint32_t p = SoundPortalInit(Record(sizeof(SoundPortal)));
    At<SoundPortal>(p).home = home;
    At<SoundPortal>(p).linked = linked;
    At<SoundPortal>(p).placed.position.x = x;
    At<SoundPortal>(p).placed.position.y = y;
    portals_.push_back(p);
    return p;
  }
  // Goes before the base TearDown, which expects an empty engine heap. A portal has three corner
  // sets of two arrays each, freed here by hand, and its placed part is released through the
  // portal's own address.
  void TearDown() override {
    for (const uint32_t p : placed_) SoundPlacedRelease(p);
    for (const uint32_t p : portals_) {
      SoundPortal& s = At<SoundPortal>(p);
      for (SoundCornerSet* c : {&s.home_corners, &s.linked_corners, &s.cached_corners}) {
        SoundHeapFree(c->corners.data);
        SoundHeapFree(c->distances.data);
      }
      SoundPlacedRelease(p);
    }
    GeometryTest::TearDown();
  }

 private:
  std::vector<uint32_t> placed_, portals_;
};

TEST_F(GeometryRoutesTest, VisibleCornersAreNearCornersInSightThatPassTheCornerTest) {
  const uint32_t g = Square();
  struct Case {
    float x, y, radius_squared;
    std::vector<uint32_t> corners;
    const char* why;
  } cases[] = {
      {0, 0, 100, {0, 3}, "the near silhouette; the far corners hide behind the square"},
      {0, 0, 1.9f, {}, "no corner inside the radius"},
      {0, 0, 2.1f, {0, 3}, "both at the squared distance 2"},
      {2, 3, 100, {2, 3}, "above: the top side's two corners"},
      {0, -2, 100, {0, 1, 3}, "below and left: three silhouette corners"},
      {1, 3, 100, {2, 3}, "a vertical sight line down onto a corner; the corner beyond it is hidden"},
  };
  for (const Case& c : cases) {
    const uint32_t out = Array();
    SoundCornersVisible(g, Point(c.x, c.y), c.radius_squared, out);
    std::vector<uint32_t> expected;
    for (const uint32_t i : c.corners) expected.push_back(Node(g, i));
    EXPECT_EQ(Words(out), expected) << c.why;
    Free(out);
  }
}

TEST_F(GeometryRoutesTest, RouteLengthsGoAroundTheWallsAndEqualRoutesKeepTheEarlierPair) {
  const uint32_t g = Square();
  const float side = std::sqrt(2.0f);
  const uint32_t best = Array(), second = Array();
  const uint32_t second_length = Word(0);
  const float length = SoundRouteLength(g, Point(0, 0), Point(4, 0), best, second, second_length);
  EXPECT_FLOAT_EQ(length, side + 2 + side);
  EXPECT_EQ(Words(best), Nodes(g, {0, 1})) << "under the square: the earlier of two equal routes";
  EXPECT_EQ(Words(second), Nodes(g, {3, 2}));
  EXPECT_FLOAT_EQ(float(At<be<float>>(second_length)), side + 2 + side);
  // Both arrays are emptied because the next search appends to them again.
  Free(best);
  Free(second);

  // From below to above: two routes of one length, each past two corners of a side.
  EXPECT_FLOAT_EQ(SoundRouteLength(g, Point(2, -2), Point(2, 2), best, second, second_length), side + 2 + side);
  EXPECT_EQ(Words(best), Nodes(g, {0, 3}));
  EXPECT_EQ(Words(second), Nodes(g, {1, 2})) << "the later pair of the same length";
  Free(best);
  Free(second);

  // A corner in sight of both ends: the route bends once, its corner appended once.
  At<be<float>>(second_length) = -1;
  // Corner 3 at (1, 1) is 1.414 from the start and the root of 2.5 * 2.5 + 0.5 * 0.5 = 6.5, about
  // 2.55, from the end, 3.96 together.
  EXPECT_FLOAT_EQ(SoundRouteLength(g, Point(0, 0), Point(3.5f, 1.5f), best, 0, second_length),
                  side + std::sqrt(6.5f));
  EXPECT_EQ(Words(best), Nodes(g, {3}));
  EXPECT_EQ(float(At<be<float>>(second_length)), -1.0f) << "no second array, no second length";
  Free(best);

  // No corner in sight: no route, nothing appended.
  const uint32_t open = Geometry({}, 2);
  // The two points see each other, yet the answer is unreached: this search measures routes past
  // corners and leaves the straight line to its caller.
  EXPECT_EQ(SoundRouteLength(open, Point(0, 0), Point(1, 1), best, second, second_length), kSoundUnreached);
  EXPECT_TRUE(Words(best).empty());
}

// A trace starts at one corner and follows the table's next step for the pair until it reaches the
// other. The later parts write steps into the table by hand, to reach states that filling it would
// not give.
TEST_F(GeometryRoutesTest, TracesFollowTheTableAndEndWhereItHasNoRouteOrLoops) {
  const uint32_t g = Square();
  const uint32_t out = Array();
  SoundRouteTrace(g, Node(g, 0), Node(g, 2), out);
  EXPECT_EQ(Words(out), Nodes(g, {0, 1, 2})) << "the earlier of the two ways around";
  Free(out);
  SoundRouteTrace(g, Node(g, 1), Node(g, 1), out);
  EXPECT_EQ(Words(out), Nodes(g, {1})) << "a corner to itself once";
  Free(out);

  const uint32_t table = g + uint32_t(offsetof(PathRegion, pair_table));
  // The last argument is stored as the pair's next step; here it says that corner 2 cannot be
  // reached from corner 0.
  SoundPairTableLookup(table, 0, 2, kSoundNoRoute);
  SoundRouteTrace(g, Node(g, 0), Node(g, 2), out);
  EXPECT_EQ(Words(out), Nodes(g, {0, 2})) << "no route: both ends";
  Free(out);
  // A table from an image can send a trace round in a ring, or outside the vertices.
  SoundPairTableLookup(table, 0, 2, 1);
  SoundPairTableLookup(table, 1, 2, 0);
  SoundRouteTrace(g, Node(g, 0), Node(g, 2), out);
  EXPECT_LE(Words(out).size(), 4u + 2u) << "at most one step per vertex";
  Free(out);
  // A next step of 1000 is no vertex of a geometry with four, so the trace falls back to both ends
  // as it does without a route.
  SoundPairTableLookup(table, 0, 2, 1000);
  SoundRouteTrace(g, Node(g, 0), Node(g, 2), out);
  EXPECT_EQ(Words(out), Nodes(g, {0, 2}));
  Free(out);
}

// A record keeps its corner set together with the geometry it was made for. The set is used again
// while the state word stands and the same geometry is asked for; otherwise it is searched anew.
TEST_F(GeometryRoutesTest, APlacedRecordsCornerSetIsKeptUntilItIsMarkedOrAskedForAnotherGeometry) {
  const uint32_t g = Square();
  const uint32_t p = Placed(g, 0, 0);
  const uint32_t set = SoundPlacedCorners(p, g);
  // The set lies inside the record, so its address stays the same over new searches while the
  // blocks its arrays point to may change. That is why the data pointer is read again for each
  // check.
  ASSERT_EQ(set, p + uint32_t(offsetof(SoundPlaced, array1)));
  const SoundCornerSet& s = At<SoundCornerSet>(set);
  ASSERT_EQ(Words(set), Nodes(g, {0, 3}));
  EXPECT_FLOAT_EQ(float(At<be<float>>(s.distances.data)), std::sqrt(2.0f));
  EXPECT_EQ(s.distances.count, 2u);
  EXPECT_EQ(At<SoundPlaced>(p).extra_word, g);
  // A mark in the distances shows whether the next call searched.
  At<be<float>>(s.distances.data) = 99;
  SoundPlacedCorners(p, g);
  EXPECT_EQ(float(At<be<float>>(s.distances.data)), 99.0f) << "nothing changed: searched once";
  // Clearing this word is how a record is marked as changed; the planted 99 must then give way to
  // the real distance.
  At<SoundPlaced>(p).state[0] = 0;
  SoundPlacedCorners(p, g);
  EXPECT_FLOAT_EQ(float(At<be<float>>(s.distances.data)), std::sqrt(2.0f)) << "state word 1 cleared: searched again";
  // The record has not been marked again, so the different geometry alone must cause this search.
  // Both ends of the open outline are in sight from (0, 0).
  const uint32_t other = Geometry({{false, {{-1, 5}, {5, 5}}}}, 3);
  SoundPlacedCorners(p, other);
  EXPECT_EQ(Words(set), Nodes(other, {0, 1})) << "another geometry's corners, not the set of the first";
  EXPECT_EQ(At<SoundPlaced>(p).extra_word, other);
}

// The same routes as between free points, but with corners and distances taken from each record's
// own set, so a record's range limits which corners its routes can use.
TEST_F(GeometryRoutesTest, PathsBetweenPlacedRecordsUseTheirCornerSetsThroughTheirClasses) {
  const uint32_t g = Square();
  const float side = std::sqrt(2.0f);
  const uint32_t a = Placed(g, 0, 0), b = Placed(g, 4, 0);
  const uint32_t best = Array(), second = Array(), second_length = Word(0);
  EXPECT_FLOAT_EQ(SoundGeometryPathFind(g, a, b, best, second, second_length), side + (2 + side));
  EXPECT_EQ(Words(best), Nodes(g, {0, 1}));
  EXPECT_EQ(Words(second), Nodes(g, {3, 2}));
  EXPECT_FLOAT_EQ(float(At<be<float>>(second_length)), side + (2 + side));
  Free(best);
  Free(second);

  // A source is a placed record too; one without corners in its range has no route.
  const uint32_t source = SoundSourceInit(Record(sizeof(SoundSource)));
  At<SoundSource>(source).placed.position.x = 0;
  // With this range the source's corner set stays empty, which is what the following searches
  // need.
  At<SoundSource>(source).placed.range = 1;
  // The slot is preset to 5, so that the 1 written by the report can be told from a slot that was
  // not touched.
  g_sound_report_tables->slots[8] = 5;
  EXPECT_EQ(SoundGeometryPathFind(g, source, b, best, second, second_length), kSoundUnreached);
  EXPECT_EQ(g_sound_report_tables->slots[8], 1u) << "reported when the first has no corner";
  g_sound_report_tables->slots[8] = 5;
  EXPECT_EQ(SoundGeometryPathFind(g, b, source, best, second, second_length), kSoundUnreached);
  EXPECT_EQ(g_sound_report_tables->slots[8], 5u) << "not when only the second has none";
  EXPECT_TRUE(Words(best).empty());
  // The tables are global, so the slot is put back to 0 for whatever runs next.
  g_sound_report_tables->slots[8] = 0;
  // Released by hand because the source was not made through Placed and TearDown does not know of
  // it.
  SoundPlacedRelease(source);
}

// Looking a pair up leaves its row and index in the table itself, so a search shows in them which
// pair it read last. This must be the last corner of the first set with the last corner of the
// second.
TEST_F(GeometryRoutesTest, ASearchLeavesThePairTablesRowAndIndexAsItsLastLookUpDid) {
  const uint32_t g = Square();
  const uint32_t table = g + uint32_t(offsetof(PathRegion, pair_table));
  // Every pair unreached: both searches look each pair up and trace nothing over the words.
  for (uint32_t i = 0; i < 4; ++i) {
    // With each distance unreached no route is found, so no trace runs afterwards to overwrite the
    // two words.
    for (uint32_t j = 0; j < 4; ++j) At<SoundPairElement>(SoundPairTableAt(table, i, j)).distance = kSoundUnreached;
  }
  // The vertex number of a set's last corner; the set must not be empty, as count - 1 would then
  // wrap.
  const auto last_id = [&](const SoundWordArray& corners) {
    return uint32_t(At<PathNode>(At<be<uint32_t>>(corners.data + 4 * (corners.count - 1))).index);
  };
  const auto expect_last = [&](uint32_t from, uint32_t to, const char* search) {
    EXPECT_EQ(uint32_t(At<SoundPairTable>(table).row), from) << search;
    EXPECT_EQ(uint32_t(At<SoundPairTable>(table).index), SoundPairTableIndex(4, from, to)) << search;
  };
  const uint32_t a = Placed(g, 0, 0), b = Placed(g, 4, 0.5f);
  const uint32_t best = Array();
  // Set after the loop above, so that nothing done there can pass for the search's own look-up. A
  // table of four vertices has no row 99.
  At<SoundPairTable>(table).row = 99;
  At<SoundPairTable>(table).index = 99;
  EXPECT_EQ(SoundGeometryPathFind(g, a, b, best, 0, 0), kSoundUnreached);
  // Neither record has changed since the search, so these calls return the kept sets and do not
  // search again.
  const SoundCornerSet& ca = At<SoundCornerSet>(SoundPlacedCorners(a, g));
  const SoundCornerSet& cb = At<SoundCornerSet>(SoundPlacedCorners(b, g));
  // With more than one corner on each side, the last pair differs from the first, and the check
  // can tell them apart.
  ASSERT_GT(ca.corners.count, 1u);
  ASSERT_GT(cb.corners.count, 1u);
  expect_last(last_id(ca.corners), last_id(cb.corners), "between placed records");

  At<SoundPairTable>(table).row = 99;
  // The points stand where the two records stand and see the same corners, so the records' sets
  // give the expected last pair here as well.
  EXPECT_EQ(SoundRouteLength(g, Point(0, 0), Point(4, 0.5f), best, 0, 0), kSoundUnreached);
  expect_last(last_id(ca.corners), last_id(cb.corners), "between points");
  EXPECT_TRUE(Words(best).empty());

  // Without a corner at the far end nothing is looked up: the words stay.
  At<SoundPairTable>(table).row = 99;
  At<SoundPairTable>(table).index = 99;
  // Its nearest corners, 1 and 2, are 1.414 away, so the range of 1 leaves it without corners.
  const uint32_t blind = Placed(g, 4, 0);
  At<SoundPlaced>(blind).range = 1;
  EXPECT_EQ(SoundGeometryPathFind(g, a, blind, best, 0, 0), kSoundUnreached);
  EXPECT_EQ(uint32_t(At<SoundPairTable>(table).row), 99u);
  EXPECT_EQ(uint32_t(At<SoundPairTable>(table).index), 99u);
}

// From (0, 0) the corners are 0 and 3, from (4, 0) they are 1 and 2. With corner 3 outside the
// order just the pairs 0-1 and 0-2 remain, of lengths 2 and 4. The best route is then 1.414 + 2 +
// 1.414 = 4.828 and the second 1.414 + 4 + 1.414 = 6.828.
TEST_F(GeometryRoutesTest, ASearchReadsOnlyThePairsInsideTheTablesOrder) {
  // The order cut to 3: corner 3 is outside it, so its pairs are unreached; row 0 lies where it
  // lay in the table of 4, so the pairs from corner 0 keep their lengths.
  const uint32_t g = Square();
  const uint32_t table = g + uint32_t(offsetof(PathRegion, pair_table));
  At<SoundPairTable>(table).order = 3;
  const float side = std::sqrt(2.0f);
  const uint32_t a = Placed(g, 0, 0), b = Placed(g, 4, 0);
  const uint32_t best = Array(), second = Array(), second_length = Word(0);
  EXPECT_FLOAT_EQ(SoundGeometryPathFind(g, a, b, best, second, second_length), side + (2 + side));
  EXPECT_EQ(Words(best), Nodes(g, {0, 1}));
  EXPECT_EQ(Words(second), Nodes(g, {0, 1, 2})) << "from corner 0 around to 2, not from corner 3";
  EXPECT_FLOAT_EQ(float(At<be<float>>(second_length)), side + (4 + side));
  Free(best);
  Free(second);
  // The same with corner 3 at the far end.
  EXPECT_FLOAT_EQ(SoundGeometryPathFind(g, b, a, best, second, second_length), side + (2 + side));
  // The routes are listed from the start that was asked for, so the same corners come in reverse.
  EXPECT_EQ(Words(best), Nodes(g, {1, 0}));
  EXPECT_EQ(Words(second), Nodes(g, {2, 1, 0}));
  Free(best);
  Free(second);
}

// A corner set must have one distance for each corner. When the distances cannot grow, the corners
// are cut to the same count, and a path search then finds no route instead of reading past the
// distances.
TEST_F(GeometryRoutesTest, ACornerSetEndsWhereItsDistancesCouldNotBeStored) {
  const uint32_t g = Square();
  const uint32_t a = Placed(g, 0, 0), b = Placed(g, 4, 0);
  // The other record is searched beforehand, so that its allocations do not count towards the
  // failing one and its set is whole.
  SoundPlacedCorners(b, g);
  // The corners' block, the distances' reserve, then their first 32-word step: that one fails.
  uint32_t calls = 0;
  // Allocations are numbered from 0, so 2 is the third one.
  FailAllocationNumber(2, &calls);
  const uint32_t set = SoundPlacedCorners(a, g);
  SoundHeapSetFailureFilter({});
  EXPECT_EQ(At<SoundCornerSet>(set).corners.count, 0u) << "cut where its distances end";
  EXPECT_EQ(At<SoundCornerSet>(set).distances.count, 0u);
  const uint32_t best = Array();
  EXPECT_EQ(SoundGeometryPathFind(g, a, b, best, 0, 0), kSoundUnreached);
  EXPECT_TRUE(Words(best).empty());
  // The cleared word forces a new search, which fills the same set in place; set is therefore
  // still its address.
  At<SoundPlaced>(a).state[0] = 0;
  SoundPlacedCorners(a, g);
  EXPECT_EQ(Words(set), Nodes(g, {0, 3})) << "searched again with storage: whole";
  EXPECT_EQ(At<SoundCornerSet>(set).distances.count, 2u);
}

// A portal with one side missing answers with a set of its own that is not searched here:
// home_corners when home is 0, linked_corners when linked is 0. With both sides present it
// searches the geometry asked for and keeps the result for that one geometry.
TEST_F(GeometryRoutesTest, PortalCornerSetsComeFromTheirSetUpOrACacheOfTheGeometryAsked) {
  const uint32_t g = Square();
  const uint32_t other = Geometry({{false, {{-1, 5}, {5, 5}}}}, 3);
  const uint32_t lone = Portal(0, g, 0, 0);
  EXPECT_EQ(SoundPortalCorners(lone, g), lone + uint32_t(offsetof(SoundPortal, home_corners)));
  const uint32_t edge = Portal(g, 0, 0, 0);
  EXPECT_EQ(SoundPortalCorners(edge, g), edge + uint32_t(offsetof(SoundPortal, linked_corners)));
  // Both sides are present here, so the cache is used. The next checks hold what the portal's init
  // sets and the helper leaves alone, among them a range without limit.
  const uint32_t p = Portal(g, other, 0, 0);
  EXPECT_EQ(At<SoundPortal>(p).placed.class_table, g_sound_portal_table.address());
  EXPECT_EQ(At<SoundPortal>(p).placed.range, kSoundUnreached);
  EXPECT_EQ(At<SoundPortal>(p).second_end.index, kPathNodeNoIndex);
  const uint32_t cached = SoundPortalCorners(p, g);
  ASSERT_EQ(cached, p + uint32_t(offsetof(SoundPortal, cached_corners)));
  EXPECT_EQ(Words(cached), Nodes(g, {0, 3}));
  // As with placed records, a planted 99 that survives the next call shows that no second search
  // was made.
  At<be<float>>(At<SoundCornerSet>(cached).distances.data) = 99;
  SoundPortalCorners(p, g);
  EXPECT_EQ(float(At<be<float>>(At<SoundCornerSet>(cached).distances.data)), 99.0f)
      << "the same geometry: searched once";
  // The cache has room for one geometry, so asking for the other side replaces the corners and the
  // geometry noted with them.
  SoundPortalCorners(p, other);
  EXPECT_EQ(Words(cached), Nodes(other, {0, 1}));
  EXPECT_EQ(At<SoundPortal>(p).cached_geometry, other);
}

// Two portals are compared inside a geometry they share. If its walls leave the line between them
// free the distance is straight, otherwise it is the route past the corners.
TEST_F(GeometryRoutesTest, PortalsAreAStraightDistanceApartOrTheRouteAroundTheWallsBetweenThem) {
  const uint32_t g = Square();
  const uint32_t other = Geometry({}, 3);
  // The line from a to c runs along x = 0, clear of the square that begins at x = 1, while the
  // line from a to b goes through it.
  const uint32_t a = Portal(g, other, 0, 0), b = Portal(g, other, 4, 0), c = Portal(g, other, 0, 3);
  EXPECT_FLOAT_EQ(SoundPortalDistance(a, c), 3.0f) << "nothing between them";
  const float side = std::sqrt(2.0f);
  EXPECT_FLOAT_EQ(SoundPortalDistance(a, b), side + (2 + side)) << "around the square";
  // The geometry both stand in is the one tested: from the other side, the other geometry.
  const uint32_t d = Portal(other, g, 4, 0);
  EXPECT_FLOAT_EQ(SoundPortalDistance(a, d), side + (2 + side)) << "b's linked geometry is a's home";
  // With no linked geometry, this portal shares just the one without walls with a, so the square
  // between the same two positions does not matter.
  const uint32_t e = Portal(other, 0, 4, 0);
  EXPECT_FLOAT_EQ(SoundPortalDistance(a, e), 4.0f) << "a's linked geometry has no walls";
}

}  // namespace
}  // namespace tarn::sound
