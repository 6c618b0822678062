// The natives on the current object's scale, mesh size, bounds centre and level, called through the
// VM's native-call path.
#include "game/natives/scale_level_natives.h"

#include <gtest/gtest.h>

#include <limits>

#include "bridge/guest_function.h"
#include "game/render/render_object.h"
#include "game/scene/mesh_set.h"
#include "tests/support/native_fixture.h"

namespace tarn::natives {
namespace {

using math::Vec3f;
using Bits = objects::ObjectTypeBits;

class ScaleLevelNativesTest : public test::NativeTest {
 protected:
  // The type word is applied before the rows are stored because the matrix needs the full
  // transform part to be there. Combining with the present bits lets a test call this after it has
  // attached other parts.
  void SetRows(math::Mat4f rows) {
    // Keeps the other parts: a word without them would take them away.
    objects::GameObjectApplyTypeWord(current_, Object(current_).type | Bits::kPlaced | Bits::kFullTransform);
    math::Store(Matrix(current_), rows);
  }
  // Has a side effect: the first call attaches a zeroed record to the current object, and later
  // calls return the same one. A test of the case without a record must run before it.
  render::RenderObject& Level() {
    objects::GameObject& o = Object(current_);
    o.type = o.type | Bits::kRenderObject;
    if (o.render == 0) o.render = NewZeroed(sizeof(render::RenderObject));
    return At<render::RenderObject>(o.render);
  }
};

TEST_F(ScaleLevelNativesTest, ScalesAreTheRowLengths) {
  // Starts at zero, so the (1, 1, 1) expected below has to be written by the native.
  const uint32_t out = NewVec({});
  const uint32_t scale = TARN_GUEST_ADDRESS(NativeObjectGetScale);
  const uint32_t max = TARN_GUEST_ADDRESS(NativeObjectGetMaxScale);
  Call(scale, {out});
  EXPECT_EQ(Vec(out), (Vec3f{1, 1, 1})) << "no full transform";
  EXPECT_EQ(CallFloat(max), 1.0f);
  // The first case has 7s in the fourth column and 9s in the fourth row, and neither may count:
  // row 0 has length 1, where including the 7 would give the root of 50. In the second case (0, 4,
  // 3) has length 5, which a largest-component rule would report as 4.
  struct Case {
    math::Mat4f rows;
    Vec3f lengths;
    float max;
  } cases[] = {
      {{{{1, 0, 0, 7}, {0, 0, 3, 7}, {0, 2, 0, 7}, {9, 9, 9, 1}}}, {1, 3, 2}, 3},
      {{{{0, 4, 3, 0}, {1, 0, 0, 0}, {0, 0, 5, 0}, {0, 0, 0, 1}}}, {5, 1, 5}, 5},
      {{{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}}}, {2, 2, 2}, 2},
  };
  for (const Case& c : cases) {
    SetRows(c.rows);
    Call(scale, {out});
    EXPECT_EQ(Vec(out), c.lengths);
    EXPECT_EQ(CallFloat(max), c.max);
  }
}

TEST_F(ScaleLevelNativesTest, MeshSizesTimesTheSmallestScale) {
  const uint32_t width = TARN_GUEST_ADDRESS(NativeObjectGetMeshWidth);
  const uint32_t depth = TARN_GUEST_ADDRESS(NativeObjectGetMeshDepth);
  EXPECT_EQ(CallFloat(width), 0.0f) << "no level record";
  render::RenderObject& level = Level();
  EXPECT_EQ(CallFloat(width), 0.0f) << "no mesh set";
  const uint32_t set = NewZeroed(sizeof(scene::MeshSet));
  const uint32_t resource = NewZeroed(sizeof(scene::MeshResource));
  // The size is reached in steps, from the level record to the mesh set to the resource of part 0,
  // and the checks above stop at the first two missing links.
  level.mesh_set = set;
  At<scene::MeshSet>(set).parts[0].resource = resource;
  scene::MeshResource& r = At<scene::MeshResource>(resource);
  r.low_x = -1.0f;
  r.high_x = 3.0f;
  r.low_z = 2.0f;
  r.high_z = 2.5f;
  // There is no full transform yet, so the factor is 1: 3 - (-1) = 4 for the width and 2.5 - 2 =
  // 0.5 for the depth.
  EXPECT_EQ(CallFloat(width), 4.0f);
  EXPECT_EQ(CallFloat(depth), 0.5f);
  // The row lengths are 3, 2 and 4. The smallest belongs to Y, an axis that neither size is
  // measured along, so 4 * 2 = 8 and 0.5 * 2 = 1 show that one common factor is used and not the
  // scale of the measured axis.
  SetRows({{{3, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 4, 0}, {0, 0, 0, 1}}});
  Object(current_).type = Object(current_).type | Bits::kRenderObject;
  EXPECT_EQ(CallFloat(width), 8.0f);
  EXPECT_EQ(CallFloat(depth), 1.0f);
}

TEST_F(ScaleLevelNativesTest, LevelRecordExtentSpansTheBaseParts) {
  const uint32_t extent = TARN_GUEST_ADDRESS(NativeObjectGetLevelRecordExtent);
  // The -7s mark an untouched vector: a native that returns early leaves them, while one that
  // writes a result replaces them.
  const uint32_t out = NewVec({-7, -7, -7});
  Call(extent, {out});
  EXPECT_EQ(Vec(out), (Vec3f{-7, -7, -7})) << "no level record";
  render::RenderObject& level = Level();
  Call(extent, {out});
  // The inverted box's -bound minus +bound overflows.
  const float empty = -std::numeric_limits<float>::infinity();
  EXPECT_EQ(Vec(out), (Vec3f{empty, empty, empty})) << "no mesh set: the inverted box";

  // Three base parts (one slot empty) and a second level whose part lies far out: only the base
  // parts count, and no record past part_count is read.
  const uint32_t set = NewZeroed(sizeof(scene::MeshSet) + 5 * sizeof(scene::MeshPart));
  level.mesh_set = set;
  scene::MeshSet& s = At<scene::MeshSet>(set);
  // Three parts to a level and six records in all, so index 3 is the first part of the second
  // level.
  s.count = 3;
  s.part_count = 6;
  // Gives one part slot a resource with the given bounds. A slot that is not filled keeps resource
  // 0, as index 1 does below.
  const auto part = [&](uint32_t index, Vec3f lo, Vec3f hi) {
    const uint32_t resource = NewZeroed(sizeof(scene::MeshResource));
    scene::MeshResource& r = At<scene::MeshResource>(resource);
    r.low_x = lo.x, r.low_y = lo.y, r.low_z = lo.z;
    r.high_x = hi.x, r.high_y = hi.y, r.high_z = hi.z;
    At<scene::MeshPart>(scene::MeshPartAddress(set, index)).resource = resource;
  };
  part(0, {-1, 0, 2}, {1, 1, 3});
  part(2, {0, -2, 1}, {4, 0.5f, 2});
  part(3, {-100, -100, -100}, {100, 100, 100});
  // The union of parts 0 and 2 runs from -1 to 4 on X, -2 to 1 on Y and 1 to 3 on Z, giving 5, 3
  // and 2. Counting part 3 would give 200 on each axis.
  Call(extent, {out});
  EXPECT_EQ(Vec(out), (Vec3f{5, 3, 2}));

  // Now the record count is below the base count of 3, and the smaller one limits the loop: part 0
  // alone spans 2, 1 and 1.
  s.part_count = 1;
  Call(extent, {out});
  EXPECT_EQ(Vec(out), (Vec3f{2, 1, 1})) << "a set with one record has one part to read";
}

TEST_F(ScaleLevelNativesTest, BoundsCentre) {
  const uint32_t out = NewVec({-7, -7, -7});
  Call(TARN_GUEST_ADDRESS(NativeBoundsGetCentre), {out});
  EXPECT_EQ(Vec(out), (Vec3f{-7, -7, -7})) << "no bounds record";
  Object(current_).type = Object(current_).type | Bits::kBoundsBox;
  math::Aabb& box = SetBounds(current_, objects::kBoundsBoxBytes).world;
  math::Store(box.min, {0, 0, 0});
  // The centre is halfway between the corners, (1, 2, 3). With the low corner at the origin, that
  // is half of this one.
  math::Store(box.max, {2, 4, 6});
  Call(TARN_GUEST_ADDRESS(NativeBoundsGetCentre), {out});
  EXPECT_EQ(Vec(out), (Vec3f{1, 2, 3}));
}

TEST_F(ScaleLevelNativesTest, LevelsAreClampedAndStored) {
  const uint32_t set = TARN_GUEST_ADDRESS(NativeObjectSetLevel);
  const uint32_t get = TARN_GUEST_ADDRESS(NativeObjectGetLevel);
  EXPECT_EQ(CallFloat(get), 1.0f) << "no level record";
  Call(set, {0.5f});
  // The record is attached after the first set call and comes zeroed, so a weight of 0 shows that
  // the earlier 0.5 was not kept for it.
  render::RenderObject& level = Level();
  EXPECT_EQ(level.weight, 0) << "nothing stored without a level record";
  // The level is held as one byte: 0.5 * 255 = 127.5 is stored as 128, values outside 0 to 1 go to
  // the nearer end, and a NaN ends at 255.
  struct Case {
    float value;
    uint8_t byte;
  } cases[] = {
      {0.5f, 128}, {-3.0f, 0}, {0.0f, 0}, {1.0f, 255}, {7.0f, 255}, {std::numeric_limits<float>::quiet_NaN(), 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    Call(set, {c.value});
    EXPECT_EQ(level.weight, c.byte);
    // The getter rebuilds the level from the byte, so the expected value is computed from the byte
    // and not from the float that was set.
    EXPECT_EQ(CallFloat(get), float(c.byte) * kLevelPerByte);
  }
}

}  // namespace
}  // namespace tarn::natives
