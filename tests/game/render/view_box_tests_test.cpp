// The frustum box tests: touching boxes, the per-plane flags and the culling plane of the record
// test, and both kernels agreeing over random boxes against a perspective frustum.
#include "game/render/view_box_tests.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "game/core/heap.h"
#include "game/render/render_object.h"
#include "game/render/view_frustum.h"
#include "tests/support/heap_fixture.h"

namespace tarn::render {
namespace {

// Serves as a coordinate, as an expected distance and as the unused fourth lane of a vector, where
// it would spoil any result that read it.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Nothing orders `min` and `max`; one case below swaps them on purpose.
struct Box {
  float min[3], max[3];
};

class ViewBoxTest : public test::GameHeapTest {
 protected:
  void SetUp() override {
    GameHeapTest::SetUp();
    frustum_ = FrustumCreate();
    // The cube -1 to 1 on every axis, normals inward: plane 0 x < 1, 1 x > -1, 2 y < 1, 3 y > -1,
    // 4 z > -1, 5 z < 1.
    const FrustumPlane planes[6] = {{-1, 0, 0, 1}, {1, 0, 0, 1}, {0, -1, 0, 1},
                                    {0, 1, 0, 1},  {0, 0, 1, 1}, {0, 0, -1, 1}};
    for (uint32_t k = 0; k < 6; ++k) At<ViewFrustum>(frustum_).planes[k] = planes[k];
    record_ = New(sizeof(RenderObject));
    bounds_ = New(6 * sizeof(float));
    At<RenderObject>(record_).bounds = bounds_;
  }
  // The heap lock is held for the allocation and let go when the function returns.
  uint32_t New(uint32_t size) {
    core::HeapLockScope lock;
    return core::NewLockedZeroed(size);
  }
  // Writes the six big-endian floats that the record's `bounds` points at, the minimum at byte 0
  // and the maximum at byte 12. It must run before `ViewVectorKernelB`, which gets the box through
  // the record.
  void SetBox(const Box& b) {
    for (uint32_t i = 0; i < 3; ++i) {
      At<orvix::be<float>>(bounds_ + 4 * i) = b.min[i];
      At<orvix::be<float>>(bounds_ + 12 + 4 * i) = b.max[i];
    }
  }
  // Passes the box by value, so it does not depend on `SetBox`. The fourth lanes hold 7 and NaN to
  // show that they have no say in the result.
  uint32_t Kernel(const Box& b) {
    return ViewVectorKernel(frustum_, {b.min[0], b.min[1], b.min[2], 7.0f}, {b.max[0], b.max[1], b.max[2], kNaN});
  }
  RenderObject& Record() { return At<RenderObject>(record_); }

  uint32_t frustum_ = 0, record_ = 0, bounds_ = 0;
};

TEST_F(ViewBoxTest, ClassesFlagsAndTheCullingPlane) {
  struct Case {
    const char* name;
    Box box;
    uint32_t result;
    // Bit k is set when the box lies wholly inside plane k, for the planes tested before a cull.
    // In the case culled by plane 3, x runs from -2 to 0 and y from -3 to -2. Planes 0 and 2 give
    // 0b101, plane 1 is crossed, and planes 4 and 5 get no bits although the box is inside them.
    uint16_t inside_bits;
    uint16_t plane;  // culling plane, 6 for none
    // The distance is the positive vertex's plane value with its sign turned. For x from 3 to 4,
    // plane 0 gives -3 + 1 = -2, so 2 is stored. A box touching from outside gives 0 and is still
    // culled.
    float distance;  // cull distance when culled
  } cases[] = {
      {"wholly inside", {{-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}}, kBoxInside, 0x3F, 6, 0},
      {"touching plane 0 from inside counts as inside it", {{0, 0, 0}, {1, 0.5f, 0.5f}}, kBoxInside, 0x3F, 6, 0},
      {"touching plane 0 from outside is culled", {{1, 0, 0}, {2, 0.5f, 0.5f}}, kBoxOutside, 0, 0, 0},
      {"beyond plane 0", {{3, 0, 0}, {4, 0.5f, 0.5f}}, kBoxOutside, 0, 0, 2},
      {"crossing plane 5 only", {{0, 0, 0.5f}, {0.5f, 0.5f, 1.5f}}, kBoxCrossing, 0x1F, 6, 0},
      {"inside 0 and 2, crossing 1, culled by 3", {{-2, -3, 0}, {0, -2, 0.5f}}, kBoxOutside, 0b101, 3, 1},
      {"min above max is not rejected", {{0.5f, 0.5f, 0.5f}, {-0.5f, -0.5f, -0.5f}}, kBoxInside, 0x3F, 6, 0},
      {"a NaN coordinate is culled where the positive vertex takes it", {{-0.5f, -0.5f, kNaN}, {0.5f, 0.5f, 0.5f}},
       kBoxOutside, 0, 5, kNaN},
      {"crossing everything", {{-2, -2, -2}, {2, 2, 2}}, kBoxCrossing, 0, 6, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetBox(c.box);
    // Running each case over all-clear and all-set flags shows which bits the test sets, which it
    // clears and which it leaves alone.
    for (const uint16_t prior : {uint16_t(0), uint16_t(0xFFFF)}) {
      Record().map_flags = prior;
      Record().cull_distance = -5.0f;
      EXPECT_EQ(ViewVectorKernelB(frustum_, record_), c.result);
      const uint16_t flags = Record().map_flags;
      EXPECT_EQ(flags & BoxCullFlags::kInsidePlaneBits, c.inside_bits);
      // Bits 9 to 11 hold the number of the culling plane, and 6 stands for none.
      EXPECT_EQ((flags >> 9) & 7, c.plane);
      EXPECT_EQ((flags & BoxCullFlags::kCulled) != 0, c.result == kBoxOutside);
      EXPECT_EQ(flags & 0x11C0, prior & 0x11C0) << "bits 6 to 8 and 12 survive";
      EXPECT_EQ(flags & 0xC000, 0) << "bits 14 and 15 are cleared";
      const float distance = Record().cull_distance;
      if (c.result != kBoxOutside) {
        EXPECT_EQ(distance, -5.0f) << "written only on a cull";
      } else if (std::isnan(c.distance)) {
        EXPECT_TRUE(std::isnan(distance));
      } else {
        EXPECT_EQ(distance, c.distance);
      }
    }
    EXPECT_EQ(Kernel(c.box), c.result) << "both kernels agree";
  }
}

TEST_F(ViewBoxTest, ANegativeZeroComponentCountsAsNonNegative) {
  // Normal x of -0.0 on plane 0: the positive vertex takes the maximum x (0), as for +0.0; taking
  // the minimum (-inf) would make dP NaN and cull the box. The negative vertex takes -inf: crossing.
  At<ViewFrustum>(frustum_).planes[0] = {-0.0f, -1, 0, 1};
  // Only plane 0 could wrongly cull this box. The x components of the other planes are 0 or 1, so
  // their positive vertex takes the finite maximum x.
  const Box b{{-std::numeric_limits<float>::infinity(), -0.5f, -0.5f}, {0, 0.5f, 0.5f}};
  SetBox(b);
  EXPECT_EQ(ViewVectorKernelB(frustum_, record_), kBoxCrossing);
  EXPECT_EQ(Kernel(b), kBoxCrossing);
}

TEST_F(ViewBoxTest, BothKernelsAgreeOverRandomBoxes) {
  const float n = 0.5f, f = 200.0f;
  math::Matrix44 projection;
  // The terms 0.1, -0.05, 2 and -1 move the frustum off centre, so its planes are not mirror
  // images of each other and a mixed-up axis or sign would show.
  math::Store(projection, {{{1.3f, 0, 0, 0}, {0, 1.7f, 0, 0}, {0.1f, -0.05f, f / (n - f), -1}, {2, -1, n * f / (n - f), 0}}});
  const uint32_t matrix = New(sizeof(math::Matrix44));
  At<math::Matrix44>(matrix) = projection;
  // The set-up also works out the rotated centre from this matrix, so the address must be in place
  // before the call. The same matrix serves both purposes here.
  At<ViewFrustum>(frustum_).centre_matrix = matrix;
  ViewSetupMath(frustum_, matrix);
  // The seed is fixed so that a failing box can be found again by its index.
  std::mt19937 rng(84);
  // `size` is half an edge and never negative, so the minimum never lies above the maximum here.
  std::uniform_real_distribution<float> centre(-60.0f, 60.0f), depth(-260.0f, 20.0f), size(0.0f, 30.0f);
  uint32_t counts[3] = {};
  for (uint32_t i = 0; i < 100000; ++i) {
    const float cx = centre(rng), cy = centre(rng), cz = depth(rng);
    const float sx = size(rng), sy = size(rng), sz = size(rng);
    const Box b{{cx - sx, cy - sy, cz - sz}, {cx + sx, cy + sy, cz + sz}};
    SetBox(b);
    const uint32_t first = Kernel(b), second = ViewVectorKernelB(frustum_, record_);
    ASSERT_EQ(first, second) << i;
    // Guards the index into the three counters on the next line.
    ASSERT_LT(first, 3u);
    ++counts[first];
  }
  // Agreement would mean little if nearly all boxes fell into one class.
  for (uint32_t c = 0; c < 3; ++c) EXPECT_GT(counts[c], 1000u) << "class " << c << " is exercised";
}

}  // namespace
}  // namespace tarn::render
