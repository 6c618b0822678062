// Parsing a large markup page (2,000 objects with attributes, texts with entities, comments and
// CDATA sections, about 400 KB) into a document, against a plain host parse of the same text that
// does the same work (every element's name and decoded text into a node vector, comments,
// declarations and CDATA stepped over or kept raw). Both sides timed in one run, so that the
// ratio holds on whatever machine runs it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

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

// The plain host parse: one node per element with its name, its parent and its text (entities
// decoded, CDATA raw); a text beside child elements is not the element's.
struct HostNode {
  std::string_view name;
  std::string text;
  int32_t parent;
};

class HostParser {
 public:
  explicit HostParser(std::string_view text) : t_(text) {}
  // False for a text that does not close every element.
  bool Parse(std::vector<HostNode>& nodes) {
    nodes.clear();
    std::vector<int32_t> open;
    while (i_ < t_.size()) {
      if (t_[i_] != '<') {
        const size_t end = t_.find('<', i_);
        const size_t stop = end == std::string_view::npos ? t_.size() : end;
        if (!open.empty()) Decode(t_.substr(i_, stop - i_), nodes[size_t(open.back())].text);
        i_ = stop;
        continue;
      }
      if (Skip("<!--", "-->") || Skip("<?", "?>")) continue;
      if (t_.compare(i_, 9, "<![CDATA[") == 0) {
        const size_t end = t_.find("]]>", i_ + 9);
        if (end == std::string_view::npos) return false;
        if (!open.empty()) nodes[size_t(open.back())].text.append(t_.substr(i_ + 9, end - i_ - 9));
        i_ = end + 3;
        continue;
      }
      if (Skip("<!", ">")) continue;
      const bool closing = i_ + 1 < t_.size() && t_[i_ + 1] == '/';
      const size_t name_start = i_ + (closing ? 2 : 1);
      size_t name_end = name_start;
      while (name_end < t_.size() && !IsSpace(t_[name_end]) && t_[name_end] != '>' && t_[name_end] != '/') ++name_end;
      const size_t tag_end = t_.find('>', name_end);
      if (tag_end == std::string_view::npos) return false;
      const std::string_view name = t_.substr(name_start, name_end - name_start);
      i_ = tag_end + 1;
      if (closing) {
        if (open.empty() || nodes[size_t(open.back())].name != name) return false;
        open.pop_back();
        continue;
      }
      if (!open.empty()) nodes[size_t(open.back())].text.clear();  // a parent's text is not its own
      nodes.push_back({name, {}, open.empty() ? -1 : open.back()});
      if (t_[tag_end - 1] != '/') open.push_back(int32_t(nodes.size() - 1));
    }
    return open.empty();
  }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  bool Skip(std::string_view open, std::string_view close) {
    if (t_.compare(i_, open.size(), open) != 0) return false;
    const size_t end = t_.find(close, i_ + open.size());
    i_ = end == std::string_view::npos ? t_.size() : end + close.size();
    return true;
  }
  static void Decode(std::string_view s, std::string& out) {
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};
    for (size_t k = 0; k < s.size();) {
      bool decoded = false;
      if (s[k] == '&') {
        for (const auto& [entity, c] : kEntities) {
          if (s.compare(k, entity.size(), entity) == 0) {
            out.push_back(c);
            k += entity.size();
            decoded = true;
            break;
          }
        }
      }
      if (!decoded) out.push_back(s[k++]);
    }
  }
  std::string_view t_;
  size_t i_ = 0;
};

struct Setup {
  test::DataArchiveEnvironment env;
  std::string text = LargePage();
  std::vector<HostNode> host_nodes;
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
    HostParse();
    // The document's node 0 is its root; the host parse keeps only elements.
    if (host_nodes.size() + 1 != core::GuestRef<ui::MarkupDocument>(doc).node_count) Fail("the host parse differs");
  }
  void Parse() {
    if (ui::MarkupDocumentParse(doc, guest_text) != 1u) Fail("the page did not parse");
  }
  void HostParse() {
    if (!HostParser(text).Parse(host_nodes)) Fail("the host parse failed");
    benchmark::DoNotOptimize(host_nodes.data());
  }
  // The elements of the two trees, in document order, whose name or parent differ, and those only
  // one side has.
  uint64_t DifferingElements() {
    const std::string_view t = ui::MarkupDocumentText(doc);
    const uint32_t count = core::GuestRef<ui::MarkupDocument>(doc).node_count;
    const size_t elements = count > 0 ? count - 1 : 0;  // node 0 is the root
    const size_t shared = std::min(host_nodes.size(), elements);
    uint64_t differing = std::max(host_nodes.size(), elements) - shared;
    for (size_t i = 0; i < shared; ++i) {
      const ui::MarkupNode& n = *ui::MarkupNodeAt(doc, uint32_t(i + 1));
      const size_t start = n.tag_start + 1;
      const std::string_view name = t.substr(start, t.find_first_of(" \t\r\n/>", start) - start);
      differing += name != host_nodes[i].name || n.parent != uint32_t(host_nodes[i].parent + 1);
    }
    return differing;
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

void BM_HostParsePageText(benchmark::State& state) {
  Setup& s = Shared();
  for (auto _ : state) s.HostParse();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.text.size()));
}
BENCHMARK(BM_HostParsePageText)->Unit(benchmark::kMillisecond);

void ReportRatio() {
  Setup& s = Shared();
  s.Parse();
  s.HostParse();
  orvix::bench::RequireSameResult("markup parse bench", "the elements' names and parents", s.DifferingElements());
  // Rounds of a few milliseconds: a round's first call, after the other side has run, finds the caches cold.
  const orvix::bench::PerCallMedians timed = orvix::bench::AlternatedSecondsPerCall(
      [&] { s.Parse(); }, 3, [&] { s.HostParse(); }, 6);
  const double parse = timed.first, host = timed.second;
  std::printf("parsing a %zu-byte page of %u nodes: %.0f us (%.0f MB/s); a host parse of its text: %.0f us; parse "
              "over host parse %.1f\n",
              s.text.size(), uint32_t(core::GuestRef<ui::MarkupDocument>(s.doc).node_count), parse * 1e6,
              double(s.text.size()) / parse / 1e6, host * 1e6, parse / host);
  // regression bound: no goal was set
  orvix::bench::ReportBound("markup: page parse / host parse of its text", parse / host, orvix::bench::Goal::kAtMost,
                            5.0);
}

}  // namespace

int main(int argc, char** argv) { return orvix::bench::RunThenReport(argc, argv, &ReportRatio); }
