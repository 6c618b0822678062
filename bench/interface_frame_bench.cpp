// One interface frame over a screen of 200 elements on a layer stack (the stack's update, then
// its draw: every element's time, draw mode, listener passes and threshold test before its
// target's draw), against the same 200 targets' draws called directly through their classes.
// Each target's draw is a real one: two glyphs of a font written as quads into the interface's
// batch (a pass without a device writes and counts only the quads). Both sides are timed in one
// run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/render/device_record.h"
#include "game/render/frame_step_records.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_create.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_node.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "game/ui/text_draw.h"
#include "orvix/registration/guest_function.h"
#include "support/guest_blocks.h"
#include "support/interface_batches.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace tarn::ui {

constexpr uint32_t kFrameBenchGlyphs = 2;
uint32_t g_frame_bench_font = 0, g_frame_bench_style = 0, g_frame_bench_text = 0;
// A target's draw: its two glyphs at a fixed place.
void FrameBenchTargetDraw(uint32_t) {
  TextDraw(g_frame_bench_font, g_frame_bench_text, 10, 10, g_frame_bench_style, 0, int32_t(kFrameBenchGlyphs), 0.0f);
}
TARN_GUEST_FUNCTION(FrameBenchTargetDraw);

}  // namespace tarn::ui

namespace {

using namespace tarn;
using core::GuestRef;
using orvix::be;

constexpr uint32_t kElements = 200;

struct Setup {
  test::GuestProgram program{"interface frame bench"};
  uint32_t stack = 0, screen = 0;
  uint32_t targets[kElements] = {};

  uint32_t buffer = 0;

  Setup() {
    *render::g_device_record_pointer = orvix::bench::GuestZeroed(program, sizeof(render::DeviceRecord), "the device record");
    buffer = orvix::bench::GuestZeroed(program, ui::kInterfaceBufferBytes, "the vertex buffer");
    MakeFont();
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
    if (Frame() != kElements * ui::kFrameBenchGlyphs || Direct() != Frame()) program.Fail("a frame drew another count");
  }
  void MakeFont() {
    constexpr uint32_t kFontGlyphs = 4;
    const uint32_t glyphs = orvix::bench::GuestZeroed(program, kFontGlyphs * uint32_t(sizeof(ui::GlyphRecord)), "glyphs");
    for (uint32_t g = 0; g < kFontGlyphs; ++g) {
      ui::GlyphRecord& r = GuestRef<ui::GlyphRecord>(glyphs + g * uint32_t(sizeof(ui::GlyphRecord)));
      r.width = 8;
      r.height = 10;
      r.top = 9;
      r.advance = 9;
      r.u_min = float(g) / 8.0f;
      r.u_max = float(g + 1) / 8.0f;
      r.v_max = 0.5f;
    }
    const uint32_t page0 = orvix::bench::GuestZeroed(program, 2 * ui::kCharMapPageEntries, "the map page");
    for (uint32_t c = 0; c < kFontGlyphs; ++c) GuestRef<be<uint16_t>>(page0 + 2 * c) = uint16_t(c);
    const uint32_t pages = orvix::bench::GuestZeroed(program, 4, "the pages");
    GuestRef<be<uint32_t>>(pages) = orvix::bench::GuestZeroed(program, sizeof(render::TextureRecord), "the page");
    ui::g_frame_bench_font = orvix::bench::GuestZeroed(program, sizeof(ui::InterfaceFont), "the font");
    ui::InterfaceFont& f = GuestRef<ui::InterfaceFont>(ui::g_frame_bench_font);
    f.font.bitmap.glyphs = glyphs;
    f.font.bitmap.glyph_count = uint16_t(kFontGlyphs);
    f.font.bitmap.char_map.pages[0] = page0;
    f.font.page_count = 1;
    f.page_textures = pages;
    ui::g_frame_bench_style = orvix::bench::GuestZeroed(program, sizeof(ui::TextStyle), "the style");
    GuestRef<ui::TextStyle>(ui::g_frame_bench_style) = {1.0f, 0xFFE0C080u, 0.5f, 0, {}};
    ui::g_frame_bench_text = orvix::bench::GuestZeroed(program, 2 * (ui::kFrameBenchGlyphs + 1), "the text");
    for (uint32_t i = 0; i < ui::kFrameBenchGlyphs; ++i) GuestRef<be<uint16_t>>(ui::g_frame_bench_text + 2 * i) = uint16_t(1 + i);
  }
  // The batches start empty at the buffer's regions, as a pass begins them.
  void BeginPass() { orvix::bench::InterfaceBatchesBegin(buffer); }
  static uint32_t QuadsDrawn() {
    const ui::InterfaceDrawState& r = *ui::g_interface_draw_state;
    return (r.start_vertices[0] - ui::kInterfaceBatchRegions[0].first_vertex) / ui::kInterfaceQuadVertices +
           r.quad_counts[0];
  }
  uint32_t Frame() {
    BeginPass();
    ui::ElementLayerStackUpdate(stack, 1.0f / 60.0f);
    ui::ElementLayerStackDraw(stack);
    return QuadsDrawn();
  }
  uint32_t Direct() {
    BeginPass();
    for (uint32_t t : targets) ui::ElementCallSlot(t, ui::kTargetSlotDraw);
    return QuadsDrawn();
  }
  // The vertex bytes and the draw state that one side leaves, from a cleared buffer.
  std::vector<uint8_t> Written(uint32_t (Setup::*side)()) {
    uint8_t* vertices = &GuestRef<uint8_t>(buffer);
    std::memset(vertices, 0, ui::kInterfaceBufferBytes);
    (this->*side)();
    std::vector<uint8_t> bytes(vertices, vertices + ui::kInterfaceBufferBytes);
    const auto* state = reinterpret_cast<const uint8_t*>(&*ui::g_interface_draw_state);
    bytes.insert(bytes.end(), state, state + sizeof(ui::InterfaceDrawState));
    return bytes;
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_InterfaceFrame200(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().Frame());
  state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}
BENCHMARK(BM_InterfaceFrame200);

void BM_TwoHundredDirectDraws(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().Direct());
  state.SetItemsProcessed(int64_t(state.iterations()) * kElements);
}
BENCHMARK(BM_TwoHundredDirectDraws);

// The bytes that differ between what the frame and the direct draws leave.
uint64_t DifferingBytes(Setup& s) {
  const std::vector<uint8_t> frame = s.Written(&Setup::Frame), direct = s.Written(&Setup::Direct);
  uint64_t differing = 0;
  for (size_t i = 0; i < frame.size(); ++i) differing += frame[i] != direct[i];
  return differing;
}

void ReportRatio() {
  Setup& s = Shared();
  orvix::bench::RequireSameResult("interface frame bench", "vertex and draw state bytes of the 200 draws",
                                  DifferingBytes(s));
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Frame(); }, 63, [&] { s.Direct(); }, 77);
  const double frame = timed.first, direct = timed.second;
  orvix::bench::PrintAgainstFloor("a frame over a 200-element screen", frame, kElements, "element",
                                  "200 direct target draws", direct);
  // regression bound: no goal was set; about twice the measured 1.1
  orvix::bench::ReportBound("interface: frame over 200 elements / their direct draws", frame / direct,
                            orvix::bench::Goal::kAtMost, 2.2);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
