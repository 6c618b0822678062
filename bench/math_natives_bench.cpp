// A vector native and a matrix-product native called as the script VM calls them (the call by
// signature code, which places the argument words and reads the result) against direct host calls
// of the same routines; both sides timed in one run, so that the ratio holds on whatever machine
// runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bridge/guest_function.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/math/types.h"
#include "game/natives/matrix_product_natives.h"
#include "game/natives/vec3_arithmetic_natives.h"
#include "game/script/native_call.h"
#include "game/script/script_vm.h"
#include "orvix/runtime/thread_state.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;

// Both natives take an output address and two input addresses, so this one signature code serves
// both calls below.
constexpr uint32_t kThreeAddresses = 112;  // three integer words

// Guest records that the timed calls share. The inputs are written once here; the calls by
// signature and the direct calls write to the same output records, so a result lasts only until
// the next call.
struct Setup {
  test::GuestProgram program{"math natives bench"};
  uint32_t out = 0, a = 0, b = 0;  // three Vec3 records
  uint32_t m_out = 0, m_a = 0, m_b = 0;  // three Matrix44 records

  Setup() {
    program.table().Seal();
    out = Block(sizeof(math::Vec3));
    a = Block(sizeof(math::Vec3));
    b = Block(sizeof(math::Vec3));
    // The cross product of these two is (10.5, -18, 8.5), with the signs turned if the operands
    // swap. No component is zero, so a result left unwritten shows against a cleared record.
    math::Store(core::GuestRef<math::Vec3>(a), {1.0f, 2.0f, 3.0f});
    math::Store(core::GuestRef<math::Vec3>(b), {-4.0f, 0.5f, 6.0f});
    m_out = Block(sizeof(math::Matrix44));
    m_a = Block(sizeof(math::Matrix44));
    m_b = Block(sizeof(math::Matrix44));
    // Both matrices have 0, 0, 0, 1 as their last column and their translation in the last row,
    // which keeps them affine for the product native.
    math::Store(core::GuestRef<math::Matrix44>(m_a), {{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}}});
    math::Store(core::GuestRef<math::Matrix44>(m_b), {{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {4, 5, 6, 1}}});
  }
  // A zero address means that the heap had no room. Nothing here frees the blocks.
  static uint32_t Block(uint32_t size) {
    const uint32_t block = core::NewLockedZeroed(size);
    if (block == 0) std::abort();
    return block;
  }
  // The words follow the order of the direct call's parameters: output, then both operands. They
  // are refilled on each call, so that cost counts towards the call by signature.
  void VmCross() {
    uint32_t words[3] = {out, a, b};
    script::NativeCallBySignature(kThreeAddresses, words, TARN_GUEST_ADDRESS(NativeVec3Cross), false);
  }
  void VmMatrixProduct() {
    uint32_t words[3] = {m_out, m_a, m_b};
    script::NativeCallBySignature(kThreeAddresses, words, TARN_GUEST_ADDRESS(NativeMatrix44MulAffine), false);
  }
  // Bytes of the results that differ between the call by signature and the direct call.
  uint32_t DifferingResults() {
    // Keeps the first call's bytes on the host, then clears the record, so that the direct call
    // must write its own result; without the clearing, a direct call that wrote nothing would
    // still compare equal. The comparison is by byte, with no tolerance for rounding.
    const auto differing = [](uint32_t block, uint32_t size, auto by_vm, auto direct) {
      std::vector<uint8_t> first(size);
      by_vm();
      std::memcpy(first.data(), &core::GuestRef<uint8_t>(block), size);
      std::memset(&core::GuestRef<uint8_t>(block), 0, size);
      direct();
      uint32_t n = 0;
      for (uint32_t i = 0; i < size; ++i) n += first[i] != (&core::GuestRef<uint8_t>(block))[i];
      return n;
    };
    return differing(out, sizeof(math::Vec3), [this] { VmCross(); }, [this] { natives::NativeVec3Cross(out, a, b); }) +
           differing(m_out, sizeof(math::Matrix44), [this] { VmMatrixProduct(); },
                     [this] { natives::NativeMatrix44MulAffine(m_out, m_a, m_b); });
  }
};

// The records are built on first use. The thread state is bound on every call, not only when they
// are built.
Setup& Shared() {
  static Setup setup;
  orvix::runtime::ThreadState::Bind(setup.program.thread());
  return setup;
}

using Routine = void (*)(uint32_t, uint32_t, uint32_t);

void BM_DirectCross(benchmark::State& state) {
  Setup& s = Shared();
  // The volatile pointer is read again for each call, which keeps the compiler from inlining the
  // routine and timing something other than a call.
  Routine volatile f = &natives::NativeVec3Cross;
  for (auto _ : state) f(s.out, s.a, s.b);
}
BENCHMARK(BM_DirectCross);

void BM_VmCross(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.VmCross();
}
BENCHMARK(BM_VmCross);

void BM_DirectMatrixProduct(benchmark::State& state) {
  Setup& s = Shared();
  Routine volatile f = &natives::NativeMatrix44MulAffine;
  for (auto _ : state) f(s.m_out, s.m_a, s.m_b);
}
BENCHMARK(BM_DirectMatrixProduct);

void BM_VmMatrixProduct(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.VmMatrixProduct();
}
BENCHMARK(BM_VmMatrixProduct);

// Batches of calls, the two sides alternated over the rounds and their medians compared.
void ReportRatio() {
  Setup& s = Shared();
  // Runs before any timing: a ratio between calls with different results would mean nothing.
  orvix::bench::RequireSameResult("math natives bench", "the results of the two calls", s.DifferingResults());
  constexpr int kCallsPerRound = 100'000;
  constexpr int kRounds = 31;
  Routine volatile cross = &natives::NativeVec3Cross;
  Routine volatile product = &natives::NativeMatrix44MulAffine;
  // Keeps its own copy of the callable, which itself refers to the locals above, so the batch must
  // run before this function returns.
  auto batch = [](auto&& call) {
    return [call] {
      for (int i = 0; i < kCallsPerRound; ++i) call();
    };
  };
  // Medians are seconds per round: 0.001 s over 100,000 calls gives 10 ns per call.
  auto report = [](const char* what, const orvix::bench::AlternatedTiming& t, double goal, const char* goal_path) {
    const double vm_ns = t.first_median / kCallsPerRound * 1e9;
    const double direct_ns = t.second_median / kCallsPerRound * 1e9;
    std::printf("native call by signature/direct call time ratio, %s: %.2f (%.2f ns vs %.2f ns per call, medians "
                "of %d alternated rounds, spreads %.0f%% and %.0f%%)\n",
                what, vm_ns / direct_ns, vm_ns, direct_ns, kRounds, 100 * t.first_spread, 100 * t.second_spread);
    orvix::bench::ReportGoal(goal_path, vm_ns / direct_ns, orvix::bench::Goal::kAtMost, goal);
  };
  // The call by signature goes first, because the report divides the first median by the second.
  report("vector cross product",
         orvix::bench::TimeAlternated(batch([&] { s.VmCross(); }), batch([&] { cross(s.out, s.a, s.b); }), kRounds),
         4, "vector native through the native call, time over a direct call");
  report("matrix product",
         orvix::bench::TimeAlternated(batch([&] { s.VmMatrixProduct(); }),
                                      batch([&] { product(s.m_out, s.m_a, s.m_b); }), kRounds),
         2, "matrix-product native through the native call, time over a direct call");
}

}  // namespace

// The report gets its records through the shared setup, so it needs no benchmark to have run
// before it.
int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
