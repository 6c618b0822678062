// One two-bone chain solved per call (target into model space, reach clamp, bend plane, aims, end
// matrix, guest loads and stores) over 64 prepared chains, against the plain double-precision
// reference solve of the same inputs on host vectors. Both timed in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/math/types.h"
#include "game/physics/bone_controller.h"
#include "game/physics/pose_pass.h"
#include "game/physics/two_bone_ik.h"
#include "game/render/node_table.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tests/support/two_bone_ik_reference.h"

namespace tarn::physics {
namespace {

constexpr const char* kBench = "two-bone IK bench";
// Solve and Reference step through the chains in turn, so any run of 64 calls covers each chain
// once, wherever the shared index stands when the run starts.
constexpr uint32_t kChains = 64;

uint32_t Zeroed(uint32_t size) { return orvix::bench::GuestZeroed(size, kBench); }

// Narrows the reference's doubles to float and writes three columns only. The fourth column keeps
// what the matrix already held, so the callers store the identity first, which leaves a 1 at the
// end of row 3.
void SetRow(math::Matrix44& m, int i, test::RefVec v) {
  m.m[i][0] = float(v.x);
  m.m[i][1] = float(v.y);
  m.m[i][2] = float(v.z);
}

// Holds one guest pose and controller that every solve reuses, and the host inputs for all chains.
// The two sides share the index `next`, so a call on either side moves the other along as well.
struct Setup {
  tarn::test::GuestProgram program{kBench};
  uint32_t pose = 0, ik = 0;
  std::vector<tarn::test::RefChain> chains;
  std::vector<tarn::test::RefGoal> goals;
  std::vector<math::Matrix44> targets;
  uint32_t next = 0;
  double sink = 0;

  Setup() {
    BoneControllerBaseClassInit();
    pose = Zeroed(sizeof(PoseWorkArea));
    PoseWorkArea& w = core::GuestRef<PoseWorkArea>(pose);
    w.bone_nodes = Zeroed(uint32_t(sizeof(render::NodeRecord)) * 3);
    w.bone_count = 3;
    // The blocks arrive zeroed, and 0 is the index of the root bone here, so each node's parent
    // byte has to be set to kNoBone explicitly.
    for (uint8_t b = 0; b < 3; ++b)
      core::GuestRef<render::NodeRecord>(w.bone_nodes + uint32_t(sizeof(render::NodeRecord)) * b)
          .node_bytes[render::kNodeParentByte] = kNoBone;
    w.owner_transform = Zeroed(sizeof(math::Matrix44));
    // With the owner transform and world-to-model both the identity, a target has the same
    // coordinates in model space as when it was given. That lets the reference solve take the goal
    // as it is.
    math::Store(core::GuestRef<math::Matrix44>(w.owner_transform), math::kIdentity);
    math::Store(w.world_to_model, math::kIdentity);
    ik = TwoBoneIkInit(Zeroed(sizeof(TwoBoneIkController)));
    auto& c = core::GuestRef<TwoBoneIkController>(ik);
    c.root_bone = 0;
    c.middle_bone = 1;
    c.end_bone = 2;
    c.base.weight = 1.0f;
    // The fixed seed gives the same chains and goals on each run, so timings from separate runs
    // cover the same inputs.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0), length(0.5, 2.0);
    for (uint32_t i = 0; i < kChains; ++i) {
      tarn::test::RefChain chain;
      for (auto* bone : {&chain.root, &chain.middle, &chain.end})
        bone->rows[0] = {1, 0, 0}, bone->rows[1] = {0, 1, 0}, bone->rows[2] = {0, 0, 1};
      // The middle bone lies on y and the end bone is offset from it along x, so each chain starts
      // with a right angle at the middle. With both lengths 1 the end is at (1, 1, 0), about 1.41
      // from the root.
      chain.middle.position = {0, length(rng), 0};
      chain.end.position = chain.middle.position + test::RefVec{length(rng), 0, 0};
      tarn::test::RefGoal goal;
      // Goals fill a cube of ±1.5, up to about 2.6 from the root, while the two lengths add up to
      // between 1 and 4. A chain of 0.5 and 0.5 therefore cannot reach a goal at distance 2, and
      // such inputs exercise the reach clamp. The braces fix the order of the three draws as x, y,
      // z.
      goal.position = tarn::test::RefVec{u(rng), u(rng), u(rng)} * 1.5;
      goal.rows[0] = {1, 0, 0}, goal.rows[1] = {0, 1, 0}, goal.rows[2] = {0, 0, 1};
      math::Matrix44 t;
      math::Store(t, math::kIdentity);
      // The guest target is rounded to float here while the goal stays double, so a small part of
      // any disagreement comes from the input itself.
      SetRow(t, 3, goal.position);
      chains.push_back(chain);
      goals.push_back(goal);
      targets.push_back(t);
    }
  }

  void Solve() {
    // After chain 63 the index returns to 0. Overflow of `next` does not disturb the order,
    // because 2^32 is a multiple of 64.
    const uint32_t i = next++ % kChains;
    PoseWorkArea& w = core::GuestRef<PoseWorkArea>(pose);
    const tarn::test::RefBone* bones[3] = {&chains[i].root, &chains[i].middle, &chains[i].end};
    // The apply writes its result into this same pose, so the three bones are put back to the
    // chain's starting positions before each solve. This reset is part of the time measured.
    for (int b = 0; b < 3; ++b) {
      math::Store(w.model[b], math::kIdentity);
      SetRow(w.model[b], 3, bones[b]->position);
      w.bone_flags[b] = 0;
    }
    TwoBoneIkSetTargetMatrix(ik, &targets[i]);
    TwoBoneIkApply(ik, 0, pose);
    benchmark::DoNotOptimize(w.model[2]);
  }

  // The largest distance between the end bone each side places, over every chain.
  double Disagreement() {
    double worst = 0;
    // Setting `next` before each call makes Solve pick chain i, so its result is compared with the
    // reference for the same inputs. Chains for which the reference reports no solution do not
    // count towards the maximum.
    for (uint32_t i = 0; i < kChains; ++i) {
      next = i;
      Solve();
      const auto r = tarn::test::ReferenceTwoBoneSolve(chains[i], goals[i], true, 0, {0, 0, 1});
      if (!r.ok) continue;
      const math::Matrix44& end = core::GuestRef<PoseWorkArea>(pose).model[2];
      const test::RefVec placed{float(end.m[3][0]), float(end.m[3][1]), float(end.m[3][2])};
      worst = std::max(worst, test::RefLength(placed - r.end_position));
    }
    // The loop leaves the index at 64. Clearing it makes the timing that follows start from chain
    // 0.
    next = 0;
    return worst;
  }

  void Reference() {
    const uint32_t i = next++ % kChains;
    const auto r = tarn::test::ReferenceTwoBoneSolve(chains[i], goals[i], true, 0, {0, 0, 1});
    // Adding to a member that is then handed to DoNotOptimize keeps the solve's result in use, so
    // the compiler cannot drop the work.
    sink += r.end_position.x;
    benchmark::DoNotOptimize(sink);
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_TwoBoneIkApply(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Solve();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_TwoBoneIkApply);

void BM_ReferenceSolve(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Reference();
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ReferenceSolve);

void ReportRatio() {
  Setup& s = Shared();
  // Single precision against the double reference: the end lands within what the tests allow.
  orvix::bench::RequireAgreement(kBench, "the end bone against the reference solve", s.Disagreement(), 1e-3);
  // Each timed call is a full pass over the 64 chains, so the medians are times per pass.
  // PrintAgainstFloor is given kChains as the item count, and the ratio needs no scaling because
  // both sides do the same number of solves.
  const auto t = orvix::bench::TimeAlternated(
      [&] {
        for (uint32_t i = 0; i < kChains; ++i) s.Solve();
      },
      [&] {
        for (uint32_t i = 0; i < kChains; ++i) s.Reference();
      },
      101);
  orvix::bench::PrintAgainstFloor("two-bone IK apply", t.first_median, kChains, "solve",
                                  "the double-precision reference solve on host vectors", t.second_median);
  // The apply adds the target transform, big-endian loads and stores and the end bone's matrix to
  // the bare solve; it should stay within four times the reference.
  constexpr double kReferenceGoal = 4.0;
  orvix::bench::ReportGoal("two-bone IK apply, time over the host reference solve", t.first_median / t.second_median,
                           orvix::bench::Goal::kAtMost, kReferenceGoal);
}

}  // namespace
}  // namespace tarn::physics

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &tarn::physics::ReportRatio); }
