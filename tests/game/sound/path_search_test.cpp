// The pair table's element numbers, the search's relaxation and step rules on hand-made lists, and
// on random layouts the filled pair table against a plain Dijkstra search over the same corner
// neighbours.
#include "game/sound/ambient/path_search.h"

#include <gtest/gtest.h>

#include <bit>
#include <queue>
#include <random>
#include <set>

#include "game/sound/ambient/corner_search.h"
#include "game/sound/ambient/geometry_routes.h"
#include "game/sound/ambient/geometry_stack.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/api_a/sound_heap.h"
#include "tests/game/sound/geometry_fixture.h"

namespace tarn::sound {
namespace {

// Row i holds the pairs from (i, i) to (i, order - 1), and the keys may come in either order. For
// order 4, row 1 starts at 4, so (1, 3) is 4 + (3 - 1) = 6, and (3, 1) is 6 as well.
TEST(SoundPairTableIndexTest, PairsNumberTheRowsOfTheUpperTriangleForOrders0To5) {
  // Order 4: rows of 4, 3, 2 and 1 elements.
  const uint32_t order4[4][4] = {{0, 1, 2, 3}, {1, 4, 5, 6}, {2, 5, 7, 8}, {3, 6, 8, 9}};
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(SoundPairTableIndex(4, i, j), order4[i][j]) << i << ", " << j;
  }
  // Order 0 has no pairs, so the inner loops do nothing and only the two refusals below are
  // checked.
  for (uint32_t n = 0; n <= 5; ++n) {
    std::set<uint32_t> seen;
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t j = i; j < n; ++j) {
        const uint32_t k = SoundPairTableIndex(n, i, j);
        EXPECT_LT(k, SoundPairTableElements(n)) << "order " << n << ": inside the table";
        EXPECT_TRUE(seen.insert(k).second) << "order " << n << ": one element per pair";
      }
    }
    EXPECT_EQ(seen.size(), n * (n + 1) / 2);
    EXPECT_EQ(SoundPairTableIndex(n, n, 0), kSoundPairNone) << "a key at the order is outside";
    // A node that has not been numbered carries this index. It has to be refused as the second key
    // too, or it would address an element far outside the table.
    EXPECT_EQ(SoundPairTableIndex(n, 0, uint32_t(kPathNodeNoIndex)), kSoundPairNone);
  }
}

class PathSearchTest : public test::GeometryTest {
 protected:
  // No constructor runs: the search counts on the record being zeroed, which makes both of its
  // lists empty.
  uint32_t NewSearch() {
    const uint32_t s = Record(sizeof(PathSearch));
    return s;
  }
  // The node comes from the sound heap because the lists' payloads are freed there one by one.
  // With parent 0, the step given is the node's whole cost.
  uint32_t SearchNode(uint32_t parent, uint32_t vertex, float step) {
    const uint32_t n = SoundHeapAlloc(sizeof(PathSearchNode));
    PathSearchNodeInit(n, parent, vertex, step);
    return n;
  }
  // The push allocates the array's data on the heap, so a test that checks the byte count has to
  // free data itself.
  uint32_t Neighbours(const std::vector<uint32_t>& vertices) {
    const uint32_t a = Record(sizeof(SoundWordArray));
    for (const uint32_t v : vertices) SoundWordArrayPush(a, Word(v));
    return a;
  }
  // The pairs of vertex and cost are in list order, head first, so a test can check where a node
  // was entered as well as its cost.
  std::vector<std::pair<uint32_t, float>> Open(uint32_t search) {
    std::vector<std::pair<uint32_t, float>> out;
    for (uint32_t n = At<PathSearch>(search).open.head; n != 0; n = At<SoundListNode>(n).next) {
      const PathSearchNode& s = At<PathSearchNode>(At<SoundListNode>(n).payload);
      out.emplace_back(s.vertex, s.cost);
    }
    return out;
  }
  // Freeing a list releases its links but not the search nodes they point to, so the payloads go
  // first, while the links can still be walked. Both lists are empty afterwards and the search can
  // be used again.
  void FreeLists(uint32_t search) {
    for (const size_t list : {offsetof(PathSearch, open), offsetof(PathSearch, closed)}) {
      for (uint32_t n = At<SoundList>(search + uint32_t(list)).head; n != 0; n = At<SoundListNode>(n).next) {
        SoundHeapFree(At<SoundListNode>(n).payload);
      }
      SoundListFreeAll(search + uint32_t(list));
    }
  }
};

TEST_F(PathSearchTest, RelaxationEntersCheaperPathsOnlyAndNeverAZeroStepOrAClosedCorner) {
  const uint32_t s = NewSearch();
  const uint32_t here = Point(0, 0), near = Point(3, 4), far = Point(6, 8), same = Point(0, 0), shut = Point(1, 0);
  // This node is in neither list, so FreeLists does not reach it and the test frees it separately.
  const uint32_t current = SearchNode(0, here, 1.0f);
  ASSERT_NE(SoundListAppendB(s + uint32_t(offsetof(PathSearch, closed)), SearchNode(0, shut, 0.0f)), 0u);
  // far is open at 20, near at 6 (exactly the new cost): far is replaced, near kept.
  ASSERT_NE(SoundListAppendB(s, SearchNode(0, far, 20.0f)), 0u);
  // The search's own address serves as the open list's address, since open is its first member;
  // closed needs its offset added.
  ASSERT_NE(SoundListAppendB(s, SearchNode(0, near, 6.0f)), 0u);
  const uint32_t neighbours = Neighbours({same, shut, near, far});
  // From cost 1 at (0, 0), near is 5 away and costs 6, and far is 10 away and costs 11. The corner
  // shut would cost 2 but is already closed, and same would be a step of length 0.
  PathSearchRelaxB(s, current, neighbours);
  const auto open = Open(s);
  ASSERT_EQ(open.size(), 2u) << "no zero step, no closed corner, near kept at its equal cost";
  EXPECT_EQ(open[0], std::make_pair(near, 6.0f));
  EXPECT_EQ(open[1], std::make_pair(far, 11.0f)) << "the cheaper path replaces the old node at the tail";
  // The new node points back to the node it was reached from, which is how a finished path can be
  // followed back to its start.
  EXPECT_EQ(At<PathSearchNode>(At<SoundListNode>(At<PathSearch>(s).open.tail).payload).parent, current);
  // The relaxation uses the neighbours up: it sets the count to 0 but keeps the array's storage,
  // which is freed below.
  EXPECT_EQ(At<SoundWordArray>(neighbours).count, 0u);
  FreeLists(s);
  SoundHeapFree(current);
  SoundHeapFree(At<SoundWordArray>(neighbours).data);
  // The old node for far, at cost 20, was dropped from the list by the relaxation, so it must have
  // been freed there too or its bytes would still be counted.
  EXPECT_EQ(Bytes(), 0u);
}

TEST_F(PathSearchTest, AStepClosesTheCheapestOpenNodeOrTheHeadWhenNoneIsBelowTheUnreachedCost) {
  // A geometry without outlines offers no corners to go on to, so the step only moves one node
  // from the open list to the closed one.
  const uint32_t g = Geometry({});
  const uint32_t s = NewSearch();
  const uint32_t a = Point(0, 0), b = Point(1, 0), c = Point(2, 0);
  ASSERT_NE(SoundListAppendB(s, SearchNode(0, a, 5.0f)), 0u);
  ASSERT_NE(SoundListAppendB(s, SearchNode(0, b, 2.0f)), 0u);
  ASSERT_NE(SoundListAppendB(s, SearchNode(0, c, 2.0f)), 0u);
  // The head costs 5, and b and c both cost 2. Only a strictly lower cost replaces the best one so
  // far, so b, which comes before c, is closed.
  PathSearchStepB(s, g);
  const uint32_t closed = At<PathSearch>(s).closed.tail;
  EXPECT_EQ(At<PathSearchNode>(At<SoundListNode>(closed).payload).vertex, b) << "the earliest of equal costs";
  FreeLists(s);

  // The slot starts at a value other than the expected 1, so the check below proves that the step
  // wrote it.
  g_sound_report_tables->slots[8] = 7;
  // No cost here is below the unreached cost, so the search for a minimum finds nothing and the
  // step falls back to the head of the list.
  ASSERT_NE(SoundListAppendB(s, SearchNode(0, a, kSoundUnreached)), 0u);
  ASSERT_NE(SoundListAppendB(s, SearchNode(0, b, kSoundUnreached)), 0u);
  PathSearchStepB(s, g);
  EXPECT_EQ(At<PathSearchNode>(At<SoundListNode>(At<PathSearch>(s).closed.head).payload).vertex, a) << "the head";
  EXPECT_EQ(At<PathSearch>(s).open.count, 1u);
  EXPECT_EQ(g_sound_report_tables->slots[8], 1u) << "reported on channel 8";
  // The tables are global, so the slot is cleared for the tests that run after this one.
  g_sound_report_tables->slots[8] = 0;
  FreeLists(s);
}

// Three geometries joined by three portals; the way from p0 to p1 in their shared geometry goes
// far around a long wall, so their route passes p2, and the way from p0 to p2 bends round a wall.
TEST_F(PathSearchTest, ARunFilesEachPortalsRouteLengthFirstPortalAndHopCornersIntoTheStartsRow) {
  // In g1 the wall cuts the straight line from (0, 0) to (5, 8). Going round its end at (0.5, 5)
  // takes about 5.02 + 5.41 = 10.43, a little less than the 10.56 round (4, 2).
  const uint32_t g1 = Geometry({{false, {{0.5f, 5}, {4, 2}}}}, 1);
  // The wall at x = 5 makes the way from p0 to p1 about 2 * 20.6 = 41.2 long. Through p2 it is
  // about 10.43 + 9.43 = 19.87, so the route has to leave g2.
  const uint32_t g2 = Geometry({{false, {{5, -20}, {5, 20}}}}, 2);
  const uint32_t g3 = Geometry({}, 3);
  // The pair tables are filled before the run because these geometries have corners. The random
  // portal test further down has geometries without outlines and skips this step.
  for (const uint32_t g : {g1, g2, g3}) SoundPairTableFill(g);
  const float at[3][2] = {{0, 0}, {10, 0}, {5, 8}};
  const uint32_t sides[3][2] = {{g1, g2}, {g2, g3}, {g1, g3}};
  uint32_t portals[3];
  for (uint32_t i = 0; i < 3; ++i) {
    portals[i] = SoundPortalInit(Record(sizeof(SoundPortal)));
    SoundPortal& p = At<SoundPortal>(portals[i]);
    p.home = sides[i][0];
    p.linked = sides[i][1];
    p.placed.position.x = at[i][0];
    p.placed.position.y = at[i][1];
    // The route index is the portal's row and also its column in the engine's table, so it has to
    // match the order in which the rows are made below.
    p.route_index = i;
    // A portal is listed with both geometries it joins; two portals are neighbours in the search
    // when they share one.
    for (const uint32_t g : sides[i]) SoundWordArrayPush(g + uint32_t(offsetof(PathRegion, portals)), Word(portals[i]));
  }
  // The engine's table as the rebuild makes it: a row of three entries per portal.
  const uint32_t engine = Record(sizeof(SoundProcEngine));
  SoundProcEngine& e = At<SoundProcEngine>(engine);
  e.route_table_count = 3;
  e.route_table = Record(12);
  for (uint32_t i = 0; i < 3; ++i) {
    // A row is a count word followed by its entries. The table stores the address after the count,
    // row + 4, so entry j lies at j * 72 from the stored address.
    const uint32_t row = Record(4 + 3 * sizeof(SoundWorkRecord));
    At<be<uint32_t>>(row) = 3;
    At<be<uint32_t>>(e.route_table + 4 * i) = row + 4;
  }
  const uint32_t search = NewSearch();
  PathSearchRun(search, portals[0], engine);
  // A run has to leave both lists empty, because the same search object is used for one start
  // after another.
  EXPECT_EQ(At<PathSearch>(search).open.count + At<PathSearch>(search).closed.count, 0u);

  const auto entry = [&](uint32_t i, uint32_t j) -> SoundWorkRecord& {
    return At<SoundWorkRecord>(At<be<uint32_t>>(e.route_table + 4 * i) + j * uint32_t(sizeof(SoundWorkRecord)));
  };
  const uint32_t bend = Node(g1, 0);
  const float around = SoundPointDistance(portals[0] + 60, bend) + (0 + SoundPointDistance(bend, portals[2] + 60));
  const float onward = SoundPointDistance(portals[2] + 60, portals[1] + 60);
  // The length is stored as the bits of a float in an integer word, so it is cast back bit by bit
  // and not converted.
  EXPECT_EQ(std::bit_cast<float>(uint32_t(entry(0, 0).word0)), 0.0f);
  EXPECT_EQ(entry(0, 0).word68, portals[0]) << "the start's own entry names the start";
  EXPECT_FLOAT_EQ(std::bit_cast<float>(uint32_t(entry(0, 2).word0)), around);
  EXPECT_EQ(entry(0, 2).word68, portals[2]);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(uint32_t(entry(0, 1).word0)), around + onward)
      << "through p2, not round the wall";
  // The entry names only the first portal on the way, not the whole route: going from p0 to p1
  // starts with p2, just as going to p2 itself does.
  EXPECT_EQ(entry(0, 1).word68, portals[2]) << "the first portal to take";
  // The hop's elements are addresses of points in walking order: first the bend, then the midpoint
  // of the portal where the hop ends.
  const SoundWordArray& hop = entry(0, 2).arrays[2];
  ASSERT_EQ(hop.count, 2u);
  EXPECT_EQ(At<be<uint32_t>>(hop.data), bend) << "the corner round the wall in p0's and p2's geometry";
  EXPECT_EQ(At<be<uint32_t>>(hop.data + 4), portals[2] + uint32_t(offsetof(SoundPortal, midpoint)));
  EXPECT_EQ(entry(1, 0).word68, 0u) << "other rows are left alone";

  for (uint32_t i = 0; i < 3; ++i) {
    for (uint32_t j = 0; j < 3; ++j) SoundWorkRecordDestroy(uint32_t(At<be<uint32_t>>(e.route_table + 4 * i)) + 72 * j);
    SoundPortal& p = At<SoundPortal>(portals[i]);
    // The portal's three corner sets have heap arrays of their own. The test frees corners and
    // distances by hand before it releases the portal.
    for (SoundCornerSet* s : {&p.home_corners, &p.linked_corners, &p.cached_corners}) {
      SoundHeapFree(s->corners.data);
      SoundHeapFree(s->distances.data);
    }
    SoundPlacedRelease(portals[i]);
  }
}

// A plain Dijkstra search over the neighbours, with the same steps: the cost of every vertex
// reached from the start.
std::vector<float> Dijkstra(const std::vector<std::vector<uint32_t>>& next, const std::vector<uint32_t>& nodes,
                            uint32_t start) {
  // A vertex that is never reached keeps this value, the same one the tables use, so unreached
  // pairs can be compared directly.
  std::vector<float> cost(nodes.size(), kSoundUnreached);
  std::vector<bool> done(nodes.size());
  using Entry = std::pair<float, uint32_t>;
  // The greater-than order puts the cheapest entry on top; equal costs come out by the lower
  // index.
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue;
  cost[start] = 0;
  queue.emplace(0.0f, start);
  while (!queue.empty()) {
    const auto [c, u] = queue.top();
    queue.pop();
    // A vertex is queued again each time its cost falls, and its older, dearer entries stay
    // behind. The first one taken out is the cheapest, so the rest are skipped.
    if (done[u]) continue;
    done[u] = true;
    for (const uint32_t v : next[u]) {
      const float step = SoundPointDistance(nodes[v], nodes[u]);
      // Two corners at the same place are not joined directly, exactly as in the relaxation.
      // Without this rule the model would reach vertices that the real search leaves unreached.
      if (step == 0.0f || done[v]) continue;
      if (c + step < cost[v]) {
        cost[v] = c + step;
        queue.emplace(cost[v], v);
      }
    }
  }
  return cost;
}

TEST_F(PathSearchTest, OnRandomLayoutsTheFilledPairTableEqualsAPlainDijkstraSearch) {
  // The fixed seed gives the same layouts on every run, so a failing round can be repeated.
  std::mt19937 random(181);
  for (int round = 0; round < 12; ++round) {
    std::vector<test::OutlineShape> outlines;
    const int count = 1 + int(random() % 4);
    for (int k = 0; k < count; ++k) {
      test::OutlineShape o{random() % 3 != 0, {}};
      const float cx = float(random() % 40), cy = float(random() % 40);
      // Each outline has 2 to 6 corners at even angles round its centre, each 2 to 7 units away.
      // Outlines can overlap, which gives corners with few or no neighbours.
      const int corners = 2 + int(random() % 5);
      for (int c = 0; c < corners; ++c) {
        const float angle = 6.2831853f * float(c) / float(corners);
        const float r = 2.0f + float(random() % 6);
        o.corners.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
      }
      outlines.push_back(o);
    }
    const uint32_t g = Geometry(outlines, 100 + uint32_t(round));
    SoundPairTableFill(g);
    const uint32_t n = G(g).node_count;
    std::vector<uint32_t> nodes;
    for (uint32_t i = 0; i < n; ++i) nodes.push_back(Node(g, i));
    std::vector<std::vector<uint32_t>> next(n);
    const uint32_t found = Record(sizeof(SoundWordArray));
    for (uint32_t i = 0; i < n; ++i) {
      // Only the count is reset, so the array's storage is used again for the next corner and
      // freed once after the loop.
      At<SoundWordArray>(found).count = 0;
      SoundCornerNeighbours(g, nodes[i], found);
      for (uint32_t k = 0; k < At<SoundWordArray>(found).count; ++k) {
        // The neighbours come as node addresses. Taking off the start of the node array and
        // dividing by the 36 bytes of a node gives the index: 72 bytes in is node 2.
        next[i].push_back((At<be<uint32_t>>(At<SoundWordArray>(found).data + 4 * k) - G(g).nodes) / 36);
      }
    }
    SoundHeapFree(At<SoundWordArray>(found).data);
    std::vector<std::vector<float>> from(n);
    // Every start gets its own search, because the two directions of a path add the same steps in
    // opposite order and can differ in the last bits. The comparison below is exact, so the
    // direction matters.
    for (uint32_t i = 0; i < n; ++i) from[i] = Dijkstra(next, nodes, i);
    uint32_t reached = 0;
    for (uint32_t lo = 0; lo < n; ++lo) {
      for (uint32_t hi = lo; hi < n; ++hi) {
        // The later start's search files the pair last, when it reaches it.
        const float expected = lo == hi                              ? 0.0f
                               : from[hi][lo] != kSoundUnreached ? from[hi][lo]
                                                                  : from[lo][hi];
        const uint32_t at = SoundPairTableAt(g + uint32_t(offsetof(PathRegion, pair_table)), lo, hi);
        ASSERT_NE(at, 0u);
        EXPECT_EQ(float(At<SoundPairElement>(at).distance), expected) << "round " << round << ", " << lo << "-" << hi;
        // Only reached pairs of two different corners count. This keeps a round from passing with
        // nothing but zeros and unreached pairs.
        reached += expected != kSoundUnreached && lo != hi ? 1 : 0;
      }
    }
    EXPECT_GT(reached, 0u) << "round " << round;
  }
}

// Portals at random places joining random pairs of open geometries: each run's row equals a plain
// Dijkstra search over the portals that share a geometry.
TEST_F(PathSearchTest, OnRandomPortalLayoutsEveryRowEqualsAPlainDijkstraSearch) {
  std::mt19937 random(1810);
  for (int round = 0; round < 10; ++round) {
    std::vector<uint32_t> geometries;
    for (uint32_t i = 0; i < 4; ++i) geometries.push_back(Geometry({}, 10 * uint32_t(round) + i + 1));
    const uint32_t n = 3 + uint32_t(random() % 6);
    std::vector<uint32_t> portals;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t p = SoundPortalInit(Record(sizeof(SoundPortal)));
      // Adding 1 to 3 before the remainder by 4 keeps linked different from home: home 3 with a
      // draw of 1 gives (3 + 1 + 1) % 4 = 1.
      const uint32_t home = uint32_t(random() % 4), linked = (home + 1 + uint32_t(random() % 3)) % 4;
      At<SoundPortal>(p).home = geometries[home];
      At<SoundPortal>(p).linked = geometries[linked];
      At<SoundPortal>(p).placed.position.x = float(random() % 50);
      At<SoundPortal>(p).placed.position.y = float(random() % 50);
      At<SoundPortal>(p).route_index = i;
      for (const uint32_t g : {home, linked}) {
        SoundWordArrayPush(geometries[g] + uint32_t(offsetof(PathRegion, portals)), Word(p));
      }
      portals.push_back(p);
    }
    const uint32_t engine = Record(sizeof(SoundProcEngine));
    At<SoundProcEngine>(engine).route_table_count = n;
    At<SoundProcEngine>(engine).route_table = Record(4 * n);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t row = Record(4 + n * uint32_t(sizeof(SoundWorkRecord)));
      At<be<uint32_t>>(row) = n;
      for (uint32_t j = 0; j < n; ++j) {
        // A run writes only the entries of portals it reaches. The others must already hold the
        // unreached cost, or they would read as length 0.
        At<SoundWorkRecord>(row + 4 + 72 * j).word0 = std::bit_cast<uint32_t>(kSoundUnreached);
      }
      At<be<uint32_t>>(At<SoundProcEngine>(engine).route_table + 4 * i) = row + 4;
    }
    std::vector<std::vector<uint32_t>> next(n);
    std::vector<uint32_t> places;
    for (uint32_t i = 0; i < n; ++i) {
      places.push_back(portals[i] + uint32_t(offsetof(SoundPlaced, position)));
      for (uint32_t j = 0; j < n; ++j) {
        const SoundPortal &a = At<SoundPortal>(portals[i]), &b = At<SoundPortal>(portals[j]);
        // With no walls in the geometries, the way between two portals that share one is the
        // straight line, so the model needs only their positions.
        if (i != j && (a.home == b.home || a.home == b.linked || a.linked == b.home || a.linked == b.linked)) {
          next[i].push_back(j);
        }
      }
    }
    const uint32_t search = NewSearch();
    for (uint32_t i = 0; i < n; ++i) {
      PathSearchRun(search, portals[i], engine);
      const std::vector<float> expected = Dijkstra(next, places, i);
      const uint32_t row = At<be<uint32_t>>(At<SoundProcEngine>(engine).route_table + 4 * i);
      for (uint32_t j = 0; j < n; ++j) {
        SoundWorkRecord& r = At<SoundWorkRecord>(row + 72 * j);
        EXPECT_FLOAT_EQ(std::bit_cast<float>(uint32_t(r.word0)), expected[j])
            << "round " << round << ", " << i << "-" << j;
        // Each entry is destroyed once it is checked, which is possible because the next run
        // writes only its own start's row.
        SoundWorkRecordDestroy(row + 72 * j);
      }
    }
    for (const uint32_t p : portals) SoundPlacedRelease(p);
  }
}

}  // namespace
}  // namespace tarn::sound
