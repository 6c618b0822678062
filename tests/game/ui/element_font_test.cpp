// Fonts loaded from font files and page images written by the tools' writer, served from memory
// through the test data source. The test font's upload keeps a copy of the pixel pages it is
// handed, which the load frees right after.
#include "game/ui/element_font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/core/guest_ref.h"
#include "game/ui/element_calls.h"
#include "game/ui/element_document.h"
#include "orvix/console/heaps.h"
#include "orvix/registration/guest_function.h"
#include "tests/game/ui/fuzz/interface_document_input.h"
#include "tests/game/ui/fuzz/interface_font_input.h"
#include "tests/support/element_tree.h"
#include "tests/support/fuzz_seeds.h"
#include "tools/interface_font/interface_font_writer.h"

namespace tarn::test {
DocumentRoutines TestDocumentRoutines();
TARN_GUEST_FUNCTION(FuzzFontUploadPages);
// Loads reach the upload through a guest address, so the fuzz runs below are handed this number,
// not a C++ function pointer.
uint32_t FuzzFontUpload() { return TARN_GUEST_ADDRESS(FuzzFontUploadPages); }
}  // namespace tarn::test

namespace tarn::ui {

// What the test upload saw, and the answer it is to give. Tests assign {} to start again, which
// also puts result back to 1, so an upload succeeds unless a test sets 0.
struct UploadSeen {
  int calls = 0;
  uint32_t result = 1;
  std::vector<std::vector<uint8_t>> pixels;
  uint32_t id_count = 0;
};
// Global because the upload is a free function called through a class table slot and cannot reach
// the fixture.
UploadSeen g_upload;

// Stands in the font's class table in place of the real upload. It must copy the bytes during the
// call, since the font gives its pixel pages back once the upload returns; tests then compare the
// copies. The calls add up, but only the last call's pixels are kept.
uint32_t TestFontUploadPages(uint32_t font, uint32_t, uint32_t, uint32_t id_count, uint32_t) {
  ++g_upload.calls;
  g_upload.id_count = id_count;
  const ElementPagedFont& f = core::GuestRef<ElementPagedFont>(font);
  g_upload.pixels.clear();
  for (uint32_t i = 0; i < f.page_count; ++i) {
    // The font holds a table of 32-bit page addresses and separate tables of 16-bit widths and
    // heights, hence the steps of 4 and 2 bytes.
    const uint32_t page = core::GuestRef<be<uint32_t>>(f.pixel_pages + 4 * i);
    // One byte per pixel: a 2 x 2 page is 4 bytes, whatever the depth of the image it came from.
    const uint32_t n = uint32_t(core::GuestRef<be<uint16_t>>(f.page_widths + 2 * i).get()) *
                       core::GuestRef<be<uint16_t>>(f.page_heights + 2 * i).get();
    std::vector<uint8_t> bytes;
    // A page with address 0 adds an empty entry instead of being skipped, so entry i of the copies
    // is still page i of the font.
    for (uint32_t k = 0; page != 0 && k < n; ++k) bytes.push_back(core::GuestRef<uint8_t>(page + k));
    g_upload.pixels.push_back(bytes);
  }
  return g_upload.result;
}
TARN_GUEST_FUNCTION(TestFontUploadPages);

namespace {

using core::GuestRef;
using tools::FontFileDesc;
using tools::PageImageDesc;

class ElementFontTest : public test::ElementTreeTest {
 protected:
  void SetUp() override {
    ElementTreeTest::SetUp();
    // A failed ASSERT in the base SetUp only returns from that function, so the failure has to be
    // looked for here before guest memory is used.
    if (HasFatalFailure()) return;
    test::DocumentStaticInit();
    ElementFontTablesStaticInit();
    test::DocumentLive() = {};
    test::DocumentFiles().clear();
    g_upload = {};
    world_ = std::make_unique<test::DocumentWorld>(test::TestDocumentRoutines());
    table_ = orvix::console::GuestMalloc(sizeof(ElementClassTable));
    // The font gets its own copy of the class table, taken after the static set-up above.
    // Replacing the slot in the shared table would change the upload of every other paged font in
    // the process.
    GuestRef<ElementClassTable>(table_) = *g_element_paged_font_table;
    GuestRef<ElementClassTable>(table_).slots[kFontSlotUploadPages] = TARN_GUEST_ADDRESS(TestFontUploadPages);
    font_ = NewFont();
  }
  void TearDown() override {
    // The font goes first because it still points at table_ as its class. The flag 1 also gives
    // back the font's block, so no GuestFree follows.
    ElementPagedFontDeletingDtor(font_, 1);
    orvix::console::GuestFree(table_);
    world_.reset();
    // Checked after the fonts and the document world are gone, so a file left open by a load on
    // any path, refused ones included, shows up here.
    EXPECT_EQ(test::DocumentLive().files, 0) << "every file source made was destroyed";
    ElementTreeTest::TearDown();
  }
  // Each font returned must be ended with ElementPagedFontDeletingDtor and flag 1 while table_ is
  // still allocated.
  uint32_t NewFont() {
    const uint32_t font = orvix::console::GuestMalloc(sizeof(ElementPagedFont));
    ElementPagedFontCtor(font);
    // Set after the constructor, which installs the font's normal class.
    GuestRef<ElementPagedFont>(font).bitmap.base.class_table = table_;
    return font;
  }
  ElementPagedFont& F() { return GuestRef<ElementPagedFont>(font_); }
  uint32_t T(const std::string& s) { return world_->Text(s); }
  // Loads ui/<file>.fnt into the font under the font name.
  bool Load(const std::string& file = "big", const std::string& name = "Big") {
    // The two zeros before the font name are the count and the address of the numbers; with none,
    // the file name picks the font file.
    return ElementNamedEntryAcquire(font_, T("ui/"), T(file), 0, 0, 0, T(name)) != 0;
  }
  static void Serve(const std::string& path, std::vector<uint8_t> bytes) { test::DocumentFileSet(path, std::move(bytes)); }
  // A version-140 font of two glyphs on one 2 x 2 page, with its 8-bit page image.
  static FontFileDesc TwoGlyphs() {
    FontFileDesc f;
    f.name = "Big";
    // Code 'A' lies on map page 0 and 0x0141 on page 1, so a load of this font fills two map
    // pages.
    f.glyphs = {{'A', 8, 10, 1, 9, 9, 0.25f, 0.5f, 0.375f, 0.75f}, {0x0141, 6, 6, 0, 6, 7, 0, 0, 0, 0}};
    f.map = {{'A', 0}, {0x0141, 1}};
    // The page carries no pixels of its own; at the default version they come from the page image.
    f.pages = {{2, 2, {}}};
    return f;
  }
  // Width, height, image type, bits per pixel, pixels. The size has to match the page the font
  // file declares.
  static PageImageDesc Page2x2() { return {2, 2, 3, 8, {1, 2, 3, 4}}; }
  uint16_t Glyphs() { return F().bitmap.glyph_count; }
  // A result of 0 can mean glyph 0 or a code without a mapping; tests that must tell them apart
  // look at the map's pages as well.
  uint16_t Map(uint16_t code) { return CharMapGet(font_ + uint32_t(offsetof(ElementBitmapFont, char_map)), code); }

  std::unique_ptr<test::DocumentWorld> world_;
  uint32_t table_ = 0, font_ = 0;
};

TEST_F(ElementFontTest, AFontFileWithPageImagesLoadsItsGlyphsMapLinesAndPixels) {
  FontFileDesc f = TwoGlyphs();
  f.options[0] = 3;
  f.options[3] = 9;
  f.design_size = 24;
  f.pages = {{2, 2, {}}, {2, 1, {}}};
  Serve("ui/big.fnt", tools::WriteFontFile(f));
  Serve("ui/Big_0.tga", tools::WritePageImage(Page2x2()));
  // True colour: the fourth byte of each pixel.
  Serve("ui/Big_1.tga", tools::WritePageImage({2, 1, 2, 32, {10, 20, 30, 40, 50, 60, 70, 80}}));
  ASSERT_TRUE(Load());
  EXPECT_STREQ(F().bitmap.base.name, "Big");
  EXPECT_EQ(F().bitmap.base.design_size, 24);
  EXPECT_EQ(F().bitmap.base.options[0], 3);
  EXPECT_EQ(F().bitmap.base.options[3], 9);
  ASSERT_EQ(Glyphs(), 2);
  const GlyphRecord& a = GuestRef<GlyphRecord>(F().bitmap.glyphs);
  EXPECT_EQ(a.code, 'A');
  EXPECT_TRUE(a.width == 8 && a.height == 10 && a.left_bearing == 1 && a.top == 9 && a.advance == 9);
  EXPECT_FLOAT_EQ(a.u_min, 0.25f);
  EXPECT_FLOAT_EQ(a.v_max, 0.75f);
  EXPECT_EQ(Map('A'), 0);
  EXPECT_EQ(Map(0x0141), 1);
  // 'B' shares page 0 with 'A' but has no entry, and reads as 0.
  EXPECT_EQ(Map('B'), 0);
  EXPECT_EQ(F().bitmap.char_map.pages[2], 0u) << "a page the file leaves out is missing";
  EXPECT_FLOAT_EQ(F().bitmap.line_position, 4.0f);
  EXPECT_FLOAT_EQ(F().bitmap.line_thickness, 1.0f);
  EXPECT_EQ(F().pixel_format, 0u) << "A8";
  ASSERT_EQ(g_upload.calls, 1);
  // The 32-bit page of 8 bytes arrives as 2 bytes, 40 and 80, in the same one-byte form as the
  // grey page.
  EXPECT_EQ(g_upload.pixels, (std::vector<std::vector<uint8_t>>{{1, 2, 3, 4}, {40, 80}}));
  EXPECT_EQ(F().pixel_pages, 0u) << "the pixels are freed after the upload";
  EXPECT_EQ(F().page_count, 2);
  // The heights are 16-bit, so an offset of 2 bytes is page 1, declared as 2 x 1.
  EXPECT_EQ(GuestRef<be<uint16_t>>(F().page_heights + 2).get(), 1) << "the sizes stay";
  // A second load finds the pixels freed, as it requires.
  EXPECT_TRUE(Load());
}

TEST_F(ElementFontTest, OldFilesCarryTheirPixelsAndVersionsAndMarkersAreChecked) {
  // With marker 0, versions 110 to 140 load and 109 and 141 do not. Version 141 loads with marker
  // 0xAB00, but the marker does not let 142 in, and 0xAB12 does not rescue 109.
  const struct {
    int16_t version;
    uint16_t marker;
    bool loads;
  } cases[] = {{110, 0, true},    {111, 0, true},     {129, 0, true},     {130, 0, true},  {140, 0, true},
               {141, 0, false},   {141, 0xAB00, true}, {142, 0xAB00, false}, {109, 0, false}, {109, 0xAB12, false},
               {120, 0x1234, false}};
  // Served for every version, with bytes that differ from the file's own 9, 8, 7, 6, so the
  // uploaded bytes tell which source the load used.
  Serve("ui/Big_0.tga", tools::WritePageImage(Page2x2()));
  for (const auto& c : cases) {
    FontFileDesc f = TwoGlyphs();
    f.version = c.version;
    f.marker = c.marker;
    f.pages[0].pixels = {9, 8, 7, 6};
    Serve("ui/big.fnt", tools::WriteFontFile(f));
    const uint32_t font = font_;
    // Each case gets a fresh font, so nothing from an earlier version can satisfy a check. It is
    // put in font_ because Load, F, Glyphs and Map all work on that member.
    font_ = NewFont();
    g_upload = {};
    EXPECT_EQ(Load(), c.loads) << c.version << " " << c.marker;
    if (c.loads) {
      // Version 129 still takes the pixels in the font file; from 130 on the page image supplies
      // them.
      const std::vector<uint8_t> expected = c.version < 130 ? std::vector<uint8_t>{9, 8, 7, 6} : std::vector<uint8_t>{1, 2, 3, 4};
      EXPECT_EQ(g_upload.pixels, std::vector<std::vector<uint8_t>>{expected}) << c.version << ": pixels from "
                                                                             << (c.version < 130 ? "the file" : "the page");
    }
    if (c.version == 110) {
      // 255 - 32 + 1 = 224 glyphs, numbered from 0, so code 32 is glyph 0 and code 255 is glyph
      // 223.
      EXPECT_EQ(Glyphs(), 224) << "old files: codes 32 to 255";
      EXPECT_EQ(Map(32), 0);
      EXPECT_EQ(Map(255), 223);
      EXPECT_EQ(Map(256), 0);
      EXPECT_EQ(F().page_count, 1);
    }
    ElementPagedFontDeletingDtor(font_, 1);
    // Puts the fixture's own font back for TearDown to destroy.
    font_ = font;
  }
}

// A cut file ends the read through its end-of-file state, not by reading past the file.
TEST_F(ElementFontTest, FilesThatBreakTheFormatAreRefused) {
  // Header 11 + 4, name 64, design size 1, options 4, word 4, glyph count 2: the glyphs start at 90.
  constexpr size_t kGlyphsAt = 90, kMapAt = kGlyphsAt + 2 * 21;
  // Each case spoils one thing in a font that otherwise loads. The change is made before writing,
  // the two cuts on the written bytes.
  const struct {
    const char* name;
    void (*change)(FontFileDesc&);
    size_t keep;  // bytes kept of the written file; 0 = all
    int cut_from_end;
  } cases[] = {
      {"bad signature", [](FontFileDesc& f) { f.signature = "ELFONTFILX"; }, 0, 0},
      {"no pages", [](FontFileDesc& f) { f.pages.clear(); }, 0, 0},
      {"a page 1025 wide", [](FontFileDesc& f) { f.pages[0].width = 1025; }, 0, 0},
      {"a page 1025 high", [](FontFileDesc& f) { f.pages[0].height = 1025; }, 0, 0},
      {"an unknown pixel format", [](FontFileDesc& f) { f.pixel_format = "Q9"; }, 0, 0},
      {"a pixel format without page images", [](FontFileDesc& f) { f.pixel_format = "RGBA8"; }, 0, 0},
      {"more pages than page images", [](FontFileDesc& f) { f.pages.push_back({2, 2, {}}); }, 0, 0},
      {"cut in the header", [](FontFileDesc&) {}, 13, 0},
      {"cut in the glyph table", [](FontFileDesc&) {}, kGlyphsAt + 30, 0},
      {"cut in the map", [](FontFileDesc&) {}, kMapAt + 100, 0},
      {"cut in the pixel format", [](FontFileDesc&) {}, 0, 4},
      {"an old file cut in its pixels",
       [](FontFileDesc& f) {
         // Below 130 the pixels are the end of the file, so cutting one byte leaves 3 of the 4
         // that a 2 x 2 page needs.
         f.version = 120;
         f.pages[0].pixels = {1, 2, 3, 4};
       },
       0, 1},
  };
  // A good image for page 0 keeps the refusals down to the font file; only the case with a second
  // page lacks an image.
  Serve("ui/Big_0.tga", tools::WritePageImage(Page2x2()));
  for (const auto& c : cases) {
    FontFileDesc f = TwoGlyphs();
    c.change(f);
    std::vector<uint8_t> bytes = tools::WriteFontFile(f);
    // A cut of 0 from the end leaves the size alone, so a case can use either kind of cut or none.
    if (c.keep != 0) bytes.resize(c.keep);
    bytes.resize(bytes.size() - size_t(c.cut_from_end));
    Serve("ui/big.fnt", bytes);
    g_upload = {};
    EXPECT_FALSE(Load()) << c.name;
    EXPECT_EQ(g_upload.calls, 0) << c.name;
    // All cases share one font, and a load refuses a font that still holds pixels, so a leak here
    // would also make the later cases fail for the wrong reason.
    EXPECT_EQ(F().pixel_pages, 0u) << c.name << ": no pixels are left held";
  }
  EXPECT_FALSE(Load("missing")) << "no file";
  FontFileDesc wide = TwoGlyphs();
  // Version 120 carries its pixels, so no page image of 1024 x 1 has to be served.
  wide.version = 120;
  wide.pages = {{1024, 1, std::vector<uint8_t>(1024, 5)}};
  Serve("ui/big.fnt", tools::WriteFontFile(wide));
  EXPECT_TRUE(Load()) << "1024 is within the bound";
}

TEST_F(ElementFontTest, PageImagesAreCheckedFieldByField) {
  // The font file stays at one 2 x 2 page, so 8 bits need 4 bytes and 32 bits need 16; the short
  // cases supply 3 and 15. The image id is the optional last field.
  const struct {
    const char* name;
    PageImageDesc page;
    bool loads;
  } cases[] = {
      {"grey, 8 bits", {2, 2, 3, 8, {1, 2, 3, 4}}, true},
      {"true colour, 8 bits", {2, 2, 2, 8, {1, 2, 3, 4}}, true},
      {"grey, 32 bits", {2, 2, 3, 32, std::vector<uint8_t>(16, 4)}, true},
      {"an image id", {2, 2, 3, 8, {1, 2, 3, 4}, 1}, false},
      {"a colour-mapped type", {2, 2, 1, 8, {1, 2, 3, 4}}, false},
      {"16 bits", {2, 2, 3, 16, std::vector<uint8_t>(8, 4)}, false},
      {"another width", {3, 2, 3, 8, std::vector<uint8_t>(6, 4)}, false},
      {"pixels that run out", {2, 2, 3, 8, {1, 2, 3}}, false},
      {"a 32-bit page one byte short", {2, 2, 3, 32, std::vector<uint8_t>(15, 4)}, false},
  };
  Serve("ui/big.fnt", tools::WriteFontFile(TwoGlyphs()));
  for (const auto& c : cases) {
    Serve("ui/Big_0.tga", tools::WritePageImage(c.page));
    g_upload = {};
    EXPECT_EQ(Load(), c.loads) << c.name;
    EXPECT_EQ(F().pixel_pages, 0u) << c.name;
  }
  // The 16-bit fields are read most significant byte first: 256 stored as 01 00.
  FontFileDesc f = TwoGlyphs();
  // A width of 256 has two different bytes, so reading them in the wrong order gives another
  // number.
  f.pages = {{256, 1, {}}};
  Serve("ui/big.fnt", tools::WriteFontFile(f));
  std::vector<uint8_t> image = tools::WritePageImage({256, 1, 3, 8, std::vector<uint8_t>(256, 7)});
  Serve("ui/Big_0.tga", image);
  EXPECT_TRUE(Load());
  // Bytes 12 and 13 of the image header are the width. Swapped they no longer match the 256 in the
  // font file, and the load is refused.
  std::swap(image[12], image[13]);
  Serve("ui/Big_0.tga", image);
  EXPECT_FALSE(Load()) << "00 01 is 1, not 256";
}

TEST_F(ElementFontTest, TheLoadsArgumentsNameTheFileAndTheFont) {
  Serve("ui/big.fnt", tools::WriteFontFile(TwoGlyphs()));
  Serve("ui/Big_0.tga", tools::WritePageImage(Page2x2()));
  // Each of the three calls leaves out one text and keeps the other two valid.
  EXPECT_EQ(ElementNamedEntryAcquire(font_, 0, T("big"), 0, 0, 0, T("Big")), 0u) << "no folder";
  EXPECT_EQ(ElementNamedEntryAcquire(font_, T("ui/"), 0, 0, 0, 0, T("Big")), 0u) << "no file name";
  EXPECT_EQ(ElementNamedEntryAcquire(font_, T("ui/"), T("big"), 0, 0, 0, 0), 0u) << "no font name";
  EXPECT_EQ(test::DocumentLive().files, 0) << "nothing was opened";

  // With numbers the first one names the file; the folder still places the page images.
  Serve("game:\\interface\\page4660", tools::WriteFontFile(TwoGlyphs()));
  // Two 32-bit numbers, most significant byte first: 0x1234, which is the 4660 in the served path,
  // and 7. The length 8 is needed because the text starts with a zero byte.
  const uint32_t numbers = T(std::string("\x00\x00\x12\x34\x00\x00\x00\x07", 8));
  EXPECT_EQ(ElementNamedEntryAcquire(font_, T("ui/"), T("unused"), 0, 2, numbers, T("Big")), 1u);
  EXPECT_EQ(g_upload.id_count, 2u) << "the upload is handed the numbers";

  // A font name past the field is cut to 63 characters; the file's own name then replaces it.
  const std::string long_name(80, 'n');
  ElementFontSetName(font_, T(long_name));
  // Reading the field as a C string also shows that a terminator follows the 63 characters.
  EXPECT_EQ(std::string(F().bitmap.base.name), long_name.substr(0, 63));
  g_upload.result = 0;
  EXPECT_FALSE(Load()) << "an upload that fails fails the load";
  EXPECT_EQ(F().pixel_pages, 0u);
}

TEST_F(ElementFontTest, AReloadReplacesTheGlyphsAndMapAndAPagedFontFreesNothingItDoesNotHold) {
  // Right after construction there are no pixels to free.
  ElementPagedFontFreePixels(font_);
  EXPECT_EQ(F().pixel_pages, 0u);
  Serve("ui/Big_0.tga", tools::WritePageImage(Page2x2()));
  Serve("ui/big.fnt", tools::WriteFontFile(TwoGlyphs()));
  ASSERT_TRUE(Load());
  FontFileDesc second = TwoGlyphs();
  second.glyphs.resize(1);
  // Without 0x0141 the second file has no map page 1, so a page left over from the first load
  // would be visible.
  second.map = {{'A', 0}};
  Serve("ui/big.fnt", tools::WriteFontFile(second));
  ASSERT_TRUE(Load());
  EXPECT_EQ(Glyphs(), 1);
  EXPECT_EQ(F().bitmap.char_map.pages[1], 0u) << "the first load's page 1 is given back";
  EXPECT_EQ(Map(0x0141), 0);

  // A load into a font that still holds pixels fails after the page sizes.
  const uint32_t held = orvix::console::GuestMalloc(4);
  // A table of one page address, matching the font's single page. The entry is 0, so there is no
  // page behind it, only the table to give back.
  GuestRef<be<uint32_t>>(held) = 0u;
  // The font takes over the block here, so the test must not free it. The file served is the one
  // that just loaded, which leaves the held pixels as the only reason to fail.
  F().pixel_pages = held;
  EXPECT_FALSE(Load());
  EXPECT_EQ(F().pixel_pages, 0u) << "the failed load gives the held pixels back";
}

// Glyph 2 is mapped but past the count: it measures 0, as the text draw leaves it out.
TEST_F(ElementFontTest, GlyphsAndTextsMeasureTheirAdvancesThroughTheFontsOwnTable) {
  FontFileDesc f = TwoGlyphs();
  f.map = {{'A', 0}, {0x0141, 1}, {'Z', 2}};
  f.glyphs[0].advance = 9;
  f.glyphs[1].advance = 7;
  Serve("ui/big.fnt", tools::WriteFontFile(f));
  Serve("ui/Big_0.tga", tools::WritePageImage(Page2x2()));
  ASSERT_TRUE(Load());
  // Called through the class table slot, the way users of a font reach it.
  const auto glyph = [&](uint16_t ch) { return ElementCallSlot<uint32_t>(font_, kFontSlotGlyphAdvance, uint32_t(ch)); };
  const auto text = [&](const std::u16string& t) {
    std::string bytes;
    // Guest text is 16-bit with the high byte first: 'A' becomes 00 41 and 0x0141 becomes 01 41.
    // The two zero bytes added below end it.
    for (char16_t c : t) bytes += {char(c >> 8), char(c & 0xFF)};
    bytes += {0, 0};
    return ElementCallSlot<uint32_t>(font_, kFontSlotTextAdvance, T(bytes));
  };
  EXPECT_EQ(glyph('A'), 9u);
  EXPECT_EQ(glyph(0x0141), 7u);
  EXPECT_EQ(glyph('B'), 9u) << "an unmapped code on a present page is glyph 0";
  EXPECT_EQ(glyph(0x2041), 9u) << "a code on a missing page is glyph 0";
  EXPECT_EQ(glyph('Z'), 0u) << "a glyph number past the count";
  // 9 + 9 + 0 + 7: 'Z' adds nothing, where falling back to glyph 0 would have given 34.
  EXPECT_EQ(text(u"AAZ\x0141"), 25u);
  EXPECT_EQ(text(u"AA\nAA"), 18u) << "a line feed ends the measure";
  EXPECT_EQ(text(u"\nAA"), 0u);
  EXPECT_EQ(text(u""), 0u);
  EXPECT_EQ(ElementCallSlot<uint32_t>(font_, kFontSlotUsesSizeScaling), 1u);
}

TEST_F(ElementFontTest, TheFuzzSeedsAndTheirCutsLeaveNothingHeld) {
  const test::DocumentRoutines routines = test::TestDocumentRoutines();
  const uint32_t upload = test::FuzzFontUpload();
  // The lower bound keeps the test from passing when no seeds are found.
  EXPECT_GE(test::ReplaySeedsAndTheirCuts("interface_font_fuzz", 64, 7,
                                          [&](const uint8_t* data, size_t size) {
                                            test::FontFuzzRun(routines, upload, data, size);
                                          }),
            3u);
}

TEST_F(ElementFontTest, EveryFifthByteOfTheSeedsAtAnEdgeValueLeavesNothingHeld) {
  const test::DocumentRoutines routines = test::TestDocumentRoutines();
  const uint32_t upload = test::FuzzFontUpload();
  size_t runs = 0;
  test::ReplaySeedsAndTheirCuts("interface_font_fuzz", 0, 1u << 30, [&](const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    // Byte offsets 0, 5, 10 and so on, two runs for each: a seed of 700 bytes gives 140 offsets
    // and 280 runs.
    for (size_t i = 0; i < bytes.size(); i += 5) {
      const uint8_t kept = bytes[i];
      for (const uint8_t v : {uint8_t(0x00), uint8_t(0xFF)}) {
        bytes[i] = v;
        test::FontFuzzRun(routines, upload, bytes.data(), bytes.size());
        ++runs;
      }
      // Restored before moving on, so each run differs from its seed in one byte at most.
      bytes[i] = kept;
    }
  });
  // Guards against an empty replay; more than 1000 runs means more than 500 offsets were tried.
  EXPECT_GT(runs, 1000u);
}

}  // namespace
}  // namespace tarn::ui
