// GuestInvoke of a registered routine (arguments into the context, the indirect-call table, the
// adapter, the result back) against a direct host call of the same typed routine.
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "support/ratio.h"
#include "bridge/guest_function.h"
#include "bridge/guest_invoke.h"
#include "bridge/module.h"
#include "orvix/memory/memory.h"
#include "orvix/runtime/function_table.h"
#include "orvix/runtime/thread_state.h"

namespace bridge_bench {

__attribute__((noinline)) float Blend(uint32_t a, float t, uint16_t b) { return float(a) + t * float(b); }
TARN_GUEST_FUNCTION(Blend);

}  // namespace bridge_bench

namespace {

constexpr uint32_t kStackLimit = 0x70100000;
constexpr uint32_t kStackSize = 0x10000;

struct Setup {
  orvix::memory::Memory memory;
  orvix::runtime::FunctionTable table;
  std::unique_ptr<orvix::runtime::ThreadState> thread;
  Setup() {
    if (!memory.Initialize() || !table.Initialize(memory, PPCImageConfig) ||
        !memory.Commit(kStackLimit, kStackSize)) {
      std::abort();
    }
    tarnbrumo_RegisterFunctions(&table);
    table.Seal();
    thread = std::make_unique<orvix::runtime::ThreadState>(memory, 1, kStackLimit, kStackSize);
  }
};

using BlendFunction = float (*)(uint32_t, float, uint16_t);

// Both sides must run the same routine on the same values to the same result, or the ratio says
// nothing: every way of calling is checked against the direct call, bit for bit, before any timing.
void CheckSameWork(Setup& setup) {
  PPCContext& ctx = *setup.thread->context();
  uint8_t* base = setup.memory.virtual_membase();
  const uint32_t target = TARN_GUEST_ADDRESS(Blend);
  const tarn::bridge::ResolvedTarget resolved = tarn::bridge::ResolveTarget(base, target);
  if (tarn::bridge::StraightCallee<float, tarn::bridge::ArgumentForm::kPacked, uint32_t, float, uint16_t>(
          base, target) != &bridge_bench::Blend) {
    std::fprintf(stderr, "bridge bench: GuestInvoke does not reach the typed routine straight\n");
    std::abort();
  }
  const struct {
    uint32_t a;
    float t;
    uint16_t b;
  } kValues[] = {{3, 0.5f, 7}, {0xFFFFFFFF, -1.5f, 0xFFFF}, {0, 1e-40f, 1}};
  uint64_t differing = 0;
  for (const auto& v : kValues) {
    const uint32_t direct = std::bit_cast<uint32_t>(bridge_bench::Blend(v.a, v.t, v.b));
    const uint32_t sides[] = {
        std::bit_cast<uint32_t>(tarn::bridge::GuestInvoke<float>(target, v.a, v.t, v.b)),
        std::bit_cast<uint32_t>(tarn::bridge::GuestInvoke<float>(ctx, base, target, v.a, v.t, v.b)),
        std::bit_cast<uint32_t>(tarn::bridge::GuestInvoke<float>(ctx, base, resolved, v.a, v.t, v.b)),
        std::bit_cast<uint32_t>(float(ctx.f[1].f64)),  // the result where a guest caller reads it
    };
    for (const uint32_t side : sides) differing += side != direct;
  }
  orvix::bench::RequireSameResult("bridge bench", "GuestInvoke's results against the direct call's, bit for bit",
                                  differing);
}

Setup& Shared() {
  static Setup setup;
  orvix::runtime::ThreadState::Bind(setup.thread.get());
  static const bool checked = (CheckSameWork(setup), true);
  (void)checked;
  return setup;
}

void BM_DirectCall(benchmark::State& state) {
  Shared();
  BlendFunction volatile f = &bridge_bench::Blend;  // an honest call, not inlined away
  for (auto _ : state) benchmark::DoNotOptimize(f(3, 0.5f, 7));
}
BENCHMARK(BM_DirectCall);

void BM_GuestInvoke(benchmark::State& state) {
  Shared();
  uint32_t volatile target = TARN_GUEST_ADDRESS(Blend);
  for (auto _ : state) benchmark::DoNotOptimize(tarn::bridge::GuestInvoke<float>(target, 3u, 0.5f, uint16_t(7)));
}
BENCHMARK(BM_GuestInvoke);

// The same without finding the thread's context: what the lookup of the guest thread costs.
void BM_GuestInvokeOnContext(benchmark::State& state) {
  Setup& setup = Shared();
  PPCContext& ctx = *setup.thread->context();
  uint8_t* base = setup.memory.virtual_membase();
  uint32_t volatile target = TARN_GUEST_ADDRESS(Blend);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tarn::bridge::GuestInvoke<float>(ctx, base, target, 3u, 0.5f, uint16_t(7)));
  }
}
BENCHMARK(BM_GuestInvokeOnContext);

// All three timed in one run, so that the ratios hold on whatever machine runs them.
void ReportRatio() {
  Setup& setup = Shared();
  PPCContext& ctx = *setup.thread->context();
  uint8_t* base = setup.memory.virtual_membase();
  constexpr int kCalls = 20'000'000;
  BlendFunction volatile f = &bridge_bench::Blend;
  uint32_t volatile target = TARN_GUEST_ADDRESS(Blend);
  auto time = [&](auto&& call) {
    return orvix::bench::SecondsPerCall([&] { benchmark::DoNotOptimize(call()); }, kCalls) * 1e9;
  };
  const double direct = time([&] { return f(3, 0.5f, 7); });
  const double invoke = time([&] { return tarn::bridge::GuestInvoke<float>(target, 3u, 0.5f, uint16_t(7)); });
  const double on_context =
      time([&] { return tarn::bridge::GuestInvoke<float>(ctx, base, target, 3u, 0.5f, uint16_t(7)); });
  std::printf("GuestInvoke/direct call time ratio: %.2f (%.2f ns vs %.2f ns per call)\n", invoke / direct, invoke,
              direct);
  std::printf("GuestInvoke on a given context/direct call time ratio: %.2f (%.2f ns per call)\n", on_context / direct,
              on_context);
  const tarn::bridge::ResolvedTarget resolved = tarn::bridge::ResolveTarget(base, target);
  const double on_resolved =
      time([&] { return tarn::bridge::GuestInvoke<float>(ctx, base, resolved, 3u, 0.5f, uint16_t(7)); });
  std::printf("GuestInvoke of a target resolved once, on a given context/direct call time ratio: %.2f (%.2f ns per "
              "call)\n",
              on_resolved / direct, on_resolved);
  // The pair that the goal judges: batches of each alternated over the rounds, their medians
  // compared, so that what the other work on the machine does falls on both.
  constexpr int kCallsPerRound = 1'000'000;
  constexpr int kRounds = 31;
  auto batch = [](auto&& call) {
    return [call] {
      for (int i = 0; i < kCallsPerRound; ++i) benchmark::DoNotOptimize(call());
    };
  };
  const orvix::bench::AlternatedTiming t = orvix::bench::TimeAlternated(
      batch([&] { return tarn::bridge::GuestInvoke<float>(target, 3u, 0.5f, uint16_t(7)); }),
      batch([&] { return f(3, 0.5f, 7); }), kRounds);
  std::printf("GuestInvoke/direct call time ratio, medians of %d alternated rounds: %.2f (%.2f ns vs %.2f ns per call, "
              "spreads %.0f%% and %.0f%%)\n",
              kRounds, t.first_median / t.second_median, t.first_median / kCallsPerRound * 1e9,
              t.second_median / kCallsPerRound * 1e9, 100 * t.first_spread, 100 * t.second_spread);
  orvix::bench::ReportGoal("GuestInvoke, time over a direct call", t.first_median / t.second_median,
                           orvix::bench::Goal::kAtMost, 1.3);
  std::printf("note: GuestInvoke calls the typed routine straight through its typed entry (checked before timing, "
              "with the same results bit for bit): the thread's context from thread storage, the table's range "
              "check, the typed entry's tag and adapter compared with the call's and the slot's, the call, and "
              "the result stored into f1. No argument goes through the context\n");
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
