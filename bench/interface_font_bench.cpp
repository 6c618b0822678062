// A 1,000-character text measured by the paged font's TextAdvance (a map lookup and a glyph's
// advance per character) against GuestWcslen over the same text, the floor of reading every
// character once. Both sides are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include "game/core/guest_ref.h"
#include "game/ui/element_font.h"
#include "orvix/console/string_routines.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;
using orvix::be;

constexpr uint32_t kChars = 1000;
constexpr uint32_t kFontGlyphs = 64;

uint32_t Zeroed(const test::GuestProgram& program, uint32_t size) {
  return orvix::bench::GuestZeroed(program, size, "the font");
}

struct Setup {
  test::GuestProgram program{"interface font bench"};
  uint32_t font = 0, text = 0;

  Setup() {
    font = Zeroed(program, sizeof(ui::ElementPagedFont));
    ui::ElementPagedFontCtor(font);
    ui::ElementBitmapFont& f = GuestRef<ui::ElementBitmapFont>(font);
    const uint32_t glyphs = Zeroed(program, kFontGlyphs * uint32_t(sizeof(ui::GlyphRecord)));
    for (uint32_t g = 0; g < kFontGlyphs; ++g) {
      GuestRef<ui::GlyphRecord>(glyphs + g * uint32_t(sizeof(ui::GlyphRecord))).advance = uint8_t(4 + g % 8);
    }
    f.glyphs = glyphs;
    f.glyph_count = uint16_t(kFontGlyphs);
    // Codes 32 to 95 map to the glyphs, on map page 0.
    const uint32_t page0 = Zeroed(program, 2 * ui::kCharMapPageEntries);
    for (uint32_t g = 0; g < kFontGlyphs; ++g) GuestRef<be<uint16_t>>(page0 + 2 * (32 + g)) = uint16_t(g);
    f.char_map.pages[0] = page0;
    text = Zeroed(program, 2 * (kChars + 1));
    for (uint32_t i = 0; i < kChars; ++i) GuestRef<be<uint16_t>>(text + 2 * i) = uint16_t(32 + (i * 7) % kFontGlyphs);
    if (Measure() == 0 || Length() != kChars) program.Fail("the text did not measure");
  }
  uint32_t Measure() const { return ui::ElementFontTextAdvance(font, text); }
  uint32_t Length() const { return orvix::console::GuestWcslen(text); }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_TextAdvance1000Chars(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().Measure());
  state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
}
BENCHMARK(BM_TextAdvance1000Chars);

void BM_Wcslen1000Chars(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Shared().Length());
  state.SetItemsProcessed(int64_t(state.iterations()) * kChars);
}
BENCHMARK(BM_Wcslen1000Chars);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { benchmark::DoNotOptimize(s.Measure()); }, 330, [&] { benchmark::DoNotOptimize(s.Length()); }, 1100);
  const double measure = timed.first, length = timed.second;
  orvix::bench::PrintAgainstFloor("a 1,000-character text's advance", measure, kChars, "character",
                                  "GuestWcslen over it", length);
  // regression bound: no goal was set
  orvix::bench::ReportBound("interface: 1,000-character advance / GuestWcslen over it", measure / length,
                            orvix::bench::Goal::kAtMost, 6.3);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
