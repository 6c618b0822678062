// A region's create entry: the description's refusals, the listed region with its nodes and its
// filled pair table, and nothing kept of a region that was not built.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/geometry_teardown.h"
#include "game/sound/ambient/path_class_tables.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/path_region.h"
#include "game/sound/ambient/sound_containers.h"
#include "game/sound/ambient/sound_source.h"
#include "game/sound/api_a/sound_heap.h"
#include "game/sound/apib/path_region_create.h"
#include "game/sound/apib/sound_api_b_lock.h"
#include "orvix/console/critical_section.h"
#include "tests/game/sound/path_layer_fixture.h"

namespace tarn::sound {
namespace {

// A description: its nodes, outlines and links, and counts that differ from theirs when set.
struct Desc {
  uint32_t id = 1;
  std::vector<std::pair<float, float>> nodes;
  std::vector<SoundGeometryDescAnchor> anchors;
  std::vector<SoundGeometryDescLink> links;
  // The value 0xFFFFFFFF means that the vector's own size is used, so it cannot itself be passed
  // as a count.
  uint32_t node_count = 0xFFFFFFFFu;  // the nodes' number unless set
  uint32_t link_count = 0xFFFFFFFFu;
  uint32_t above = kSoundGeometryNoId, below = kSoundGeometryNoId;
};
// Descriptions are laid out in guest memory and handed to the create entry, and the results are
// judged by the engine's region list and by the count of engine heap bytes. A successful create
// adds one region to the list, which holds it until teardown. A refused or failed one must leave
// both the list and the byte count as they were. Every test ends with the byte count checked
// against zero, after the listed regions are destroyed. The cases run from single faults through
// failing allocations to random input.
class PathRegionCreateTest : public test::PathLayerTest {
 protected:
  void SetUp() override {
    PathLayerTest::SetUp();
    if (HasFatalFailure()) return;
    PathClassTablesStaticInit();
    const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
    orvix::console::RtlInitializeCriticalSection(section);
    *g_sound_api_b_lock = section;
    engine_ = Record(sizeof(SoundProcEngine));
  }
  void TearDown() override {
    const uint32_t list = List();
    // The loop frees the regions but not the list nodes, so next can still be read after the
    // payload is gone. The nodes go together afterwards.
    for (uint32_t n = At<SoundList>(list).head; n != 0; n = At<SoundListNode>(n).next) {
      SoundGeometryDestroy(At<SoundListNode>(n).payload);
      SoundHeapFree(At<SoundListNode>(n).payload);
    }
    SoundListFreeAll(list);
    EXPECT_EQ(Bytes(), 0u) << "every engine heap byte went back with the regions";
    *g_sound_api_b_lock = 0;
    PathLayerTest::TearDown();
  }
  uint32_t List() { return engine_ + uint32_t(offsetof(SoundProcEngine, geometries)); }


  uint32_t Description(const Desc& s) {
    // One spare element keeps the record from being empty when the vector is; the spare is not
    // counted in the description.
    const uint32_t nodes = Record(16 * uint32_t(s.nodes.size() + 1));
    for (uint32_t i = 0; i < s.nodes.size(); ++i) {
      // Node i gets the description word 7 + i, which lets a test tell that each node was copied
      // to its own place.
      At<SoundGeometryDescNode>(nodes + 16 * i) = {s.nodes[i].first, s.nodes[i].second, 7 + i, 0.5f};
    }
    const uint32_t anchors = Record(12 * uint32_t(s.anchors.size() + 1));
    for (uint32_t i = 0; i < s.anchors.size(); ++i) At<SoundGeometryDescAnchor>(anchors + 12 * i) = s.anchors[i];
    const uint32_t links = Record(20 * uint32_t(s.links.size() + 1));
    for (uint32_t i = 0; i < s.links.size(); ++i) At<SoundGeometryDescLink>(links + 20 * i) = s.links[i];
    const uint32_t desc = Record(sizeof(SoundGeometryDesc));
    At<SoundGeometryDesc>(desc) = {s.id,
                                   s.node_count != 0xFFFFFFFFu ? s.node_count : uint32_t(s.nodes.size()),
                                   nodes,
                                   uint32_t(s.anchors.size()),
                                   anchors,
                                   s.link_count != 0xFFFFFFFFu ? s.link_count : uint32_t(s.links.size()),
                                   links,
                                   0,
                                   0.0f,
                                   4.0f,
                                   s.above,
                                   s.below};
    return desc;
  }
  const SoundPairElement& Pair(uint32_t region, uint32_t a, uint32_t b) {
    // Returns the element's address inside the region's pair table, where 0 would mean that there
    // is none for this pair.
    const uint32_t at = SoundPairTableAt(region + uint32_t(offsetof(PathRegion, pair_table)), a, b);
    EXPECT_NE(at, 0u);
    return At<SoundPairElement>(at);
  }
  uint32_t engine_ = 0;
};

// A wall from (0, 0) to (3, 4) and a free corner at (3, 0) that sees both its ends.
Desc Wall() {
  Desc d;
  d.nodes = {{0, 0}, {3, 4}, {3, 0}};
  // The second and third values are the first node index and the node count: nodes 0 and 1 form
  // the wall, node 2 stands alone.
  d.anchors = {{0, 0, 2}, {0, 2, 1}};
  d.links = {{0, 1, 1.5f, 9, 0}};
  return d;
}

TEST_F(PathRegionCreateTest, ARegionIsListedWithItsNodesLinksAndTheRoutesBetweenItsCorners) {
  const uint32_t r = PathRegionCreate(engine_, Description(Wall()));
  ASSERT_NE(r, 0u);
  EXPECT_EQ(At<SoundList>(List()).count, 1u);
  EXPECT_EQ(At<SoundListNode>(At<SoundList>(List()).head).payload, r);
  const PathRegion& g = At<PathRegion>(r);
  ASSERT_EQ(g.node_count, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    // Nodes lie 36 bytes apart in one block, in the order of the description.
    const PathNode& n = At<PathNode>(g.nodes + 36 * i);
    EXPECT_EQ(n.index, int32_t(i)) << "the index of every node is its place";
    EXPECT_EQ(n.owner, r) << "and its owner the region";
    EXPECT_EQ(n.description_word, 7 + i);
  }
  EXPECT_EQ(At<PathNode>(g.nodes).edge_id, 9) << "both ends carry the link's id";
  EXPECT_EQ(At<PathNode>(g.nodes + 36).edge_id, 9);
  EXPECT_EQ(g.above, 0u) << "no neighbour named, none linked";
  EXPECT_EQ(g.below, 0u);
  // The pair table is filled: the wall's ends are 5 apart, the free corner 3 and 4 from them.
  EXPECT_EQ(float(Pair(r, 0, 0).distance), 0.0f);
  // The wall's ends differ by (3, 4), so √(9 + 16) = 5. Node 2 at (3, 0) lies 3 from the first end
  // and 4 from the second.
  EXPECT_EQ(float(Pair(r, 0, 1).distance), 5.0f);
  EXPECT_EQ(Pair(r, 0, 1).route_up, 1u) << "from 0 the route to 1 goes straight to it";
  EXPECT_EQ(float(Pair(r, 0, 2).distance), 3.0f);
  EXPECT_EQ(float(Pair(r, 1, 2).distance), 4.0f);
}

TEST_F(PathRegionCreateTest, RefusedDescriptionsLeaveNothingListedAndNoEngineHeapBytes) {
  // One good region with id 1 stays listed throughout. Apart from the two cases about the id
  // itself, the cases below use id 2 so that they are not refused as duplicates.
  ASSERT_NE(PathRegionCreate(engine_, Description(Wall())), 0u);
  const uint32_t held = Bytes();
  struct Case {
    const char* what;
    Desc desc;
  };
  std::vector<Case> cases;
  {
    Desc d = Wall();
    d.id = kSoundGeometryNoId;
    cases.push_back({"id -1", d});
  }
  cases.push_back({"an id that a listed region has", Wall()});
  {
    Desc d = Wall();
    d.id = 2;
    // The nodes are numbered 0 to 2, so 3 is the first index out of range.
    d.links[0].node_b = 3;
    cases.push_back({"a link index equal to the node count", d});
  }
  {
    Desc d = Wall();
    d.id = 2;
    // The indices stay 0 and 1, so the refusal can only come from the id.
    d.links[0].id = 0xFFFFFFFFu;
    cases.push_back({"a link id of -1 with good indices", d});
  }
  {
    Desc d = Wall();
    d.id = 2;
    // Index 2 is valid by itself, but 2 + 2 = 4 passes the three nodes.
    d.anchors[1] = {0, 2, 2};
    cases.push_back({"an outline whose first index and count pass the nodes", d});
  }
  {
    Desc d;
    d.id = 2;
    // Even an outline of zero corners is refused when there is no node for its first index.
    d.anchors = {{1, 0, 0}};
    cases.push_back({"an outline in a region without nodes", d});
  }
  {
    Desc d = Wall();
    d.id = 2;
    // One past the limit, while the description still holds only three nodes.
    d.node_count = kSoundGeometryMaxNodes + 1;
    cases.push_back({"more nodes than a region takes", d});
  }
  {
    Desc d = Wall();
    d.id = 2;
    d.link_count = kSoundGeometryMaxLinks + 1;
    cases.push_back({"more links than a region takes", d});
  }
  for (const Case& c : cases) {
    EXPECT_EQ(PathRegionCreate(engine_, Description(c.desc)), 0u) << c.what;
    EXPECT_EQ(At<SoundList>(List()).count, 1u) << c.what;
    EXPECT_EQ(Bytes(), held) << c.what;
  }
}

TEST_F(PathRegionCreateTest, AnEmptyRegionHasAOneElementPairTableAndUnknownNeighboursAreNoLinks) {
  Desc d;
  // No listed region has the ids 40 or 41. An unknown neighbour does not stop the create; its link
  // simply stays 0.
  d.above = 40;
  d.below = 41;
  const uint32_t r = PathRegionCreate(engine_, Description(d));
  ASSERT_NE(r, 0u);
  const PathRegion& g = At<PathRegion>(r);
  EXPECT_EQ(g.nodes, 0u);
  EXPECT_EQ(g.links, 0u);
  EXPECT_EQ(g.polygons.count, 0u);
  // The table has one element for an empty region, and the count reported for it is 12, so this is
  // not a number of elements.
  EXPECT_EQ(SoundPairTableCount(r + uint32_t(offsetof(PathRegion, pair_table))), 12u);
  EXPECT_EQ(g.above, 0u);
  EXPECT_EQ(g.below, 0u);
}

TEST_F(PathRegionCreateTest, ARegionIsNotMadeWithoutTheSectionOrWhenAnyOfItsStorageFails) {
  const uint32_t desc = Description(Wall());
  *g_sound_api_b_lock = 0;
  EXPECT_EQ(PathRegionCreate(engine_, desc), 0u) << "no engine runs";
  // The description already exists at this point, so the records that hold it do not count as
  // engine heap bytes.
  EXPECT_EQ(Bytes(), 0u);
  const uint32_t section = Record(sizeof(orvix::console::GuestCriticalSection));
  orvix::console::RtlInitializeCriticalSection(section);
  *g_sound_api_b_lock = section;
  // Fail each allocation of the build in turn, up to the first that builds it whole.
  uint32_t calls = 0;
  // Each round lets the build get one allocation further before it fails, so the cleanup is
  // checked from every stage. The loop ends at the first k for which no allocation of the build is
  // refused.
  for (uint32_t k = 0;; ++k) {
    FailAllocationNumber(k, &calls);
    const uint32_t r = PathRegionCreate(engine_, desc);
    // The filter is lifted before anything is checked, so that it cannot affect later allocations.
    SoundHeapSetFailureFilter({});
    if (r != 0) {
      // If the very first round succeeded, no failure would have been tried at all.
      EXPECT_GT(k, 0u);
      EXPECT_EQ(At<SoundList>(List()).count, 1u);
      break;
    }
    EXPECT_EQ(At<SoundList>(List()).count, 0u) << k;
    EXPECT_EQ(Bytes(), 0u) << "allocation " << k << " failed: nothing is kept";
    // Stops the otherwise endless loop if the create never succeeds.
    ASSERT_LT(k, 200u);
  }
}

// Random descriptions, many of them out of range: each is built or refused whole, and a built
// region's nodes, outlines and links lie inside it and its pair table has a length per pair.
TEST_F(PathRegionCreateTest, RandomDescriptionsAreBuiltWithinTheirNodesOrRefusedWithNothingKept) {
  // A fixed seed makes the rounds repeat, so a round number in a failure message can be run again.
  std::mt19937 random(182);
  // Gives 0 to n - 1, and n must not be 0; the calls that depend on the node count add 1 or 2 for
  // that reason.
  const auto below = [&random](uint32_t n) { return uint32_t(random() % n); };
  uint32_t built = 0, refused = 0;
  for (uint32_t round = 0; round < 150; ++round) {
    Desc d;
    // Ids are the round numbers, so none is a duplicate and none is -1; refusals come from the
    // outlines and links.
    d.id = round;
    const uint32_t n = below(9);
    for (uint32_t i = 0; i < n; ++i) d.nodes.emplace_back(float(below(20)), float(below(20)));
    // First index and count each run from 0 to n + 1, so some outlines fit and others pass the
    // nodes. The loop makes 0 to 2 of them.
    for (uint32_t k = below(3); k-- > 0;) d.anchors.push_back({below(2), below(n + 2), below(n + 2)});
    for (uint32_t k = below(3); k-- > 0;) {
      // An index may equal n, one past the last node, and about one link in eight gets the refused
      // id -1.
      d.links.push_back({below(n + 1), below(n + 1), 1.0f, below(8) == 0 ? 0xFFFFFFFFu : below(100), 0});
    }
    // Regions from earlier rounds stay listed, so both baselines are read anew in every round.
    const uint32_t held = Bytes();
    const uint32_t listed = At<SoundList>(List()).count;
    const uint32_t r = PathRegionCreate(engine_, Description(d));
    if (r == 0) {
      ++refused;
      EXPECT_EQ(Bytes(), held) << round;
      EXPECT_EQ(At<SoundList>(List()).count, listed) << round;
      continue;
    }
    ++built;
    const PathRegion& g = At<PathRegion>(r);
    ASSERT_EQ(g.node_count, n) << round;
    const uint32_t end = g.nodes + 36 * n;
    for (uint32_t i = 0; i < g.polygons.count; ++i) {
      const PathPolygon& p = At<PathPolygon>(At<be<uint32_t>>(g.polygons.data + 4 * i));
      EXPECT_GE(p.first_corner, g.nodes) << round;
      // An outline may finish exactly at the end: with 3 nodes, first index 1 and count 2 give 36
      // + 72 = 108 bytes, the whole block.
      EXPECT_LE(p.first_corner + 36 * p.corner_count, end) << round;
    }
    for (uint32_t i = 0; i < g.link_count; ++i) {
      const SoundLink& l = At<SoundLink>(g.links + 20 * i);
      for (const uint32_t node : {uint32_t(l.a), uint32_t(l.b)}) {
        // A link's end must be a real node, so here the end address itself is excluded.
        EXPECT_TRUE(node >= g.nodes && node < end) << round;
      }
    }
    for (uint32_t i = 0; i < n; ++i) {
      for (uint32_t j = 0; j < n; ++j) {
        const float length = Pair(r, i, j).distance;
        // Both orders of each pair are looked up, and only a node's distance to itself may be 0.
        EXPECT_TRUE(i == j ? length == 0.0f : length > 0.0f) << round << ": " << i << ", " << j;
      }
    }
  }
  // Without these two floors the test could pass with nearly every description falling on one
  // side.
  EXPECT_GT(built, 20u);
  EXPECT_GT(refused, 20u);
}

}  // namespace
}  // namespace tarn::sound
