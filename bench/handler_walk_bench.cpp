// A walk over a control's stack of 12 enabled handlers that take nothing (each held for the walk
// by a counted reference), against the same 12 notifications called directly through the
// handlers' class tables: what the walk's snapshot and counting cost. Both sides are timed in one
// run and their ratio printed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_handlers.h"
#include "game/ui/element_list_box.h"
#include "orvix/registration/guest_function.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::ui {

// The handlers notified, in order, while set: what the two sides are compared by.
std::vector<uint32_t>* g_handler_bench_notified = nullptr;
uint32_t HandlerBenchNotify(uint32_t handler, uint32_t, uint32_t input) {
  if (g_handler_bench_notified != nullptr) g_handler_bench_notified->push_back(handler);
  return input == 0xFFFFFFFFu ? 1u : 0u;
}
TARN_GUEST_FUNCTION(HandlerBenchNotify);
uint32_t HandlerBenchDelete(uint32_t handler, uint32_t) { return handler; }
TARN_GUEST_FUNCTION(HandlerBenchDelete);

}  // namespace tarn::ui

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kHandlers = 12;

struct Setup {
  test::GuestProgram program{"handler walk bench"};
  uint32_t control = 0, input = 0;
  uint32_t handlers[kHandlers] = {};

  Setup() {
    ui::ElementControlTablesStaticInit();
    const uint32_t table = orvix::bench::GuestZeroed(program, 4 * ui::kElementClassSlotCount, "the class");
    GuestRef<ui::ElementClassTable>(table).slots[0] = TARN_GUEST_ADDRESS(HandlerBenchDelete);
    GuestRef<ui::ElementClassTable>(table).slots[6] = TARN_GUEST_ADDRESS(HandlerBenchNotify);
    control = ui::ElementCreateByKind(0, ui::kElementKindButton);
    input = orvix::bench::GuestZeroed(program, sizeof(ui::ElementEventRecord), "the input");
    if (control == 0) program.Fail("no control");
    for (uint32_t& h : handlers) {
      h = orvix::bench::GuestZeroed(program, sizeof(ui::ElementHandler), "a handler");
      GuestRef<ui::ElementHandler>(h) = ui::ElementHandler{table, 1, 1, {}};
      ui::ElementRefAdd(h);
      if (!ui::ElementHandlerStackPush(control, h)) program.Fail("a push");
    }
    if (Walk() != 0 || Direct() != 0) program.Fail("a handler took the input");
  }
  uint32_t Walk() { return ui::ElementHandlerStackDispatch6(control, input); }
  uint32_t Direct() {
    uint32_t taken = 0;
    for (uint32_t i = kHandlers; i-- > 0;) taken |= ui::ElementCallSlot<uint32_t>(handlers[i], 6, control, input);
    return taken;
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_HandlerWalkTwelve(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().Walk());
  state.SetItemsProcessed(int64_t(state.iterations()) * kHandlers);
}
BENCHMARK(BM_HandlerWalkTwelve);

void BM_TwelveDirectNotifications(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().Direct());
  state.SetItemsProcessed(int64_t(state.iterations()) * kHandlers);
}
BENCHMARK(BM_TwelveDirectNotifications);

// The handlers that one side notified otherwise than the other, or not at all.
uint64_t DifferingNotifications(Setup& s) {
  std::vector<uint32_t> walked, direct;
  ui::g_handler_bench_notified = &walked;
  const uint32_t walk_taken = s.Walk();
  ui::g_handler_bench_notified = &direct;
  const uint32_t direct_taken = s.Direct();
  ui::g_handler_bench_notified = nullptr;
  uint64_t differing = walk_taken != direct_taken;
  for (size_t i = 0; i < std::max(walked.size(), direct.size()); ++i) {
    differing += i >= walked.size() || i >= direct.size() || walked[i] != direct[i];
  }
  return differing;
}

void ReportRatio() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult("handler walk bench", "the handlers notified and the inputs taken",
                                  DifferingNotifications(s));
  // Calls of tens of nanoseconds: each side its own count of calls for rounds of milliseconds, and
  // many rounds.
  const orvix::bench::PerCallMedians timed =
      orvix::bench::AlternatedLongRounds([&] { s.Walk(); }, [&] { s.Direct(); }, 41, orvix::bench::Caches::kWarmed);
  const double walk = timed.first, direct = timed.second;
  orvix::bench::PrintAgainstFloor("a 12-handler walk", walk, kHandlers, "handler", "12 direct class calls", direct);
  // regression bound: no goal was set
  orvix::bench::ReportBound("interface: 12-handler walk / 12 direct class calls", walk / direct,
                            orvix::bench::Goal::kAtMost, 5.7);
  orvix::bench::PrintSpreads("walk and direct calls", timed);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
