// SkeletonMatricesBuild over a skeleton of 100 bones (every bone with a frame rotation, translation
// and scale, parents before children), against the same palette built plainly on host floats from
// the same inputs: each bone's rotation from its rest and frame quaternions, its translation row,
// the product with its parent's matrix (or the inverse root), then the frame's scale, the product
// with the inverse bind matrix and the transpose. Both palettes are compared before timing.
#include <benchmark/benchmark.h>

#include <algorithm>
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

using tarn::math::Vec4f;

// A bone as the plain pass holds it: its parent, its rest and frame channels, its inverse bind.
struct HostBone {
  uint32_t parent = 0;  // a parent at or after the bone takes the inverse root
  Vec4f first_rest{}, second_rest{}, rotation{};
  std::array<float, 3> translation{}, scale{};
  Mat4f inverse_bind{};
};

// a × b with the last column of an affine matrix: 0, 0, 0 and b's corner.
Mat4f AffineProduct(const Mat4f& a, const Mat4f& b) {
  Mat4f out{};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = (a[r][3] * b[3][c] + a[r][2] * b[2][c]) + (a[r][1] * b[1][c] + a[r][0] * b[0][c]);
  for (int r = 0; r < 3; ++r) out[r][3] = 0.0f;
  out[3][3] = b[3][3];
  return out;
}

Vec4f QuaternionProduct(const Vec4f& a, const Vec4f& b) {
  return {((a[3] * b[0] + a[0] * b[3]) + a[1] * b[2]) - a[2] * b[1],
          ((a[3] * b[1] + a[1] * b[3]) + a[2] * b[0]) - a[0] * b[2],
          ((a[3] * b[2] + a[2] * b[3]) + a[0] * b[1]) - a[1] * b[0],
          ((a[3] * b[3] - a[0] * b[0]) - a[1] * b[1]) - a[2] * b[2]};
}

// The rotation rows of a unit quaternion, a zero last column and a corner of 1.
Mat4f RotationRows(const Vec4f& q) {
  const float x = q[0], y = q[1], z = q[2], w = q[3];
  const float xx = 2 * x * x, yy = 2 * y * y, zz = 2 * z * z, xy = 2 * x * y, xz = 2 * x * z, yz = 2 * y * z;
  const float xw = 2 * x * w, yw = 2 * y * w, zw = 2 * z * w;
  return Mat4f{Vec4f{(1 - yy) - zz, xy + zw, xz - yw, 0}, Vec4f{xy - zw, (1 - xx) - zz, yz + xw, 0},
               Vec4f{xz + yw, yz - xw, (1 - xx) - yy, 0}, Vec4f{0, 0, 0, 1}};
}

struct Setup {
  tarn::test::GuestProgram program{"skeleton matrices bench"};
  uint32_t record = 0, inverse_root = 0, palette = 0;
  std::vector<HostBone> host_bones;
  Mat4f host_inverse_root{};
  std::vector<Mat4f> host_out;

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
    palette = zeroed(kBones * tarn::render::kPoseMatrixSize, "the palette");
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
    ReadHostSide(bones);
  }

  // The plain pass's copy of what the game's pass reads.
  void ReadHostSide(uint32_t bones) {
    const PoseFrame& f = GuestRef<CharacterEvalRecord>(record).frame_a;
    for (uint32_t i = 0; i < kBones; ++i) {
      const tarn::render::NodeRecord& n = GuestRef<tarn::render::NodeRecord>(BoneRecordAddress(bones, i));
      const BoneSample& sample = f.bones[i];
      HostBone h;
      h.parent = n.node_bytes[tarn::render::kNodeParentByte];
      h.first_rest = tarn::math::Load(n.first_rest_rotation);
      h.second_rest = tarn::math::Load(n.second_rest_rotation);
      h.rotation = tarn::math::Load(sample.rotation);
      const tarn::math::Vec3f t = tarn::math::Load(sample.translation), k = tarn::math::Load(sample.scale);
      h.translation = {t.x, t.y, t.z};
      h.scale = {k.x, k.y, k.z};
      h.inverse_bind = tarn::math::Load(n.inverse_bind);
      host_bones.push_back(h);
    }
    host_inverse_root = tarn::math::Load(GuestRef<tarn::math::Matrix44>(inverse_root));
    host_out.resize(kBones);
  }

  void Build() const { SkeletonMatricesBuild(record, inverse_root); }
  // The same palette on host floats: every bone here has a frame rotation, translation and scale.
  void Host() {
    for (uint32_t i = 0; i < kBones; ++i) {
      const HostBone& b = host_bones[i];
      Mat4f m = RotationRows(QuaternionProduct(b.first_rest, QuaternionProduct(b.rotation, b.second_rest)));
      m[3] = {b.translation[0], b.translation[1], b.translation[2], 1.0f};
      host_out[i] = AffineProduct(m, b.parent < i ? host_out[b.parent] : host_inverse_root);
    }
    for (uint32_t i = 0; i < kBones; ++i) {
      const HostBone& b = host_bones[i];
      Mat4f m = host_out[i];
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m[r][c] *= b.scale[r];
      m = AffineProduct(b.inverse_bind, m);
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) host_out[i][r][c] = m[c][r];
    }
  }

  // The largest difference between the two palettes, relative to the entry's size (at least 1).
  double LargestDifference() const {
    double largest = 0;
    for (uint32_t i = 0; i < kBones; ++i) {
      const Mat4f g = tarn::math::Load(GuestRef<tarn::math::Matrix44>(palette + tarn::render::kPoseMatrixSize * i));
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
          const double d = std::fabs(double(g[r][c]) - double(host_out[i][r][c]));
          largest = std::max(largest, d / std::max(1.0, std::fabs(double(host_out[i][r][c]))));
        }
    }
    return largest;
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
  s.Build();
  s.Host();
  // The game's products run with subnormals flushed and may round their sums in another order.
  orvix::bench::RequireAgreement("skeleton matrices bench", "the palettes", s.LargestDifference(), 1e-4);
  // Rounds of about a millisecond on each side.
  const auto host_products = [&] {
    s.Host();
    benchmark::DoNotOptimize(s.host_out.data());
  };
  const orvix::bench::PerCallMedians timed =
      orvix::bench::AlternatedSecondsPerCall([&] { s.Build(); }, 175, host_products, 320);
  const double build = timed.first, host = timed.second;
  std::printf("SkeletonMatricesBuild, %u bones: %.2f us; the same palette built plainly %.2f us; ratio %.1f\n", kBones,
              build * 1e6, host * 1e6, build / host);
  // The game's pass reads its records big-endian from guest memory, stores each product there and
  // reads it back for the next, and sets the vector unit's mode around each product: twice the
  // plain pass's time for that.
  orvix::bench::ReportGoal("SkeletonMatricesBuild of 100 bones, time over the same palette built plainly",
                           build / host, orvix::bench::Goal::kAtMost, 2.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
