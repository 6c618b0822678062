// Native calls through the script VM (a native-call node dispatched through the handler table, its
// argument nodes, the pops, the native's host call as every listed native has one, and the push of
// the result) against direct host
// calls of the same routine; both timed in one run, so that the ratio holds on whatever machine
// runs it. Each call is timed twice: dispatched alone from host code, and as one statement of a
// script that the statement loop runs, as the game runs them.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/script/native_call.h"
#include "game/script/script_runner.h"
#include "game/script/script_vm.h"
#include "game/script/value_type.h"
#include "orvix/runtime/thread_state.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::script {

// Aligned, so that where the linker happens to put them does not move the direct calls' time.
__attribute__((noinline, aligned(64))) uint32_t BenchMix(uint32_t a, uint32_t b, float t) {
  return a * 3 + b + uint32_t(t);
}
TARN_GUEST_FUNCTION(BenchMix);
__attribute__((noinline, aligned(64))) uint32_t BenchCount() {
  static uint32_t n = 0;
  return ++n;
}
TARN_GUEST_FUNCTION(BenchCount);

// The host calls that the build list gives every listed native, bound for these two as well.
constexpr NativeHostCall kBenchHostCalls[] = {
    MakeNativeHostCall<&BenchMix>([] { return TARN_GUEST_ADDRESS(BenchMix); }),
    MakeNativeHostCall<&BenchCount>([] { return TARN_GUEST_ADDRESS(BenchCount); }),
};
const NativeHostCallBinder kBenchHostCallBinder{kBenchHostCalls};

}  // namespace tarn::script

namespace {

using namespace tarn;

constexpr uint32_t kMixId = 10;
constexpr uint32_t kCountId = 11;
constexpr uint32_t kMixCode = 113;  // integer, integer, float
constexpr uint32_t kStatementsPerRun = 64;

struct Setup {
  test::GuestProgram program{"script VM bench"};
  uint32_t vm = 0;
  uint32_t count_node = 0;  // a native without arguments
  uint32_t mix_node = 0;    // three arguments, from nodes that push nothing (the words are put there)
  // kStatementsPerRun calls as statements, then the end of the run; the arguments are constants.
  uint32_t count_run = 0;
  uint32_t mix_run = 0;

  Setup() {
    if (!program.memory().Commit(script::kGameSingleton.address() & ~0xFFFFu, 0x10000)) program.Fail("no image page");
    program.table().Seal();
    script::InitGlobalHandlerTable();
    vm = script::ScriptVmCreate();
    if (vm == 0) std::abort();
    *script::kGameSingleton = vm;
    Vm().natives[kMixId] = TARN_GUEST_ADDRESS(BenchMix);
    Vm().natives[kCountId] = TARN_GUEST_ADDRESS(BenchCount);
    count_node = Load([](tools::ScriptAssembler& a) {
      a.NativeCall(kCountId, script::kNoArgumentCode, script::NativeResultKind::kInt, true);
    });
    mix_node = Load([](tools::ScriptAssembler& a) {
      a.NativeCall(kMixId, kMixCode, script::NativeResultKind::kInt, true);
      a.Node(script::VmSlot::kNop);
    });
    count_run = Load([](tools::ScriptAssembler& a) {
      for (uint32_t i = 0; i < kStatementsPerRun; ++i) {
        a.NativeCall(kCountId, script::kNoArgumentCode, script::NativeResultKind::kInt, false);
      }
      a.Node(script::VmSlot::kReturn);
    });
    mix_run = Load([](tools::ScriptAssembler& a) {
      for (uint32_t i = 0; i < kStatementsPerRun; ++i) {
        a.NativeCall(kMixId, kMixCode, script::NativeResultKind::kInt, false);
        for (uint32_t word : {5u, 7u}) {
          a.Node(script::VmSlot::kConst, 0, uint8_t(script::ScriptValueType::kInt32));
          a.Word(word);
        }
        a.Node(script::VmSlot::kConst, 0, uint8_t(script::ScriptValueType::kFloat));
        a.Float(2.0f);
      }
      a.Node(script::VmSlot::kReturn);
    });
  }
  script::ScriptVm& Vm() { return core::GuestRef<script::ScriptVm>(vm); }

  template <typename Build>
  uint32_t Load(Build build) {
    tools::ScriptAssembler a;
    build(a);
    const auto code = a.Finish();
    if (!code) std::abort();
    const uint32_t address = core::NewLocked(uint32_t(code->size()));
    if (address == 0) std::abort();
    for (size_t i = 0; i < code->size(); ++i) core::GuestRef<uint8_t>(address + uint32_t(i)) = (*code)[i];
    return address;
  }

  uint32_t CallCount() {
    script::VmDispatch(vm, count_node);
    return script::VmPop(vm);
  }
  // One run of a script of calls; the address it stopped at.
  uint32_t Run(uint32_t code) {
    script::ScriptVm& v = Vm();
    v.frame_word = 0;
    v.frame_base = uint32_t(v.stack_base);
    v.stack_top = uint32_t(v.stack_base);
    return script::ScriptRun(vm, code, 0);
  }
  uint32_t CallMix() {
    script::VmPush(vm, 5);
    script::VmPush(vm, 7);
    script::VmPushFloat(vm, 2.0f);
    script::VmDispatch(vm, mix_node);
    return script::VmPop(vm);
  }
};

Setup& Shared() {
  static Setup setup;
  orvix::runtime::ThreadState::Bind(setup.program.thread());
  return setup;
}

using MixFunction = uint32_t (*)(uint32_t, uint32_t, float);
using CountFunction = uint32_t (*)();

void BM_DirectMix(benchmark::State& state) {
  Shared();
  MixFunction volatile f = &script::BenchMix;
  for (auto _ : state) benchmark::DoNotOptimize(f(5, 7, 2.0f));
}
BENCHMARK(BM_DirectMix);

void BM_VmMix(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.CallMix());
}
BENCHMARK(BM_VmMix);

void BM_DirectCount(benchmark::State& state) {
  Shared();
  CountFunction volatile f = &script::BenchCount;
  for (auto _ : state) benchmark::DoNotOptimize(f());
}
BENCHMARK(BM_DirectCount);

void BM_VmCount(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.CallCount());
}
BENCHMARK(BM_VmCount);

void BM_VmMixStatements(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.Run(s.mix_run));
  state.SetItemsProcessed(int64_t(state.iterations()) * kStatementsPerRun);
}
BENCHMARK(BM_VmMixStatements);

void BM_VmCountStatements(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) benchmark::DoNotOptimize(s.Run(s.count_run));
  state.SetItemsProcessed(int64_t(state.iterations()) * kStatementsPerRun);
}
BENCHMARK(BM_VmCountStatements);

// Each side a batch of calls, the two sides alternated over the rounds and their medians compared,
// so that what the other work on the machine does falls on both.
void ReportRatio() {
  Setup& s = Shared();
  constexpr int kCallsPerRound = 200'000;
  constexpr int kRounds = 31;
  MixFunction volatile mix = &script::BenchMix;
  CountFunction volatile count = &script::BenchCount;
  orvix::bench::RequireSameResult("script VM bench", "the three-argument call's result",
                                  s.CallMix() != mix(5, 7, 2.0f));
  // The count's calls each advance it by one, on either side; a run's statements as many times.
  const uint32_t counted = s.CallCount();
  orvix::bench::RequireSameResult("script VM bench", "the count after a call of each side", count() != counted + 1);
  const uint32_t before_run = count();
  s.Run(s.count_run);
  orvix::bench::RequireSameResult("script VM bench", "the calls of the count's run",
                                  count() - before_run - 1 != kStatementsPerRun);
  auto batch = [](auto&& call) {
    return [call] {
      for (int i = 0; i < kCallsPerRound; ++i) benchmark::DoNotOptimize(call());
    };
  };
  auto report = [](const char* what, const orvix::bench::AlternatedTiming& t, double goal, const char* goal_path,
                   int vm_calls_per_round) {
    const double vm_ns = t.first_median / vm_calls_per_round * 1e9;
    const double direct_ns = t.second_median / kCallsPerRound * 1e9;
    std::printf("VM native call/direct call time ratio, %s: %.1f (%.2f ns vs %.2f ns per call, medians of %d "
                "alternated rounds, spreads %.0f%% and %.0f%%)\n",
                what, vm_ns / direct_ns, vm_ns, direct_ns, kRounds, 100 * t.first_spread, 100 * t.second_spread);
    orvix::bench::ReportGoal(goal_path, vm_ns / direct_ns, orvix::bench::Goal::kAtMost, goal);
  };
  report("three arguments",
         orvix::bench::TimeAlternated(batch([&] { return s.CallMix(); }), batch([&] { return mix(5, 7, 2.0f); }),
                                      kRounds),
         8, "VM native call, three arguments, time over a direct call", kCallsPerRound);
  report("no argument",
         orvix::bench::TimeAlternated(batch([&] { return s.CallCount(); }), batch([&] { return count(); }), kRounds),
         4, "VM native call, no argument, time over a direct call", kCallsPerRound);
  // The statement rounds make as many calls as the direct ones.
  constexpr int kRunsPerRound = kCallsPerRound / int(kStatementsPerRun);
  auto runs = [&s](uint32_t code) {
    return [&s, code] {
      for (int i = 0; i < kRunsPerRound; ++i) benchmark::DoNotOptimize(s.Run(code));
    };
  };
  report("three arguments, statements of a run",
         orvix::bench::TimeAlternated(runs(s.mix_run), batch([&] { return mix(5, 7, 2.0f); }), kRounds), 8,
         "VM native call in a run, three arguments, time over a direct call", kRunsPerRound * int(kStatementsPerRun));
  report("no argument, statements of a run",
         orvix::bench::TimeAlternated(runs(s.count_run), batch([&] { return count(); }), kRounds), 4,
         "VM native call in a run, no argument, time over a direct call", kRunsPerRound * int(kStatementsPerRun));
  std::printf("note: a native call is bound by the instructions it runs, not by waits. A node takes its "
              "decode, its host call and its constant arguments from a record of its own, built on its first "
              "run and checked against its bytes and its native's table word at every call, so that its "
              "constants are pushed without a dispatch or a heap-block check each (before, every constant's "
              "guest-read check took the heap lock: some 57x in a run), and a node the record serves is called "
              "from it on a short path of its own. What is left of a call without arguments in a run: the "
              "node's entry and exit, the record's checks, the count of calls, the record's pc, target and "
              "argument-count words, and the statement loop's dispatch with its check of each node's header; "
              "dispatched alone from host code, outside any run, the node takes the record's way for its "
              "stack and its pop\n");
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
