// Writes the seeds of the element archive fuzz target into the folder given: an archive of a node,
// a keyframe record with entries, a handler's lists and a named object, one of the header alone,
// one with a named object that takes the context's name, one cut inside the keyframe record, one
// of records nested past the reader's limit, one whose node holds a list box, a control with
// neighbours and a handler, and a text element, one whose handler lists hold every action kind, and
// one whose node holds a rectangle element with its single part.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/ui_archive/ui_archive_writer.h"

namespace {

using namespace tarn::tools;

std::vector<uint8_t> Whole(bool default_name) {
  ArchiveBytes a;
  WriteHeader(a, {});
  WriteNode(a, {.id = 7, .rate = 50, .steps = 4});
  ArchiveRecord16Desc r;
  r.key = 0x123;
  r.sub_key = 2;
  r.part = {0x80FF0000, 1, 2, 3, 4};
  r.entries = {{11, {0xFFFFFFFF, -1, 5, -2, 6}}, {11, {}}};
  WriteRecord16(a, r);
  ArchiveObjectListsDesc l;
  l.lists[0] = {{11, {0x11223344, 1, 1, 1, 1}}};
  l.lists[11] = {{11, {}}};
  WriteObjectLists(a, l);
  WriteNamed(a, {.kind = 1, .name = default_name ? "" : "page.item", .has_value = true, .value = 42});
  return a.bytes();
}

// A node, an empty keyframe record, then handler lists of every action kind and a named object.
std::vector<uint8_t> Actions() {
  ArchiveBytes a;
  WriteHeader(a, {});
  WriteNode(a, {.id = 3, .rate = 25, .steps = 2});
  WriteRecord16(a, {});
  a.Word(5);
  WriteAction(a, {.kind = 0, .named = {.kind = 0, .name = "menu", .has_value = true, .value = 3}});
  WriteAction(a, {.kind = 1, .named = {.kind = 1, .name = ""}});
  WriteAction(a, {.kind = 2, .named = {.kind = 2, .name = "menu"}, .value = -7});
  WriteAction(a, {.kind = 3, .named = {.kind = 0, .name = "menu"}, .flag = true, .level = 2});
  WriteAction(a, {.kind = 4, .named = {}, .byte = 200});
  for (int k = 1; k < 12; ++k) a.Word(0);
  WriteNamed(a, {.kind = 0, .name = "menu"});
  return a.bytes();
}

// A node, then keyframe records each holding one record of kind 20, deeper than the reader allows.
std::vector<uint8_t> Nested(uint32_t depth) {
  ArchiveBytes a;
  WriteHeader(a, {});
  WriteNode(a, {.id = 1, .rate = 1});
  for (uint32_t i = 0; i < depth; ++i) {
    a.Word(i);
    a.Word(0);
    WritePartRect(a, {});
    a.Word(i + 1 < depth ? 1 : 0);
    if (i + 1 < depth) a.Word(20);
  }
  return a.bytes();
}

// A node of three children: a list box with its layout and a header reference, a control with two
// neighbours and a handler, a text element with its text and named reference.
std::vector<uint8_t> Children() {
  const auto linked = [](uint32_t id, const ArchiveTextLinkDesc& link) {
    ArchiveElementDesc e{.id = id};
    WriteTextLink(e.target, link);
    return e;
  };
  ArchiveBytes a;
  WriteHeader(a, {});
  WriteNode(a, {.id = 3, .rate = 25, .steps = 2, .children = 3});
  ArchiveLayoutElementDesc layout{.spacing = 2, .wrap = 1, .rows = 5, .stacking = 0, .scroll_id = 40};
  layout.parts[1] = ArchiveNamedDesc{.kind = 0, .name = "menu.header"};
  ArchiveControlDesc list{.element = {.id = 10, .draw_mode = 1}, .preferred = 1};
  WriteLayoutElement(list.element.target, layout);
  a.Word(10);
  WriteControl(a, list);
  ArchiveObjectListsDesc handler;
  handler.lists[2] = {{11, {0x10101010, 1, 2, 3, 4}}};
  a.Word(2);
  WriteControl(a, {.element = linked(11, {.text = u"Go"}), .neighbours = {10, std::nullopt, 12}, .handlers = {handler}});
  a.Word(0);
  WriteElement(a, linked(12, {.text = u"Title", .target_id = 3, .named = ArchiveNamedDesc{.kind = 2, .name = "menu.title"}}));
  return a.bytes();
}

// A node whose one child is a rectangle element (kind 11) with its single part.
std::vector<uint8_t> Rectangle() {
  ArchiveBytes a;
  WriteHeader(a, {});
  WriteNode(a, {.id = 5, .rate = 30, .steps = 1, .children = 1});
  a.Word(11);
  WriteElement(a, {.id = 13, .single_part = ArchivePartRectDesc{0x40FF8000, -2, 30, 4, 60}});
  return a.bytes();
}

bool Write(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(folder + "/" + name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_archive_seeds FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  ArchiveBytes header;
  WriteHeader(header, {});
  std::vector<uint8_t> cut = Whole(false);
  cut.resize(cut.size() / 2);
  bool ok = Write(folder, "whole", Whole(false)) && Write(folder, "default_name", Whole(true)) &&
            Write(folder, "header_only", header.bytes()) && Write(folder, "cut", cut) &&
            Write(folder, "nested", Nested(300)) && Write(folder, "children", Children()) &&
            Write(folder, "actions", Actions()) && Write(folder, "rectangle", Rectangle());
  return ok ? 0 : 1;
}
