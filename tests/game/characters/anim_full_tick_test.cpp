// Whole ticks of the playback pass, all seven stages, for a character on the standard tree playing
// three weighted clips of tool-written root and bone tracks: after each tick frame A holds, and
// then the render object's skin palette shows, the pose that a double-precision reference computes
// from the same clips at the phases and weights of the tick's sample requests, each clip's root
// motion taken out of its root bone before the blend; also for two characters ticked in turn
// through the same work and evaluation records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "game/characters/anim_events.h"
#include "game/characters/playback/anim_pass.h"
#include "game/characters/playback/anim_pass_work.h"
#include "game/characters/playback/float_blocks.h"
#include "tests/game/characters/pose_reference.h"
#include "tests/game/characters/standard_tree_fixture.h"
#include "tests/game/characters/weighted_clips_scene.h"

namespace tarn::characters {
namespace {

using test::D4;
using test::DQ;
using Scene = test::WeightedClipsScene;
using D3 = std::array<double, 3>;

constexpr uint32_t kBones = 24;
constexpr float kStep = 1.0f / 30.0f;
constexpr int kTicks = 6;

DQ Normalized(DQ q) {
  const double n = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  for (double& c : q) c /= n;
  return q;
}
double Dot(const DQ& a, const DQ& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3]; }
DQ Conjugate(const DQ& q) { return {-q[0], -q[1], -q[2], q[3]}; }
DQ Slerp(const DQ& a, const DQ& b, double t) {
  const double d = std::clamp(Dot(a, b), -1.0, 1.0);
  const double theta = std::acos(d);
  if (std::sin(theta) < 1e-12) return a;
  const double s0 = std::sin((1 - t) * theta) / std::sin(theta), s1 = std::sin(t * theta) / std::sin(theta);
  return {s0 * a[0] + s1 * b[0], s0 * a[1] + s1 * b[1], s0 * a[2] + s1 * b[2], s0 * a[3] + s1 * b[3]};
}

// A channel pair at a position in frames: keys of adjacent frames interpolated, rotations along
// the shorter arc and normalised.
struct Sampled {
  D3 translation;
  DQ rotation;
};
Sampled Sample(const Scene::Keys& keys, double position) {
  const uint32_t last = uint32_t(keys.translations.size() - 1);
  const uint32_t i0 = std::min(uint32_t(position), last);
  const uint32_t i1 = std::min(i0 + 1, last);
  const double u = position - double(i0);
  const auto& t = keys.translations;
  Sampled s;
  for (int k = 0; k < 3; ++k) s.translation[k] = (1 - u) * t[i0][k] + u * t[i1][k];
  DQ a = test::Wide(keys.rotations[i0]);
  const DQ b = test::Wide(keys.rotations[i1]);
  if (Dot(a, b) < 0)
    for (double& c : a) c = -c;
  for (int k = 0; k < 4; ++k) s.rotation[k] = (1 - u) * a[k] + u * b[k];
  s.rotation = Normalized(s.rotation);
  return s;
}
// v turned by q (q v q*).
D3 Rotated(const DQ& q, const D3& v) {
  const DQ p = test::QProduct(test::QProduct(q, {v[0], v[1], v[2], 0}), Conjugate(q));
  return {p[0], p[1], p[2]};
}
// The root bone relative to the clip's root: moved back by the root's translation, then turned
// back by its rotation.
Sampled Rerooted(const Sampled& bone, const Sampled& root) {
  const DQ back = Conjugate(root.rotation);
  const D3 moved = {bone.translation[0] - root.translation[0], bone.translation[1] - root.translation[1],
                    bone.translation[2] - root.translation[2]};
  return {Rotated(back, moved), test::QProduct(back, bone.rotation)};
}

// One clip request as the tick made it: which clip, where, and each bone's weight.
struct Request {
  uint32_t clip;
  double phase;
  std::vector<double> bone_weights;
};

// Frame A of the reference: each bone starts at its rest translation and reference rotation, and
// every request adds its weighted difference from them, rotations as a fraction of the turn away
// from the reference composed one request after another. Frame A keeps no root of its own.
struct ReferenceBone {
  D3 translation;
  DQ rotation;
};
std::vector<ReferenceBone> ReferenceFrame(const Scene& scene, const std::vector<Request>& requests) {
  std::vector<ReferenceBone> out;
  for (uint32_t i = 0; i < kBones; ++i) {
    const Scene::Bone& bone = scene.bones()[i];
    const DQ reference = test::Wide(bone.reference);
    ReferenceBone r{{bone.rest[0], bone.rest[1], bone.rest[2]}, reference};
    for (const Request& q : requests) {
      const Scene::Clip& clip = scene.clips()[q.clip];
      const double position = q.phase * double(clip.frames - 1);
      Sampled s = Sample(clip.bones[i], position);
      if (i == 0) s = Rerooted(s, Sample(clip.root, position));
      const double w = q.bone_weights[i];
      for (int k = 0; k < 3; ++k) r.translation[k] += w * (s.translation[k] - bone.rest[k]);
      const DQ turn = test::QProduct(Conjugate(reference), s.rotation);
      const DQ identity = {0, 0, 0, turn[3] < 0 ? -1.0 : 1.0};
      const DQ part = Slerp(identity, turn, w);
      if (Dot(r.rotation, part) < 0)
        for (double& c : r.rotation) c = -c;
      r.rotation = Normalized(test::QProduct(r.rotation, part));
    }
    out.push_back(r);
  }
  return out;
}

void ExpectNear(double got, double expected, double tolerance, const char* what, uint32_t bone, int k) {
  EXPECT_NEAR(got, expected, tolerance * std::max(1.0, std::fabs(expected))) << what << ": bone " << bone << " [" << k << "]";
}

class AnimFullTickTest : public test::StandardTreeTest {
 protected:
  void SetUp() override {
    StandardTreeTest::SetUp();
    if (HasFatalFailure()) return;
    scene_ = std::make_unique<Scene>([this](uint32_t size) { return Zeroed(size); }, kBones, 121);
    work_ = Zeroed(sizeof(AnimPassWork));
    ASSERT_EQ(AnimPassWorkInit(work_), work_);
    At<AnimPassWork>(work_).eval_record = record_;
    output_ = Zeroed(sizeof(EventList));
  }
  void TearDown() override {
    if (work_ != 0 && At<AnimPassWork>(work_).root_cursor != 0) core::HeapFreeLocked(At<AnimPassWork>(work_).root_cursor);
    StandardTreeTest::TearDown();
  }

  // Through the pass's guest registration, as the character pass's job calls it.
  void Tick(const Scene::Character& c) {
    bridge::GuestInvoke<void>(TARN_GUEST_ADDRESS(AnimPassCharacter), c.anim_record, 0u, work_, c.object, 1u, output_,
                              kStep);
  }

  // The requests of the last tick: the pair and the clip fading in over it, one request per clip,
  // whose weights share each bone between them.
  std::vector<Request> Requests() {
    const AnimSampleList& list = At<AnimPassWork>(work_).samples;
    std::vector<Request> out;
    for (uint32_t j = 0; j < list.count; ++j) {
      const AnimSampleRequest& r = list.requests[j];
      Request q{uint32_t(uint16_t(r.clip_id) - Scene::kFirstClip), double(float(r.phase)), {}};
      const uint32_t bones = r.weight_mask.refs[kFloatRefFirstSection + 1];
      for (uint32_t i = 0; i < kBones; ++i) q.bone_weights.push_back(float(At<orvix::be<float>>(bones + 4 * i)));
      out.push_back(q);
    }
    EXPECT_EQ(out.size(), Scene::kClips);
    std::set<uint32_t> clips;
    for (const Request& q : out) {
      EXPECT_LT(q.clip, Scene::kClips);
      clips.insert(q.clip);
      EXPECT_GT(q.phase, 0.0);
      EXPECT_LT(q.phase, 1.0);
    }
    EXPECT_EQ(clips.size(), Scene::kClips);
    for (uint32_t i = 0; i < kBones; ++i) {
      double sum = 0;
      for (const Request& q : out) {
        EXPECT_GT(q.bone_weights[i], 0.0) << "bone " << i;
        sum += q.bone_weights[i];
      }
      EXPECT_NEAR(sum, 1.0, 1e-5) << "bone " << i;
    }
    return out;
  }

  // Frame A after the last tick against the reference of its requests; the reference's palette.
  std::vector<D4> ExpectFrameA() {
    const std::vector<Request> requests = Requests();
    if (requests.size() != Scene::kClips || HasFailure()) return {};
    const std::vector<ReferenceBone> reference = ReferenceFrame(*scene_, requests);
    const PoseFrame& a = Record().frame_a;
    EXPECT_EQ(a.root.has_translation, 0);
    EXPECT_EQ(a.root.has_rotation, 0);
    for (uint32_t i = 0; i < kBones; ++i) {
      const BoneSample& b = a.bones[i];
      EXPECT_TRUE(b.has_translation != 0 && b.has_rotation != 0) << "bone " << i;
      const D3 t = {b.translation.x, b.translation.y, b.translation.z};
      for (int k = 0; k < 3; ++k) ExpectNear(t[k], reference[i].translation[k], 2e-5, "frame A translation", i, k);
      DQ q = {b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w};
      if (Dot(q, reference[i].rotation) < 0)
        for (double& c : q) c = -c;
      for (int k = 0; k < 4; ++k) ExpectNear(q[k], reference[i].rotation[k], 2e-5, "frame A rotation", i, k);
    }
    std::vector<test::PaletteBone> bones;
    for (uint32_t i = 0; i < kBones; ++i) {
      const Scene::Bone& b = scene_->bones()[i];
      bones.push_back({b.parent, test::Wide(b.first), reference[i].rotation, test::Wide(b.second),
                       reference[i].translation, std::nullopt, test::Widen(b.inverse_bind)});
    }
    return test::ReferencePaletteOf(bones, test::Widen(test::kIdentityMat));
  }

  void ExpectPalette(const Scene::Character& c, const std::vector<D4>& palette) {
    const uint32_t matrices = scene_->Palette(c);
    ASSERT_NE(matrices, 0u);
    ASSERT_EQ(palette.size(), kBones);
    for (uint32_t i = 0; i < kBones; ++i) {
      const math::Matrix44& m = At<math::Matrix44>(matrices + render::kPoseMatrixSize * i);
      for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 4; ++k) ExpectNear(m.m[r][k], palette[i][r][k], 1e-4, "palette", i, 4 * r + k);
    }
  }

  std::unique_ptr<Scene> scene_;
  uint32_t work_ = 0, output_ = 0;
};

TEST_F(AnimFullTickTest, FrameAAndTheSkinPaletteFollowTheDoubleReferenceTickAfterTick) {
  const Scene::Character c = scene_->AddCharacter({});
  ASSERT_NE(c.object, 0u);
  for (int tick = 0; tick < kTicks; ++tick) {
    SCOPED_TRACE(testing::Message() << "tick " << tick);
    Tick(c);
    const std::vector<D4> palette = ExpectFrameA();
    ASSERT_FALSE(HasFailure());
    ExpectPalette(c, palette);
  }
}

// The half's work and evaluation records serve every character in turn: what one character's tick
// leaves in them must not reach the next one's pose, nor its palette the other's.
TEST_F(AnimFullTickTest, CharactersSharingTheHalfsRecordsKeepTheirOwnPoses) {
  const Scene::Character early = scene_->AddCharacter({.pair_weight = 0.4f, .phase = 0.2f, .fade_seconds = 0.5f});
  const Scene::Character late = scene_->AddCharacter({.pair_weight = 0.75f, .phase = 0.6f, .fade_seconds = 0.25f});
  ASSERT_NE(early.object, 0u);
  ASSERT_NE(late.object, 0u);
  for (int tick = 0; tick < kTicks; ++tick) {
    SCOPED_TRACE(testing::Message() << "tick " << tick);
    Tick(early);
    const std::vector<D4> early_palette = ExpectFrameA();
    Tick(late);
    const std::vector<D4> late_palette = ExpectFrameA();
    ASSERT_FALSE(HasFailure());
    ExpectPalette(early, early_palette);
    ExpectPalette(late, late_palette);
  }
}

}  // namespace
}  // namespace tarn::characters
