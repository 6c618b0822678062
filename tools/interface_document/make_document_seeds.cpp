// Writes the seeds of the interface document fuzz target into the folder given: a document of
// every node type with pages, resources and shared resources (its plain elements linking pages
// of their own document and of one not loaded), an empty one, one screen of twenty
// elements, one of overlays and a range whose bindings name documents (the link pass), and one of
// texts (fonts named in documents, links to a range) and text entries (masks, bindings).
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
  // The initialiser follows the struct, with the key name before the record, while the file has
  // the record before the key name.
  d.resources = {{1, "file", "key", {1, 0, 0, 0}}};
  d.shared = {{1, "shared", "0000000a", {1, 2, 3}, {2, 0, 0, 0}}};
  NodeDesc screen;
  ElementDesc keyed;
  keyed.kind = 2;
  keyed.keys = {{0, 0, {0xFFFFFFFF, {1, 2, 0, 0}}}, {5, 2, {0x80808080, {3, 4, 0, 0}}}};
  // The empty document name makes this a link within the document being read, to its second page.
  keyed.target_record = TextLinkRecord({u"keyed", PageLinkDesc{PageNameHash("other"), ""}, BindingDesc{1, ""}});
  ElementDesc single;
  single.kind = 1;
  // With keys left empty the written key count is 0, yet one key still follows, taken from the
  // default part in single.
  single.single_key = true;
  single.target_record = TextLinkRecord({u"", PageLinkDesc{PageNameHash("main"), "DOC_SEED"}, std::nullopt});
  ElementDesc linked;
  linked.kind = 0;
  linked.target_record = TextLinkRecord({u"page elsewhere", PageLinkDesc{PageNameHash("main"), "later"}, BindingDesc{2, "x"}});
  screen.elements = {keyed, single, linked};
  NodeDesc pair;
  pair.type = 4;
  // The lowest 16-bit value, written as 00 80, covers the sign.
  pair.pair[0] = -32768;
  pair.pair[1] = 3;
  NodeDesc steps;
  // No steps are given here or for type 3 below, so WriteNode fills in five and ten zeros.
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
  // The two bits become the record's two bytes, low bit first: 0,0 then 1,0 then 0,1 then 1,1,
  // which covers every pairing.
  for (uint8_t bits : {0, 1, 2, 3}) {
    ElementDesc overlay;
    overlay.kind = 6;
    overlay.keys = {{0, 0, {0xFF00FF00, {1, 2, 30, 40}}}};
    overlay.target_record = {uint8_t(bits & 1), uint8_t(bits >> 1)};
    screen.elements.push_back(overlay);
  }
  // The record of kind 12 has no description struct, so it is put down item by item: five numbers,
  // a bool, then four optional bindings.
  DocumentBytes range;
  for (int32_t v : {0, 10, 2, 0, 1}) range.S32(v);
  range.Bool(true);
  const char* names[4] = {"", "other", "", "OVERLAYS"};
  for (const char* name : names) {
    // The same bytes as a binding that is present: a 1 byte, the registry index, then the name,
    // which may be empty.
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

DocumentDesc TextsAndEntries() {
  DocumentDesc d;
  NodeDesc screen;
  TextTargetDesc linked;
  linked.font = "Body";
  linked.font_document = "other";
  linked.alignment = 1;
  // The first and the last flag are set, so a reader that takes too few or too many flags goes
  // wrong in the items after them.
  linked.flags[0] = linked.flags[6] = true;
  linked.text = u"linked text";
  // This is the id of the range element added at the end of the screen; the two must stay equal
  // for the link to find its target.
  linked.link = 9;
  TextTargetDesc own;
  own.font = "atlas";
  own.text = u"own";
  // The three cover the forms of the font name: with a document, with an empty document name that
  // is still written, and no font at all, where the document name is left out.
  for (const TextTargetDesc& t : {linked, own, TextTargetDesc{}}) {
    ElementDesc text;
    text.kind = 8;
    // Kind 8 has a rectangle, so all four values reach the file.
    text.keys = {{0, 0, {0xFFFFFFFF, {0, 0, 100, 20}}}};
    text.target_record = TextTargetRecord(t);
    screen.elements.push_back(text);
  }
  CharTargetDesc masked;
  masked.value = 12;
  masked.mask = u'*';
  masked.text_node = BindingDesc{1, ""};
  masked.caret_node = BindingDesc{2, "other"};
  // The second entry has everything absent: a 4-byte value and three 0 bytes. Neither entry has
  // keys, so their key count is 0.
  for (const CharTargetDesc& c : {masked, CharTargetDesc{}}) {
    ElementDesc entry;
    entry.kind = 9;
    entry.target_record = CharTargetRecord(c);
    screen.elements.push_back(entry);
  }
  DocumentBytes range;
  for (int32_t v : {0, 10, 0, 0, 0}) range.S32(v);
  range.Bool(false);
  // Each absent binding is one 0 byte, which makes this record 20 + 1 + 4 = 25 bytes.
  for (int part = 0; part < 4; ++part) range.Bool(false);
  ElementDesc bar;
  bar.kind = 12;
  bar.id = 9;
  bar.target_record = range.bytes();
  screen.elements.push_back(bar);
  d.nodes = {screen};
  return d;
}

// The folder must already exist, since opening a stream creates the file but no folder; a failed
// open comes back as false.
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
  // The first write that fails stops the rest; seeds already written stay in the folder.
  const bool ok = Write(folder + "/every_part", WriteDocument(EveryPart())) &&
                  Write(folder + "/empty", WriteDocument(DocumentDesc{})) &&
                  Write(folder + "/twenty_elements", WriteDocument(ManyElementsDocument(20))) &&
                  Write(folder + "/overlays_and_links", WriteDocument(OverlaysAndLinks())) &&
                  Write(folder + "/texts_and_entries", WriteDocument(TextsAndEntries()));
  return ok ? 0 : 1;
}
