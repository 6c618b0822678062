// Which map channel draws an object this frame, and the detail level and queue of the drawn ones.
#include "game/app/map_objects.h"

#include <gtest/gtest.h>

#include <vector>

#include "game/app/map_tree.h"
#include "game/core/short_array.h"
#include "game/core/step_order_log.h"
#include "game/render/render_object.h"
#include "game/render/renderer.h"
#include "tests/game/app/world_test_support.h"

namespace tarn::app {
namespace {

// SetUp stores this index in the object's box_written and Mark() reads the same node, so both must
// use the one constant, or the tests would change a mark that the object's cell never consults.
constexpr uint32_t kChannel = 4;
constexpr uint32_t kLeaf = 1366;

// Fixture with one object, one render item and one zeroed map tree. The object and its item share
// a single bounds record, so a test that resizes the box through the item changes it for both.
class MapObjectsTest : public test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    tree_ = NewZeroed(sizeof(MapTree));
    MapTreeInit(tree_);
    w().map_tree = tree_;
    *g_map_view = MapViewState{};
    g_map_view->camera = 0xCA0;
    g_map_view->scale_a = 1.0f;
    renderer_ = NewZeroed(sizeof(render::SceneRenderer));
    *render::g_renderer = renderer_;
    object_ = NewObject({0, 0, 0}, objects::ObjectTypeBits::kBoundsBox);
    item_ = NewZeroed(sizeof(render::RenderObject));
    const uint32_t bounds = NewZeroed(sizeof(math::Aabb));
    // The box runs from (0, 0, 0) to (2, 0, 0), so its diagonal is √4 = 2.
    At<math::Aabb>(bounds).max = {2, 0, 0};  // diagonal 2
    O().bounds = bounds;
    O().render = item_;
    O().box_written = kLeaf;
    I().bounds = bounds;
    // A squared distance of 1 keeps the distance at 1, so with scale A at 1 the interval in the
    // decision table is simply 2 + scale_b.
    I().view_distance_squared = 1.0f;
    // The volume starts around the object's box; tests that want it outside move the volume to 10
    // instead of moving the object.
    MapViewVolumeAround(0);
    core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    // The log holds a pointer to calls_, which dies with the fixture, so it has to be uninstalled
    // here.
    core::StepOrderLogInstall(nullptr);
    *render::g_renderer = 0;
    WorldTest::TearDown();
  }
  objects::GameObject& O() { return At<objects::GameObject>(object_); }
  render::RenderObject& I() { return At<render::RenderObject>(item_); }
  // Returns a reference into the tree, so an assignment changes the very byte MapObjectVisible
  // reads. In the cases below, the age sits from bit 3 up and 0x04 stands for a visible node.
  uint8_t& Mark() { return At<MapTree>(tree_).nodes[kLeaf].marks[kChannel]; }
  uint32_t Visible(uint32_t option = 1) { return MapObjectVisible(world_, object_, item_, 0, kChannel, 0, option); }

  std::vector<core::StepOrderEntry> calls_;
  uint32_t tree_ = 0, renderer_ = 0, object_ = 0, item_ = 0;
};

TEST_F(MapObjectsTest, WithoutTheOptionEveryObjectInViewIsDrawn) {
  // The three marks differ widely, yet the result is the same each time: with option 0 the mark
  // has no say. The channel bit set beforehand must survive next to kDrawnNow.
  for (uint8_t mark : {0x00, 0x50, 0xFF}) {
    Mark() = mark;
    I().channel_bits = 1u << kChannel;
    EXPECT_EQ(Visible(0), 1u);
    EXPECT_EQ(I().channel_bits, (1u << kChannel) | render::kDrawnNow);
    EXPECT_EQ(I().drawing_object, object_);
  }
}

TEST_F(MapObjectsTest, ACellPartlyInViewSkipsTheViewVolumeTest) {
  MapViewVolumeAround(10);  // a volume that holds nothing
  I().map_flags = render::RenderObjectMapBits::kCellPartly;
  EXPECT_EQ(Visible(0), 1u);
  // With kCellSeen added to kCellPartly the volume test runs again, and the same object is now
  // rejected.
  I().map_flags = render::RenderObjectMapBits::kCellPartly | render::RenderObjectMapBits::kCellSeen;
  EXPECT_EQ(Visible(0), 0u) << "tested, and outside";
}

// The intervals come from the apparent size: diagonal 2 at distance 1 is 2 times scale A, plus B.
TEST_F(MapObjectsTest, DrawDecisionsBySeenStateAgeAndInterval) {
  // The return value and the drawn bit are separate expectations because they can differ: an
  // unseen channel of age 5 returns 1 and still leaves the item undrawn.
  struct Case {
    const char* name;
    bool was;
    uint8_t mark;
    float scale_b;  // the interval is 2 + scale_b
    uint32_t result;
    bool drawn;
  };
  // Age and interval decide together. Age 12 is drawn at interval 22 but not at 15, and at
  // interval 2 age 10 is drawn while age 2 is not, so divisibility alone doesn't explain the rows.
  const Case cases[] = {
      {"never seen, visible node", false, 0x04, 0, 1, true},
      {"unseen channel, age 1", false, 1 << 3, 0, 1, true},
      {"unseen channel, old and not visible", false, 5 << 3, 0, 1, false},
      {"seen, visible, just marked", true, 0xFC, 0, 1, true},
      {"seen, visible, age 0", true, 0x04, -5, 1, true},
      {"interval 1 or less", true, 10 << 3, -1, 0, false},
      {"interval 2, age 10", true, 10 << 3, 0, 1, true},
      {"interval 2, age 13", true, 13 << 3, 0, 0, false},
      {"interval 2, age 2", true, 2 << 3, 0, 0, false},
      {"interval 15, age 10", true, 10 << 3, 13, 1, true},
      {"interval 15, age 12", true, 12 << 3, 13, 0, false},
      {"interval 22", true, 12 << 3, 20, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mark() = c.mark;
    g_map_view->scale_b = c.scale_b;
    // kDrawnNow is set beforehand in both branches, so a row that expects no drawing proves the
    // bit gets cleared, not merely left alone.
    I().channel_bits = c.was ? (1u << kChannel) | render::kDrawnNow : render::kDrawnNow;
    // 0x1234 doesn't fit in a mark byte, so finding it afterwards shows that last_summary is
    // written only for drawn items.
    I().last_summary = 0x1234;
    I().drawing_object = 0;
    EXPECT_EQ(Visible(), c.result);
    EXPECT_EQ((I().channel_bits & render::kDrawnNow) != 0, c.drawn);
    EXPECT_EQ(I().last_summary, c.drawn ? c.mark : 0x1234u);
    // The object is recorded even when the item is not drawn, unlike last_summary.
    EXPECT_EQ(I().drawing_object, object_);
  }
}

TEST_F(MapObjectsTest, AnObjectOutsideTheViewVolumeIsNotDrawn) {
  MapViewVolumeAround(10);
  I().channel_bits = 0;
  EXPECT_EQ(Visible(0), 0u);
  EXPECT_EQ(I().channel_bits & render::kDrawnNow, 0u);
  // An item without bounds is not tested at all.
  I().bounds = 0;
  EXPECT_EQ(Visible(0), 1u);
}

TEST_F(MapObjectsTest, QueueGivesTheDetailLevelAndPushesOnTheRenderersObjectList) {
  struct Case {
    const char* name;
    float diagonal, distance_squared;
    uint8_t level;
  };
  // The level follows size over distance. Diagonal 2 at distance √16 = 4 gives a ratio of 0.5 and
  // level 32; 100 at distance 2 gives 50, which stops at 255; 1 at distance 1e6 drops to 0.
  const Case cases[] = {
      {"within the near limit", 2, 1.0f, kMapNearestLevel},
      {"at distance 0", 2, 0.0f, kMapNearestLevel},
      {"half its size away", 2, 16.0f, 32},
      {"above 255", 100, 4.0f, 255},
      {"far", 1, 1e12f, 0},
  };
  const uint32_t list = renderer_ + uint32_t(offsetof(render::SceneRenderer, render_objects));
  uint16_t queued = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    At<math::Aabb>(I().bounds).max = {c.diagonal, 0, 0};
    I().view_distance_squared = c.distance_squared;
    MapObjectQueue(world_, object_, item_, 0, 0);
    EXPECT_EQ(I().size_measure, c.level);
    // The list is not emptied between cases, so the count climbs by one per call and the newest
    // item is at index queued - 1, four bytes per entry.
    ASSERT_EQ(At<core::ShortArray>(list).count, ++queued);
    EXPECT_EQ(At<orvix::be<uint32_t>>(At<core::ShortArray>(list).data + 4 * (queued - 1)), item_);
  }
  // Always drawn on the map: the level stays.
  I().flags = render::RenderObjectFlags::kAlwaysOnMap;
  // The item still has the bounds and distance of the "far" case, which would give level 0, so a 7
  // that survives proves the level was not computed again.
  I().size_measure = 7;
  MapObjectQueue(world_, object_, item_, 0, 0);
  EXPECT_EQ(I().size_measure, 7);
  EXPECT_EQ(At<core::ShortArray>(list).count, queued + 1);
  EXPECT_EQ(At<orvix::be<uint32_t>>(At<core::ShortArray>(list).data + 4 * queued), item_);
}

// A pair needs three things at once: an installed pair list, a nonzero group word and type bit
// 0x00010000. The steps supply them one by one, then take the type bit away.
TEST_F(MapObjectsTest, AGroupedObjectIsPairedWithItsGroup) {
  const uint32_t pairs = NewZeroed(sizeof(core::ShortArray));
  O().type = O().type | 0x00010000;
  I().group_word = 0;
  MapObjectQueue(world_, object_, item_, 0, 0);
  EXPECT_EQ(At<core::ShortArray>(pairs).count, 0) << "no pair list";
  *g_map_pair_list = pairs;
  MapObjectQueue(world_, object_, item_, 0, 0);
  EXPECT_EQ(At<core::ShortArray>(pairs).count, 0) << "no group word";
  I().group_word = 0x6A0;
  MapObjectQueue(world_, object_, item_, 0, 0);
  // One count covers a whole pair of two words, the item at offset 0 and its group word at offset
  // 4, so the count must not be read as a number of words.
  ASSERT_EQ(At<core::ShortArray>(pairs).count, 1);
  EXPECT_EQ(At<orvix::be<uint32_t>>(At<core::ShortArray>(pairs).data), item_);
  EXPECT_EQ(At<orvix::be<uint32_t>>(At<core::ShortArray>(pairs).data + 4), 0x6A0u);
  // The list and the group word stay in place, so only the missing type bit can keep the count at
  // 1.
  O().type = O().type & ~0x00010000u;
  MapObjectQueue(world_, object_, item_, 0, 0);
  EXPECT_EQ(At<core::ShortArray>(pairs).count, 1) << "an object not grouped";
  *g_map_pair_list = 0;
}

}  // namespace
}  // namespace tarn::app
