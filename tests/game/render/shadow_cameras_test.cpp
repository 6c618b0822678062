// The shadow cameras of each light type, and the four cascades of a light without range: shadow
// distance and split table, the staggered schedule, the scene-box cascade and texel snapping.
#include <gtest/gtest.h>

#include "game/render/view_record.h"
#include "game/core/game_clock.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/matrix_inverse.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/projection.h"
#include "game/math/types.h"
#include "game/math/ufloat16.h"
#include "game/render/lights/loaded_record.h"
#include "game/render/lights/shadow_cameras.h"
#include "game/render/loaded_record.h"
#include "game/render/scene_record.h"
#include "orvix/console/memory_routines.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

using math::Mat4f;

constexpr Mat4f kFilled = {{{99, 99, 99, 99}, {99, 99, 99, 99}, {99, 99, 99, 99}, {99, 99, 99, 99}}};

class ShadowCamerasTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    ShadowCamerasStaticInit();
    clock_ = NewZeroed(sizeof(core::GameClock));
    *core::g_game_clock = clock_;
    // The viewer as the scene renderer makes it: looking from its own (identity) matrix.
    camera_ = ViewRenderRecordCreate();
    ViewRenderRecord& c = At<ViewRenderRecord>(camera_);
    c.param_a = 1.0f;  // field of view
    c.param_b = 1.0f;  // near
    c.param_c = 50.0f;  // far
    box_ = NewZeroed(sizeof(SceneBox));
    math::Store(At<SceneBox>(box_).min, {-1, 0, -2});
    math::Store(At<SceneBox>(box_).max, {1, 4, 2});
    out_ = NewZeroed(2 * sizeof(math::Matrix44));
    cascades_ = NewZeroed(kCascadeCount * sizeof(CascadeRecord));
  }
  void TearDown() override {
    *core::g_game_clock = 0;
    GameHeapTest::TearDown();
  }
  uint32_t NewZeroed(uint32_t size) {
    const uint32_t block = core::NewLocked(size);
    EXPECT_NE(block, 0u);
    if (block != 0) orvix::console::GuestMemset(block, 0, size);
    return block;
  }
  uint32_t NewMatrix(const Mat4f& m) {
    const uint32_t matrix = NewZeroed(sizeof(math::Matrix44));
    math::Store(At<math::Matrix44>(matrix), m);
    return matrix;
  }
  uint32_t NewLight(uint8_t type, const Mat4f& m) {
    const uint32_t light = NewZeroed(sizeof(LoadedRecord));
    LoadedRecord& r = At<LoadedRecord>(light);
    r.type = type;
    r.far_range = 20.0f;
    r.outer_angle = 30.0f;
    r.matrix = NewMatrix(m);
    for (auto& u : r.cascade_update) u = 1;
    return light;
  }
  Mat4f Camera() { return math::Load(At<math::Matrix44>(out_)); }
  Mat4f Projection() { return math::Load(At<math::Matrix44>(out_ + sizeof(math::Matrix44))); }
  uint32_t Setup(uint32_t light) { return LightCameraSetup(light, out_, out_ + sizeof(math::Matrix44), box_, 1.0f); }
  CascadeRecord& Cascade(uint32_t i) { return At<CascadeRecord>(cascades_ + i * sizeof(CascadeRecord)); }
  void FillCascades() {
    for (uint32_t i = 0; i < kCascadeCount; ++i) math::Store(Cascade(i).pose, kFilled);
  }
  std::vector<uint32_t> Computed() {
    std::vector<uint32_t> done;
    for (uint32_t i = 0; i < kCascadeCount; ++i)
      if (math::Load(Cascade(i).pose) != kFilled) done.push_back(i);
    return done;
  }
  void Cascades(uint32_t light, float texel_scale = 1.0f / 1024) {
    ShadowCascadeSetup(light, cascades_, camera_, box_, texel_scale, 1.0f);
  }
  void SetCounter(uint32_t n) { At<core::GameClock>(clock_).frame_counter = n; }

  uint32_t clock_ = 0, camera_ = 0, box_ = 0, out_ = 0, cascades_ = 0;
};

// A turned light (x to y, y to -x) at (5, 6, 7).
constexpr Mat4f kTurned = {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {5, 6, 7, 1}}};

TEST_F(ShadowCamerasTest, CameraByLightType) {
  for (uint8_t type : {uint8_t(0), uint8_t(5), uint8_t(200)}) {
    math::Store(At<math::Matrix44>(out_), kFilled);
    EXPECT_EQ(Setup(NewLight(type, kTurned)), 0u) << int(type);
    EXPECT_EQ(Camera(), kFilled) << int(type);
  }

  math::Matrix44 expected;
  for (uint8_t type : {LightType::kSphere, LightType::kRenderSet}) {
    EXPECT_EQ(Setup(NewLight(type, kTurned)), 0u);
    Mat4f rotationless = math::kIdentity;
    rotationless[3] = {5, 6, 7, 1};
    EXPECT_EQ(Camera(), rotationless) << int(type);
    math::BuildPerspectiveMatrixFov(&expected, kSphereShadowFieldOfView, 1.0f, kSphereShadowNear, 20.0f);
    EXPECT_EQ(Projection(), math::Load(expected));
  }

  EXPECT_EQ(Setup(NewLight(LightType::kCone, kTurned)), 0u);
  EXPECT_EQ(Camera(), kTurned);
  math::BuildPerspectiveMatrixFov(&expected, 30.0f * kConeShadowScale, 1.0f, kSphereShadowNear, 20.0f);
  EXPECT_EQ(Projection(), math::Load(expected));
}

TEST_F(ShadowCamerasTest, NoRangeCameraFitsTheSceneBoxAndIgnoresTheLightsPosition) {
  const uint32_t light = NewLight(LightType::kNoRange, math::kIdentity);
  EXPECT_EQ(Setup(light), 1u);
  // Box x -1..1, y 0..4, z -2..2: the eye half the depth before the box, centred across it.
  Mat4f camera = math::kIdentity;
  camera[3] = {0, -2, 0, 1};
  EXPECT_EQ(Camera(), camera);
  math::Matrix44 ortho, depth, expected;
  const float far = 4.0f * kNoRangeDepthExtentInitial;
  math::BuildOrthographicMatrix(&ortho, 2.0f, 4.0f, 0.0f, far);
  math::Store(depth, {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.0f / far, 0}, {0, 0, 0, 1}}});
  math::Matrix44Multiply(&expected, &ortho, &depth);
  EXPECT_EQ(Projection(), math::Load(expected));

  At<math::Matrix44>(At<LoadedRecord>(light).matrix).m[3][0] = 40.0f;
  EXPECT_EQ(Setup(light), 1u);
  EXPECT_EQ(Camera(), camera) << "moving the light without turning it changes nothing";
}

TEST_F(ShadowCamerasTest, ShadowDistanceAndSplitTable) {
  const struct {
    float level;  // 0: not set
    float far;
    float distance;
  } cases[] = {{0, 50, 50}, {0, 500, kDefaultShadowDistance}, {20, 50, 20}, {200, 50, 50}};
  for (const auto& c : cases) {
    const uint32_t light = NewLight(LightType::kNoRange, math::kIdentity);
    if (c.level != 0) {
      math::UFloat16 packed;
      math::FloatToUFloat16(&packed, c.level);
      At<LoadedRecord>(light).packed_level = packed.bits;
    }
    At<ViewRenderRecord>(camera_).param_c = c.far;
    Cascades(light);
    EXPECT_EQ(*g_shadow_distance_sq, c.distance * c.distance) << c.level << " " << c.far;
    EXPECT_EQ(float(*g_shadow_half_distance_sq), (c.distance / 2) * (c.distance / 2));
    float end = c.distance;
    for (int i = 3; i >= 0; --i) {
      EXPECT_FLOAT_EQ((*g_shadow_split_table)[i], end * kShadowSplitTableScale) << i;
      end = end - (end - 1.0f) * kCascadeSplitFactor;
    }
  }
  // Near 1, distance 50: 50, 20.6, 8.84, 4.136.
  EXPECT_NEAR((*g_shadow_split_table)[0], 4.136f, 1e-4f);
}

TEST_F(ShadowCamerasTest, StaggeredSchedule) {
  const uint32_t light = NewLight(LightType::kNoRange, math::kIdentity);
  uint8_t* update = At<LoadedRecord>(light).cascade_update;
  // All 1: every cascade on every call.
  for (uint32_t n : {0u, 1u, 7u}) {
    SetCounter(n);
    FillCascades();
    Cascades(light);
    EXPECT_EQ(Computed(), (std::vector<uint32_t>{0, 1, 2, 3})) << n;
  }
  // Period 1 + 3 × (field of view 1)² = 4 for each: one cascade per call, cascade i when counter + i is a
  // multiple of 4.
  for (int i = 0; i < 4; ++i) update[i] = 4;
  for (uint32_t n = 10; n < 14; ++n) {
    SetCounter(n);
    FillCascades();
    Cascades(light);
    EXPECT_EQ(Computed(), (std::vector<uint32_t>{(4 - n % 4) % 4})) << n;
  }
  // 0 and 0x80 never; 1 (beside others) every call.
  const uint8_t bytes[4] = {0, kCubeCorners, 1, 1};
  for (int i = 0; i < 4; ++i) update[i] = bytes[i];
  for (uint32_t n : {0u, 3u}) {
    SetCounter(n);
    FillCascades();
    Cascades(light);
    EXPECT_EQ(Computed(), (std::vector<uint32_t>{2, 3})) << n;
  }
}

TEST_F(ShadowCamerasTest, SceneBoxCascadeAndTexelSnapping) {
  const uint32_t light = NewLight(LightType::kNoRange, math::kIdentity);
  uint8_t* update = At<LoadedRecord>(light).cascade_update;
  update[0] = kSceneBoxCascade;
  Cascades(light);
  const Mat4f box_pose = math::Load(Cascade(0).pose);
  const Mat4f slice_pose = math::Load(Cascade(3).pose);
  // The scene box cascade's size follows the cube rule: from the slice's far end.
  const float size0 = (*g_shadow_split_table)[0] / kShadowSplitTableScale * kCascadeSizeFactorA * kCascadeSizeFactorB;
  math::Matrix44 ortho;
  math::BuildOrthographicMatrix(&ortho, size0, size0, 0.0f,
                                std::min(50.0f * kShadowDistanceDepthFactor, 50.0f * kCameraFarDepthFactor));
  EXPECT_EQ(math::Load(Cascade(0).projection), math::Load(ortho));
  EXPECT_EQ(box_pose[0], (math::Vec4f{1, 0, 0, 0}));
  EXPECT_EQ(box_pose[3][3], 1.0f);

  // Less than a texel of cascade 3 (150 / 1024) in x: nothing moves.
  math::Matrix44& eye = At<ViewRenderRecord>(camera_).matrix;
  eye.m[3][0] = 0.01f;
  Cascades(light);
  EXPECT_EQ(math::Load(Cascade(3).pose), slice_pose);
  EXPECT_EQ(math::Load(Cascade(0).pose), box_pose);
  // A whole metre: the slice cascade follows by whole texels, the scene box one stays.
  eye.m[3][0] = 1.0f;
  Cascades(light);
  const float texel = 50.0f * kCascadeSizeFactorA * kCascadeSizeFactorB / 1024 * kCascadeTexelFactor;
  const float moved = float(Cascade(3).pose.m[3][0]) - slice_pose[3][0];
  EXPECT_GT(moved, 0.5f);
  EXPECT_NEAR(moved / texel, std::round(moved / texel), 1e-3f);
  EXPECT_EQ(math::Load(Cascade(0).pose), box_pose);
}

// A viewer that looks from a matrix it names (a camera following an object) places the slices
// as one whose own matrix is that matrix.
TEST_F(ShadowCamerasTest, AViewerLooksFromTheMatrixItNamesElseFromItsOwn) {
  const uint32_t light = NewLight(LightType::kNoRange, math::kIdentity);
  math::Matrix44& own = At<ViewRenderRecord>(camera_).matrix;
  own.m[3][0] = 3.0f;
  own.m[3][1] = -2.0f;
  Cascades(light);
  const Mat4f from_own = math::Load(Cascade(3).pose);
  Mat4f named = math::Load(own);
  own.m[3][0] = 0.0f;  // ignored while the record names another matrix
  own.m[3][1] = 0.0f;
  At<ViewRenderRecord>(camera_).inverse_target = NewMatrix(named);
  Cascades(light);
  EXPECT_EQ(math::Load(Cascade(3).pose), from_own);
  At<ViewRenderRecord>(camera_).inverse_target = 0;
  Cascades(light);
  EXPECT_NE(math::Load(Cascade(3).pose), from_own) << "back to its own matrix, at the origin";
}

TEST_F(ShadowCamerasTest, NoMatrixNoCascades) {
  const uint32_t light = NewLight(LightType::kNoRange, math::kIdentity);
  At<LoadedRecord>(light).matrix = 0;
  FillCascades();
  Cascades(light);
  EXPECT_TRUE(Computed().empty());
  EXPECT_EQ(Setup(light), 0u);
}

// The cascades are fitted in the light's axes: a sun placed away from the origin gets the cascades
// of one at it (its position once moved every cascade off the slice it was fitted to), and the
// middle of each slice, on the viewer's axis, lies inside its cascade's square and depth range.
TEST_F(ShadowCamerasTest, ASunsPlaceMovesNoCascadeAndEachSliceLiesInsideItsCascade) {
  // Travelling down and along the view, as the sample's sun does.
  const Mat4f axes = {{{0.789352f, -0.613941f, 0, 0}, {0.350456f, 0.450586f, -0.821068f, 0},
                       {0.504087f, 0.648112f, 0.57083f, 0}, {0, 0, 0, 1}}};
  const uint32_t light = NewLight(LightType::kNoRange, axes);
  Cascades(light);
  Mat4f at_origin[kCascadeCount];
  for (uint32_t i = 0; i < kCascadeCount; ++i) at_origin[i] = math::Load(Cascade(i).pose);
  At<math::Matrix44>(At<LoadedRecord>(light).matrix).m[3][2] = 100.0f;
  Cascades(light);
  for (uint32_t i = 0; i < kCascadeCount; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(math::Load(Cascade(i).pose), at_origin[i]);
    const float start = i == 0 ? 1.0f : float((*g_shadow_split_table)[i - 1]) / kShadowSplitTableScale;
    const float end = float((*g_shadow_split_table)[i]) / kShadowSplitTableScale;
    math::Matrix44 view, clip;
    math::Matrix44InverseAffine(&view, &Cascade(i).pose);
    math::Matrix44Multiply(&clip, &view, &Cascade(i).projection);
    const math::Vec3 middle{0.0f, (start + end) * 0.5f, 0.0f};  // the viewer looks along +y from the origin
    math::Vec3 p{};
    math::TransformPoint(&p, &clip, &middle);
    EXPECT_LE(std::abs(float(p.x)), 1.0f);
    EXPECT_LE(std::abs(float(p.y)), 1.0f);
    EXPECT_GT(float(p.z), 0.0f) << "past the near plane";
    EXPECT_LT(float(p.z), 1.0f) << "before the far plane";
  }
}

}  // namespace
}  // namespace tarn::render
