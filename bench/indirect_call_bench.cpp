// The indirect-call path (range test and table read) against a direct host call of the same function.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "orvix/memory/memory.h"
#include "orvix/ppc/conventions.h"
#include "orvix/runtime/function_table.h"
#include "support/ratio.h"

namespace {

__attribute__((noinline)) void Callee(PPCContext& ctx, uint8_t*) { ctx.r3.u64 += 1; }

constexpr uint32_t kTarget = orvix::ppc::kCodeBase + 0x1000;

struct Setup {
  orvix::memory::Memory memory;
  orvix::runtime::FunctionTable table;
  Setup() {
    const PPCImageInfo image{orvix::ppc::kCodeBase, orvix::ppc::kCodeSize, orvix::ppc::kImageBase,
                             orvix::ppc::kImageSize, nullptr, 0, nullptr};
    if (!memory.Initialize() || !table.Initialize(memory, image)) std::abort();
    table.RegisterFunction(kTarget, &Callee);
    table.Seal();
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void BM_DirectCall(benchmark::State& state) {
  PPCContext ctx{};
  uint8_t* base = Shared().memory.virtual_membase();
  RecompiledFunction volatile f = &Callee;  // an honest call, not inlined away
  for (auto _ : state) {
    f(ctx, base);
    benchmark::DoNotOptimize(ctx.r3.u64);
  }
}
BENCHMARK(BM_DirectCall);

void BM_IndirectCall(benchmark::State& state) {
  PPCContext ctx{};
  uint8_t* base = Shared().memory.virtual_membase();
  uint32_t volatile target = kTarget;
  for (auto _ : state) {
    orvix::ppc::CallIndirect(ctx, base, target);
    benchmark::DoNotOptimize(ctx.r3.u64);
  }
}
BENCHMARK(BM_IndirectCall);

// Both paths timed in one run, so the ratio holds on whatever machine runs it.
void ReportRatio() {
  constexpr int kCalls = 20'000'000;
  PPCContext ctx{};
  uint8_t* base = Shared().memory.virtual_membase();
  RecompiledFunction volatile f = &Callee;
  uint32_t volatile target = kTarget;
  // Both paths must reach the same function: one call of each from r3 = 0.
  PPCContext direct_ctx{}, indirect_ctx{};
  f(direct_ctx, base);
  orvix::ppc::CallIndirect(indirect_ctx, base, target);
  orvix::bench::RequireSameResult("indirect call bench", "r3 after one call of each path",
                                  direct_ctx.r3.u64 != indirect_ctx.r3.u64);
  // Rounds of a few milliseconds of calls each, in alternation.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { f(ctx, base); }, kCalls / 21, [&] { orvix::ppc::CallIndirect(ctx, base, target); }, kCalls / 21);
  const double direct = timed.first, indirect = timed.second;
  std::printf("indirect/direct call time ratio: %.2f (%.2f ns vs %.2f ns per call)\n", indirect / direct,
              indirect * 1e9, direct * 1e9);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
