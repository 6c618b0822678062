// A 2 KB text element wrapped and drawn every frame (word wrap to a 300-wide rectangle, justified,
// through the recording font of the tests), against a memcpy of the text's 2,048 bytes. Both sides
// are timed in one run and their ratio printed.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/render/frame_step_records.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_child.h"
#include "game/ui/element_draw_state.h"
#include "game/ui/element_framework.h"
#include "game/ui/element_text.h"
#include "orvix/console/critical_section.h"
#include "support/guest_blocks.h"
#include "support/ratio.h"
#include "tests/support/fixed_font.h"
#include "tests/support/guest_program.h"

namespace {

using namespace tarn;
using core::GuestRef;
using orvix::be;

// The constructor of Setup builds one wide text element in guest memory and draws it once, and
// each timed frame then sends the same element through its draw slot again. The font appends what
// it is asked to draw to a global list of runs, which is how a frame is seen to have wrapped its
// text. The copying side works on host vectors filled from the same characters, so it needs
// nothing from the element once the setup is done.
constexpr uint32_t kCharacters = 1024;  // 2 KB of 16-bit characters

struct Setup {
  test::GuestProgram program{"text element bench"};
  uint32_t text = 0, font = 0;
  std::vector<uint8_t> bytes = std::vector<uint8_t>(2 * kCharacters);
  std::vector<uint8_t> copy = std::vector<uint8_t>(2 * kCharacters);
  size_t lines = 0;

  Setup() {
    ui::ElementControlTablesStaticInit();
    ui::ElementDrawStateCreate();
    if (*ui::g_element_draw_state == 0) program.Fail("no drawing state");
    GuestRef<ui::ElementDrawState>(*ui::g_element_draw_state).screen_height = 480;
    const uint32_t owner = orvix::bench::GuestZeroed(program, sizeof(render::ElementOwner), "the owner");
    // The lock is initialised before the owner is published in the global, so nothing that finds
    // the owner can meet a raw lock.
    orvix::console::RtlInitializeCriticalSection(owner + uint32_t(offsetof(render::ElementOwner, text_lock)));
    *render::g_element_owner = owner;
    font = test::FixedFontCreate(7, 10);
    text = orvix::bench::GuestZeroed(program, sizeof(ui::ElementText), "the text");
    if (font == 0) program.Fail("no font");
    ui::ElementTextCtor(text);
    ui::ElementText& t = GuestRef<ui::ElementText>(text);
    t.font = font;
    t.flags = ui::ElementTextFlags::kWordWrap;
    t.align_word = uint32_t(ui::kTextAlignJustified) << 29;
    // The style part is reached through an address in the element, which was zeroed, so the
    // constructor call has to come first. The rectangle runs from 10 to 310 across, the 300 of
    // width, and from 10 to 470 down, inside the screen height of 480.
    GuestRef<ui::ElementPartText>(t.style).base.rect = ui::ElementRect16{10, 310, 10, 470};
    GuestRef<ui::ElementPartText>(t.style).base.base.colour = 0xFFFFFFFFu;
    static const char kWords[] = "the quick brown fox jumps over a lazy dog, then naps; ";
    // The extra two bytes stay zero and end the string.
    const uint32_t units = orvix::bench::GuestZeroed(program, 2 * kCharacters + 2, "the characters");
    for (uint32_t i = 0; i < kCharacters; ++i) {
      // The modulus leaves out the literal's own terminator, so no zero lands inside the text: 54
      // characters repeat 18 times and the first 52 follow, 1,024 in all.
      GuestRef<be<uint16_t>>(units + 2 * i) = uint16_t(kWords[i % (sizeof(kWords) - 1)]);
    }
    std::memcpy(bytes.data(), reinterpret_cast<const uint8_t*>(&GuestRef<be<uint16_t>>(units)), bytes.size());
    if (!ui::ElementWideStringAssign(text + uint32_t(offsetof(ui::ElementText, text)), units, kCharacters)) {
      program.Fail("no room for the text");
    }
    Frame();
    if (test::g_fixed_font_runs.size() < 20) program.Fail("the text was not wrapped into lines");
  }
  void Frame() {
    // Without the clear the runs of earlier frames would pile up and the count would grow with
    // each call.
    test::g_fixed_font_runs.clear();
    ui::ElementCallSlot(text, ui::kTargetSlotDraw);
    lines = test::g_fixed_font_runs.size();
    benchmark::DoNotOptimize(lines);
  }
  void CopyAll() {
    std::memcpy(copy.data(), bytes.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
  }
};

Setup& Shared() { return orvix::bench::SharedSetup<Setup>(); }

void BM_TextElementWrapAndDraw2KB(benchmark::State& state) {
  for (auto _ : state) Shared().Frame();
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kCharacters);
}
BENCHMARK(BM_TextElementWrapAndDraw2KB);

void BM_TextBytesMemcpy(benchmark::State& state) {
  for (auto _ : state) Shared().CopyAll();
  state.SetBytesProcessed(int64_t(state.iterations()) * 2 * kCharacters);
}
BENCHMARK(BM_TextBytesMemcpy);

void ReportRatio() {
  Setup& s = Shared();
  // Rounds of about a millisecond on each side.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Frame(); }, 70, [&] { s.CopyAll(); }, 100000);
  // Both are seconds per call, so the unequal counts of 70 and 100,000 calls do not enter the
  // ratio.
  const double frame = timed.first, copy = timed.second;
  orvix::bench::PrintAgainstFloor("a 2 KB text wrapped and drawn", frame, kCharacters, "character",
                                  "memcpy of its 2,048 bytes", copy);
  // regression bound: no goal was set
  orvix::bench::ReportBound("a 2 KB text element wrapped and drawn, time over a memcpy of its bytes", frame / copy,
                            orvix::bench::Goal::kAtMost, 2000);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
