// FloatArrayMultiply and FloatArrayAdd on two float blocks laid out for the largest counts (303
// counted floats, 304 handled) as the playback pass combines weight masks along a link, against
// the same multiply and add in a plain host loop over host floats. The guest side runs once from
// scalar mode (each routine switches the vector mode on and back) and once inside vector mode, as
// the pass's stages call it. Both sides are timed in one run; the report also checks that the two
// sides agree exactly. The guest floats are big-endian: every group of four is swapped on both
// loads and on the store, which the host loop does not pay.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <random>

#include "game/characters/playback/anim_manager.h"
#include "game/characters/playback/float_blocks.h"
#include "game/core/guest_ref.h"
#include "game/math/float_util.h"
#include "game/objects/creation/five_array_record.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn::characters;
using orvix::be;
using tarn::core::GuestRef;

using HostBlock = std::array<float, kAnimFloatRoom>;

struct Setup {
  tarn::test::GuestProgram program{"float blocks bench"};
  uint32_t mask = 0, weights = 0, product = 0, sum = 0;
  HostBlock host_mask{}, host_weights{}, host_product{}, host_sum{};

  uint32_t Block(const char* what) {
    const uint32_t raw = orvix::bench::GuestZeroed(program, sizeof(AnimFloatBlock) + 16, what);
    const uint32_t block = (raw + 15) & ~15u;
    const uint32_t* c = kAnimFloatRefLengths;
    tarn::objects::FiveArrayRecordLayout(block, c[0], c[1], c[2], c[3], c[4]);
    return block;
  }

  Setup() {
    mask = Block("the mask");
    weights = Block("the weights");
    product = Block("the product");
    sum = Block("the sum");
    std::mt19937 rng(106);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (uint32_t i = 0; i < kAnimFloatRoom; ++i) {
      host_mask[i] = u(rng);
      host_weights[i] = u(rng);
      GuestRef<AnimFloatBlock>(mask).floats[i] = host_mask[i];
      GuestRef<AnimFloatBlock>(weights).floats[i] = host_weights[i];
    }
  }

  void Guest() const {
    FloatArrayMultiply(FloatBlockArray(product), FloatBlockArray(mask), FloatBlockArray(weights));
    FloatArrayAdd(FloatBlockArray(sum), FloatBlockArray(product));
  }
  void Host() {
    for (uint32_t i = 0; i < kAnimFloatRoom; ++i) host_product[i] = host_mask[i] * host_weights[i];
    for (uint32_t i = 0; i < kAnimFloatRoom; ++i) host_sum[i] += host_product[i];
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_FloatBlockMultiplyAdd(benchmark::State& state) {
  const Setup& s = Shared();
  for (auto _ : state) {
    s.Guest();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloatBlockMultiplyAdd);

void BM_FloatBlockMultiplyAddInVectorMode(benchmark::State& state) {
  const Setup& s = Shared();
  const tarn::math::VectorFpScope vector_mode;
  for (auto _ : state) {
    s.Guest();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FloatBlockMultiplyAddInVectorMode);

void BM_HostLoop(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) {
    s.Host();
    benchmark::DoNotOptimize(s.host_sum.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_HostLoop);

void Report() {
  Setup& s = Shared();
  const double guest = orvix::bench::SecondsPerCall([&] { s.Guest(); }, 200000, 5);
  double in_mode = 0;
  {
    const tarn::math::VectorFpScope vector_mode;
    in_mode = orvix::bench::SecondsPerCall([&] { s.Guest(); }, 200000, 5);
  }
  const double host = orvix::bench::SecondsPerCall(
      [&] {
        s.Host();
        benchmark::DoNotOptimize(s.host_sum.data());
      },
      200000, 5);
  // Same starting sums on both sides, one step each, then compare bit for bit.
  for (uint32_t i = 0; i < kAnimFloatRoom; ++i) {
    GuestRef<AnimFloatBlock>(s.sum).floats[i] = 0.0f;
    s.host_sum[i] = 0.0f;
  }
  s.Guest();
  s.Host();
  uint32_t differing = 0;
  for (uint32_t i = 0; i < kAnimFloatRoom; ++i) {
    differing += float(GuestRef<AnimFloatBlock>(s.sum).floats[i]) != s.host_sum[i] ? 1u : 0u;
  }
  std::printf("FloatArrayMultiply + FloatArrayAdd, %u floats: %.1f ns from scalar mode, %.1f ns in vector mode; "
              "host loop over host floats %.1f ns; ratios %.2f and %.2f\n",
              kAnimFloatRoom, guest * 1e9, in_mode * 1e9, host * 1e9, guest / host, in_mode / host);
  orvix::bench::RequireSameResult("float blocks bench", "the float blocks against the host loop", differing);
  orvix::bench::ReportGoal("float block multiply and add in vector mode / host loop", in_mode / host,
                          orvix::bench::Goal::kAtMost, 8.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &Report); }
