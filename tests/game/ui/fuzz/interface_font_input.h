// Any bytes as a font file and a page image, loaded into a paged font through its Load from a data
// source over memory. Checked: every file source made is destroyed, the pixels are freed whatever
// the load answers, and the page count never exceeds the page size arrays the upload walks.
//
// Layout: the font file's length n (u16, little-endian), its n bytes, then the page image's bytes to
// the end. The page image is served for pages 0 to 3 under the name the font file itself carries
// (its 64 bytes from offset 15).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_font.h"
#include "orvix/console/heaps.h"
#include "tests/game/ui/fuzz/interface_document_input.h"

namespace tarn::test {

inline constexpr size_t kFontInputLimit = 1u << 16;
inline constexpr size_t kFontNameAt = 15;

// The upload of the fuzzed font: reads every pixel of every page it is handed.
inline void FontFuzzFail(const char* what) {
  std::fprintf(stderr, "interface font fuzz: %s\n", what);
  std::abort();
}

inline uint32_t FuzzFontUploadPages(uint32_t font, uint32_t, uint32_t, uint32_t, uint32_t) {
  const ui::ElementPagedFont& f = core::GuestRef<ui::ElementPagedFont>(font);
  if (f.pixel_pages == 0u || f.page_widths == 0u || f.page_heights == 0u) FontFuzzFail("an upload without pages");
  uint32_t sum = 0;
  for (uint32_t i = 0; i < f.page_count; ++i) {
    const uint32_t page = core::GuestRef<be<uint32_t>>(f.pixel_pages + 4 * i);
    const uint32_t n = uint32_t(core::GuestRef<be<uint16_t>>(f.page_widths + 2 * i).get()) *
                       core::GuestRef<be<uint16_t>>(f.page_heights + 2 * i).get();
    if (n > ui::kFontPagePixelsMax) FontFuzzFail("a page past the bound");
    for (uint32_t k = 0; page != 0 && k < n; ++k) sum += core::GuestRef<uint8_t>(page + k);
  }
  return sum != 0xFFFFFFFFu ? 1 : 0;
}

// The font's class: the paged font's with the upload above (upload = its guest address).
inline void FontFuzzRun(const DocumentRoutines& routines, uint32_t upload, const uint8_t* data, size_t size) {
  if (size > kFontInputLimit) size = kFontInputLimit;
  const size_t n = size >= 2 ? std::min<size_t>(size - 2, size_t(data[0] | data[1] << 8)) : 0;
  const uint8_t* file = data + (size >= 2 ? 2 : size);
  DocumentFiles().clear();
  DocumentFileSet("fuzz/font.fnt", std::vector<uint8_t>(file, file + n));
  std::string name;
  for (size_t i = kFontNameAt; i < n && i < kFontNameAt + ui::kFontNameBytes - 1 && file[i] != 0; ++i) name += char(file[i]);
  for (int page = 0; page < 4; ++page) {
    DocumentFileSet("fuzz/" + name + "_" + std::to_string(page) + ".tga", std::vector<uint8_t>(file + n, data + size));
  }
  {
    DocumentWorld world(routines);
    ui::ElementFontTablesStaticInit();
    const uint32_t table = orvix::console::GuestMalloc(sizeof(ui::ElementClassTable));
    core::GuestRef<ui::ElementClassTable>(table) = *ui::g_element_paged_font_table;
    core::GuestRef<ui::ElementClassTable>(table).slots[ui::kFontSlotUploadPages] = upload;
    const uint32_t font = orvix::console::GuestMalloc(sizeof(ui::ElementPagedFont));
    if (font == 0 || table == 0) FontFuzzFail("the heap ran out");
    ui::ElementPagedFontCtor(font);
    core::GuestRef<ui::ElementPagedFont>(font).bitmap.base.class_table = table;
    ui::ElementNamedEntryAcquire(font, world.Text("fuzz/"), world.Text("font"), 0, 0, 0, world.Text("F"));
    if (core::GuestRef<ui::ElementPagedFont>(font).pixel_pages != 0u) FontFuzzFail("pixels left held");
    ui::ElementPagedFontDeletingDtor(font, 1);
    orvix::console::GuestFree(table);
  }
  if (DocumentLive().files != 0) FontFuzzFail("a file source left");
}

}  // namespace tarn::test
