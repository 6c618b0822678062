// The derived outline's rebuild from the change list: created for the first waiting entry,
// released when nothing but removals is left, compacted past removed polygons with the rays that
// ended on them cast again, and, whatever frames the changes came in, equal to the outline that
// one rebuild of the same list from nothing makes.
#include "game/areas/area_rebuild_outline.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "game/areas/area_links.h"
#include "game/areas/path_request_queue.h"
#include "tests/game/areas/obstacle_area_support.h"
#include "tests/support/heap_walker.h"

namespace tarn::areas {
namespace {

using test::Polygon;

const Polygon kRoom = {{0, 0}, {30, 0}, {30, 20}, {0, 20}};

class AreaRebuildTest : public test::ObstacleAreaTest {
 protected:
  void SetUp() override {
    ObstacleAreaTest::SetUp();
    area_ = NewArea({kRoom});
  }
  uint32_t Contains(float x, float y) {
    const math::Vec3 p{x, y, 0.0f};
    return TableRecordContainsPoint(area_, &p);
  }
  uint32_t InUseBlocks() {
    tarn::test::HeapWalk walk;
    EXPECT_TRUE(tarn::test::CheckHeapInvariants(&walk));
    uint32_t n = 0;
    for (const tarn::test::WalkedBlock& b : walk.blocks) n += b.in_use && !b.fast ? 1 : 0;
    return n;
  }
  void Rebuild() { AreaRebuildOutline(area_, 0); }

  uint32_t area_ = 0;
};

TEST_F(AreaRebuildTest, AnEmptyListLeavesTheAreaItsOwnOutline) {
  Rebuild();
  EXPECT_EQ(Derived(area_), area_);
  EXPECT_TRUE(Entries(area_).empty());
}

TEST_F(AreaRebuildTest, TheFirstWaitingEntryMakesADerivedOutlineWithAHole) {
  const uint32_t box = NewObstacle(10, 10, 1, 1);
  AddEntry(area_, kChangeWaiting, box);
  Rebuild();
  ASSERT_NE(Derived(area_), area_);
  EXPECT_EQ(Entries(area_), (std::vector<Entry>{{kChangeMerged, box}}));
  EXPECT_EQ(Outline(Derived(area_)).polygon_sizes.count, 2u);
  EXPECT_EQ(Outline(area_).polygon_sizes.count, 1u) << "the base outline is not touched";
  EXPECT_EQ(Contains(10, 10), 0u) << "the obstacle's ground is outside the area";
  EXPECT_EQ(Contains(10.5f, 9.5f), 0u);
  EXPECT_EQ(Contains(12, 10), 1u);
  ExpectSameDerived(area_, RebuiltFromScratch(area_));
}

TEST_F(AreaRebuildTest, OnlyRemovalsLeftReleaseTheDerivedOutline) {
  const uint32_t a = NewObstacle(5, 5, 1, 1), b = NewObstacle(20, 10, 1, 1);
  const uint32_t objects_blocks = InUseBlocks();
  AddEntry(area_, kChangeWaiting, a);
  AddEntry(area_, kChangeWaiting, b);
  Rebuild();
  ASSERT_NE(Derived(area_), area_);
  EXPECT_EQ(Contains(5, 5), 0u);
  EntryOf(area_, 0).state = kChangeRemoval;
  EntryOf(area_, 1).state = kChangeRemoval;
  Rebuild();
  EXPECT_EQ(Derived(area_), area_);
  EXPECT_TRUE(Entries(area_).empty());
  EXPECT_EQ(Contains(5, 5), 1u) << "the base outline again";
  // The change list keeps its storage and the agents their area lists; nothing else is left.
  EXPECT_EQ(InUseBlocks(), objects_blocks + 3);
}

TEST_F(AreaRebuildTest, StatesMergedRemovedWaitingKeepTheFirstDropTheSecondAppendTheThird) {
  const uint32_t a = NewObstacle(5, 5, 1, 1), b = NewObstacle(15, 10, 2, 1), c = NewObstacle(25, 15, 1, 2);
  AddEntry(area_, kChangeWaiting, a);
  AddEntry(area_, kChangeWaiting, b);
  Rebuild();
  EntryOf(area_, 1).state = kChangeRemoval;
  AddEntry(area_, kChangeWaiting, c);
  Rebuild();
  EXPECT_EQ(Entries(area_), (std::vector<Entry>{{kChangeMerged, a}, {kChangeMerged, c}}));
  const AreaOutline& w = Outline(Derived(area_));
  ASSERT_EQ(w.polygon_sizes.count, 3u);
  EXPECT_EQ(Vertex(Derived(area_), 8).x, 24.0f) << "the third entry's polygon follows the first's";
  EXPECT_EQ(Contains(15, 10), 1u);
  EXPECT_EQ(Contains(25, 15), 0u);
  EXPECT_EQ(Contains(5, 5), 0u);
  ExpectSameDerived(area_, RebuiltFromScratch(area_));
}

TEST_F(AreaRebuildTest, AnEntryThatCannotBeMergedLeavesTheListAndTheAgentsAreas) {
  const uint32_t no_outline = NewObstacle(5, 5, 1, 1);
  Agent(AgentOf(no_outline)).outline = 0;
  struct Case {
    const char* name;
    uint32_t object;
    bool has_agent;
  };
  const Case cases[] = {
      {"outside the area", NewObstacle(50, 50, 1, 1), true},
      {"an agent without an outline", no_outline, true},
      {"an object without an agent", NewObject({5, 5, 0}), false},
  };
  for (const Case& c : cases) {
    AddEntry(area_, kChangeWaiting, c.object);
    Rebuild();
    EXPECT_TRUE(Entries(area_).empty()) << c.name;
    if (c.has_agent) {
      EXPECT_TRUE(AgentAreas(c.object).empty()) << c.name;
    }
  }
  // Among others, the failed entry's place goes to the last entry, which is merged in its turn.
  const uint32_t kept = NewObstacle(20, 10, 1, 1), late = NewObstacle(10, 15, 1, 1);
  AddEntry(area_, kChangeWaiting, kept);
  AddEntry(area_, kChangeWaiting, NewObstacle(50, 50, 1, 1));
  AddEntry(area_, kChangeWaiting, late);
  Rebuild();
  EXPECT_EQ(Entries(area_), (std::vector<Entry>{{kChangeMerged, kept}, {kChangeMerged, late}}));
  ExpectSameDerived(area_, RebuiltFromScratch(area_));
}

TEST_F(AreaRebuildTest, ABaseRayThatEndedOnADroppedPolygonIsCastAgain) {
  // Vertex 0's ray runs up and right from the corner; a box across it cuts it, a second one
  // further along would cut it too once the first is gone.
  At<math::Vec3>(Outline(area_).vertices.data).z = 1.5f;
  const math::Vec3f base = Ray(area_, 0);
  const uint32_t base_edge = RayEdge(area_, 0);
  ASSERT_GT(base.x, 0.0f);
  ASSERT_GT(base.y, 0.0f);
  const uint32_t near = NewObstacle(4, 5, 1, 1), far = NewObstacle(12, 13, 1, 1);
  struct Case {
    const char* name;
    std::vector<uint32_t> boxes;
  };
  for (const Case& c : {Case{"nothing else crosses it", {near}}, Case{"the far box crosses it", {near, far}}}) {
    for (uint32_t box : c.boxes) AddEntry(area_, kChangeWaiting, box);
    Rebuild();
    const uint32_t w = Derived(area_);
    EXPECT_EQ(RayEdge(w, 0), 7u) << c.name << ": the near box's bottom edge";
    EXPECT_NEAR(Ray(w, 0).y, 4.0f, 1e-4f) << c.name;
    EXPECT_EQ(Ray(w, 0).z, 1.5f) << c.name << ": a ray cut again keeps its vertex's height";
    EntryOf(area_, 0).state = kChangeRemoval;
    Rebuild();
    if (c.boxes.size() == 1) {
      ASSERT_EQ(Derived(area_), area_) << c.name;
    } else {
      ASSERT_NE(Derived(area_), area_);
      EXPECT_EQ(RayEdge(Derived(area_), 0), 7u) << c.name << ": the far box's bottom edge, moved down";
      EXPECT_NEAR(Ray(Derived(area_), 0).y, 12.0f, 1e-4f) << c.name;
      EntryOf(area_, 0).state = kChangeRemoval;
      AddEntry(area_, kChangeWaiting, NewObstacle(28, 2, 0.5f, 0.5f));  // keeps the outline alive
      Rebuild();
      EXPECT_EQ(RayEdge(Derived(area_), 0), base_edge) << c.name << ": the base ray and edge back";
      EXPECT_NEAR(Ray(Derived(area_), 0).x, base.x, 1e-4f) << c.name;
      EXPECT_NEAR(Ray(Derived(area_), 0).y, base.y, 1e-4f) << c.name;
    }
  }
}

TEST_F(AreaRebuildTest, AnObstacleMergedLaterCutsTheRaysOfOnesMergedBefore) {
  // The first box's rays reach the room's walls; the second box stands in the way of one of them.
  const uint32_t first = NewObstacle(10, 10, 1, 1), second = NewObstacle(14, 15, 1, 1);
  AddEntry(area_, kChangeWaiting, first);
  AddEntry(area_, kChangeWaiting, second);
  Rebuild();
  // The first box's corner (11, 11) points up and right, into the second box's bottom edge.
  EXPECT_EQ(RayEdge(Derived(area_), 6), 11u);
  EXPECT_NEAR(Ray(Derived(area_), 6).x, 3.0f, 1e-4f);
  ExpectSameDerived(area_, RebuiltFromScratch(area_));
}

TEST_F(AreaRebuildTest, ARemovalBeforeTheFirstMergeIsDroppedNotMerged) {
  // Without a derived outline no entry owns a polygon: one waiting for removal has none to lose.
  const uint32_t gone = NewObstacle(5, 5, 1, 1), stays = NewObstacle(20, 10, 1, 1);
  AddEntry(area_, kChangeWaiting, stays);
  AddEntry(area_, kChangeRemoval, gone);
  Rebuild();
  EXPECT_EQ(Entries(area_), (std::vector<Entry>{{kChangeMerged, stays}}));
  EXPECT_EQ(Outline(Derived(area_)).polygon_sizes.count, 2u);
  EXPECT_EQ(Contains(5, 5), 1u);
}

TEST_F(AreaRebuildTest, AnAreaWithoutRaysKeepsItsOwnOutline) {
  const uint32_t bare = NewRecord({kRoom});
  AddEntry(bare, kChangeWaiting, NewObstacle(5, 5, 1, 1));
  AreaRebuildOutline(bare, 0);
  EXPECT_EQ(Derived(bare), bare);
  EXPECT_EQ(Entries(bare).size(), 1u) << "the entry waits";
}

TEST_F(AreaRebuildTest, AnOccupancyChangeThatFindsTheRefreshListFullRebuildsAtOnce) {
  *g_path_request_queue = NewZeroed(sizeof(PathRequestQueue));
  PathRequestQueue& q = At<PathRequestQueue>(*g_path_request_queue);
  q.refresh_count = kRefreshSlots;
  const uint32_t box = NewObstacle(10, 10, 1, 1);
  GiveBoxShape(box, {-1, -1, 0}, {1, 1, 1});
  const test::CarriedArea c = NewCarriedArea(area_, {0, 0, -1}, {30, 20, 1});
  Attach(box, {c.carrier});
  Agent(AgentOf(box)).outline = 0;  // built by the switch from the shape
  ASSERT_EQ(AreaAgentSetActive(AgentOf(box), box, 1, 0, 1), box);
  EXPECT_EQ(Entries(area_), (std::vector<Entry>{{kChangeMerged, box}}));
  EXPECT_EQ(Contains(10, 10), 0u);
  EXPECT_EQ(Record(area_).queued, 0);
  EXPECT_EQ(AreaAgentSetActive(AgentOf(box), box, 0, 0, 1), 0u);
  EXPECT_TRUE(Entries(area_).empty()) << "the withdrawal is rebuilt at once too";
  EXPECT_EQ(Derived(area_), area_);
  EXPECT_EQ(Contains(10, 10), 1u);
}

TEST_F(AreaRebuildTest, ManyFramesOfAddsAndRemovesMatchARebuildFromNothing) {
  // Boxes on a grid of cells, so that no two overlap; each frame adds one, marks one merged box
  // for removal or withdraws a waiting one, then rebuilds.
  std::mt19937 random(127);
  std::uniform_real_distribution<float> size(0.3f, 1.1f), jitter(-0.4f, 0.4f);
  std::vector<uint32_t> boxes;
  for (uint32_t cx = 0; cx < 9; ++cx) {
    for (uint32_t cy = 0; cy < 6; ++cy) {
      boxes.push_back(NewObstacle(2.0f + 3.25f * cx + jitter(random), 2.0f + 3.2f * cy + jitter(random),
                                  size(random), size(random)));
    }
  }
  const uint32_t objects_blocks = InUseBlocks();
  std::vector<bool> placed(boxes.size(), false);
  std::set<uint32_t> ever_placed;
  for (uint32_t frame = 0; frame < 120; ++frame) {
    const uint32_t pick = random() % boxes.size();
    if (!placed[pick]) {
      AddEntry(area_, kChangeWaiting, boxes[pick]);
      placed[pick] = true;
      ever_placed.insert(pick);
    } else {
      for (uint32_t i = 0; i < Record(area_).change_entries.count; ++i) {
        if (EntryOf(area_, i).object == boxes[pick]) EntryOf(area_, i).state = kChangeRemoval;
      }
      placed[pick] = false;
    }
    Rebuild();
    const uint32_t scratch = RebuiltFromScratch(area_);
    ExpectSameDerived(area_, scratch);
    TableRecordRelease(scratch);
    core::HeapFreeLocked(scratch);
    if (HasFailure()) {
      ADD_FAILURE() << "frame " << frame;
      return;
    }
  }
  for (uint32_t i = 0; i < Record(area_).change_entries.count; ++i) EntryOf(area_, i).state = kChangeRemoval;
  Rebuild();
  EXPECT_EQ(Derived(area_), area_);
  // The change list and the agents' area lists keep their storage; no outline is left over.
  EXPECT_EQ(InUseBlocks(), objects_blocks + 1 + uint32_t(ever_placed.size()));
}

}  // namespace
}  // namespace tarn::areas
