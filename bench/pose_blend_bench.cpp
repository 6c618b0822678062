// PoseFrameBlend of a layer frame of 100 bones (translation, rotation and scale each) into a blended
// frame that already holds every channel, against the same multiply-adds and quaternion steps
// (relative rotation, slerp from the identity, hemisphere flip, product, normalisation) in a plain
// host loop over host floats. Both sides are timed in one run; the report also gives how far the
// two sides' results lie apart after one blend.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "game/characters/character_eval_record.h"
#include "game/characters/character_record.h"
#include "game/characters/pose_blend.h"
#include "game/characters/pose_frame.h"
#include "game/core/guest_ref.h"
#include "game/math/quat.h"
#include "game/render/mesh_set.h"
#include "game/render/render_object.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::characters;
using orvix::be;
using tarn::core::GuestRef;

// Both sides loop over this count. The guest weights take one entry more, for the root.
constexpr uint32_t kBones = 100;
constexpr float kWeight = 0.5f;
constexpr float kLinearThreshold = 0.9999f;  // where the slerp from the identity turns linear

using V3 = std::array<float, 3>;
using Q4 = std::array<float, 4>;

// Quaternions keep w last, at index 3, here and in every helper below.
struct HostBone {
  V3 translation, scale;
  Q4 rotation;
};
struct HostRest {
  V3 translation;
  Q4 reference;
};

// Hamilton product, so the order of the operands matters. With a = {0, 0, 0, 1} it returns b
// unchanged.
Q4 Product(const Q4& a, const Q4& b) {
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] + a[1] * b[3] + a[2] * b[0] - a[0] * b[2],
          a[3] * b[2] + a[2] * b[3] + a[0] * b[1] - a[1] * b[0], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}
float Dot(const Q4& a, const Q4& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }

// acc := acc' ⊗ slerp(identity on q's side, q, w), normalised.
void Accumulate(Q4& acc, const Q4& q, float w) {
  // q and -q are the same rotation, so the slerp starts from whichever of identity and minus
  // identity lies on q's side. With q[3] = -0.8 the sign is -1 and d is 0.8, which keeps the angle
  // within a quarter turn.
  const float sign = q[3] < 0.0f ? -1.0f : 1.0f;
  const float d = std::fabs(q[3]);
  Q4 p;
  // Near d = 1 the sine of theta goes to zero and its reciprocal below would blow up. A d rounded
  // just above 1 lands here too, where acos would give NaN.
  if (d >= kLinearThreshold) {
    for (int k = 0; k < 4; ++k) p[k] = w * q[k];
    p[3] += (1.0f - w) * sign;
  } else {
    const float theta = std::acos(d);
    const float r = 1.0f / std::sin(theta);
    // Slerp weights of the identity (a) and of q (b). With d = 0.5 and w = 0.5, theta is 60
    // degrees and both are sin 30 / sin 60 = 0.577, so p[3] = 0.577 * 0.5 + 0.577 = 0.866, the
    // cosine of half the angle.
    const float a = std::sin((1.0f - w) * theta) * r, b = std::sin(w * theta) * r;
    for (int k = 0; k < 4; ++k) p[k] = b * q[k];
    p[3] += a * sign;
  }
  // The flip leaves the rotation as it is but changes the sign of the stored components, which
  // Disagreement compares one by one.
  if (Dot(acc, p) < 0.0f)
    for (float& c : acc) c = -c;
  const Q4 m = Product(acc, p);
  const float n = Dot(m, m);
  // A zero product gives a zero quaternion instead of a division by zero.
  const float g = n == 0.0f ? 0.0f : 1.0f / std::sqrt(n);
  for (int k = 0; k < 4; ++k) acc[k] = m[k] * g;
}

void HostBlend(std::vector<HostBone>& dst, const std::vector<HostBone>& src, const std::vector<HostRest>& rest,
               const std::vector<float>& weights) {
  for (uint32_t i = 0; i < kBones; ++i) {
    HostBone& d = dst[i];
    const HostBone& s = src[i];
    const float w = weights[i];
    // Adds the weighted offset from the rest translation, rounded once by the fma. With weight
    // 0.5, source 3, rest 1 and 10 already in the frame, the result is 11.
    for (int k = 0; k < 3; ++k) d.translation[k] = std::fma(w, s.translation[k] - rest[i].translation[k], d.translation[k]);
    const Q4& r = rest[i].reference;
    // The conjugate is the inverse only for a unit reference, which RandomRotation provides. A
    // source equal to the reference gives the identity and leaves the accumulated rotation
    // unchanged up to rounding.
    Accumulate(d.rotation, Product({-r[0], -r[1], -r[2], r[3]}, s.rotation), w);
    // A scale of 1 is neutral: with weight 0.5, source 1.5 adds 0.25 and source 1 adds nothing.
    for (int k = 0; k < 3; ++k) d.scale[k] = std::fma(w, s.scale[k] - 1.0f, d.scale[k]);
  }
}

// Four normal draws scaled to unit length give a direction with no preferred axis. The braced list
// evaluates them left to right, so a seed gives one sequence.
Q4 RandomRotation(std::mt19937& rng) {
  std::normal_distribution<float> n(0.0f, 1.0f);
  Q4 q = {n(rng), n(rng), n(rng), n(rng)};
  const float g = 1.0f / std::sqrt(Dot(q, q));
  for (float& c : q) c *= g;
  return q;
}

// The uint32_t members are guest addresses, while the vectors hold the same values as host floats.
// The program comes first, so it exists before the constructor body allocates from it and is
// destroyed after the other members.
struct Setup {
  tarn::test::GuestProgram program{"pose blend bench"};
  uint32_t record = 0, dst = 0, src = 0, weights = 0, bones = 0;
  std::vector<HostBone> host_dst, host_src, host_start;
  std::vector<HostRest> host_rest;
  std::vector<float> host_weights;

  Setup() {
    auto zeroed = [&](uint32_t size, const char* what) { return orvix::bench::GuestZeroed(program, size, what); };
    const uint32_t mesh_set = zeroed(sizeof(tarn::render::MeshSet), "the mesh set");
    const uint32_t render_object = zeroed(sizeof(tarn::render::RenderObject), "the render object");
    GuestRef<tarn::render::RenderObject>(render_object).mesh_set = mesh_set;
    const uint32_t skeleton = zeroed(sizeof(tarn::render::NodeTable), "the skeleton");
    GuestRef<tarn::render::NodeTable>(skeleton).node_count = kBones;
    bones = zeroed(kBones * sizeof(tarn::render::NodeRecord), "the bone table");
    const uint32_t character = zeroed(sizeof(AnimRecord), "the character");
    GuestRef<AnimRecord>(character).state_flags = kCharacterAnimated;
    const uint32_t binding = zeroed(sizeof(AnimBinding), "the binding");
    AnimBinding& b = GuestRef<AnimBinding>(binding);
    b.character_record = character;
    b.render_object = render_object;
    b.skeleton = skeleton;
    b.bone_table = bones;
    record = zeroed(sizeof(CharacterEvalRecord), "the evaluation record");
    // Called once the binding's character, render object, skeleton and bone table are all set.
    CharacterEvalBind(record, binding);

    weights = zeroed(PoseBlendWeightsSize(1 + kBones), "the weights");
    PoseBlendWeights& w = GuestRef<PoseBlendWeights>(weights);
    // One float array follows the header: the root weight at entry 0, then bone i at storage + 4 +
    // 4 * i. For 100 bones that is 101 floats, the count stored below.
    const uint32_t storage = weights + uint32_t(offsetof(PoseBlendWeights, storage));
    w.root_weight = storage;
    w.bone_weights = storage + 4;
    w.weight_group_weights = w.part_weights = w.bone_weights;  // no mesh parts to read them
    w.total_weight_count = 1 + kBones;
    GuestRef<be<float>>(storage) = kWeight;

    // Both frames lie inside the evaluation record, so they need no blocks of their own.
    dst = record + uint32_t(offsetof(CharacterEvalRecord, frame_a));
    src = record + uint32_t(offsetof(CharacterEvalRecord, frame_b));
    PoseFrameReset(src);
    // The fixed seed gives each run the same poses and weights.
    std::mt19937 rng(117);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    PoseFrame& d = GuestRef<PoseFrame>(dst);
    PoseFrame& s = GuestRef<PoseFrame>(src);
    for (uint32_t i = 0; i < kBones; ++i) {
      // Weights differ from bone to bone, between 0.375 and 0.625.
      const float weight = kWeight * (1.0f + 0.25f * u(rng));
      GuestRef<be<float>>(storage + 4 + 4 * i) = weight;
      host_weights.push_back(weight);
      HostRest r{{u(rng), u(rng), u(rng)}, RandomRotation(rng)};
      tarn::math::Store(GuestRef<tarn::render::NodeRecord>(BoneRecordAddress(bones, i)).rest_translation,
                        {r.translation[0], r.translation[1], r.translation[2]});
      tarn::math::Store(GuestRef<tarn::render::NodeRecord>(BoneRecordAddress(bones, i)).reference_rotation, r.reference);
      host_rest.push_back(r);
      // Each guest frame is paired with its host vector, so one set of draws fills both sides with
      // equal values.
      for (auto [frame, host] : {std::pair{&d, &host_dst}, std::pair{&s, &host_src}}) {
        HostBone h{{u(rng), u(rng), u(rng)}, {1.0f + u(rng), 1.0f + u(rng), 1.0f + u(rng)}, RandomRotation(rng)};
        BoneSample& e = frame->bones[i];
        e.has_translation = e.has_rotation = e.has_scale = 1;
        tarn::math::Store(e.translation, {h.translation[0], h.translation[1], h.translation[2]});
        tarn::math::Store(e.scale, {h.scale[0], h.scale[1], h.scale[2]});
        tarn::math::Store(e.rotation, h.rotation);
        host->push_back(h);
      }
    }
    // Taken after the loop, when the frames are full; Restart copies these back.
    host_start = host_dst;
    start_frame = d;
  }

  // The blended frame back at its first state, on both sides.
  void Restart() {
    GuestRef<PoseFrame>(dst) = start_frame;
    host_dst = host_start;
  }
  // Can be const because the blend writes through guest addresses and changes no member.
  void Blend() const { PoseFrameBlend(record, dst, src, weights); }
  void Host() { HostBlend(host_dst, host_src, host_rest, host_weights); }

  PoseFrame start_frame;
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

// The blend accumulates: both sides keep blending into their frame, whose rotations stay unit.
void BM_PoseFrameBlend(benchmark::State& state) {
  const Setup& s = Shared();
  for (auto _ : state) {
    s.Blend();
    // Makes the compiler treat memory as read here, so the stores of one blend are not dropped
    // before the next.
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PoseFrameBlend);

void BM_HostLoop(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    s.Host();
    // Lets the host buffer's address escape, so that the clobber after it covers the buffer as
    // well.
    benchmark::DoNotOptimize(s.host_dst.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HostLoop);

// The largest difference of a component between the two sides after one blend from the start.
float Disagreement(Setup& s) {
  // The benchmarks may have blended into both frames many times already, so the comparison has to
  // start from the saved state.
  s.Restart();
  s.Blend();
  s.Host();
  const PoseFrame& f = GuestRef<PoseFrame>(s.dst);
  float worst = 0.0f;
  for (uint32_t i = 0; i < kBones; ++i) {
    const BoneSample& b = f.bones[i];
    const HostBone& h = s.host_dst[i];
    // Same component order as the host array below, since the loop pairs them by index. A rotation
    // of opposite sign would count as a difference.
    const float guest[] = {b.translation.x, b.translation.y, b.translation.z, b.rotation.x, b.rotation.y,
                           b.rotation.z,    b.rotation.w,    b.scale.x,       b.scale.y,    b.scale.z};
    const float host[] = {h.translation[0], h.translation[1], h.translation[2], h.rotation[0], h.rotation[1],
                          h.rotation[2],    h.rotation[3],    h.scale[0],       h.scale[1],    h.scale[2]};
    for (int k = 0; k < 10; ++k) worst = std::max(worst, std::fabs(guest[k] - host[k]));
  }
  return worst;
}

void Report() {
  Setup& s = Shared();
  // Both sides round the same operations: a difference past a few units of the last place is a fault.
  orvix::bench::RequireAgreement("pose blend bench", "PoseFrameBlend against the host loop", Disagreement(s), 1e-6);
  // The check has left one blend in each frame; the timed rounds begin again from the same state.
  s.Restart();
  // Each side its own count of calls for rounds of milliseconds, and many rounds.
  const auto medians = orvix::bench::AlternatedLongRounds(
      [&] { s.Blend(); },
      [&] {
        s.Host();
        benchmark::DoNotOptimize(s.host_dst.data());
      },
      41, orvix::bench::Caches::kWarmed);
  // Medians are in seconds per call, hence the factor of 1e6 for microseconds. The ratio is guest
  // time over host time: 3 us against 1.5 us gives 2.0, and lower is better.
  const double blend = medians.first, host = medians.second;
  std::printf("PoseFrameBlend, %u bones: %.2f us; host loop over host floats %.2f us; ratio %.1f\n", kBones,
              blend * 1e6, host * 1e6, blend / host);
  // regression bound: no goal was set
  orvix::bench::ReportBound("PoseFrameBlend of 100 bones, time over a host loop over host floats", blend / host,
                            orvix::bench::Goal::kAtMost, 3.2);
  orvix::bench::PrintSpreads("blend and host loop", medians);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
