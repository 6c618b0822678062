// The pose pass over 64 controller sets of four controllers each, on 100-bone skeletons, through
// the frame job (stamps, class-table calls, guest records, the world pass and the write-back);
// against a plain host loop of the same matrix products on host arrays. Both timed in one run, so
// that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bridge/guest_function.h"
#include "game/app/frame_job_functions.h"
#include "game/app/world_record.h"
#include "game/characters/playback/anim_record.h"
#include "game/core/guest_ref.h"
#include "game/math/matrix_axes.h"
#include "game/math/matrix_point.h"
#include "game/math/matrix_product.h"
#include "game/math/rotation.h"
#include "game/math/types.h"
#include "game/objects/game_object.h"
#include "game/physics/bone_controller.h"
#include "game/physics/bone_controller_set.h"
#include "game/physics/object_id_list.h"
#include "game/physics/pose_pass.h"
#include "game/render/mesh_set.h"
#include "game/render/node_table.h"
#include "game/render/pose_record.h"
#include "game/render/render_object.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::physics {

// A controller that turns one bone a quarter turn about z.
struct BenchController {
  BoneController base;
  uint8_t bone;
  uint8_t padding21[3];
};
static_assert(offsetof(BenchController, bone) == 20 && sizeof(BenchController) == 24);

void BenchControllerMarkBones(uint32_t c, uint32_t, uint32_t work) {
  core::GuestRef<PoseWorkArea>(work).bone_flags[core::GuestRef<BenchController>(c).bone] |= PoseBoneFlags::kUsed;
}
TARN_GUEST_FUNCTION(BenchControllerMarkBones);

void BenchControllerApply(uint32_t c, uint32_t, uint32_t work) {
  const uint8_t bone = core::GuestRef<BenchController>(c).bone;
  PoseWorkArea& w = core::GuestRef<PoseWorkArea>(work);
  math::Matrix44& m = w.model[bone];
  for (int col = 0; col < 3; ++col) {
    const float x = m.m[0][col], y = m.m[1][col];
    m.m[0][col] = y;
    m.m[1][col] = -x;
  }
  w.bone_flags[bone] |= PoseBoneFlags::kWroteRotation | PoseBoneFlags::kChanged;
}
TARN_GUEST_FUNCTION(BenchControllerApply);

namespace {

constexpr const char* kBench = "pose pass bench";
constexpr uint32_t kSets = 64;
constexpr uint32_t kControllers = 4;
constexpr uint32_t kBones = 100;
// A binary tree of bones; the controllers turn the roots of four subtrees.
constexpr uint8_t kControlledBones[kControllers] = {3, 4, 5, 6};
uint8_t ParentOf(uint32_t i) { return i == 0 ? kPoseNoBone : uint8_t((i - 1) / 2); }

math::Matrix44 Rigid(float angle, math::Vec3f position) {
  math::Matrix44 m;
  math::Store(m, math::kIdentity);
  const math::Vec3 axis{0.0f, 0.6f, 0.8f};
  math::Matrix44FromAxisAngle(&m, &axis, angle);
  m.m[3][0] = position.x;
  m.m[3][1] = position.y;
  m.m[3][2] = position.z;
  return m;
}

uint32_t Zeroed(uint32_t size) { return orvix::bench::GuestZeroed(size, kBench); }

struct Setup {
  test::GuestProgram program{kBench};
  std::vector<uint32_t> skeletons, poses;
  std::vector<std::vector<math::Mat4f>> start_pose;  // both sides' poses as set up
  // The host side: per set, the bones each pass evaluates, the bind pair and the pose buffer.
  std::vector<uint8_t> evaluated, turned;
  std::vector<math::Mat4f> bind, inverse_bind;
  std::vector<std::vector<math::Mat4f>> host_pose;
  std::vector<math::Mat4f> model, local, parent_inverse;

  Setup() {
    BoneControllerBaseClassInit();
    *app::kCurrentWorld = Zeroed(sizeof(app::WorldRecord));
    const uint32_t klass = Zeroed(sizeof(BoneControllerClass));
    BoneControllerClass& k = core::GuestRef<BoneControllerClass>(klass);
    k = *g_bone_controller_base_class;
    k.slots[uint32_t(BoneControllerSlot::kMarkBones)] = TARN_GUEST_ADDRESS(BenchControllerMarkBones);
    k.slots[uint32_t(BoneControllerSlot::kApply)] = TARN_GUEST_ADDRESS(BenchControllerApply);

    IdList& list = *g_object_id_list;
    list = IdList{};
    list.data = Zeroed(4 * kSets);
    list.capacity = kSets;
    list.count = kSets;
    bind.resize(kBones);
    inverse_bind.resize(kBones);
    for (uint32_t s = 0; s < kSets; ++s) {
      const uint32_t skeleton = Zeroed(render::kNodeTableHeaderSize + uint32_t(sizeof(render::NodeRecord)) * kBones);
      core::GuestRef<render::NodeTable>(skeleton).node_count = uint8_t(kBones);
      const uint32_t pose = Zeroed(render::kPoseMatrixSize * kBones);
      poses.push_back(pose);
      host_pose.emplace_back(kBones);
      for (uint32_t i = 0; i < kBones; ++i) {
        render::NodeRecord& node = core::GuestRef<render::NodeRecord>(render::NodeRecordAddress(skeleton, i));
        node.node_bytes[render::kNodeParentByte] = ParentOf(i);
        node.bind_matrix = Rigid(0.01f * float(i), {float(i), 0.0f, 1.0f});
        math::Matrix44InverseRigid(&node.inverse_bind, &node.bind_matrix);
        math::Matrix44& entry = core::GuestRef<math::Matrix44>(pose + render::kPoseMatrixSize * i);
        entry = Rigid(0.02f * float(i + s), {0.0f, 1.0f, float(s)});
        bind[i] = math::Load(node.bind_matrix);
        inverse_bind[i] = math::Load(node.inverse_bind);
        host_pose[s][i] = math::Load(entry);
      }
      const uint32_t mesh_set = Zeroed(sizeof(render::MeshSet));
      core::GuestRef<render::MeshSet>(mesh_set).node_table = skeleton;
      const uint32_t pose_record = Zeroed(sizeof(render::PoseRecord));
      core::GuestRef<render::PoseRecord>(pose_record).node_count = uint8_t(kBones);
      core::GuestRef<render::PoseRecord>(pose_record).node_matrices = pose;
      const uint32_t render_object = Zeroed(sizeof(render::RenderObject));
      core::GuestRef<render::RenderObject>(render_object).mesh_set = mesh_set;
      core::GuestRef<render::RenderObject>(render_object).pose = pose_record;
      const uint32_t transform = Zeroed(sizeof(math::Matrix44));
      core::GuestRef<math::Matrix44>(transform) = Rigid(0.5f, {1, 2, 3});
      const uint32_t owner = Zeroed(sizeof(objects::GameObject));
      objects::GameObject& o = core::GuestRef<objects::GameObject>(owner);
      o.render = render_object;
      o.transform = transform;
      o.anim = Zeroed(sizeof(characters::AnimRecord));
      const uint32_t controllers = Zeroed(4 * kControllers);
      for (uint32_t c = 0; c < kControllers; ++c) {
        const uint32_t controller = Zeroed(sizeof(BenchController));
        BoneControllerInitBase(controller, klass);
        core::GuestRef<BenchController>(controller).base.flags = kBoneControllerEnabled | kBoneControllerRunsWithoutPose;
        core::GuestRef<BenchController>(controller).bone = kControlledBones[c];
        core::GuestRef<be<uint32_t>>(controllers + 4 * c) = controller;
      }
      const uint32_t set = Zeroed(sizeof(BoneControllerSet));
      BoneControllerSet& cs = core::GuestRef<BoneControllerSet>(set);
      cs.controllers = controllers;
      cs.controller_count = uint8_t(kControllers);
      cs.owner = owner;
      core::GuestRef<characters::AnimRecord>(o.anim).id = set;
      core::GuestRef<be<uint32_t>>(list.data + 4 * s) = set;
    }
    // The bones the pass builds: the controlled ones and everything below them.
    evaluated.assign(kBones, 0);
    turned.assign(kBones, 0);
    for (const uint8_t b : kControlledBones) evaluated[b] = turned[b] = 1;
    for (uint32_t i = 1; i < kBones; ++i) evaluated[i] |= evaluated[ParentOf(i)];
    model.resize(kBones);
    local.resize(kBones);
    parent_inverse.resize(kBones);
    start_pose = host_pose;
  }

  math::Matrix44& GuestPose(uint32_t s, uint32_t i) {
    return core::GuestRef<math::Matrix44>(poses[s] + render::kPoseMatrixSize * i);
  }
  // Each side once from the poses as set up (both write them in place): the largest difference
  // between the poses they store.
  float Disagreement() {
    for (uint32_t s = 0; s < kSets; ++s) {
      host_pose[s] = start_pose[s];
      for (uint32_t i = 0; i < kBones; ++i) math::Store(GuestPose(s, i), start_pose[s][i]);
    }
    Pass();
    Host();
    float largest = 0;
    for (uint32_t s = 0; s < kSets; ++s) {
      for (uint32_t i = 0; i < kBones; ++i) {
        const math::Mat4f guest = math::Load(GuestPose(s, i));
        for (int r = 0; r < 4; ++r)
          for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(guest[r][c] - host_pose[s][i][r][c]));
      }
    }
    return largest;
  }

  void Pass() {
    app::DrivenObjectJobB(0);
    benchmark::ClobberMemory();
  }

  static math::Mat4f Product(const math::Mat4f& a, const math::Mat4f& b) {
    math::Mat4f out{};
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        out[i][j] = ((a[i][3] * b[3][j] + a[i][2] * b[2][j]) + (a[i][1] * b[1][j] + a[i][0] * b[0][j]));
    return out;
  }
  static math::Mat4f Transpose(const math::Mat4f& m) {
    math::Mat4f t;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) t[i][j] = m[j][i];
    return t;
  }
  static math::Mat4f RigidInverse(const math::Mat4f& m) {
    math::Mat4f r = math::kIdentity;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) r[i][j] = m[j][i];
    for (int j = 0; j < 3; ++j) r[3][j] = -(m[3][0] * r[0][j] + m[3][1] * r[1][j] + m[3][2] * r[2][j]);
    return r;
  }

  // The same products on host arrays: model and local of the evaluated bones, one parent inverse
  // each, the turn, the follow product and the stored transposed pose.
  void Host() {
    for (uint32_t s = 0; s < kSets; ++s) {
      std::vector<math::Mat4f>& pose = host_pose[s];
      for (uint32_t i = 0; i < kBones; ++i) {
        if (!evaluated[i]) continue;
        model[i] = Product(bind[i], Transpose(pose[i]));
        const uint8_t p = ParentOf(i);
        // One inverse per parent: the first of its children computes it.
        if (p != kPoseNoBone && (i % 2) == 1) {
          if (!evaluated[p]) model[p] = Product(bind[p], Transpose(pose[p]));
          parent_inverse[p] = RigidInverse(model[p]);
        }
        local[i] = p == kPoseNoBone ? math::kIdentity : Product(model[i], parent_inverse[p]);
      }
      for (const uint8_t b : kControlledBones) {
        for (int col = 0; col < 3; ++col) {
          const float x = model[b][0][col];
          model[b][0][col] = model[b][1][col];
          model[b][1][col] = -x;
        }
      }
      // A turned bone keeps its turn and follows its parent's place; the bones below it follow whole.
      for (uint32_t i = 0; i < kBones; ++i) {
        if (!evaluated[i]) continue;
        const math::Mat4f follow = Product(local[i], model[ParentOf(i)]);
        if (turned[i]) {
          model[i][3] = follow[3];
        } else {
          model[i] = follow;
        }
        pose[i] = Transpose(Product(inverse_bind[i], model[i]));
      }
    }
    benchmark::ClobberMemory();
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_PosePass(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Pass();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSets);
}
BENCHMARK(BM_PosePass);

void BM_HostProducts(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Host();
  state.SetItemsProcessed(int64_t(state.iterations()) * kSets);
}
BENCHMARK(BM_HostProducts);

void ReportRatio() {
  Setup& s = Shared();
  // Within rounding: a compiler may fuse the host products' multiply-adds.
  orvix::bench::RequireAgreement(kBench, "stored poses of the pass and the host products", s.Disagreement(), 1e-4);
  // A pass lasts half a millisecond: each side its own count of calls for rounds of milliseconds.
  const orvix::bench::PerCallMedians t =
      orvix::bench::AlternatedLongRounds([&] { s.Pass(); }, [&] { s.Host(); }, 41, orvix::bench::Caches::kWarmed);
  orvix::bench::PrintAgainstFloor("pose pass of 64 sets, 4 controllers, 100 bones", t.first, kSets, "set",
                                  "the same matrix products on host arrays", t.second);
  // The pass adds big-endian loads and stores, class-table calls and flag tests to the products;
  // it should stay within three times the bare products.
  constexpr double kHostGoal = 3.0;
  orvix::bench::ReportGoal("pose pass of 64 sets, time over the same host matrix products",
                           t.first / t.second, orvix::bench::Goal::kAtMost, kHostGoal);
  orvix::bench::PrintSpreads("pass and host products", t);
}

}  // namespace
}  // namespace tarn::physics

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::physics::ReportRatio); }
