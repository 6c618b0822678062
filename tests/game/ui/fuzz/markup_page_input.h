// Whole markup pages read into a page through the markup reader: the file loaded by
// MarkupReaderLoadFile through the test world's file source, the page read by MarkupReadPage (the
// page's Accept) and its references resolved. The world's objects read their name from markup and
// its resources their value, so a page's objects, named objects and entries can be checked by
// them. The fuzz target reads any bytes as a page and checks that the cursor is back at the top,
// the counts stay within the document, and that every object made is destroyed with the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_link_resolver.h"
#include "game/ui/element_name_key.h"
#include "game/ui/markup/markup_read.h"
#include "game/ui/markup/markup_reader.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/interface_document_input.h"
#include "tests/game/ui/fuzz/markup_input.h"

namespace tarn::test {

// The world's object reads its name (the key its page finds it by) from markup.
inline uint32_t TestMarkupPageAccept(uint32_t page, uint32_t reader) {
  if (const auto name = ui::MarkupReadValueText(reader, "Name")) {
    core::GuestRef<TestPage>(page).name_hash = ui::ElementNameKey(*name);
  }
  return 0;
}
// The world's resource reads its value from markup.
inline uint32_t TestMarkupResourceRead(uint32_t resource, uint32_t reader) {
  TestResource& r = core::GuestRef<TestResource>(resource);
  if (const auto value = ui::MarkupReadValueText(reader, "Value")) r.value = uint32_t(ui::MarkupTextInteger(*value));
  r.reads = r.reads + 1;
  return 0;
}

// The world's resources of markup pages: the older entries' kind 0 as well as the test type.
inline uint32_t TestMarkupCreateResource(uint32_t factory, uint32_t type, uint32_t a, uint32_t b, uint32_t c,
                                         uint32_t d) {
  return TestCreateResource(factory, type == 0 ? uint32_t(kTestResourceType) : type, a, b, c, d);
}

// The world's routines for markup pages: the base's, with the markup forms of the object's and
// the resource's reading, the file's size and the resources of kind 0 (each registered by the
// executable).
inline DocumentRoutines MarkupPageRoutines(DocumentRoutines r) {
  r.page_accept = TARN_GUEST_ADDRESS(TestMarkupPageAccept);
  r.resource_read = TARN_GUEST_ADDRESS(TestMarkupResourceRead);
  r.file_size = TARN_GUEST_ADDRESS(TestFileSize);
  r.create_resource = TARN_GUEST_ADDRESS(TestMarkupCreateResource);
  return r;
}

// A page read from a file of the world through a markup reader named after the file.
struct MarkupPageRead {
  uint32_t reader = 0;
  uint32_t page = 0;
  uint32_t loaded = 0;  // MarkupReaderLoadFile's result
  ui::MarkupReader& R() const { return core::GuestRef<ui::MarkupReader>(reader); }
  ui::ElementDocument& P() const { return core::GuestRef<ui::ElementDocument>(page); }
};

inline MarkupPageRead MarkupPageReadFile(DocumentWorld& world, const std::string& name, const std::string& text) {
  MarkupPageRead out;
  DocumentFileSet("pages/" + name, std::vector<uint8_t>(text.begin(), text.end()));
  out.reader = ui::MarkupReaderCreate(0, 0, world.Text(name), world.list());
  out.page = ui::ElementDocumentCreate(world.Text(name));
  if (out.reader == 0 || out.page == 0) return out;
  out.loaded = ui::MarkupReaderLoadFile(out.reader, world.Text("pages/" + name));
  if (out.loaded != 0) ui::ElementDocumentAccept(out.page, out.reader);
  return out;
}

inline void MarkupPageRelease(const MarkupPageRead& read) {
  if (read.page != 0) ui::ElementCallSlot(read.page, ui::kDocumentSlotDelete, 1u);
  if (read.reader != 0) ui::ElementCallSlot(read.reader, ui::kVisitorSlotDelete, 1u);
}

inline void MarkupPageStaticInit() {
  DocumentStaticInit();
  ui::ElementLinkResolverTablesStaticInit();
  ui::ElementBinaryReaderTablesStaticInit();
  ui::MarkupReaderTablesStaticInit();
}

inline void MarkupPageFuzzRun(const DocumentRoutines& routines, const uint8_t* data, size_t size) {
  if (size > kMarkupInputLimit) size = kMarkupInputLimit;
  {
    DocumentWorld world(routines);
    const std::string text(reinterpret_cast<const char*>(data), size);
    const MarkupPageRead read = MarkupPageReadFile(world, "fuzz.xml", text);
    MarkupFuzzCheck(read.reader != 0 && read.page != 0);
    if (read.loaded != 0) {
      const uint32_t doc = read.reader + uint32_t(offsetof(ui::MarkupReader, document));
      const ui::MarkupDocument& d = core::GuestRef<ui::MarkupDocument>(doc);
      MarkupFuzzCheck(d.depth == 0);
      const auto count = [](const ui::ElementPtrVector& v) { return (v.end - v.begin) / 4; };
      MarkupFuzzCheck(count(read.P().nodes) < d.node_count && count(read.P().pages) < d.node_count);
      MarkupFuzzCheck(count(read.P().shared) < d.node_count);
      MarkupFuzzCheck(read.R().unresolved_count <= d.node_count);
    }
    MarkupPageRelease(read);
  }
  const DocumentCounts& live = DocumentLive();
  MarkupFuzzCheck(live.files == 0 && live.pages == 0 && live.resources == 0);
}

}  // namespace tarn::test
