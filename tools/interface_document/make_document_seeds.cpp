// Writes the seeds of the interface document fuzz target into the folder given: a document of
// every node type with pages, resources and shared resources, an empty one, one screen of twenty
// elements, and one of overlays and a range whose bindings name documents (the link pass).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/interface_document/interface_document_writer.h"

namespace {

using namespace tarn::tools;

DocumentDesc EveryPart() {
  DocumentDesc d;
  d.name_suffix = "_seed";
  d.pages = {{"main"}, {"other"}};
  d.resources = {{1, "file", "key", {1, 0, 0, 0}}};
  d.shared = {{1, "shared", "0000000a", {1, 2, 3}, {2, 0, 0, 0}}};
  NodeDesc screen;
  ElementDesc keyed;
  keyed.kind = 2;
  keyed.keys = {{0, 0, {0xFFFFFFFF, {1, 2, 0, 0}}}, {5, 2, {0x80808080, {3, 4, 0, 0}}}};
  ElementDesc single;
  single.kind = 1;
  single.single_key = true;
  screen.elements = {keyed, single};
  NodeDesc pair;
  pair.type = 4;
  pair.pair[0] = -32768;
  pair.pair[1] = 3;
  NodeDesc steps;
  steps.type = 2;
  NodeDesc steps_b;
  steps_b.type = 3;
  NodeDesc plain;
  plain.type = 1;
  d.nodes = {screen, pair, steps, steps_b, plain};
  d.start_page = "main";
  return d;
}

DocumentDesc OverlaysAndLinks() {
  DocumentDesc d;
  NodeDesc screen;
  for (uint8_t bits : {0, 1, 2, 3}) {
    ElementDesc overlay;
    overlay.kind = 6;
    overlay.keys = {{0, 0, {0xFF00FF00, {1, 2, 30, 40}}}};
    overlay.target_record = {uint8_t(bits & 1), uint8_t(bits >> 1)};
    screen.elements.push_back(overlay);
  }
  DocumentBytes range;
  for (int32_t v : {0, 10, 2, 0, 1}) range.S32(v);
  range.Bool(true);
  const char* names[4] = {"", "other", "", "OVERLAYS"};
  for (const char* name : names) {
    range.Bool(true);
    range.U32(1);
    range.Text(name);
  }
  ElementDesc bar;
  bar.kind = 12;
  bar.target_record = range.bytes();
  screen.elements.push_back(bar);
  d.nodes = {screen};
  return d;
}

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_document_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  const bool ok = Write(folder + "/every_part", WriteDocument(EveryPart())) &&
                  Write(folder + "/empty", WriteDocument(DocumentDesc{})) &&
                  Write(folder + "/twenty_elements", WriteDocument(ManyElementsDocument(20))) &&
                  Write(folder + "/overlays_and_links", WriteDocument(OverlaysAndLinks()));
  return ok ? 0 : 1;
}
