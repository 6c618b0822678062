// 10,000 interface glyphs drawn by TextDraw (five passes of 2,000 glyphs over the font's four
// pages, each page's batch at its room or below; a pass without a device, so that only the glyph
// quads are written and counted) against a memcpy of their 10,000 x 64 quad bytes, the floor of
// writing every quad once. Both sides are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/device_record.h"
#include "game/render/resources/texture.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/interface_draw_state.h"
#include "game/ui/interface_font.h"
#include "game/ui/text_draw.h"
#include "support/guest_blocks.h"
#include "support/interface_batches.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;
using orvix::be;

constexpr uint32_t kGlyphs = 10000;
constexpr uint32_t kPasses = 5;
constexpr uint32_t kGlyphsPerPass = kGlyphs / kPasses;
constexpr uint32_t kPages = 4;

uint32_t Zeroed(const test::GuestProgram& program, uint32_t size) {
  return orvix::bench::GuestZeroed(program, size, "the text");
}

struct Setup {
  test::GuestProgram program{"interface text bench"};
  uint32_t font = 0, codes = 0, style = 0, buffer = 0;
  std::vector<uint8_t> quads = std::vector<uint8_t>(size_t(kGlyphs) * ui::kInterfaceQuadBytes);
  std::vector<uint8_t> copy = std::vector<uint8_t>(size_t(kGlyphs) * ui::kInterfaceQuadBytes);

  Setup() {
    *render::g_device_record_pointer = Zeroed(program, sizeof(render::DeviceRecord));
    const uint32_t draw_state = Zeroed(program, sizeof(ui::ElementDrawState));
    GuestRef<ui::ElementDrawState>(draw_state).screen_height = int16_t(480);
    *ui::g_element_draw_state = draw_state;
    buffer = Zeroed(program, ui::kInterfaceBufferBytes);
    // 64 glyphs, glyph g on page g mod 4; codes 0 to 63 map to them.
    constexpr uint32_t kFontGlyphs = 64;
    const uint32_t glyphs = Zeroed(program, kFontGlyphs * uint32_t(sizeof(ui::GlyphRecord)));
    for (uint32_t g = 0; g < kFontGlyphs; ++g) {
      ui::GlyphRecord& r = GuestRef<ui::GlyphRecord>(glyphs + g * uint32_t(sizeof(ui::GlyphRecord)));
      r.width = uint8_t(6 + g % 5);
      r.height = 10;
      r.left_bearing = int8_t(g % 3) - 1;
      r.top = 9;
      r.advance = uint8_t(8 + g % 4);
      r.u_min = float(g % kPages) + float(g) / 128.0f;
      r.v_min = 0.25f;
      r.u_max = float(g % kPages) + float(g + 1) / 128.0f;
      r.v_max = 0.5f;
    }
    const uint32_t page0 = Zeroed(program, 2 * ui::kCharMapPageEntries);
    for (uint32_t c = 0; c < kFontGlyphs; ++c) GuestRef<be<uint16_t>>(page0 + 2 * c) = uint16_t(c);
    const uint32_t pages = Zeroed(program, 4 * kPages);
    for (uint32_t p = 0; p < kPages; ++p) GuestRef<be<uint32_t>>(pages + 4 * p) = Zeroed(program, sizeof(render::TextureRecord));
    font = Zeroed(program, sizeof(ui::InterfaceFont));
    ui::InterfaceFont& f = GuestRef<ui::InterfaceFont>(font);
    f.font.bitmap.glyphs = glyphs;
    f.font.bitmap.glyph_count = uint16_t(kFontGlyphs);
    f.font.bitmap.char_map.pages[0] = page0;
    f.font.page_count = kPages;
    f.page_textures = pages;
    // A pass's run: 500 glyphs on each page, the pages in turn.
    codes = Zeroed(program, 2 * kGlyphsPerPass);
    for (uint32_t i = 0; i < kGlyphsPerPass; ++i) GuestRef<be<uint16_t>>(codes + 2 * i) = uint16_t((i * 5) % kFontGlyphs);
    style = Zeroed(program, sizeof(ui::TextStyle));
    GuestRef<ui::TextStyle>(style) = {1.5f, 0xFFE0C080u, 0.5f, 0, {}};
    DrawAll();
    std::memset(quads.data(), 0xA5, quads.size());
  }

  // The batches as a pass begins them, over the bench's buffer.
  void BeginPass() { orvix::bench::InterfaceBatchesBegin(buffer); }
  void DrawAll() {
    uint32_t drawn = 0;
    for (uint32_t pass = 0; pass < kPasses; ++pass) {
      BeginPass();
      ui::TextDraw(font, codes, 10, 40, style, 0, int32_t(kGlyphsPerPass), 0.0f);
      const ui::InterfaceDrawState& r = *ui::g_interface_draw_state;
      for (uint32_t k = 0; k < ui::kInterfaceBatchCount; ++k) {
        drawn += (r.start_vertices[k] - ui::kInterfaceBatchRegions[k].first_vertex) / ui::kInterfaceQuadVertices;
      }
    }
    if (drawn != kGlyphs) program.Fail("not every glyph was drawn");
  }
  void CopyAll() {
    std::memcpy(copy.data(), quads.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_TextDraw10000Glyphs(benchmark::State& state) {
  for (auto _ : state) Shared().DrawAll();
  state.SetItemsProcessed(int64_t(state.iterations()) * kGlyphs);
}
BENCHMARK(BM_TextDraw10000Glyphs);

void BM_GlyphQuadBytesMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().CopyAll();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Shared().copy.size()));
}
BENCHMARK(BM_GlyphQuadBytesMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.DrawAll(); }, 5, [&] { s.CopyAll(); }, 150);
  const double draw = timed.first, copy = timed.second;
  orvix::bench::PrintAgainstFloor("10,000 interface glyphs", draw, kGlyphs, "glyph", "memcpy of 10,000 x 64 bytes", copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("interface: 10,000 glyphs / memcpy of their quads", draw / copy,
                            orvix::bench::Goal::kAtMost, 34.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
