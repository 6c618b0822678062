// Points through a view: onto its pixels, to and from its screen with the anchor grid and the
// clamps, the test cube, and the visibility of boxes.
#include "game/render/view_points.h"
#include "game/render/view_rect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "game/core/guest_ref.h"
#include "game/render/renderer.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// The fixture builds a view of 640 by 480 pixels and its camera in guest memory, with x to the
// right, y ahead and z up. Every function under test takes guest addresses, so points go in
// through `point_` and results come back through `out_`. Tests that change the view or the camera
// work on this test's own records.
class ViewProjectionTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    view_ = NewZeroed(sizeof(ViewRecord));
    camera_ = NewZeroed(sizeof(ViewRenderRecord));
    transform_ = NewZeroed(sizeof(math::Matrix44));
    math::Store(core::GuestRef<math::Matrix44>(transform_), math::kIdentity);
    ViewRecord& v = core::GuestRef<ViewRecord>(view_);
    v.width = 640;
    v.height = 480;
    // Fractions of 1 let the picture fill the whole view; the offsets and origins stay 0 from the
    // zeroed record.
    v.width_fraction = 1.0f;
    v.height_fraction = 1.0f;
    v.render_record = camera_;
    ViewRenderRecord& c = core::GuestRef<ViewRenderRecord>(camera_);
    c.inverse_target = transform_;
    // The angle of view is a right angle, and the near and far distances are 1 and 100. The
    // expected positions and depths below rest on these three values.
    c.param_a = std::numbers::pi_v<float> / 2;
    c.param_b = 1.0f;
    c.param_c = 100.0f;
    point_ = NewZeroed(sizeof(math::Vec3));
    out_ = NewZeroed(sizeof(math::Vec3));
  }
  uint32_t NewZeroed(uint32_t size) {
    core::HeapLockScope lock;
    const uint32_t a = core::HeapNew(size);
    EXPECT_NE(a, 0u);
    // The block is cleared byte by byte, so fields that a test does not set are known to be 0.
    for (uint32_t i = 0; i < size; ++i) core::GuestRef<uint8_t>(a + i) = 0;
    return a;
  }
  // The call writes its result to `out_`, which the next call overwrites, so the value is loaded
  // and returned as a copy.
  math::Vec3f Project(math::Vec3f p) {
    math::Store(core::GuestRef<math::Vec3>(point_), p);
    ViewProjectToPixels(view_, out_, point_);
    return math::Load(core::GuestRef<math::Vec3>(out_));
  }

  uint32_t view_ = 0, camera_ = 0, transform_ = 0, point_ = 0, out_ = 0;
};

TEST_F(ViewProjectionTest, PointsAheadLandOnTheViewsPixels) {
  // A right angle of view: a point as far up as it is ahead lies at the top edge.
  struct Case {
    math::Vec3f point;
    // For the point (0, 10, 5), height over distance is 0.5, which moves it 0.5 · 240 = 120 pixels
    // up from 240. For (10, 10, 0) the ratio 1 is scaled by 480 / 640 = 0.75, so x is 320 + 0.75 ·
    // 320 = 560.
    float x, y;
  } cases[] = {
      {{0, 10, 0}, 320, 240},
      {{0, 10, 5}, 320, 120},
      {{0, 10, -10}, 320, 480},
      {{10, 10, 0}, 560, 240},  // x is scaled by height over width
      {{-5, 20, 0}, 260, 240},
  };
  for (const Case& c : cases) {
    const math::Vec3f p = Project(c.point);
    EXPECT_NEAR(p.x, c.x, 1e-3f) << c.point.x << ", " << c.point.y << ", " << c.point.z;
    EXPECT_NEAR(p.y, c.y, 1e-3f);
  }
  // This is far / (far - near). The depth is q · (1 - near / distance), so a distance of 10 gives
  // q · 0.9, about 0.909, and the near distance 1 gives 0.
  const float q = 100.0f / 99.0f;
  EXPECT_NEAR(Project({0, 10, 0}).z, q * 0.9f, 1e-6f) << "depth runs from 0 at the near plane";
  EXPECT_NEAR(Project({0, 1, 0}).z, 0.0f, 1e-6f);
}

TEST_F(ViewProjectionTest, TheCameraAndTheSubRectangleMoveThePicture) {
  // Element [3][1] is the y translation of the camera. It stays set for the second half of the
  // test, where the origin must still lie ahead.
  core::GuestRef<math::Matrix44>(transform_).m[3][1] = -10.0f;
  math::Vec3f p = Project({0, 0, 0});
  EXPECT_NEAR(p.x, 320, 1e-3f) << "a camera 10 behind the origin sees it 10 ahead";
  EXPECT_NEAR(p.y, 240, 1e-3f);

  ViewRecord& v = core::GuestRef<ViewRecord>(view_);
  v.width = 1280;
  v.left = 8;
  v.top = 4;
  v.x_fraction = 0.5f;
  v.width_fraction = 0.5f;
  // The picture is half of 1280, so it is 640 wide and starts at 0.5 · 1280 = 640. The centre lies
  // at 8 + 640 + 320 = 968 across and 4 + 240 = 244 down.
  p = Project({0, 0, 0});
  EXPECT_NEAR(p.x, 8 + 640 + 320, 1e-3f) << "the left origin, the offset and the half width";
  EXPECT_NEAR(p.y, 4 + 240, 1e-3f) << "the top origin moves the picture down";
}

TEST_F(ViewProjectionTest, AnchorsShiftTheScreenPosition) {
  auto screen = [&](uint8_t anchor) {
    // The point is stored anew for each call and lies off the centre, so the shift is tested on a
    // position that is not zero.
    math::Store(core::GuestRef<math::Vec3>(point_), {0.5f, 10, 0});
    EXPECT_EQ(ViewPointToScreen(view_, out_, point_, 1, anchor, 0), 1u);
    return math::Load(core::GuestRef<math::Vec3>(out_));
  };
  const math::Vec3f centre = screen(4);
  struct Case {
    uint8_t anchor;
    // Anchors 0 to 8 form a grid of three by three with the column anchor % 3 and the row anchor /
    // 3. Anchor 3 is column 0 of row 1, so it shifts left only; 8 shifts right and down. Values
    // from 9 on shift nothing.
    float dx, dy;
  } cases[] = {{0, -kViewHalf, -kViewHalf}, {2, kViewHalf, -kViewHalf}, {3, -kViewHalf, 0}, {4, 0, 0},
               {8, kViewHalf, kViewHalf},   {9, 0, 0},                  {200, 0, 0}};
  for (const Case& c : cases) {
    const math::Vec3f p = screen(c.anchor);
    EXPECT_FLOAT_EQ(p.x, centre.x + c.dx) << int(c.anchor);
    EXPECT_FLOAT_EQ(p.y, centre.y + c.dy) << int(c.anchor);
  }
}

TEST_F(ViewProjectionTest, OnlyCameraSpaceScreenPositionsAreClamped) {
  math::Store(core::GuestRef<math::Vec3>(point_), {500, 10, -500});  // far right, far down
  ASSERT_EQ(ViewPointToScreen(view_, out_, point_, 1, 4, 1), 1u);
  math::Vec3f p = math::Load(core::GuestRef<math::Vec3>(out_));
  EXPECT_EQ(p.x, float(kViewClampHigh));
  // Either end of the range is accepted, so this test does not settle which way y runs on the
  // screen.
  EXPECT_TRUE(p.y == float(kViewClampHigh) || p.y == float(kViewClampLow)) << p.y;
  ASSERT_EQ(ViewPointToScreen(view_, out_, point_, 0, 4, 1), 1u);
  p = math::Load(core::GuestRef<math::Vec3>(out_));
  EXPECT_GT(p.x, float(kViewClampHigh)) << "outside camera space nothing is clamped";
  // The last argument decides about points outside the view volume: with 0 the same point is
  // refused, with 1 it was accepted above. It does not help a point at the eye, which is refused
  // either way.
  EXPECT_EQ(ViewPointToScreen(view_, out_, point_, 0, 4, 0), 0u) << "outside the view volume";
  math::Store(core::GuestRef<math::Vec3>(point_), {0, 0, 0});
  EXPECT_EQ(ViewPointToScreen(view_, out_, point_, 1, 4, 1), 0u) << "at the eye";
}

TEST_F(ViewProjectionTest, PixelPositionsAreClampedOrTestedAgainstTheSubRectangle) {
  math::Store(core::GuestRef<math::Vec3>(point_), {0, 10, 0});
  EXPECT_EQ(ViewPointToPixel(view_, out_, point_, 0, 0), 1u);
  EXPECT_NEAR(float(core::GuestRef<math::Vec3>(out_).x), 320.0f, 1e-3f);
  // The ratio 10 puts the point at 320 + 10 · 0.75 · 320 = 2720 across and 240 + 10 · 240 = 2640
  // down, far beyond both edges.
  math::Store(core::GuestRef<math::Vec3>(point_), {100, 10, -100});
  EXPECT_EQ(ViewPointToPixel(view_, out_, point_, 0, 0), 0u) << "off the right edge";
  // A return of 0 does not mean the output is untouched: the unclamped position is stored. Only
  // the point at the eye, tested below, leaves `out_` alone.
  EXPECT_GT(float(core::GuestRef<math::Vec3>(out_).x), 640.0f) << "written all the same";
  EXPECT_EQ(ViewPointToPixel(view_, out_, point_, 0, 1), 1u);
  EXPECT_EQ(float(core::GuestRef<math::Vec3>(out_).x), 640.0f) << "clamped to the right edge";
  EXPECT_EQ(float(core::GuestRef<math::Vec3>(out_).y), 480.0f) << "and to the bottom edge";
  math::Store(core::GuestRef<math::Vec3>(out_), {7, 7, 7});
  math::Store(core::GuestRef<math::Vec3>(point_), {0, 0, 0});
  EXPECT_EQ(ViewPointToPixel(view_, out_, point_, 0, 1), 0u) << "at the eye";
  EXPECT_EQ(float(core::GuestRef<math::Vec3>(out_).x), 7.0f) << "nothing written";
}

TEST_F(ViewProjectionTest, ScreenPointsOutsideTheTestCubeGiveNothing) {
  math::Store(core::GuestRef<math::Vec3>(out_), {7, 7, 7});
  // 50 lies far outside the cube, so the call gives 0 and the 7s stay in place. The second call
  // has to overwrite them.
  EXPECT_EQ(ViewScreenToPoint(view_, out_, 50.0f, 0, 0, 0, 4), 0u);
  EXPECT_EQ(float(core::GuestRef<math::Vec3>(out_).x), 7.0f);
  EXPECT_EQ(ViewScreenToPoint(view_, out_, 0, 0, 0, 1, 4), 1u) << "the screen's centre";
  EXPECT_NEAR(float(core::GuestRef<math::Vec3>(out_).x), 0.0f, 1e-5f);
}

TEST_F(ViewProjectionTest, TheTestCubeIncludesItsFaces) {
  struct Case {
    math::Vec3f p;
    // The bounds belong to the cube: 1 and -1 are inside, 1.0001 is not. A NaN coordinate counts
    // as outside.
    uint32_t inside;
  } cases[] = {{{1, 1, 1}, 1}, {{-1, 0, 1}, 1}, {{1.0001f, 0, 0}, 0}, {{0, 0, std::nanf("")}, 0}};
  for (const Case& c : cases) {
    math::Store(core::GuestRef<math::Vec3>(point_), c.p);
    EXPECT_EQ(Vec3WithinCube(point_, 1.0f), c.inside) << c.p.x << " " << c.p.z;
  }
}

TEST_F(ViewProjectionTest, BoxesAreVisibleUnlessAllExtremesLieBeyondOneSide) {
  // The matrix is set directly, without the camera's projection, so the box corners are clip
  // coordinates with w equal to 1.
  math::Store(core::GuestRef<ViewRecord>(view_).camera_matrix, math::kIdentity);  // clip space = world
  const uint32_t box = NewZeroed(6 * sizeof(float));
  struct Case {
    const char* name;
    // The minimum corner comes first, then the maximum. A box from x = -5 to -3 is hidden because
    // both extremes lie beyond the left side, while one from -3 to -0.5 reaches back inside and is
    // visible. The box at depth 5 to 10 counts as visible, so lying beyond the far plane hides
    // nothing.
    float b[6];
    uint32_t visible;
  } cases[] = {
      {"inside", {-0.5f, -0.5f, 0.2f, 0.5f, 0.5f, 0.8f}, 1},
      {"straddling the left plane", {-3, -0.5f, 0.2f, -0.5f, 0.5f, 0.8f}, 1},
      {"left of the screen", {-5, -0.5f, 0.2f, -3, 0.5f, 0.8f}, 0},
      {"above the screen", {-0.5f, 2, 0.2f, 0.5f, 3, 0.8f}, 0},
      {"in front of the near bound", {-0.5f, -0.5f, -3, 0.5f, 0.5f, -1}, 0},
      {"beyond the far plane", {-0.5f, -0.5f, 5, 0.5f, 0.5f, 10}, 1},
  };
  for (const Case& c : cases) {
    for (uint32_t k = 0; k < 6; ++k) core::GuestRef<orvix::be<float>>(box + 4 * k) = c.b[k];
    EXPECT_EQ(ViewBoxVisible(view_, box), c.visible) << c.name;
  }
}

}  // namespace
}  // namespace tarn::render
