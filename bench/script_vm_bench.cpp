// Native calls through the script VM (a native-call node dispatched through the handler table, its
// argument nodes, the pops, the call by signature and the push of the result) against direct host
// calls of the same routine; both timed in one run, so that the ratio holds on whatever machine
// runs it.
#include <benchmark/benchmark.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"
#include "orvix/runtime/thread_state.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"
#include "tools/script_asm/script_assembler.h"

namespace tarn::script {

__attribute__((noinline)) uint32_t BenchMix(uint32_t a, uint32_t b, float t) { return a * 3 + b + uint32_t(t); }
TARN_GUEST_FUNCTION(BenchMix);
__attribute__((noinline)) uint32_t BenchCount() {
  static uint32_t n = 0;
  return ++n;
}
TARN_GUEST_FUNCTION(BenchCount);

}  // namespace tarn::script

namespace {

using namespace tarn;

constexpr uint32_t kMixId = 10;
constexpr uint32_t kCountId = 11;
constexpr uint32_t kMixCode = 113;  // integer, integer, float

struct Setup {
  test::GuestProgram program{"script VM bench"};
  uint32_t vm = 0;
  uint32_t count_node = 0;  // a native without arguments
  uint32_t mix_node = 0;    // three arguments, from nodes that push nothing (the words are put there)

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

void ReportRatio() {
  Setup& s = Shared();
  constexpr int kCalls = 5'000'000;
  MixFunction volatile mix = &script::BenchMix;
  CountFunction volatile count = &script::BenchCount;
  auto time = [&](auto&& call) {
    return orvix::bench::SecondsPerCall([&] { benchmark::DoNotOptimize(call()); }, kCalls, 3) * 1e9;
  };
  const double direct_mix = time([&] { return mix(5, 7, 2.0f); });
  const double vm_mix = time([&] { return s.CallMix(); });
  const double direct_count = time([&] { return count(); });
  const double vm_count = time([&] { return s.CallCount(); });
  std::printf("VM native call/direct call time ratio, three arguments: %.1f (%.2f ns vs %.2f ns per call)\n",
              vm_mix / direct_mix, vm_mix, direct_mix);
  std::printf("VM native call/direct call time ratio, no argument: %.1f (%.2f ns vs %.2f ns per call)\n",
              vm_count / direct_count, vm_count, direct_count);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
