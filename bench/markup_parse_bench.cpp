// Parsing a large markup page (2,000 objects with attributes, texts with entities, comments and
// CDATA sections, about 400 KB) into a document, against memcpy of the same text. Both sides timed
// in one run, so that the ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_owner.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_parser.h"
#include "orvix/console/heaps.h"
#include "support/ratio.h"
#include "tests/support/data_archive_environment.h"

namespace {

using namespace tarn;

constexpr int kObjects = 2000;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "markup parse bench: %s\n", what);
  std::abort();
}

std::string LargePage() {
  std::string t = "<?xml version=\"1.0\"?>\n<!-- a large interface page -->\n<Page>\n  <Name>bench</Name>\n"
                  "  <Version>2</Version>\n  <Size>640 480</Size>\n  <Objects>\n";
  for (int i = 0; i < kObjects; ++i) {
    const std::string n = std::to_string(i);
    t += "    <Object kind=\"text\" id=\"" + n + "\">\n      <Id>" + n + "</Id>\n      <Rect>" + n + " 10 " + n +
         " 40</Rect>\n      <Text>Item &lt;" + n + "&gt; &amp; more</Text>\n      <!-- object " + n +
         " -->\n      <Raw><![CDATA[<b>" + n + "</b>]]></Raw>\n      <Flags/>\n    </Object>\n";
  }
  return t + "  </Objects>\n</Page>\n";
}

struct Setup {
  test::DataArchiveEnvironment env;
  std::string text = LargePage();
  std::string copy = std::string(text.size(), '\0');
  uint32_t guest_text = 0;
  uint32_t doc = 0;

  Setup() {
    guest_text = ui::MallocThunk(uint32_t(text.size()) + 1);
    doc = ui::MallocThunk(sizeof(ui::MarkupDocument));
    if (guest_text == 0 || doc == 0) Fail("no guest memory");
    std::memcpy(&core::GuestRef<char>(guest_text), text.c_str(), text.size() + 1);
    ui::MarkupDocumentCtor(doc);
    Parse();
    if (core::GuestRef<ui::MarkupDocument>(doc).node_count != 1u + 5u + 6u * kObjects) Fail("the page parsed wrong");
  }
  void Parse() {
    if (ui::MarkupDocumentParse(doc, guest_text) != 1u) Fail("the page did not parse");
  }
  void Memcpy() {
    std::memcpy(copy.data(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
};

Setup& Shared() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_ParseLargePage(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Parse();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.text.size()));
}
BENCHMARK(BM_ParseLargePage)->Unit(benchmark::kMillisecond);

void BM_MemcpyPageText(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.Memcpy();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.text.size()));
}
BENCHMARK(BM_MemcpyPageText);

void ReportRatio() {
  Setup& s = Shared();
  const double parse = orvix::bench::SecondsPerCall([&] { s.Parse(); }, 10, 5);
  const double copy = orvix::bench::SecondsPerCall([&] { s.Memcpy(); }, 2000, 5);
  std::printf("parsing a %zu-byte page of %u nodes: %.0f us (%.0f MB/s); memcpy of its text: %.1f us; parse over "
              "memcpy %.0f\n",
              s.text.size(), uint32_t(core::GuestRef<ui::MarkupDocument>(s.doc).node_count), parse * 1e6,
              double(s.text.size()) / parse / 1e6, copy * 1e6, parse / copy);
  // regression bound: no goal was set
  orvix::bench::ReportGoal("markup: page parse / memcpy of its text", parse / copy, orvix::bench::Goal::kAtMost, 23.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
