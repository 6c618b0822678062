// The viewer and activity-source records and the two proximity tests over the viewer records.
#include "game/app/world_viewers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/app/world_views.h"
#include "game/render/render_object.h"
#include "game/render/view_record.h"
#include "tests/game/app/world_test_support.h"

namespace tarn::app {
namespace {

using objects::ObjectTypeBits;

class WorldViewersTest : public test::WorldTest {
 protected:
  // An active view in a new slot whose camera matrix stands at position looking along axis.
  uint32_t AddViewer(math::Vec3f position, math::Vec3f axis, float fov = 0.5f, float range_scale = 10.0f) {
    const uint32_t view = render::ViewCreate();
    const uint8_t slot = WorldViewSlotAdd(world_, view);
    EXPECT_NE(slot, kNoViewSlot);
    render::ViewRenderRecord& c = At<render::ViewRenderRecord>(View(view).render_record);
    c.param_a = fov;
    c.param_d = range_scale;
    Place(view, position, axis);
    w().active_view_mask = w().active_view_mask | (1u << slot);
    return view;
  }
  void Place(uint32_t view, math::Vec3f position, math::Vec3f axis) {
    math::Matrix44& m = At<math::Matrix44>(At<render::ViewRenderRecord>(View(view).render_record).inverse_target);
    for (int i = 0; i < 3; ++i) {
      m.m[1][i] = (&axis.x)[i];
      m.m[3][i] = (&position.x)[i];
    }
  }
  // A viewer record set directly: active with the field value, at position looking along axis.
  void SetViewer(uint32_t k, math::Vec3f position, math::Vec3f axis, float field = 1.0f) {
    ViewerRecord& r = w().viewers[k];
    r.position[0] = position.x;
    r.position[1] = position.y;
    r.position[2] = position.z;
    r.axis[0] = axis.x;
    r.axis[1] = axis.y;
    r.axis[2] = axis.z;
    r.range = 1.0f;
    r.field_value = field;
    w().view_slots.count = uint8_t(std::max<uint32_t>(w().view_slots.count, k + 1));
  }
  uint32_t Near(uint32_t object) { return WorldObjectNearViewer(world_, object); }
  uint32_t Cone(uint32_t object, float size, float blend) {
    return WorldObjectInViewerCone(world_, object, size, blend);
  }
};

TEST_F(WorldViewersTest, EmptyAndInactiveSlotsGetNoRange) {
  w().viewers[0].range = 5.0f;
  ViewerRecordsUpdate(world_);
  EXPECT_EQ(w().viewers[0].range, 5.0f) << "no view slots: the records are untouched";

  AddViewer({1, 2, 3}, {0, 1, 0});
  ASSERT_EQ(WorldViewSlotAdd(world_, 0), 1);      // an empty slot
  AddViewer({0, 0, 0}, {0, 1, 0});
  w().active_view_mask = 1;                          // slot 2's bit is clear
  for (uint32_t k = 1; k < 3; ++k) {
    w().viewers[k].range = 5.0f;
    w().viewers[k].inverse_range_squared = 5.0f;
    w().viewers[k].movement = 7.0f;
  }
  ViewerRecordsUpdate(world_);
  EXPECT_NE(w().viewers[0].range, 0.0f);
  for (uint32_t k = 1; k < 3; ++k) {
    EXPECT_EQ(w().viewers[k].range, kViewerRangeInactive) << k;
    EXPECT_EQ(w().viewers[k].inverse_range_squared, kViewerInverseRangeInactive) << k;
    EXPECT_EQ(w().viewers[k].movement, 7.0f) << "nothing else changes";
  }
}

TEST_F(WorldViewersTest, AnActiveViewerTakesThePoseFieldAndRange) {
  const uint32_t view = AddViewer({3, 4, 0}, {0, 1, 0}, 0.5f, 10.0f);
  ViewerRecordsUpdate(world_);
  const ViewerRecord& r = w().viewers[0];
  EXPECT_EQ(r.position[0], 3.0f);
  EXPECT_EQ(r.position[1], 4.0f);
  EXPECT_EQ(r.axis[1], 1.0f);
  EXPECT_EQ(r.movement, 25.0f) << "the first jump from the origin shows in full";
  EXPECT_EQ(r.turn, 1.0f) << "from a zero axis the change is the unit";
  EXPECT_EQ(r.field_value, 0.5f);
  EXPECT_EQ(r.range, 40.0f) << "(1 / 0.5)^2 times the range scale";
  EXPECT_EQ(r.inverse_range_squared, 1.0f / 1600.0f);

  At<render::ViewRenderRecord>(View(view).render_record).param_a = 2.0f;
  ViewerRecordsUpdate(world_);
  EXPECT_EQ(w().viewers[0].range, 10.0f) << "a zoom below the unit is raised to the floor";
}

TEST_F(WorldViewersTest, MovementRisesAtOnceAndDecaysToTheMinimum) {
  const uint32_t view = AddViewer({0, 0, 0}, {0, 1, 0});
  ViewerRecordsUpdate(world_);
  EXPECT_EQ(w().viewers[0].movement, kViewerMovementMin) << "no movement at all becomes the minimum";
  Place(view, {0, 10, 0}, {0, 1, 0});
  ViewerRecordsUpdate(world_);
  EXPECT_EQ(w().viewers[0].movement, 100.0f);
  float expected = 100.0f;
  for (int i = 0; i < 3; ++i) {
    ViewerRecordsUpdate(world_);
    expected = kViewerNewWeight * 0.0f + kViewerOldWeight * expected;
    EXPECT_EQ(w().viewers[0].movement, expected) << "standing still, update " << i;
  }
  for (int i = 0; i < 2000; ++i) ViewerRecordsUpdate(world_);
  EXPECT_GT(w().viewers[0].movement, 0.0f) << "the decay never reaches 0";
  Place(view, {0, 1000, 0}, {0, 1, 0});
  ViewerRecordsUpdate(world_);
  EXPECT_EQ(w().viewers[0].movement, kViewerMovementCap) << "a jump above the maximum is capped";
  Place(view, {0, 1000, 0}, {0, -1, 0});
  ViewerRecordsUpdate(world_);
  EXPECT_EQ(w().viewers[0].turn, kViewerTurnMax) << "turning round: 1 - (-1) is at the maximum";
}

TEST_F(WorldViewersTest, SourceRecordsFollowTheSourcesUpToTheTable) {
  const uint32_t plain = NewObject({1, 2, 3});
  const uint32_t full = NewObject({4, 5, 6}, ObjectTypeBits::kFullTransform);
  w().sources[0] = {plain, 2.0f};
  w().sources[1] = {full, 0.0f};
  w().source_count = 2;
  ActivitySourceRecordsUpdate(world_);
  EXPECT_EQ(w().source_records[0].position[2], 3.0f);
  EXPECT_EQ(w().source_records[0].range, 2.0f);
  EXPECT_EQ(w().source_records[0].inverse_range_squared, 0.25f);
  EXPECT_EQ(w().source_records[1].position[0], 4.0f) << "the position after the axis rows";
  EXPECT_EQ(w().source_records[1].inverse_range_squared, std::numeric_limits<float>::infinity());

  for (uint32_t i = 0; i < kWorldSourceCount; ++i) w().sources[i] = {plain, 1.0f};
  const WorldListRecord after = w().activity_bands[0];
  const uint32_t second_count = uint32_t(w().second_source_count);
  w().source_count = 40;
  ActivitySourceRecordsUpdate(world_);
  EXPECT_EQ(w().source_records[kWorldSourceCount - 1].range, 1.0f);
  EXPECT_EQ(std::memcmp(&w().activity_bands[0], &after, sizeof after), 0) << "a count past 16 stops at the table";
  EXPECT_EQ(uint32_t(w().second_source_count), second_count);

  w().source_records[0].range = 9.0f;
  for (const int32_t count : {0, -1}) {
    w().source_count = count;
    ActivitySourceRecordsUpdate(world_);
    EXPECT_EQ(w().source_records[0].range, 9.0f) << count;
  }
}

TEST_F(WorldViewersTest, HiddenOrUnplacedObjectsAreNeverNear) {
  SetViewer(0, {0, 0, 0}, {0, 1, 0});
  const uint32_t hidden = NewObject({0, 0, 0});
  At<objects::GameObject>(hidden).state = objects::ObjectStateBits::kHidden;
  const uint32_t unplaced = NewObject({0, 0, 0});
  At<objects::GameObject>(unplaced).type = 0;
  for (const uint32_t object : {hidden, unplaced}) {
    EXPECT_EQ(Near(object), 0u);
    EXPECT_EQ(Cone(object, 100.0f, 1.0f), 0u);
  }
}

TEST_F(WorldViewersTest, AnAlwaysNearNodeIsNearWithoutViewers) {
  const uint32_t object = NewObject({0, 0, 0}, ObjectTypeBits::kRenderObject);
  At<objects::GameObject>(object).render = NewZeroed(sizeof(render::RenderObject));
  EXPECT_EQ(Near(object), 0u);
  At<render::RenderObject>(At<objects::GameObject>(object).render).flags = render::RenderObjectFlags::kFullWeight;
  EXPECT_EQ(Near(object), 1u);
  EXPECT_EQ(Cone(object, 0.0f, 0.0f), 1u);
}

TEST_F(WorldViewersTest, OnlyActiveViewersAreAsked) {
  const uint32_t object = NewObject({0, 0, 0});
  EXPECT_EQ(Near(object), 0u) << "no view slots";
  SetViewer(0, {0, 0, 0}, {0, 1, 0});
  w().viewers[0].range = 0.0f;
  EXPECT_EQ(Near(object), 0u);
  EXPECT_EQ(Cone(object, 100.0f, 1.0f), 0u);
  w().viewers[0].range = 1.0f;
  EXPECT_EQ(Near(object), 1u);
  *kCurrentWorld = 0;
  EXPECT_EQ(Near(object), 0u) << "the current world is asked, not the argument";
}

TEST_F(WorldViewersTest, NearDistanceIsStrict) {
  const float edge = std::sqrt(kViewerProximityDistanceSq);
  SetViewer(0, {0, 0, 0}, {0, 1, 0});
  EXPECT_EQ(Near(NewObject({edge - 0.5f, 0, 0})), 1u);
  EXPECT_EQ(Near(NewObject({edge, 0, 0})), 0u);
}

TEST_F(WorldViewersTest, ABoxHoldingTheViewerIsNearWhateverTheDistances) {
  const uint32_t object = NewObject({1000, 1000, 1000}, ObjectTypeBits::kBoundsBox);
  const uint32_t bounds = NewZeroed(sizeof(math::Aabb));
  At<objects::GameObject>(object).bounds = bounds;
  math::Aabb& box = At<math::Aabb>(bounds);
  math::Store(box.min, {-1, -1, -1});
  math::Store(box.max, {1, 1, 1});
  SetViewer(0, {0, 0.5f, 1}, {0, 1, 0});
  EXPECT_EQ(Near(object), 1u);
  EXPECT_EQ(Cone(object, 0.0f, 0.0f), 1u);
  // Outside, the distance is to the nearest point of the box, not to the position.
  SetViewer(0, {0, 0, 1 + std::sqrt(kViewerProximityDistanceSq) - 1}, {0, 1, 0});
  EXPECT_EQ(Near(object), 1u);
}

TEST_F(WorldViewersTest, TheConeTestsSizeThenDirection) {
  SetViewer(0, {0, 0, 0}, {0, 1, 0}, 1.0f);
  const float far = std::sqrt(kViewerNearDistanceSq) * 4;
  const uint32_t ahead = NewObject({0, far, 0});
  const uint32_t behind = NewObject({0, -far, 0});
  const uint32_t near = NewObject({0, -1, 0});
  // The size test: size² > d² (size scale × field)^4.
  const float big = 1.0f, tiny = 1e-6f;
  EXPECT_EQ(Cone(near, tiny, 0.0f), 1u) << "inside the near distance";
  EXPECT_EQ(Cone(ahead, tiny, 1.0f), 0u) << "too small on screen";
  EXPECT_EQ(Cone(ahead, big, 0.0f), 1u) << "straight ahead";
  EXPECT_EQ(Cone(behind, big, 0.0f), 0u);
  EXPECT_EQ(Cone(behind, big, kViewerBlendLimit), 1u) << "at the blend limit the cone is not asked";
  const uint32_t side = NewObject({far, far, 0});  // 45 degrees off the axis
  EXPECT_EQ(Cone(side, big, 0.0f), 0u) << "half-angle 0.5 at blend 0 and field 1";
  SetViewer(0, {0, 0, 0}, {0, 1, 0}, 4.0f);  // a wider field: half-angle 2
  EXPECT_EQ(Cone(side, big, 0.0f), 1u);
}

}  // namespace
}  // namespace tarn::app
