// One interface frame over a screen of 200 elements on a layer stack (the stack's update, then
// its draw: every element's time, draw mode, listener passes and threshold test before its
// target's draw), against the same 200 targets' draws called directly through their classes.
// Both sides are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_node.h"
#include "orvix/registration/guest_function.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::ui {

uint32_t g_frame_bench_draws = 0;
void FrameBenchTargetDraw(uint32_t) { ++g_frame_bench_draws; }
TARN_GUEST_FUNCTION(FrameBenchTargetDraw);

}  // namespace tarn::ui

namespace {

using namespace tarn;
using core::GuestRef;

constexpr uint32_t kElements = 200;

struct Setup {
  test::GuestProgram program{"interface frame bench"};
  uint32_t stack = 0, screen = 0;
  uint32_t targets[kElements] = {};

  Setup() {
    ui::ElementNodeTypeTablesStaticInit();
    ui::ElementControlTablesStaticInit();
    ui::ElementTablesStaticInit();
    ui::ElementDrawStateCreate();
    const uint32_t table = orvix::bench::GuestZeroed(program, sizeof(ui::ElementClassTable), "the target class");
    GuestRef<ui::ElementClassTable>(table) = *ui::g_element_basic_target_table;
    GuestRef<ui::ElementClassTable>(table).slots[ui::kTargetSlotDraw] = TARN_GUEST_ADDRESS(FrameBenchTargetDraw);
    stack = orvix::bench::GuestZeroed(program, sizeof(render::ElementLayer), "the stack");
    ui::ElementLayerStackInit(stack, 1, 1);
    screen = ui::ElementNodeCreateByType(ui::kNodeTypeContainer);
    if (screen == 0 || *ui::g_element_draw_state == 0u) program.Fail("no screen");
    for (uint32_t& t : targets) {
      const uint32_t element = ui::ElementCreateByKind(0, 0);
      if (element == 0 || !ui::ElementThunkThisPlus4B(screen, element)) program.Fail("an element");
      t = GuestRef<ui::ElementChildLink>(element).target;
      GuestRef<ui::be<uint32_t>>(t) = table;
    }
    if (!ui::ElementLayerStackPush(stack, screen, 1, 0)) program.Fail("the push");
    ui::g_frame_bench_draws = 0;
    Frame();
    if (ui::g_frame_bench_draws != kElements) program.Fail("a frame drew another count");
  }
  void Frame() {
    ui::ElementLayerStackUpdate(stack, 1.0f / 60.0f);
    ui::ElementLayerStackDraw(stack);
  }
  void Direct() {
    for (uint32_t t : targets) ui::ElementCallSlot(t, ui::kTargetSlotDraw);
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_InterfaceFrame200(benchmark::State& state) {
  for (auto _ : state) Shared().Frame();
  state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}
BENCHMARK(BM_InterfaceFrame200);

void BM_TwoHundredDirectDraws(benchmark::State& state) {
  for (auto _ : state) Shared().Direct();
  state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}
BENCHMARK(BM_TwoHundredDirectDraws);

void ReportRatio() {
  Setup& s = Shared();
  const double frame = orvix::bench::SecondsPerCall([&] { s.Frame(); }, 2000, 3);
  const double direct = orvix::bench::SecondsPerCall([&] { s.Direct(); }, 2000, 3);
  orvix::bench::PrintAgainstFloor("a frame over a 200-element screen", frame, kElements, "element",
                                  "200 direct target draws", direct);
  // regression bound: no goal was set
  orvix::bench::ReportGoal("interface: frame over 200 elements / their direct draws", frame / direct,
                           orvix::bench::Goal::kAtMost, 12.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
