// A view's pixel sizes and the projection of world points through its camera onto its
// sub-rectangle.
#include "game/render/view_projection.h"

#include <gtest/gtest.h>

#include <numbers>

#include "game/core/guest_ref.h"
#include "game/render/renderer.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// The two ties show the rounding: 0.5 × 1281 is 640.5 and goes down to the even 640, while 0.5 ×
// 1283 is 641.5 and goes up to the even 642. 2.0 × 40000 is 80000, which keeps its low 16 bits:
// 80000 - 65536 = 14464.
TEST(ViewPixelSizeTest, RoundsTheExactProductOnceToNearestEven) {
  struct Case {
    float fraction;
    uint16_t size;
    uint16_t pixels;
  } cases[] = {
      {0.5f, 1280, 640}, {0.5f, 1281, 640}, {0.5f, 1283, 642}, {0.107f, 100, 11},
      {1.0f, 65535, 65535}, {2.0f, 40000, 14464},  // kept to 16 bits
      {0.0f, 640, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ViewPixelSize(c.fraction, c.size), c.pixels) << c.fraction << " × " << c.size;
  }
}

class ViewProjectionTest : public test::GameHeapTest {
 protected:
  // The records are filled by hand in zeroed guest memory, so left, top and the offset fractions
  // start at zero and the view covers its whole 640 × 480.
  void SetUp() override {
    GameHeapTest::SetUp();
    view_ = NewZeroed(sizeof(ViewRecord));
    camera_ = NewZeroed(sizeof(ViewRenderRecord));
    transform_ = NewZeroed(sizeof(math::Matrix44));
    // With the identity the camera sits at the origin and looks along +y with z up, so a point's y
    // is its distance ahead.
    math::Store(core::GuestRef<math::Matrix44>(transform_), math::kIdentity);
    ViewRecord& v = core::GuestRef<ViewRecord>(view_);
    v.width = 640;
    v.height = 480;
    v.width_fraction = 1.0f;
    v.height_fraction = 1.0f;
    v.render_record = camera_;
    ViewRenderRecord& c = core::GuestRef<ViewRenderRecord>(camera_);
    c.inverse_target = transform_;
    // The full angle of view is 90 degrees, so the tangent of its half is 1. The 1 and 100 below
    // are the near and far distances that the depth checks use.
    c.param_a = std::numbers::pi_v<float> / 2;
    c.param_b = 1.0f;
    c.param_c = 100.0f;
    point_ = NewZeroed(sizeof(math::Vec3));
    out_ = NewZeroed(sizeof(math::Vec3));
  }
  // The heap lock is held until the return, through the allocation and the clearing. The check is
  // an EXPECT because an ASSERT needs a function that returns void.
  uint32_t NewZeroed(uint32_t size) {
    core::HeapLockScope lock;
    const uint32_t a = core::HeapNew(size);
    EXPECT_NE(a, 0u);
    for (uint32_t i = 0; i < size; ++i) core::GuestRef<uint8_t>(a + i) = 0;
    return a;
  }
  // Input and output go through guest memory because ViewProjectToPixels takes addresses. Each
  // call overwrites point_ and out_, and the result is returned by value, so an earlier one stays
  // valid.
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
    // Up is minus y on the screen: {0, 10, 5} gives 240 - 240 × 5/10 = 120. Sideways, {10, 10, 0}
    // gives 320 + 320 × 480/640 = 560.
    math::Vec3f point;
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
  // This is far / (far - near), and the depth is q × (1 - near / y): 0.9 q at y = 10 and 0 at y =
  // 1.
  const float q = 100.0f / 99.0f;
  EXPECT_NEAR(Project({0, 10, 0}).z, q * 0.9f, 1e-6f) << "depth runs from 0 at the near plane";
  EXPECT_NEAR(Project({0, 1, 0}).z, 0.0f, 1e-6f);
}

TEST_F(ViewProjectionTest, TheCameraAndTheSubRectangleMoveThePicture) {
  // Row 3 holds the camera's position in the world, not its inverse, so -10 puts the camera at y =
  // -10.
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
  p = Project({0, 0, 0});
  // The point is on the camera's axis and lands in the middle of the sub-rectangle: it starts at 8
  // + 0.5 × 1280 = 648 and is 640 wide, so x is 968.
  EXPECT_NEAR(p.x, 8 + 640 + 320, 1e-3f) << "the left origin, the offset and the half width";
  EXPECT_NEAR(p.y, 4 + 240, 1e-3f) << "the top origin moves the picture down";
}

}  // namespace
}  // namespace tarn::render
