// Mesh particles: which particles of a system become mesh instances (the draw fraction's step,
// the live count, the block), and the matrix each instance is drawn with.
#include "game/render/effects/mesh_particles.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/core/step_order_log.h"
#include "game/math/quat.h"
#include "game/render/effects/particle_system.h"
#include "game/render/renderer.h"
#include "tests/game/scene/particle_data_fixture.h"

namespace tarn::render {
namespace {

constexpr uint32_t kThresholdK = 0x82092128, kOneK = 0x8209A484, kZeroK = 0x8209A474;
constexpr float kThreshold = 0.25f;
constexpr float kSizeScale = 0.5f;
constexpr uint32_t kMesh = 0x4000A000;  // a tag the draw hands on; the renderer is absent

class MeshParticlesTest : public test::ParticleDataTest {
 protected:
  void SetUp() override {
    ParticleDataTest::SetUp();
    SetK(kThresholdK, kThreshold);
    SetK(kOneK, 1.0f);
    SetK(kZeroK, 0.0f);
    SetK(kMeshParticleSizeScaleK, kSizeScale);
    *g_renderer = 0;
    previous_ = core::StepOrderLogInstall(&calls_);
  }
  void TearDown() override {
    core::StepOrderLogInstall(previous_);
    ParticleDataTest::TearDown();
  }
  static void SetK(uint32_t address, float v) { core::GuestRef<orvix::be<float>>(address) = v; }
  // A system of capacity oriented particles, live of them counted, drawing the mesh tag.
  uint32_t System(uint16_t capacity, uint16_t live, float fraction, uint8_t layout = 2) {
    const uint32_t d = core::NewLockedZeroed(sizeof(MaterialResource));
    At<MaterialResource>(d).layout = layout;
    At<MaterialResource>(d).attachment = kMesh;
    const uint32_t s = core::NewLockedZeroed(sizeof(ParticleSystem));
    ParticleSystem& p = At<ParticleSystem>(s);
    p.definition = d;
    p.layout = layout;
    p.capacity = capacity;
    p.live_count = live;
    p.draw_fraction = fraction;
    p.block = core::NewLockedZeroed(uint32_t(capacity) * sizeof(OrientedParticle));
    return s;
  }
  // The matrices handed to the mesh draw.
  std::vector<uint32_t> Draws() {
    std::vector<uint32_t> out;
    for (const core::StepOrderEntry& c : calls_) {
      if (c.step != "EffectMeshDraw") continue;
      EXPECT_EQ(c.words[0], kMesh);
      out.push_back(c.words[1]);
    }
    return out;
  }

  std::vector<core::StepOrderEntry> calls_;
  std::vector<core::StepOrderEntry>* previous_ = nullptr;
};

TEST_F(MeshParticlesTest, TheDrawFractionsStepChoosesHowManyOfTheFirstParticlesAreDrawn) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct Case {
    float fraction;
    uint16_t capacity, live;
    uint8_t layout;
    size_t drawn;
  } cases[] = {
      {kThreshold, 8, 5, 2, 0},  // exactly the threshold: nothing
      {nan, 8, 5, 2, 0},
      {0.5f, 8, 7, 2, 3},        // step 2
      {1.0f, 8, 5, 2, 5},        // step 1
      {2.0f, 8, 5, 2, 0},        // step 0: the divide guard, nothing drawn
      {1.0f, 8, 0, 2, 0},        // no particles
      {1.0f, 4, 9, 2, 4},        // never past the block
      {1.0f, 8, 5, kParticleLayoutPlain, 0},  // 44-byte particles are refused
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.fraction << " " << c.live << " " << int(c.layout));
    calls_.clear();
    BatchTransformUpdate(System(c.capacity, c.live, c.fraction, c.layout), 1);
    EXPECT_EQ(Draws().size(), c.drawn);
  }
  // No mesh in the definition, or no definition: nothing.
  const uint32_t s = System(8, 5, 1.0f);
  At<MaterialResource>(At<ParticleSystem>(s).definition).attachment = 0;
  calls_.clear();
  BatchTransformUpdate(s, 0);
  At<ParticleSystem>(s).definition = 0;
  BatchTransformUpdate(s, 0);
  EXPECT_TRUE(Draws().empty());
}

TEST_F(MeshParticlesTest, EachMatrixIsPlacedTurnedAndScaledByItsParticle) {
  const math::Vec3 origin{1.0f, 2.0f, 3.0f};
  OrientedParticle p{};
  p.base.position = {10.0f, 20.0f, 30.0f};
  p.base.second_key = 4;  // the size byte
  const float s = 4 * kSizeScale;
  // A quarter turn about z: the rotation is QuatToMatrix's, each element times the size.
  const float h = 0.70710678f;
  p.orientation = {0.0f, 0.0f, h, h};
  math::Matrix44 rotation{};
  math::QuatToMatrix(&p.orientation, &rotation, 1);
  math::Matrix44 m{};
  for (auto& row : m.m) {
    for (auto& e : row) e = 99.0f;  // whatever the last particle left
  }
  MeshParticleMatrix(origin, p, m);
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(float(m.m[r][c]), float(rotation.m[r][c]) * s) << r << c;
    EXPECT_EQ(float(m.m[r][3]), 0.0f) << r;
  }
  EXPECT_EQ(float(m.m[3][0]), 11.0f);
  EXPECT_EQ(float(m.m[3][1]), 22.0f);
  EXPECT_EQ(float(m.m[3][2]), 33.0f);
  EXPECT_EQ(float(m.m[3][3]), 1.0f);

  // Size byte 0 collapses the mesh to its translation.
  p.base.second_key = 0;
  MeshParticleMatrix(origin, p, m);
  for (uint32_t r = 0; r < 3; ++r) {
    for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(float(m.m[r][c]), 0.0f) << r << c;
  }
  EXPECT_EQ(float(m.m[3][0]), 11.0f);
}

}  // namespace
}  // namespace tarn::render
