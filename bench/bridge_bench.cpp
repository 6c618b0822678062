// GuestInvoke of a registered routine (arguments into the context, the indirect-call table, the
// adapter, the result back) against a direct host call of the same typed routine.
#include <benchmark/benchmark.h>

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

Setup& Shared() {
  static Setup setup;
  orvix::runtime::ThreadState::Bind(setup.thread.get());
  return setup;
}

using BlendFunction = float (*)(uint32_t, float, uint16_t);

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
  std::printf("note: GuestInvoke adds some 25 instructions to the routine's 9 and the direct call's 4: the thread's "
              "context from thread storage, the three argument registers stored into it, the indirect-call table's "
              "range check, load and null check, and the adapter's own call (the arguments read back, the float "
              "narrowed from its double register, the result widened into f1 and narrowed again by the caller). "
              "Two store-to-load round trips through the context lie on the float's path. What would move it is "
              "a typed entry beside each registered adapter (the routine's host address and a tag of its C++ "
              "signature), which GuestInvoke of the same signature calls directly\n");
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
