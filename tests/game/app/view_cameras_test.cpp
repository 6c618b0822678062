// The view cameras: their matrices from orientation and pixel aspect, and the nearest counted
// camera's squared distance.
#include "game/app/view_cameras.h"

#include <gtest/gtest.h>

#include <limits>

#include "game/app/world_views.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_product.h"
#include "game/math/projection.h"
#include "game/render/render_object.h"
#include "game/render/view_record.h"
#include "tests/game/app/world_test_support.h"

namespace tarn::app {
namespace {

// One view sits in slot 0 with a complete render record, and viewer 0 gets a non-zero range
// because a zero range counts as inactive. The tests write viewers[0] and viewers[1] directly, so
// the slot indexes asserted at each add must match those entries.
class ViewCamerasTest : public test::WorldTest {
 protected:
  void SetUp() override {
    WorldTest::SetUp();
    view_ = render::ViewCreate();
    ASSERT_EQ(WorldViewSlotAdd(world_, view_), 0);
    render::ViewRecord& v = View(view_);
    v.width = 1280;
    v.height = 720;
    render::ViewRenderRecord& c = At<render::ViewRenderRecord>(v.render_record);
    c.param_a = 1.0f;
    c.param_b = 0.5f;
    c.param_c = 500.0f;
    c.matrix.m[3][0] = 5.0f;  // the camera stands at x = 5
    w().viewers[0].range = 1.0f;
  }
  // Returns a copy, so a matrix taken before an update can be compared with the one found after
  // it.
  math::Mat4f Camera() { return math::Load(View(view_).camera_matrix); }

  uint32_t view_ = 0;
};

TEST_F(ViewCamerasTest, TheCameraMatrixIsTheInverseOrientationThenTheViewsPerspective) {
  ViewCamerasUpdateProjection(world_);
  const render::ViewRenderRecord& c = At<render::ViewRenderRecord>(View(view_).render_record);
  math::Matrix44 expected, projection;
  math::Matrix44InverseAffine(&expected, &c.matrix);
  // The arguments are param_a, the pixel aspect 1280 / 720 (about 1.78), param_b and param_c. The
  // comparison below is exact, so the inverse has to be the left factor and the projection the
  // right one.
  math::BuildPerspectiveMatrixFov(&projection, 1.0f, 1280.0f / 720.0f, 0.5f, 500.0f);
  math::Matrix44Multiply(&expected, &expected, &projection);
  EXPECT_EQ(Camera(), math::Load(expected));
}

TEST_F(ViewCamerasTest, ViewsWithoutARangeOrAnAreaKeepTheirMatrix) {
  ViewCamerasUpdateProjection(world_);
  const math::Mat4f before = Camera();
  At<render::ViewRenderRecord>(View(view_).render_record).matrix.m[3][0] = -5.0f;  // a rebuild would differ
  w().viewers[0].range = 0.0f;
  ViewCamerasUpdateProjection(world_);
  EXPECT_EQ(Camera(), before) << "an inactive viewer";
  // The range is restored so that the cases below can be skipped for their area alone, not for an
  // inactive viewer.
  w().viewers[0].range = 1.0f;
  struct Case {
    uint16_t width, height;
    float width_fraction, height_fraction;
  } cases[] = {{0, 0, 1, 1}, {1280, 0, 1, 1}, {0, 720, 1, 1}, {1280, 720, 0, 1}, {1280, 720, 1, 0}};
  for (const Case& c : cases) {
    render::ViewRecord& v = View(view_);
    v.width = c.width;
    v.height = c.height;
    v.width_fraction = c.width_fraction;
    v.height_fraction = c.height_fraction;
    ViewCamerasUpdateProjection(world_);
    EXPECT_EQ(Camera(), before) << c.width << "x" << c.height;
    for (const auto& row : Camera()) {
      for (const float x : row) EXPECT_FALSE(std::isnan(x));
    }
  }
}

// The result is the squared gap between the camera and the object's sphere, (distance - radius)^2,
// and 0 once the camera is inside the radius. With radius 1 the cameras at 10 and -4 give 81 and
// 9, so 9 wins; with radius 5 the camera 4 away is inside.
TEST_F(ViewCamerasTest, NearestDistanceIsToTheClosestCountedCamera) {
  const uint32_t second = render::ViewCreate();
  ASSERT_EQ(WorldViewSlotAdd(world_, second), 1);
  View(view_).flags = render::ViewFlagBits::kCountsForDistance;
  View(second).flags = render::ViewFlagBits::kCountsForDistance;
  w().viewers[0].position[0] = 10.0f;
  w().viewers[1].position[0] = -4.0f;
  w().viewers[1].range = 1.0f;
  const uint32_t object = NewObject({0, 0, 0});
  float result = -1.0f;
  EXPECT_EQ(ViewCameraNearestDistanceSq(world_, object, 1.0f, &result), 1);
  EXPECT_EQ(result, 9.0f) << "(4 - 1)^2 from the second camera";
  EXPECT_EQ(ViewCameraNearestDistanceSq(world_, object, 5.0f, &result), 1);
  EXPECT_EQ(result, 0.0f) << "inside the radius of a camera";

  View(second).flags = 0;
  EXPECT_EQ(ViewCameraNearestDistanceSq(world_, object, 1.0f, &result), 1);
  EXPECT_EQ(result, 81.0f) << "only views with 0x40 count";
  View(view_).flags = 0;
  // With no counted view the answer is 0, yet the result is still overwritten with
  // kCameraDistanceNone; the -1 set here makes that write visible.
  result = -1.0f;
  EXPECT_EQ(ViewCameraNearestDistanceSq(world_, object, 1.0f, &result), 0);
  EXPECT_EQ(result, kCameraDistanceNone) << "nothing measured";
}

// One view counts for distance here, so an untouched result comes from the object itself and not
// from a lack of cameras. A full-weight render object answers 1 without a distance, so a caller
// can't take an answer of 1 as proof that the result was written.
TEST_F(ViewCamerasTest, HiddenUnplacedAndAlwaysNearObjectsLeaveTheResult) {
  View(view_).flags = render::ViewFlagBits::kCountsForDistance;
  const uint32_t hidden = NewObject({0, 0, 0});
  At<objects::GameObject>(hidden).state = objects::ObjectStateBits::kHidden;
  const uint32_t unplaced = NewObject({0, 0, 0});
  At<objects::GameObject>(unplaced).type = 0;
  const uint32_t always = NewObject({0, 0, 0}, objects::ObjectTypeBits::kRenderObject);
  At<objects::GameObject>(always).render = NewZeroed(sizeof(render::RenderObject));
  At<render::RenderObject>(At<objects::GameObject>(always).render).flags = render::RenderObjectFlags::kFullWeight;
  struct Case {
    uint32_t object;
    uint8_t answer;
  } cases[] = {{hidden, 0}, {unplaced, 0}, {always, 1}};
  for (const Case& c : cases) {
    float result = -1.0f;
    EXPECT_EQ(ViewCameraNearestDistanceSq(world_, c.object, 1.0f, &result), c.answer);
    EXPECT_EQ(result, -1.0f) << "not written";
  }
}

}  // namespace
}  // namespace tarn::app
