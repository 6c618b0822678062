// A list box of 10 visible rows drawn through its pass (the rows template's text element drawing
// each row's published text with TextDraw at the row's placement), against the same ten TextDraw
// calls made directly: what the pass costs around the glyph quads. Both sides are timed in one run
// and their ratio printed; a pass without a device writes and counts only the quads.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_keys.h"
#include "game/ui/element_list_box.h"
#include "game/ui/element_named.h"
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

constexpr uint32_t kBenchRows = 10;
constexpr uint32_t kBenchRowChars = 12;
// The template's bounds callback and the direct side's row step both use this height, so the two
// sides place rows at the same pitch.
constexpr int16_t kBenchRowHeight = 20;
// These are globals because ListBoxBenchTextDraw is reached through a class table slot and gets
// only an element argument. MakeFont sets both, so it must run before the first draw.
uint32_t g_bench_font = 0, g_bench_style = 0;

// Counts big-endian 16-bit units up to the zero terminator and stops at 64, so text with no
// terminator cannot run on. A bench row gives 12.
uint32_t BenchTextLength(uint32_t text) {
  uint32_t n = 0;
  while (n < 64 && core::GuestRef<be<uint16_t>>(text + 2 * n) != 0) ++n;
  return n;
}

// The rows template's text element: the published text at the top record's position.
void ListBoxBenchTextDraw(uint32_t) {
  const ElementDrawState& s = core::GuestRef<ElementDrawState>(*g_element_draw_state);
  const uint32_t text = s.override_text;
  // Besides skipping a row with no text, this keeps the index below from wrapping when the record
  // stack is empty.
  if (text == 0 || s.record_count == 0) return;
  const ElementPoint16& p = s.records[s.record_count - 1].origin;
  // The length is counted again for each row here, while DrawDirect passes a constant, so that
  // count is part of the pass's measured time.
  TextDraw(g_bench_font, text, p.x, p.y, g_bench_style, 0, int32_t(BenchTextLength(text)), 0.0f);
}
TARN_GUEST_FUNCTION(ListBoxBenchTextDraw);
void ListBoxBenchBounds(uint32_t, uint32_t rect) {
  core::GuestRef<ElementRect16>(rect) = ElementRect16{0, 200, 0, kBenchRowHeight};
}
TARN_GUEST_FUNCTION(ListBoxBenchBounds);
void ListBoxBenchIgnore(uint32_t) {}
TARN_GUEST_FUNCTION(ListBoxBenchIgnore);

}  // namespace tarn::ui

namespace {

using namespace tarn;
using core::GuestRef;
using orvix::be;

uint32_t Zeroed(const test::GuestProgram& program, uint32_t size) {
  return orvix::bench::GuestZeroed(program, size, "the list box");
}

struct Setup {
  // Declared first, so the guest program exists before any other member or the constructor body
  // uses guest memory.
  test::GuestProgram program{"list box draw bench"};
  uint32_t buffer = 0, box = 0, host = 0;
  uint32_t row_texts[ui::kBenchRows] = {};

  // The order matters: the draw state and font globals are in place before anything draws, the
  // tables and registry are set up before the first element is created, and the rows are added
  // before the closing comparison draws them.
  Setup() {
    *render::g_device_record_pointer = Zeroed(program, sizeof(render::DeviceRecord));
    const uint32_t draw_state = Zeroed(program, sizeof(ui::ElementDrawState));
    ui::ElementDrawState& s = GuestRef<ui::ElementDrawState>(draw_state);
    s.screen_height = int16_t(480);
    for (auto& c : s.colors[0].v) c = 1.0f;
    *ui::g_element_draw_state = draw_state;
    buffer = Zeroed(program, ui::kInterfaceBufferBytes);
    MakeFont();
    ui::ElementNodeTablesStaticInit();
    ui::ElementNamedTablesStaticInit();
    ui::ElementListBoxTablesStaticInit();
    ui::ElementControlTablesStaticInit();
    ui::ElementObjectRegistryCreate();
    host = ui::ElementCreateByKind(0, ui::kElementKindTextBlock);
    // The list box is not created directly: it is the target of the child link at the created
    // host. A failed creation and an empty link both end as zero and meet the one check below.
    box = host != 0 ? uint32_t(GuestRef<ui::ElementChildLink>(host).target) : 0;
    if (box == 0) program.Fail("no list box");
    // Slots not filled below stay zero, so a pass that starts calling another slot of the
    // template's element needs a handler added here.
    const uint32_t table = Zeroed(program, 4 * ui::kElementClassSlotCount);
    ui::ElementClassTable& t = GuestRef<ui::ElementClassTable>(table);
    t.slots[ui::kTargetSlotBounds] = TARN_GUEST_ADDRESS(ListBoxBenchBounds);
    t.slots[ui::kTargetSlotDraw] = TARN_GUEST_ADDRESS(ListBoxBenchTextDraw);
    for (uint32_t slot : {ui::kTargetSlotRunning, ui::kTargetSlotClock, ui::kTargetSlotAdvance}) {
      t.slots[slot] = TARN_GUEST_ADDRESS(ListBoxBenchIgnore);
    }
    // The element is just one word, the address of its class table. That is enough because the
    // bench's callbacks ignore their element argument.
    const uint32_t target = Zeroed(program, 4);
    GuestRef<be<uint32_t>>(target) = table;
    const uint32_t child = Zeroed(program, sizeof(ui::ElementChildLink));
    GuestRef<ui::ElementChildLink>(child).target = target;
    GuestRef<ui::ElementChildLink>(child).state = ui::kElementVisible;  // a hidden element draws nothing
    const uint32_t node = ui::ElementNodeCtor(Zeroed(program, sizeof(ui::ElementNode)));
    // The bit is added to the flags rather than assigned, which keeps whatever ElementNodeCtor
    // set.
    GuestRef<ui::ElementNode>(node).flags = uint8_t(GuestRef<ui::ElementNode>(node).flags | ui::ElementNodeFlags::kActive);
    if (!ui::ElementThunkThisPlus4B(node, child)) program.Fail("the template's child");
    ui::ElementListBox& l = GuestRef<ui::ElementListBox>(box);
    l.rows_template.target = node;
    // Equal to the number of rows added, so no row falls outside the visible range and DrawDirect
    // can draw them all.
    l.max_visible = ui::kBenchRows;
    // One unit more than the characters; it is never written and stays zero as the terminator.
    const uint32_t text = Zeroed(program, 2 * (ui::kBenchRowChars + 1));
    for (uint32_t r = 0; r < ui::kBenchRows; ++r) {
      // Values run from 1 to 63: never the zero that would end the text early, and always within
      // the font's 64 glyphs. Row 2, character 5 gives 1 + 19 % 63 = 20; row 9, character 11 gives
      // 1 + 74 % 63 = 12.
      for (uint32_t i = 0; i < ui::kBenchRowChars; ++i) GuestRef<be<uint16_t>>(text + 2 * i) = uint16_t(1 + (r * 7 + i) % 63);
      if (ui::ElementListBoxAddRow(box, text, r) != r) program.Fail("a row");
      // The address is taken from the box's own row, not from the scratch buffer, which the next
      // turn overwrites.
      row_texts[r] = ui::ElementStdWideStringText(ui::ElementListRowAt(box, r));
    }
    // Only quad counts are compared here; ReportRatio compares the bytes.
    if (DrawPass() != DrawDirect()) program.Fail("the two sides draw different quads");
  }

  void MakeFont() {
    constexpr uint32_t kFontGlyphs = 64;
    const uint32_t glyphs = Zeroed(program, kFontGlyphs * uint32_t(sizeof(ui::GlyphRecord)));
    for (uint32_t g = 0; g < kFontGlyphs; ++g) {
      ui::GlyphRecord& r = GuestRef<ui::GlyphRecord>(glyphs + g * uint32_t(sizeof(ui::GlyphRecord)));
      // Widths cycle through 6 to 10 and advances through 8 to 11, so neighbouring glyphs differ
      // in size and a wrong character shows in the vertex bytes. Glyph 63 is 9 wide and advances
      // 11.
      r.width = uint8_t(6 + g % 5);
      r.height = 10;
      r.top = 9;
      r.advance = uint8_t(8 + g % 4);
      // Each glyph takes a 1/128 strip of the texture, so glyph 63 ends at 64/128 = 0.5.
      r.u_min = float(g) / 128.0f;
      r.u_max = float(g + 1) / 128.0f;
      r.v_max = 0.5f;
    }
    const uint32_t page0 = Zeroed(program, 2 * ui::kCharMapPageEntries);
    // Character codes map to the glyph of the same number; the page's other entries stay zero and
    // so name glyph 0.
    for (uint32_t c = 0; c < kFontGlyphs; ++c) GuestRef<be<uint16_t>>(page0 + 2 * c) = uint16_t(c);
    const uint32_t pages = Zeroed(program, 4);
    GuestRef<be<uint32_t>>(pages) = Zeroed(program, sizeof(render::TextureRecord));
    ui::g_bench_font = Zeroed(program, sizeof(ui::InterfaceFont));
    ui::InterfaceFont& f = GuestRef<ui::InterfaceFont>(ui::g_bench_font);
    f.font.bitmap.glyphs = glyphs;
    f.font.bitmap.glyph_count = uint16_t(kFontGlyphs);
    f.font.bitmap.char_map.pages[0] = page0;
    f.font.page_count = 1;
    f.page_textures = pages;
    ui::g_bench_style = Zeroed(program, sizeof(ui::TextStyle));
    GuestRef<ui::TextStyle>(ui::g_bench_style) = {1.0f, 0xFFE0C080u, 0.5f, 0, {}};
  }
  void BeginPass() { orvix::bench::InterfaceBatchesBegin(buffer); }
  uint32_t QuadsDrawn() const {
    const ui::InterfaceDrawState& r = *ui::g_interface_draw_state;
    // Counts from the first batch region's starting vertex, so the result covers one pass only if
    // BeginPass ran just before it.
    return (r.start_vertices[0] - ui::kInterfaceBatchRegions[0].first_vertex) / ui::kInterfaceQuadVertices;
  }
  uint32_t DrawPass() {
    BeginPass();
    ui::ElementListBoxDraw(box);
    return QuadsDrawn();
  }
  uint32_t DrawDirect() {
    BeginPass();
    const ui::ElementListBox& l = GuestRef<ui::ElementListBox>(box);
    // The box's own row spacing is included, as a fixed 20 would drift from the pass if the
    // spacing were not zero. With a spacing of 2, row 3 would start 66 below the area's top.
    const int16_t step = int16_t(ui::kBenchRowHeight + l.row_spacing);
    for (uint32_t r = 0; r < ui::kBenchRows; ++r) {
      ui::TextDraw(ui::g_bench_font, row_texts[r], l.rows_area.left, int16_t(l.rows_area.top + int16_t(r) * step),
                   ui::g_bench_style, 0, int32_t(ui::kBenchRowChars), 0.0f);
    }
    return QuadsDrawn();
  }
  // A side's quads from a cleared buffer, as written: the vertex buffer and then the batches' state.
  std::vector<uint8_t> Drawn(uint32_t (Setup::*side)()) {
    uint8_t* vertices = &GuestRef<uint8_t>(buffer);
    // Without clearing, quads left by the other side could stand in for ones this side failed to
    // write, and the comparison would miss it.
    std::fill_n(vertices, ui::kInterfaceBufferBytes, 0);
    (this->*side)();
    // A copy is needed because the next side draws into the same buffer.
    std::vector<uint8_t> bytes(vertices, vertices + ui::kInterfaceBufferBytes);
    const auto* state = reinterpret_cast<const uint8_t*>(&*ui::g_interface_draw_state);
    bytes.insert(bytes.end(), state, state + sizeof(ui::InterfaceDrawState));
    return bytes;
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_ListBoxDrawTenRows(benchmark::State& state) {
  // Shared() is called inside the loop in both benchmarks, so its cost falls on both alike.
  for (auto _ : state) benchmark::DoNotOptimize(Shared().DrawPass());
  state.SetItemsProcessed(int64_t(state.iterations()) * ui::kBenchRows);
}
BENCHMARK(BM_ListBoxDrawTenRows);

void BM_TenRowTextsDrawnDirectly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().DrawDirect());
  state.SetItemsProcessed(int64_t(state.iterations()) * ui::kBenchRows);
}
BENCHMARK(BM_TenRowTextsDrawnDirectly);

void ReportRatio() {
  Setup& s = Shared();
  const std::vector<uint8_t> pass_quads = s.Drawn(&Setup::DrawPass), direct_quads = s.Drawn(&Setup::DrawDirect);
  uint64_t differing = 0;
  // Both vectors hold the whole buffer plus one draw state, so they have equal length and one
  // index serves both.
  for (size_t i = 0; i < pass_quads.size(); ++i) differing += pass_quads[i] != direct_quads[i];
  orvix::bench::RequireSameResult("list_box_draw_bench", "vertex and batch bytes of the ten rows", differing);
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.DrawPass(); }, 300, [&] { s.DrawDirect(); }, 350);
  // The times are per call, so the unequal round counts of 300 and 350 do not skew the ratio.
  const double pass = timed.first, direct = timed.second;
  orvix::bench::PrintAgainstFloor("a 10-row list box's drawing pass", pass, ui::kBenchRows, "row",
                                  "its 10 row texts drawn directly", direct);
  // regression bound: no goal was set
  orvix::bench::ReportBound("interface: 10-row list box pass / its row texts drawn directly", pass / direct,
                            orvix::bench::Goal::kAtMost, 1.8);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
