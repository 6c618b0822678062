// SkeletonMatricesBuild over a skeleton of 100 bones (every bone with a frame rotation, translation
// and scale, parents before children), against 200 plain 4×4 products over host floats: the two
// products per bone that the palette needs. Both sides are timed in one run.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/pose_frame.h"
#include "game/characters/skeleton_matrices.h"
#include "game/core/guest_ref.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::characters;
using tarn::core::GuestRef;
using tarn::math::Mat4f;

constexpr uint32_t kBones = 100;
constexpr uint32_t kProducts = 2 * kBones;

tarn::math::Vec4f RandomRotation(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  tarn::math::Vec4f q = {n(rng), n(rng), n(rng), n(rng)};
  const float g = 1.0f / std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (float& c : q) c *= g;
  return q;
}

Mat4f RandomAffine(std::mt19937& rng) {
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  Mat4f m{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 3; ++c) m[r][c] = u(rng);
  m[3][3] = 1.0f;
  return m;
}

// out = a × b, row by row.
void Product(Mat4f& out, const Mat4f& a, const Mat4f& b) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = a[r][0] * b[0][c] + a[r][1] * b[1][c] + a[r][2] * b[2][c] + a[r][3] * b[3][c];
}

struct Setup {
  tarn::test::GuestProgram program{"skeleton matrices bench"};
  uint32_t record = 0, inverse_root = 0;
  std::vector<Mat4f> host_a, host_b, host_out;

  Setup() {
    auto zeroed = [&](uint32_t size, const char* what) { return orvix::bench::GuestZeroed(program, size, what); };
    std::mt19937 rng(118);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    const uint32_t skeleton = zeroed(tarn::render::kNodeTableHeaderSize + kBones * sizeof(tarn::render::NodeRecord),
                                     "the skeleton");
    tarn::render::NodeTable& t = GuestRef<tarn::render::NodeTable>(skeleton);
    t.node_count = kBones;
    t.matrices = zeroed(kBones * sizeof(tarn::math::Matrix44), "the rest matrices");
    const uint32_t bones = tarn::render::NodeRecordAddress(skeleton, 0);
    for (uint32_t i = 0; i < kBones; ++i) {
      tarn::render::NodeRecord& n = GuestRef<tarn::render::NodeRecord>(BoneRecordAddress(bones, i));
      n.node_bytes[tarn::render::kNodeParentByte] =
          i == 0 ? kBoneParentRoot : uint8_t(std::uniform_int_distribution<uint32_t>(0, i - 1)(rng));
      tarn::math::Store(n.rest_translation, {u(rng), u(rng), u(rng)});
      tarn::math::Store(n.first_rest_rotation, RandomRotation(rng));
      tarn::math::Store(n.second_rest_rotation, RandomRotation(rng));
      tarn::math::Store(n.inverse_bind, RandomAffine(rng));
    }
    const uint32_t pose = zeroed(sizeof(tarn::render::PoseRecord), "the pose record");
    GuestRef<tarn::render::PoseRecord>(pose).node_count = kBones;
    const uint32_t palette = zeroed(kBones * tarn::render::kPoseMatrixSize, "the palette");
    GuestRef<tarn::render::PoseRecord>(pose).node_matrices = palette;
    const uint32_t render_object = zeroed(sizeof(tarn::render::RenderObject), "the render object");
    GuestRef<tarn::render::RenderObject>(render_object).pose = pose;
    const uint32_t character = zeroed(sizeof(AnimRecord), "the character");
    GuestRef<AnimRecord>(character).state_flags = kCharacterAnimated;
    const uint32_t binding = zeroed(sizeof(AnimBinding), "the binding");
    AnimBinding& b = GuestRef<AnimBinding>(binding);
    b.character_record = character;
    b.render_object = render_object;
    b.skeleton = skeleton;
    b.skin_palette = palette;
    b.bone_table = bones;
    record = zeroed(sizeof(CharacterEvalRecord), "the evaluation record");
    CharacterEvalBind(record, binding);
    PoseFrame& f = GuestRef<CharacterEvalRecord>(record).frame_a;
    for (uint32_t i = 0; i < kBones; ++i) {
      BoneSample& s = f.bones[i];
      s.has_translation = s.has_rotation = s.has_scale = 1;
      tarn::math::Store(s.translation, {u(rng), u(rng), u(rng)});
      tarn::math::Store(s.rotation, RandomRotation(rng));
      tarn::math::Store(s.scale, {1.0f + 0.25f * u(rng), 1.0f + 0.25f * u(rng), 1.0f + 0.25f * u(rng)});
    }
    inverse_root = zeroed(sizeof(tarn::math::Matrix44), "the inverse root");
    tarn::math::Store(GuestRef<tarn::math::Matrix44>(inverse_root), RandomAffine(rng));
    for (uint32_t i = 0; i < kProducts; ++i) {
      host_a.push_back(RandomAffine(rng));
      host_b.push_back(RandomAffine(rng));
    }
    host_out.resize(kProducts);
  }

  void Build() const { SkeletonMatricesBuild(record, inverse_root); }
  void Host() {
    for (uint32_t i = 0; i < kProducts; ++i) Product(host_out[i], host_a[i], host_b[i]);
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_SkeletonMatricesBuild(benchmark::State& state) {
  const Setup& s = Shared();
  for (auto _ : state) {
    s.Build();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SkeletonMatricesBuild);

void BM_HostProducts(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    s.Host();
    benchmark::DoNotOptimize(s.host_out.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HostProducts);

void Report() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const auto host_products = [&] {
    s.Host();
    benchmark::DoNotOptimize(s.host_out.data());
  };
  const orvix::bench::PerCallMedians timed =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Build(); }, 175, host_products, 320);
  const double build = timed.first, host = timed.second;
  std::printf("SkeletonMatricesBuild, %u bones: %.2f us; %u host 4x4 products %.2f us; ratio %.1f\n", kBones,
              build * 1e6, kProducts, host * 1e6, build / host);
  // regression bound: no goal was set
  orvix::bench::ReportBound("SkeletonMatricesBuild of 100 bones, time over 200 host 4x4 products", build / host,
                            orvix::bench::Goal::kAtMost, 3.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
