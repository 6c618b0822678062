// The camera view matrices on the device fixture: aspect, the two projections, the viewport, the
// view from an override or from the camera's world matrix and its inverse, the product and the
// transposes, bit for bit; the camera's position and axes in the device's constant shadow with
// their groups pending; a view without a camera left alone.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "game/core/guest_ref.h"
#include "game/math/matrix_product.h"
#include "game/math/projection.h"
#include "game/render/renderer.h"
#include "game/render/view_record.h"
#include "game/scene/camera_matrices.h"
#include "tests/game/render/render_device_fixture.h"

namespace tarn::scene {
namespace {

using math::Matrix44;
using render::SceneRenderer;
using render::ViewRenderRecord;

constexpr float kNear = 2.0f, kFar = 600.0f, kFov = 1.2f;

// A rigid world matrix that inverts exactly: a quarter turn about z, then a move.
Matrix44 CameraWorld() {
  Matrix44 m{};
  const float rows[4][4] = {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, -20, 5, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) m.m[i][j] = rows[i][j];
  }
  return m;
}

bool SameBits(const Matrix44& a, const Matrix44& b) { return std::memcmp(&a, &b, sizeof(Matrix44)) == 0; }
uint32_t Bits(float f) { return std::bit_cast<uint32_t>(f); }

class CameraMatricesTest : public render::test::RenderDeviceTest {
 protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    view_ = Zeroed(sizeof(SceneRenderer));
    camera_ = Zeroed(sizeof(ViewRenderRecord));
    world_ = Zeroed(sizeof(Matrix44));
    At<Matrix44>(world_) = CameraWorld();
    ViewRenderRecord& c = At<ViewRenderRecord>(camera_);
    c.inverse_target = world_;
    c.param_a = kFov;
    c.param_b = kNear;
    c.param_c = kFar;
    V().camera = camera_;
    V().pixel_rect = {0, 0, 1280, 720};
  }
  SceneRenderer& V() { return At<SceneRenderer>(view_); }
  uint64_t Dirty() { return Device().constant_dirty[0]; }
  static uint64_t GroupBit(uint32_t reg) { return uint64_t(1) << (63 - reg / 4); }

  uint32_t view_ = 0, camera_ = 0, world_ = 0;
};

TEST_F(CameraMatricesTest, TheFixedScaleProjectionIgnoresTheFieldOfView) {
  const float aspect = 1280.0f / 720.0f;
  // The fixed scale: width term the aspect, height term the unit, then the y/z swap.
  const float xs = 2.0f * kNear / aspect, ys = 2.0f * kNear / kFixedScaleHeight;
  const float q = kFar / (kFar - kNear), d = -(q * kNear);
  const float fixed[4][4] = {{xs, 0, 0, 0}, {0, 0, q, 1}, {0, ys, 0, 0}, {0, 0, d, 0}};
  Matrix44 fov{};
  math::BuildPerspectiveMatrixFov(&fov, kFov, aspect, kNear, kFar);

  for (const uint32_t mode : {0u, 1u, 2u}) {
    SCOPED_TRACE(mode);
    V().projection_mode = mode;
    for (const float angle : {kFov, 0.3f}) {
      At<ViewRenderRecord>(camera_).param_a = angle;
      MapCameraMatrices(view_, 0);
      EXPECT_EQ(Bits(V().aspect), Bits(aspect));
      if (mode == kFixedScaleProjection) {
        for (uint32_t i = 0; i < 4; ++i) {
          for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(Bits(V().projection_matrix.m[i][j]), Bits(fixed[i][j])) << i << j;
        }
      } else if (angle == kFov) {
        EXPECT_TRUE(SameBits(V().projection_matrix, fov));
      } else {
        EXPECT_FALSE(SameBits(V().projection_matrix, fov)) << "the field of view decides";
      }
    }
  }
}

TEST_F(CameraMatricesTest, TheViewportHalvesThePixelSizeAsIntegers) {
  const struct Case {
    render::RendererRect rect;
    float scale_x, scale_y, offset_x, offset_y;
  } cases[] = {
      {{0, 0, 1280, 720}, 640, -360, 640, 360},
      {{0, 0, 1281, 721}, 640, -360, 640, 360},
      {{100, 50, 64, 33}, 32, -16, 132, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.width);
    V().pixel_rect = c.rect;
    MapCameraMatrices(view_, 0);
    const float expected[4][4] = {
        {c.scale_x, 0, 0, 0}, {0, c.scale_y, 0, 0}, {0, 0, 1, 0}, {c.offset_x, c.offset_y, 0, 1}};
    for (uint32_t i = 0; i < 4; ++i) {
      for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(Bits(V().viewport_matrix.m[i][j]), Bits(expected[i][j])) << i << j;
    }
    EXPECT_EQ(Bits(V().aspect), Bits(float(c.rect.width) / float(c.rect.height)));
  }
}

TEST_F(CameraMatricesTest, TheViewComesFromTheOverrideOrFromTheCamerasWorldMatrix) {
  // Without an override the view is the world matrix's inverse, whose inverse is the world matrix.
  MapCameraMatrices(view_, 0);
  const float inverse[4][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {20, 10, -5, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(V().view_matrix.m[i][j], inverse[i][j]) << i << j;
  }
  EXPECT_TRUE(SameBits(V().camera_to_world, CameraWorld()));

  // An override is copied word for word, a NaN among them, and the camera's matrix is not read.
  const uint32_t override_at = Zeroed(sizeof(Matrix44));
  Matrix44& o = At<Matrix44>(override_at);
  o = CameraWorld();
  o.m[0][3] = std::bit_cast<float>(0x7FC00123u);
  At<ViewRenderRecord>(camera_).inverse_target = 0x7FFF0000;  // would fault if read
  MapCameraMatrices(view_, override_at);
  EXPECT_TRUE(SameBits(V().view_matrix, o));

  // A camera without a world matrix looks from its own.
  At<ViewRenderRecord>(camera_).inverse_target = 0;
  At<ViewRenderRecord>(camera_).matrix = CameraWorld();
  MapCameraMatrices(view_, 0);
  EXPECT_TRUE(SameBits(V().camera_to_world, CameraWorld()));
}

TEST_F(CameraMatricesTest, TheProductAndTheTransposesFollowTheViewAndProjection) {
  V().projection_mode = kFixedScaleProjection;
  MapCameraMatrices(view_, 0);
  Matrix44 product{};
  math::Matrix44Multiply(&product, &V().view_matrix, &V().projection_matrix);
  EXPECT_TRUE(SameBits(V().view_projection, product));
  for (uint32_t i = 0; i < 4; ++i) {
    for (uint32_t j = 0; j < 4; ++j) {
      EXPECT_EQ(Bits(V().view_projection_t.m[i][j]), Bits(V().view_projection.m[j][i]));
      EXPECT_EQ(Bits(V().projection_t.m[i][j]), Bits(V().projection_matrix.m[j][i]));
    }
  }
}

TEST_F(CameraMatricesTest, ThePositionAndAxesWaitInTheShadowForTheNextDraw) {
  Device().constant_dirty[0] = 0;
  MapCameraMatrices(view_, 0);
  const auto& shadow = Device().constants;
  // The translation row, its fourth component included.
  const float position[4] = {10, -20, 5, 1};
  for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(uint32_t(shadow[kVsRegCameraPosition][c]), Bits(position[c])) << c;
  const uint32_t right = kVsRegCameraAxes, forward = kVsRegCameraAxes + 1;
  for (uint32_t r = 0; r < 3; ++r) {
    EXPECT_EQ(uint32_t(shadow[right][r]), Bits(V().view_matrix.m[r][0])) << r;
    EXPECT_EQ(uint32_t(shadow[forward][r]), Bits(V().view_matrix.m[r][2])) << r;
  }
  EXPECT_EQ(uint32_t(shadow[right][3]), 0u);
  EXPECT_EQ(uint32_t(shadow[forward][3]), 0u);
  EXPECT_EQ(Dirty(), GroupBit(kVsRegCameraPosition) | GroupBit(right) | GroupBit(forward));
}

TEST_F(CameraMatricesTest, AViewWithoutACameraIsLeftAlone) {
  V().camera = 0;
  V().aspect = 3.0f;
  V().view_matrix.m[0][0] = 7.0f;
  MapCameraMatrices(view_, 0);
  EXPECT_EQ(float(V().aspect), 3.0f);
  EXPECT_EQ(float(V().view_matrix.m[0][0]), 7.0f);
}

}  // namespace
}  // namespace tarn::scene
