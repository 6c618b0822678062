// A render object's spatial summary: its distance to a viewpoint with the size measure, its world
// box from its parts, and the detail level picked by distance under the game's level floor.
#include "game/render/object_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/curves/curve_arrays.h"
#include "game/math/shapes.h"
#include "game/math/types.h"
#include "game/render/mesh_set.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_set.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using Flags = RenderObjectFlags;

// Holds one object together with reusable guest blocks for its box, the viewpoint and the result.
// Mesh sets, part resources and transforms are made for each test as needed, and the tests connect
// them to the object by writing their addresses into its fields.
class ObjectBoundsTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    object_ = RenderObjectCreate();
    ASSERT_NE(object_, 0u);
    bounds_ = Zeroed(sizeof(math::Aabb));
    point_ = Zeroed(sizeof(math::Vec3));
    out_ = Zeroed(sizeof(WorldBox));
  }
  void TearDown() override {
    // Detaches the mesh set first, so destroying the object does not reach a set that the fixture
    // made and may already have exchanged.
    O().mesh_set = 0;
    RenderObjectDestroy(object_);
    core::HeapFreeLocked(object_);
    GameHeapTest::TearDown();
  }
  uint32_t Zeroed(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    EXPECT_NE(block, 0u);
    return block;
  }
  RenderObject& O() { return At<RenderObject>(object_); }
  void Box(math::Vec3f lo, math::Vec3f hi) { At<math::Aabb>(bounds_) = {{lo.x, lo.y, lo.z}, {hi.x, hi.y, hi.z}}; }
  // Uses the same block each time: a later call overwrites the viewpoint of an earlier one.
  uint32_t Point(float x, float y, float z) {
    At<math::Vec3>(point_) = {x, y, z};
    return point_;
  }
  // A set of count base parts and the given level thresholds, each part a box resource.
  uint32_t NewSet(uint8_t count, std::initializer_list<float> thresholds) {
    const uint32_t set = MeshSetCreate(count, 1);
    At<MeshSet>(set).ref_count = 1;
    if (thresholds.size() != 0) {
      // Room is reserved before the entries are written through data. The count is set last, once
      // the entries exist.
      math::ShortArrayReserve64(set + uint32_t(offsetof(MeshSet, levels)), uint16_t(thresholds.size()));
      uint32_t i = 0;
      // An entry is 8 bytes, with its distance threshold first and a second value left at 0.
      for (float t : thresholds) At<MeshLevelEntry>(At<MeshSet>(set).levels.data + 8 * i++) = {t, 0};
      At<MeshSet>(set).levels.count = uint16_t(thresholds.size());
    }
    sets_.push_back(set);
    return set;
  }
  void PartBox(uint32_t set, uint32_t part, math::Vec3f lo, math::Vec3f hi) {
    const uint32_t r = Zeroed(sizeof(scene::MeshResource));
    scene::MeshResource& m = At<scene::MeshResource>(r);
    m.low_x = lo.x, m.low_y = lo.y, m.low_z = lo.z;
    m.high_x = hi.x, m.high_y = hi.y, m.high_z = hi.z;
    At<MeshPart>(MeshPartAddress(set, part)).resource = r;
  }
  // Makes a new matrix block on each call and points the object's transform at it, leaving earlier
  // blocks untouched.
  void Matrix(const float rows[4][4]) {
    const uint32_t m = Zeroed(sizeof(math::Matrix44));
    for (uint32_t r = 0; r < 4; ++r) {
      for (uint32_t c = 0; c < 4; ++c) At<math::Matrix44>(m).m[r][c] = rows[r][c];
    }
    O().transform = m;
  }
  float Min(uint32_t k) { return At<WorldBox>(out_).min[k]; }
  float Max(uint32_t k) { return At<WorldBox>(out_).max[k]; }
  uint32_t object_ = 0, bounds_ = 0, point_ = 0, out_ = 0;
  std::vector<uint32_t> sets_;
};

// d² is the squared distance to the nearest point of the box and g² its squared diagonal. The
// expected measures fit 100 * g / d, rounded and limited to 255. For the 2-unit cube seen from x =
// 5, d² is 3 * 3 = 9 and g² is 3 * 4 = 12, so 100 * sqrt(12 / 9) = 115.47 gives 115. Inside the
// box the distance is 0 and the limit applies.
TEST_F(ObjectBoundsTest, DistanceAndSizeMeasure) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    math::Vec3f lo, hi, viewpoint;
    float d2;
    uint8_t measure;
  } cases[] = {
      {"inside the box", {0, 0, 0}, {2, 2, 2}, {1, 1, 1}, 0.0f, 255},
      {"d² 9 and g² 12", {0, 0, 0}, {2, 2, 2}, {5, 1, 1}, 9.0f, 115},
      {"a small box far away", {0, 0, 0}, {0.01f, 0.01f, 0.01f}, {100, 0, 0}, 99.99f * 99.99f, 0},
      {"a large box close by", {0, 0, 0}, {50, 50, 50}, {51, 0, 0}, 1.0f, 255},
      {"a corner: every axis outside", {0, 0, 0}, {1, 1, 1}, {-1, -2, 3}, 1.0f + 4.0f + 4.0f, 58},
  };
  O().bounds = bounds_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box(c.lo, c.hi);
    ObjectDistanceUpdate(object_, Point(c.viewpoint.x, c.viewpoint.y, c.viewpoint.z));
    // The tolerance scales with the expected value, so for the viewpoint inside the box it is 0
    // and the distance must be exact.
    EXPECT_NEAR(float(O().view_distance_squared), c.d2, c.d2 * 1e-5f);
    EXPECT_EQ(O().size_measure, c.measure);
  }
  ObjectDistanceUpdate(object_, Point(kNaN, 0, 0));
  EXPECT_EQ(O().size_measure, 255) << "a NaN distance";

  O().bounds = 0;
  // Known values that the call must leave alone, since there is no box to measure from.
  O().view_distance_squared = 7.0f;
  O().size_measure = 3;
  ObjectDistanceUpdate(object_, Point(5, 1, 1));
  EXPECT_EQ(float(O().view_distance_squared), 7.0f) << "an object without a box keeps both";
  EXPECT_EQ(O().size_measure, 3);
}

TEST_F(ObjectBoundsTest, WorldBoxOfTheParts) {
  const float at123[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  // A quarter turn about z maps the cube from -1 to 1 onto itself, so both matrices must give the
  // same box: the position 1, 2, 3 plus and minus 1. An implementation that transformed only the
  // two corners without sorting them again would fail here.
  const float turned[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
  const uint32_t set = NewSet(1, {});
  PartBox(set, 0, {-1, -1, -1}, {1, 1, 1});
  O().mesh_set = set;
  for (const auto* rows : {at123, turned}) {
    Matrix(rows);
    ObjectWorldBounds(object_, out_);
    EXPECT_EQ(Min(0), 0.0f);
    EXPECT_EQ(Min(1), 1.0f);
    EXPECT_EQ(Min(2), 2.0f);
    EXPECT_EQ(Max(0), 2.0f);
    EXPECT_EQ(Max(1), 3.0f);
    EXPECT_EQ(Max(2), 4.0f);
  }
  // With this flag the transform address leads to three floats, not to a matrix, so both the flag
  // and the address have to change before the next call.
  O().flags = Flags::kPositionOnly;
  const uint32_t position = Zeroed(sizeof(math::Vec3));
  At<math::Vec3>(position) = {10, 0, 0};
  O().transform = position;
  ObjectWorldBounds(object_, out_);
  EXPECT_EQ(Min(0), 9.0f);
  EXPECT_EQ(Max(0), 11.0f);
  O().mesh_set = 0;
  ObjectWorldBounds(object_, out_);
  // The position is 10, 0, 0: the minimum x is 10 - 0.5 and the maximum z is 0 + 0.5.
  EXPECT_EQ(Min(0), 9.5f) << "no parts: half a unit around the position";
  EXPECT_EQ(Max(2), 0.5f);
}

TEST_F(ObjectBoundsTest, HiddenPartsLeaveTheBoxButPartZero) {
  const float at0[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  const uint32_t set = NewSet(3, {});
  PartBox(set, 0, {0, 0, 0}, {1, 1, 1});
  PartBox(set, 1, {5, 0, 0}, {6, 1, 1});
  PartBox(set, 2, {-4, 0, 0}, {-3, 1, 1});
  O().mesh_set = set;
  Matrix(at0);
  // Makes a pose with weights for three parts; the part weights are what hides a part from the
  // box.
  ObjectListPendingUpdate(object_, 3);
  const uint32_t weights = At<PoseRecord>(O().pose).part_weights;
  struct Case {
    // A product of 0 hides a part. Parts 0, 1 and 2 span x from 0 to 1, 5 to 6 and -4 to -3, so
    // hiding part 1 lowers the maximum from 6 to 1, and hiding part 2 as well raises the minimum
    // from -4 to 0.
    uint16_t product0, product1, product2;
    float min_x, max_x;
  } cases[] = {
      {65025, 65025, 65025, -4, 6},
      {0, 65025, 65025, -4, 6},  // part 0 counts hidden or not
      {65025, 0, 65025, -4, 1},
      {65025, 0, 0, 0, 1},
  };
  for (const Case& c : cases) {
    At<WeightEntry>(weights).weight_product = c.product0;
    At<WeightEntry>(weights + 4).weight_product = c.product1;
    At<WeightEntry>(weights + 8).weight_product = c.product2;
    ObjectWorldBounds(object_, out_);
    EXPECT_EQ(Min(0), c.min_x);
    EXPECT_EQ(Max(0), c.max_x);
  }
}

TEST_F(ObjectBoundsTest, LevelByDistanceAndTheLevelFloor) {
  O().bounds = bounds_;
  // The box is centred on the origin, so the viewpoint's x is the distance used for the level.
  Box({-1, -1, -1}, {1, 1, 1});
  O().level_blend = 0.75f;
  // An index that no set here has, so the first call can be seen to write nothing.
  O().level_index = 9;
  O().mesh_set = NewSet(1, {10});
  ObjectSelectLevel(object_, Point(100, 0, 0));
  EXPECT_EQ(O().level_index, 9) << "a one-level set writes nothing";
  O().mesh_set = NewSet(1, {10, 20, 30});
  // Distance 100 is past every threshold, yet without the flag the level is 0 and the blend keeps
  // its 0.75.
  ObjectSelectLevel(object_, Point(100, 0, 0));
  EXPECT_EQ(O().level_index, 0) << "without kLevelByDistance";
  EXPECT_EQ(float(O().level_blend), 0.75f);
  O().flags = Flags::kLevelByDistance;
  // 35 is past all three thresholds, which gives the last level, index 2; 5 is below the first and
  // gives 0.
  ObjectSelectLevel(object_, Point(35, 0, 0));
  EXPECT_EQ(O().level_index, 2) << "measured from the box centre";
  ObjectSelectLevel(object_, Point(5, 0, 0));
  EXPECT_EQ(O().level_index, 0);
  *g_level_floor_switch = 1;
  *g_level_floor = 5;
  // Distance alone would choose level 0. The floor of 5 raises it, and the set's three levels
  // limit the result to 2.
  ObjectSelectLevel(object_, Point(5, 0, 0));
  EXPECT_EQ(O().level_index, 2) << "a floor past the levels is the last level";
  // The floor is still switched on; the object's own flag exempts it, so the distance decides
  // again.
  O().flags = Flags::kLevelByDistance | Flags::kNoLevelFloor;
  ObjectSelectLevel(object_, Point(5, 0, 0));
  EXPECT_EQ(O().level_index, 0);
  *g_level_floor_switch = 0;
}

}  // namespace
}  // namespace tarn::render
