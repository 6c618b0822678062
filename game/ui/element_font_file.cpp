// Reading fonts: the font file through the root's stream reader, and the page images of files of
// version 130 and later through the data source's file sources. Every item is read through an
// input file that keeps its end-of-file state, so a file that ends early is refused instead of
// being read past its end.
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/guest_stack_frame.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_binary_reader.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "game/ui/element_font.h"
#include "game/ui/element_owner.h"
#include "game/ui/element_root.h"
#include "orvix/console/heaps.h"
#include "orvix/console/memory_routines.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;
using orvix::be;

namespace {

// Passed as the flags of the delete slot, for the stream reader, the input files and the file
// sources alike.
constexpr uint32_t kDeleteAndFree = 1;
// The longest folder or name text taken from guest memory.
constexpr uint32_t kFontTextMax = 1024;

ElementPagedFont& Paged(uint32_t font) { return GuestRef<ElementPagedFont>(font); }

// The copy ends at the first zero or after 1024 characters, so a text without its zero cannot run
// on through guest memory.
std::string GuestText(uint32_t text) {
  std::string s;
  for (uint32_t i = 0; i < kFontTextMax; ++i) {
    const char c = GuestRef<char>(text + i);
    if (c == '\0') break;
    s.push_back(c);
  }
  return s;
}

// Accepts 0, so a failure path can hand over a file that was not created.
void DeleteObject(uint32_t object) {
  if (object != 0) ElementCallSlot(object, 0, kDeleteAndFree);
}

// The flag belongs to the input file, not to the stream reader, so the font reader and the page
// image reader share this one test.
bool FileEnded(uint32_t file) { return GuestRef<ElementInputFile>(file).end_of_file != 0; }

// The font file's items through the stream reader; each answers 0 once the file has ended.
class FontItems {
 public:
  // Owns neither object. The stream is deleted by ElementFontRead or FontFileRefused, and no item
  // may be read after that.
  FontItems(uint32_t stream, uint32_t file) : stream_(stream), file_(file) {}
  bool ok() const { return !FileEnded(file_); }
  uint32_t U8() { return Item(kStreamReaderSlotReadU8, 1); }
  int8_t S8() { return int8_t(Item(kStreamReaderSlotReadS8, 1)); }
  uint16_t U16() { return uint16_t(Item(kStreamReaderSlotReadU16, 2)); }
  int16_t S16() { return int16_t(Item(kStreamReaderSlotReadS16, 2)); }
  uint32_t U32() { return Item(kStreamReaderSlotReadU32, 4); }
  float Float() {
    // The four bytes arrive as an integer and are copied bit for bit, not converted: 0x3F800000
    // becomes 1.0.
    const uint32_t bits = Item(kStreamReaderSlotReadFloat, 4);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
  }
  // n bytes into the guest buffer at out.
  void Bytes(uint32_t out, uint32_t n) {
    // Does not look at the end-of-file state itself, so callers test ok() afterwards.
    if (n != 0) ElementCallSlot(stream_, kStreamReaderSlotReadBytes, out, n);
  }

 private:
  // The reader writes the item into a guest stack cell that is gone when the frame ends, and size
  // picks how much of it is read back. Small items come back zero-extended: a byte 0xFF returns
  // 255, and the cast in S8 turns it into -1. The end is tested before the read, so callers must
  // test ok() once more after their last item.
  uint32_t Item(uint32_t slot, uint32_t size) {
    if (!ok()) return 0;
    bridge::GuestStackFrame frame;
    const uint32_t out = frame.Allocate(4);
    ElementCallSlot(stream_, slot, out);
    if (size == 1) return GuestRef<uint8_t>(out);
    if (size == 2) return GuestRef<be<uint16_t>>(out);
    return GuestRef<be<uint32_t>>(out);
  }
  uint32_t stream_;
  uint32_t file_;
};

// Deletes the stream reader, so it has to be the last use of the stream and of the FontItems over
// it. What was already stored in the font stays there for the caller to deal with.
bool FontFileRefused(uint32_t stream, const char* why, uint32_t value) {
  ORVIX_LOG_ERROR(core::CoreLog(), "Font file: {} ({}); the font is not loaded", why, value);
  ElementCallSlot(stream, kStreamReaderSlotDelete, kDeleteAndFree);
  return false;
}

bool FontHeaderAccepted(int32_t version, uint16_t marker) {
  // Only the marker's high byte counts here. Version 140 with marker 0 passes, version 141 with
  // marker 0 is refused, and version 141 with marker 0xAB00 passes. A marker of 0x00AB is refused,
  // being neither 0 nor marked.
  const bool marked = (marker >> 8) == kFontMarkerByte;
  if (!(marker == 0 && version <= kFontVersionPlainMax) && !marked) return false;
  return version >= kFontVersionMin && version <= kFontVersionMax;
}

// A reload first gives back the glyphs and map pages of the load before.
bool FontGlyphsRead(FontItems& in, uint32_t font, int32_t version) {
  ElementBitmapFont& f = Paged(font).bitmap;
  if (f.glyphs != 0u) orvix::console::GuestOperatorDelete(f.glyphs);
  // Cleared right after the free, so that leaving early does not keep a pointer to freed glyphs.
  f.glyphs = 0u;
  const uint32_t map = font + uint32_t(offsetof(ElementBitmapFont, char_map));
  ElementCharMapFreePages(map);
  const uint32_t count = version >= kFontVersionMapped ? in.U16() : kFontLegacyGlyphs;
  // The count stays 0 until the new array is in place, so it does not cover glyphs that are not
  // there when the load fails on the way.
  f.glyph_count = uint16_t(0);
  if (!in.ok()) return false;
  const uint32_t glyphs = count != 0 ? MallocThunk(count * uint32_t(sizeof(GlyphRecord))) : 0;
  if (count != 0 && glyphs == 0) return false;
  // Records that a short file does not reach read as zeros, as does the padding byte, which the
  // file does not store.
  if (glyphs != 0) orvix::console::GuestMemset(glyphs, 0, count * uint32_t(sizeof(GlyphRecord)));
  f.glyphs = glyphs;
  f.glyph_count = uint16_t(count);
  // A record takes 23 bytes in the file but 24 in memory, so it is read field by field and in file
  // order instead of as one block.
  for (uint32_t i = 0; i < count && in.ok(); ++i) {
    GlyphRecord& g = GuestRef<GlyphRecord>(glyphs + i * uint32_t(sizeof(GlyphRecord)));
    g.code = in.U16();
    g.width = uint8_t(in.U8());
    g.height = uint8_t(in.U8());
    g.left_bearing = in.S8();
    g.top = in.S8();
    g.advance = uint8_t(in.U8());
    g.u_min = in.Float();
    g.v_min = in.Float();
    g.u_max = in.Float();
    g.v_max = in.Float();
  }
  if (!in.ok()) return false;
  if (version < kFontVersionMapped) {
    // Files without a stored map get a fixed one: code 32 is glyph 0, code 65 is glyph 33 and code
    // 255 is glyph 223, the last of the 224. The map's default glyph is left as it is.
    for (uint32_t code = 32; code <= 255; ++code) {
      if (!CharMapSet(map, uint16_t(code), uint16_t(code - 32), false)) return false;
    }
    return true;
  }
  // Each of the 256 pages starts with a presence byte, and its 256 entries follow only when that
  // byte is not 0. Code 0x0141 is thus found in page 1 at entry 0x41.
  for (uint32_t p = 0; p < kCharMapPages && in.ok(); ++p) {
    if (in.S8() == 0) continue;
    const uint32_t page = MallocThunk(2 * kCharMapPageEntries);
    if (page == 0) return false;
    // The page joins the map before it is filled, so the map owns it even when the file ends among
    // its entries.
    GuestRef<be<uint32_t>>(map + 4 * p) = page;
    for (uint32_t e = 0; e < kCharMapPageEntries; ++e) GuestRef<be<uint16_t>>(page + 2 * e) = in.U16();
  }
  return in.ok();
}

uint16_t PageSize(uint32_t sizes, uint32_t i) { return GuestRef<be<uint16_t>>(sizes + 2 * i); }

}  // namespace

// Fills the font in place and in file order, so a refusal can leave it partly changed. The
// sections have no offsets: an item skipped or read at the wrong size would shift all that follow.
bool ElementFontRead(uint32_t font, uint32_t file, uint32_t version) {
  if (file == 0) return false;
  const uint32_t stream = ElementRootCreateStream(ElementTreeGetRoot());
  if (stream == 0) return false;
  // The reader takes its bytes from the caller's file. Each way out from here deletes the reader,
  // while closing and deleting the file stays with the caller.
  GuestRef<ElementStreamReader>(stream).source = file;
  FontItems in(stream, file);

  bridge::GuestStackFrame frame;
  const uint32_t signature = frame.Allocate(kFontSignatureBytes);
  in.Bytes(signature, kFontSignatureBytes);
  for (uint32_t i = 0; i < kFontSignatureBytes; ++i) {
    if (GuestRef<char>(signature + i) != kFontFileSignature[i]) return FontFileRefused(stream, "bad signature", i);
    if (kFontFileSignature[i] == '\0') break;
  }
  const int32_t v = in.S16();
  // Handed out before the header is judged; the caller later uses it to decide whether page images
  // have to be loaded.
  GuestRef<be<int16_t>>(version) = int16_t(v);
  const uint16_t marker = in.U16();
  if (!in.ok() || !FontHeaderAccepted(v, marker)) return FontFileRefused(stream, "version refused", uint32_t(v));

  ElementPagedFont& f = Paged(font);
  const uint32_t name = font + uint32_t(offsetof(ElementFont, name));
  in.Bytes(name, kFontNameBytes);
  // The 64 bytes from the file need not hold a zero, so the last one is forced. This name replaces
  // the one set before the read, and the page image names are built from it.
  f.bitmap.base.name[kFontNameBytes - 1] = '\0';
  f.bitmap.base.design_size = uint8_t(in.U8());
  // Files below version 140 leave the option bytes as they were.
  if (v >= kFontVersionOptions) {
    for (uint8_t& b : f.bitmap.base.options) b = uint8_t(in.U8());
  }
  // This word is not kept, but it must be read so that the glyph data starts at the right place.
  in.U32();
  if (!FontGlyphsRead(in, font, v)) return FontFileRefused(stream, "glyph table or map cut short", 0);
  f.bitmap.line_position = in.Float();
  f.bitmap.line_thickness = in.Float();

  // Files older than 111 have one page. The stored count is a single byte, so it gives 1 to 255
  // pages once 0 is refused.
  const uint32_t count = v >= kFontVersionMapped ? in.U8() : 1;
  if (!in.ok() || count == 0) return FontFileRefused(stream, "no pages", count);
  if (f.page_widths != 0u) orvix::console::GuestOperatorDelete(f.page_widths);
  if (f.page_heights != 0u) orvix::console::GuestOperatorDelete(f.page_heights);
  f.page_widths = MallocThunk(2 * count);
  f.page_heights = MallocThunk(2 * count);
  // The page count follows the arrays so that it never describes more than they hold.
  f.page_count = 0;
  if (f.page_widths == 0u || f.page_heights == 0u) return FontFileRefused(stream, "no room for the page sizes", count);
  f.page_count = uint8_t(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t w = in.U16();
    const uint16_t h = in.U16();
    GuestRef<be<uint16_t>>(f.page_widths + 2 * i) = w;
    GuestRef<be<uint16_t>>(f.page_heights + 2 * i) = h;
    if (!in.ok()) return FontFileRefused(stream, "page sizes cut short", i);
    // With both sides at most 1024 a page has at most 1048576 pixels, so the 32-bit product taken
    // below cannot overflow.
    if (w > kFontPageSizeMax || h > kFontPageSizeMax) return FontFileRefused(stream, "page above the bound", i);
  }
  // A load has to start without pixel pages, since replacing the array here would lose the pages
  // it points to. ElementNamedEntryAcquire frees them at the end of a load and after a failed
  // read.
  if (f.pixel_pages != 0u) return FontFileRefused(stream, "the last load's pixels are still held", 0);
  f.pixel_pages = MallocThunk(4 * count);
  if (f.pixel_pages == 0u) return FontFileRefused(stream, "no room for the pixel pages", count);
  // Pages that are not reached stay 0, which tells them from allocated ones when a load stops
  // midway.
  orvix::console::GuestMemset(f.pixel_pages, 0, 4 * count);

  if (v >= kFontVersionPaged) {
    const uint32_t format = frame.Allocate(kFontPixelFormatBytes + 1);
    in.Bytes(format, kFontPixelFormatBytes);
    GuestRef<char>(format + kFontPixelFormatBytes) = '\0';
    if (!in.ok()) return FontFileRefused(stream, "pixel format cut short", 0);
    // An unknown name gives -1, stored as 0xFFFFFFFF; it is not refused here but by the format
    // test in ElementFontLoadPages.
    f.pixel_format = uint32_t(ElementFindNameIndex(kElementNameCategoryPixelFormats, format));
  } else {
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t bytes = uint32_t(PageSize(f.page_widths, i)) * PageSize(f.page_heights, i);
      // An empty page still asks for one byte, so that a result of 0 can only mean a failed
      // allocation.
      const uint32_t page = MallocThunk(bytes != 0 ? bytes : 1);
      if (page == 0) return FontFileRefused(stream, "no room for a page", i);
      // Stored before the pixels are read, so the page can still be found and freed when the file
      // ends early.
      GuestRef<be<uint32_t>>(f.pixel_pages + 4 * i) = page;
      in.Bytes(page, bytes);
      if (!in.ok()) return FontFileRefused(stream, "pixels cut short", i);
    }
  }
  ElementCallSlot(stream, kStreamReaderSlotDelete, kDeleteAndFree);
  return true;
}

uint32_t ElementNamedEntryAcquire(uint32_t font, uint32_t folder, uint32_t file_name, uint32_t page_argument,
                                  uint32_t number_count, uint32_t numbers, uint32_t font_name) {
  // Tested before the font is touched, so a call with a missing text leaves its name and contents
  // alone.
  if (folder == 0 || file_name == 0 || font_name == 0) return 0;
  ElementFontSetName(font, font_name);
  std::string path;
  if (number_count == 0) {
    path = GuestText(folder) + GuestText(file_name) + kFontFileSuffix;
  } else {
    // The longest int, -2147483648, takes 11 characters, so the 12 extra bytes are enough.
    char number[sizeof(kFontNumberFormat) + 12];  // the format's text and an int's digits
    // Only the first number counts, and folder and suffix are not used: 7 gives
    // game:\interface\page7.
    std::snprintf(number, sizeof(number), kFontNumberFormat, int32_t(GuestRef<be<uint32_t>>(numbers).get()));
    path = number;
  }
  const uint32_t data_source = ElementGlobalSlotBGet();
  const uint32_t source = data_source != 0 ? ElementCallSlot<uint32_t>(data_source, kDataSourceSlotCreateFile) : 0;
  if (source == 0) return 0;
  const uint32_t file = ElementInputFileCreate(path, source);
  if (file == 0 || ElementInputFileOpen(file) == 0) {
    DeleteObject(file);
    DeleteObject(source);
    return 0;
  }
  bridge::GuestStackFrame frame;
  // Lies in guest memory because ElementFontRead writes it through a guest address.
  const auto version = frame.Local<be<int16_t>>();
  *version = int16_t(0);
  const bool read = ElementFontRead(font, file, version.address());
  ElementInputFileClose(file);
  DeleteObject(file);
  DeleteObject(source);
  // Only the pixels are given back; glyphs, map and page sizes read so far stay in the font.
  if (!read) {
    ElementPagedFontFreePixels(font);
    return 0;
  }
  // Older files already brought their pixels along in the read. The call goes through the class
  // table, and only the low byte of its answer counts.
  if (version->get() >= kFontVersionPaged &&
      (ElementCallSlot<uint32_t>(font, kFontSlotLoadPages, folder, page_argument, number_count, numbers, font_name) & 0xFF) == 0) {
    ElementPagedFontFreePixels(font);
    return 0;
  }
  const uint32_t uploaded =
      ElementCallSlot<uint32_t>(font, kFontSlotUploadPages, folder, page_argument, number_count, numbers) & 0xFF;
  // The pixels are needed only until the upload, so they go whether or not it succeeded.
  ElementPagedFontFreePixels(font);
  return uploaded != 0 ? 1 : 0;
}
TARN_GUEST_FUNCTION(ElementNamedEntryAcquire);

uint32_t ElementFontLoadPages(uint32_t font, uint32_t folder, uint32_t, uint32_t, uint32_t, uint32_t) {
  const uint32_t format = Paged(font).pixel_format;
  // The comparison is unsigned, so the unknown format -1 is refused here too.
  if (format > 1) return 0;
  return ElementFontReadPageImages(font, folder) ? 1 : 0;
}
TARN_GUEST_FUNCTION(ElementFontLoadPages);

namespace {

constexpr uint8_t kImageTypeTrueColour = 2;
constexpr uint8_t kImageTypeGrey = 3;
// The sizes add up to 18 bytes, the whole header of a TGA image.
constexpr uint32_t kHeaderFieldSizes[] = {1, 1, 1, 2, 2, 1, 2, 2, 2, 2, 1, 1};

// Reads the twelve fields one by one and checks them in order; false at the first wrong one.
bool PageHeaderRead(uint32_t file, uint16_t width, uint16_t height, uint8_t& bits) {
  bridge::GuestStackFrame frame;
  const uint32_t field = frame.Allocate(4);
  uint32_t v[12];
  for (uint32_t i = 0; i < 12; ++i) {
    ElementInputFileRead(file, field, kHeaderFieldSizes[i]);
    v[i] = kHeaderFieldSizes[i] == 1 ? GuestRef<uint8_t>(field) : GuestRef<be<uint16_t>>(field).get();
  }
  if (FileEnded(file)) return false;
  // Without an identification text or a colour map, the pixels follow the header directly, which
  // PagePixelsRead relies on.
  if (v[0] != 0 || v[1] != 0) return false;
  // Both accepted types are uncompressed, so each row has a fixed number of bytes.
  if (v[2] != kImageTypeGrey && v[2] != kImageTypeTrueColour) return false;
  if (v[3] != 0 || v[4] != 0 || v[5] != 0 || v[6] != 0 || v[7] != 0) return false;
  // The image must have the size named in the font file, because the page buffer is allocated from
  // that size.
  if (v[8] != width || v[9] != height) return false;
  if (v[10] != 8 && v[10] != 32) return false;
  bits = uint8_t(v[10]);
  return true;
}

// The page's pixels, a row at a time: the byte itself at 8 bits, the fourth of each four at 32.
bool PagePixelsRead(uint32_t file, uint32_t page, uint32_t width, uint32_t height, uint8_t bits) {
  // The step is 1 or 4. With 4, pixel 2 of a row comes from byte 2 * 4 + 3 = 11, its alpha; with
  // 1, it is byte 2 itself.
  const uint32_t step = bits / 8;
  const uint32_t row = MallocThunk(width * step != 0 ? width * step : 1);
  if (row == 0) return false;
  for (uint32_t y = 0; y < height && !FileEnded(file); ++y) {
    ElementInputFileRead(file, row, width * step);
    for (uint32_t x = 0; x < width; ++x) {
      GuestRef<uint8_t>(page + y * width + x) = GuestRef<uint8_t>(row + x * step + step - 1);
    }
  }
  orvix::console::GuestFree(row);
  return !FileEnded(file);
}

bool PageImageRead(uint32_t font, const std::string& folder, uint32_t i) {
  ElementPagedFont& f = Paged(font);
  // Cleared first, so that a failure before the allocation leaves no page behind this index.
  GuestRef<be<uint32_t>>(f.pixel_pages + 4 * i) = 0u;
  // Holds the longest folder, the font's name and 32 bytes for the underscore, the index, the
  // suffix and the zero.
  char name[kFontTextMax + kFontNameBytes + 32];
  std::snprintf(name, sizeof(name), kFontPageNameFormat, folder.c_str(), f.bitmap.base.name, int(i));
  const uint32_t data_source = ElementGlobalSlotBGet();
  const uint32_t source = data_source != 0 ? ElementCallSlot<uint32_t>(data_source, kDataSourceSlotCreateFile) : 0;
  if (source == 0) return false;
  const uint32_t file = ElementInputFileCreate(name, source);
  if (file == 0 || ElementInputFileOpen(file) == 0) {
    DeleteObject(file);
    DeleteObject(source);
    return false;
  }
  const uint16_t width = PageSize(f.page_widths, i);
  const uint16_t height = PageSize(f.page_heights, i);
  uint8_t bits = 0;
  bool ok = PageHeaderRead(file, width, height, bits);
  // The sizes are bounded by the font file's own bound; the product is kept within its square.
  const uint64_t pixels = uint64_t(width) * height;
  if (ok && pixels > kFontPagePixelsMax) ok = false;
  if (ok) {
    const uint32_t page = MallocThunk(pixels != 0 ? uint32_t(pixels) : 1);
    // Stored before the pixels are read, so a refused image's page is still freed with the others.
    GuestRef<be<uint32_t>>(Paged(font).pixel_pages + 4 * i) = page;
    ok = page != 0 && PagePixelsRead(file, page, width, height, bits);
  }
  if (!ok) ORVIX_LOG_ERROR(core::CoreLog(), "Font page image {} refused", name);
  ElementInputFileClose(file);
  DeleteObject(file);
  DeleteObject(source);
  return ok;
}

}  // namespace

// Stops at the first page that fails. The pages loaded before it stay in the font until the caller
// frees the pixels.
bool ElementFontReadPageImages(uint32_t font, uint32_t folder) {
  const std::string folder_text = GuestText(folder);
  for (uint32_t i = 0; i < Paged(font).page_count; ++i) {
    if (Paged(font).pixel_pages == 0u || !PageImageRead(font, folder_text, i)) return false;
  }
  return true;
}

}  // namespace tarn::ui
