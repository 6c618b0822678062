// The preparation passes of a geometry made from a description: links without two distinct nodes
// are compacted away in order, corners on straight runs are nudged off them with their outline's
// box following, and a compaction without storage refuses the geometry.
#include <gtest/gtest.h>

#include <vector>

#include "game/sound/ambient/geometry_init.h"
#include "game/sound/ambient/outline_edge_set.h"
#include "game/sound/ambient/path_measures.h"
#include "game/sound/ambient/slab_map.h"
#include "tests/game/sound/geometry_fixture.h"
#include "tests/support/log_capture.h"

namespace tarn::sound {
namespace {

// Compares node positions after the init with those in the description, since the passes run
// inside the init.
class GeometryPrepareTest : public test::GeometryTest {
 protected:
  std::pair<float, float> XY(uint32_t g, uint32_t i) {
    return {At<PathNode>(Node(g, i)).x, At<PathNode>(Node(g, i)).y};
  }
};

// Each case lists the corners as they should stand after the init. The step is taken on both axes:
// on the run along y = 0 the middle corner goes from (2, 0) to (2 + s, s), and on the diagonal
// from (1, 1) to (1 - s, 1 + s), which is off the line in both cases.
TEST_F(GeometryPrepareTest, CornersOnStraightRunsMoveOneStepOffThemAndNoOthers) {
  const float s = kSoundNudgeStep;
  struct Case {
    const char* name;
    test::OutlineShape outline;
    std::vector<std::pair<float, float>> after;
  } cases[] = {
      {"a square's right angles", {true, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}}, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}},
      {"a fifth corner mid-side",
       {true, {{0, 0}, {2, 0}, {4, 0}, {4, 4}, {0, 4}}},
       {{0, 0}, {2 + s, 0 + s}, {4, 0}, {4, 4}, {0, 4}}},
      {"a closed outline's first corner, examined last",
       {true, {{2, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}},
       {{2 + s, 0 + s}, {4, 0}, {4, 4}, {0, 4}, {0, 0}}},
      {"three in a line, open: the middle only", {false, {{0, 0}, {1, 1}, {2, 2}}}, {{0, 0}, {1 - s, 1 + s}, {2, 2}}},
      {"an open outline's ends stay", {false, {{0, 0}, {0, 3}}}, {{0, 0}, {0, 3}}},
  };
  // The geometries of all cases stay in the fixture's list until TearDown, so each gets an id of
  // its own.
  uint32_t id = 10;
  for (const Case& c : cases) {
    const uint32_t g = Geometry({c.outline}, id++);
    for (uint32_t i = 0; i < c.after.size(); ++i) {
      EXPECT_FLOAT_EQ(XY(g, i).first, c.after[i].first) << c.name << ", corner " << i;
      EXPECT_FLOAT_EQ(XY(g, i).second, c.after[i].second) << c.name << ", corner " << i;
    }
  }
}

TEST_F(GeometryPrepareTest, AMovedCornersOutlineBoxAndWallsFollowIt) {
  // The second outline lies wholly on y = 0, so its box can reach the height of one step just by
  // following the moved middle corner.
  const uint32_t g = Geometry({{false, {{0, 0}, {1, 1}, {2, 2}}}, {false, {{0, 0}, {1, 0}, {2, 0}}}});
  const PathPolygon& flat = At<PathPolygon>(Anchor(g, 1));
  EXPECT_FLOAT_EQ(flat.high.y, kSoundNudgeStep) << "the box holds the corner moved above the line";
  // The wall index is built after the pass: its walls end at the moved corner.
  bool found = false;
  // One wall whose second end lies on the moved corner (1 + s, s) is enough; an index built from
  // the old corners would have (1, 0) there.
  for (uint32_t i = 0; i < G(g).sorted_edge_count; ++i) {
    const OutlineEdge& e = At<OutlineEdge>(G(g).sorted_edges + 40 * i);
    found = found || (float(e.x2) == 1 + kSoundNudgeStep && float(e.y2) == kSoundNudgeStep);
  }
  EXPECT_TRUE(found);
}

TEST_F(GeometryPrepareTest, LinksWithoutTwoDistinctNodesAreCompactedAwayInTheirOrder) {
  const test::OutlineShape square{true, {{0, 0}, {4, 0}, {4, 4}, {0, 4}}};
  const uint32_t kept = Geometry({square}, 1, {{0, 1, 1.5f, 7, 0x70}, {2, 3, 2.5f, 8, 0x80}});
  // A start value that no count here equals, so the 2 below must have been written by the check.
  uint32_t good = 99;
  EXPECT_EQ(SoundLinksCheck(kept, &good), 1u);
  EXPECT_EQ(good, 2u);
  EXPECT_EQ(G(kept).link_count, 2u);

  // The second and fourth links join a node to itself, so ids 8 and 10 go and ids 7 and 9 stay.
  // Link records are 20 bytes apart, which puts id 9 at offset 20 afterwards.
  const uint32_t g = Geometry({square}, 2, {{0, 1, 1.5f, 7, 0}, {2, 2, 0, 8, 0}, {3, 0, 3.5f, 9, 0}, {1, 1, 0, 10, 0}});
  ASSERT_EQ(G(g).link_count, 2u);
  EXPECT_EQ(At<SoundLink>(G(g).links).id, 7);
  EXPECT_EQ(At<SoundLink>(G(g).links + 20).id, 9) << "the survivors keep their order";
  EXPECT_EQ(At<SoundLink>(G(g).links + 20).a, Node(g, 3));
  EXPECT_EQ(At<be<uint32_t>>(G(g).links - 4), 2u) << "the new array's count word";
  EXPECT_EQ(SoundLinksCheck(g, nullptr), 1u);

  const uint32_t none = Geometry({square}, 3, {{1, 1, 0, 7, 0}});
  EXPECT_EQ(G(none).link_count, 0u);
  EXPECT_EQ(G(none).links, 0u) << "no link left, no array";
}

// Fails each allocation of the init in turn and looks for the one that belongs to the compaction.
// The description is built by hand because the fixture's helper expects the init to succeed.
TEST_F(GeometryPrepareTest, ACompactionWithoutStorageRefusesTheGeometryAndLeavesNothing) {
  const uint32_t nodes = Record(16 * 4);
  const float corners[4][2] = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
  for (uint32_t i = 0; i < 4; ++i) At<SoundGeometryDescNode>(nodes + 16 * i) = {corners[i][0], corners[i][1], 0, 0};
  const uint32_t anchors = Record(12);
  At<SoundGeometryDescAnchor>(anchors) = {1, 0, 4};
  const uint32_t links = Record(40);
  At<SoundGeometryDescLink>(links) = {0, 1, 0, 7, 0};
  // The link from node 2 to itself is what makes a compaction necessary; without it there would be
  // no such allocation to fail.
  At<SoundGeometryDescLink>(links + 20) = {2, 2, 0, 8, 0};
  const uint32_t desc = Record(sizeof(SoundGeometryDesc));
  At<SoundGeometryDesc>(desc) = {5, 4, nodes, 1, anchors, 2, links, 0, 0, 4, kSoundGeometryNoId, kSoundGeometryNoId};
  // Count the allocations up to the compaction, then fail the compaction's.
  uint32_t calls = 0;
  // A number that is not reached, so nothing fails and calls ends as the number of allocations in
  // a whole init.
  FailAllocationNumber(UINT32_MAX, &calls);
  // The region lies in a record, which Bytes() does not count, so destroying it must bring the
  // count to 0 without a separate free.
  uint32_t g = SoundGeometryCreate(Record(sizeof(PathRegion)));
  ASSERT_EQ(SoundGeometryInit(g, desc, list_), 1u);
  SoundGeometryDestroy(g);
  SoundHeapSetFailureFilter({});
  ASSERT_EQ(Bytes(), 0u);
  uint32_t compactions_refused = 0;
  for (uint32_t n = 0; n < calls; ++n) {
    orvix::test::LogCapture log;
    g = SoundGeometryCreate(Record(sizeof(PathRegion)));
    uint32_t count = 0;
    FailAllocationNumber(n, &count);
    const uint32_t result = SoundGeometryInit(g, desc, list_);
    // Cleared before the checks and the destroy, so that they run with allocation working again.
    SoundHeapSetFailureFilter({});
    // An init may get by without some allocation; if it reports success, the bad link must still
    // be gone.
    if (result == 1) {
      EXPECT_EQ(G(g).link_count, 1u) << "allocation " << n;
    }
    for (const std::string& line : log.lines()) {
      if (line.find("no storage to compact its links") != std::string::npos) {
        ++compactions_refused;
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(G(g).link_count, 2u) << "the links as they were";
      }
    }
    SoundGeometryDestroy(g);
    EXPECT_EQ(Bytes(), 0u) << "allocation " << n;
  }
  // Exactly one of the allocations belongs to the compaction, so over the whole loop its refusal
  // is logged once.
  EXPECT_EQ(compactions_refused, 1u);
}

}  // namespace
}  // namespace tarn::sound
