// A view's pixel sizes, its pixel rectangle with its 16-bit wraps, its pixel-size factor and the
// matrix onto its sub-rectangle.
#include "game/render/view_rect.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "game/core/guest_ref.h"
#include "game/math/projection.h"
#include "game/math/trig.h"
#include "game/render/render_utilities.h"
#include "game/render/view_record.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// 0.107 × 100 is 10.7 and rounds up to 11 as a size, whereas the same product is cut to 10 as an
// offset in the pixel rectangle. The full 65535 passes through unchanged.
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

class ViewRectTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    view_ = core::NewLockedZeroed(sizeof(ViewRecord));
    record_ = core::NewLockedZeroed(sizeof(ViewRenderRecord));
    // Room for the rectangle's four 32-bit words.
    out_ = core::NewLockedZeroed(16);
    ViewRecord& v = V();
    v.render_record = record_;
    v.width = 1280;
    v.height = 720;
    v.width_fraction = 1.0f;
    v.height_fraction = 1.0f;
  }
  ViewRecord& V() { return At<ViewRecord>(view_); }
  ViewRenderRecord& R() { return At<ViewRenderRecord>(record_); }
  // The words are left, top, right and bottom, so the last two are edges and not sizes. The
  // rectangle is computed anew on each call, which lets a test change V() and call again.
  std::array<uint32_t, 4> PixelRect() {
    ViewPixelRect(view_, out_);
    std::array<uint32_t, 4> r;
    // The words are big-endian in guest memory, and the read through be<uint32_t> turns them into
    // host values.
    for (uint32_t k = 0; k < 4; ++k) r[k] = At<orvix::be<uint32_t>>(out_ + 4 * k);
    return r;
  }
  uint32_t view_ = 0, record_ = 0, out_ = 0;
};

TEST_F(ViewRectTest, ThePixelRectangleTruncatesOffsetsRoundsExtentsAndWraps) {
  EXPECT_EQ(PixelRect(), (std::array<uint32_t, 4>{0, 0, 1280, 720}));
  V().width = 100;
  V().x_fraction = 0.107f;
  V().width_fraction = 0.107f;
  EXPECT_EQ(PixelRect()[0], 10u) << "10.7 truncates";
  EXPECT_EQ(PixelRect()[2], 10u + 11) << "10.7 rounds";
  // The left origin is added to the truncated offset, 65500 + 10 = 65510, and the rounded width 11
  // is added to that. The height fraction is still 1, so the bottom is 10 + 720.
  V().left = 65500;
  V().top = 10;
  EXPECT_EQ(PixelRect(), (std::array<uint32_t, 4>{65510, 10, (65510 + 11) & 0xFFFF, 10 + 720}))
      << "the right edge wraps in 16 bits";
  math::Matrix44 m;
  ViewViewportMatrix(view_, &m);
  EXPECT_EQ(float(m.m[3][0]), 65510.0f + 5) << "the matrix's x origin does not wrap";
}

TEST_F(ViewRectTest, TheViewportMatrixCoversTheSubRectangle) {
  math::Matrix44 m, expected;
  ViewViewportMatrix(view_, &m);
  // With zero offsets and fractions of 1 the sub-rectangle is the whole view, so the two matrices
  // must be equal to the last bit.
  ViewportMatrixBuild(&expected, 0, 0, 1280, 720);
  EXPECT_EQ(math::Load(m), math::Load(expected));
}

TEST_F(ViewRectTest, ThePixelSizeFactorFollowsTheFieldOfViewAndTheHeight) {
  R().param_a = 1.2f;
  // The tangent comes from the library's own VecTan4, so the results can be compared exactly and
  // not within a tolerance.
  const float t = math::VecTan4({1.2f * math::kFieldOfViewFactor, 0, 0, 0})[0];
  EXPECT_EQ(ViewUpdateParams(view_), t / (720.0f * kViewHalf));
  EXPECT_EQ(V().pixel_size_factor, t / 360.0f);
  // The factor divides by half the height in pixels: 720 gives 360, and half of that view gives
  // 180.
  V().height_fraction = 0.5f;
  EXPECT_EQ(ViewUpdateParams(view_), t / 180.0f);
  V().height = 0;
  EXPECT_TRUE(std::isinf(ViewUpdateParams(view_))) << "a zero height gives an infinite factor";
  // The height is still 0 here, so a result of 1 shows that a nonzero inverse_dirty skips the
  // division altogether.
  R().inverse_dirty = 1;
  EXPECT_EQ(ViewUpdateParams(view_), kViewUnit) << "a projection from width and height terms: the unit";
  EXPECT_EQ(V().pixel_size_factor, kViewUnit);
}

}  // namespace
}  // namespace tarn::render
