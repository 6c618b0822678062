// The font tool's refusals: a font it cannot make is reported with its reason, not written short.
#include <gtest/gtest.h>

#include <string>

#include "tools/interface_font/font_raster.h"

namespace tarn::tools {
namespace {

// Checks that RasteriseFont returns nothing and fills in a matching reason for each description it
// must refuse, then that a plain 16-pixel request succeeds.
TEST(FontRasterTest, AFontThatCannotBeMadeSaysWhy) {
  struct Case {
    const char* name;
    FontRasterDesc desc;
    const char* reason;
  };
  // Fields a case leaves out keep the defaults of FontRasterDesc, so the cases without a path need
  // the default font to be readable, or they would fail for the wrong reason.
  const Case cases[] = {
      {"no such file", {.ttf_path = "/nonexistent/font.ttf"}, "cannot read the TrueType font"},
      {"not a font", {.ttf_path = "/etc/hostname"}, "cannot read the TrueType font"},
      {"an empty range", {.first_code = 'z', .last_code = 'a'}, "empty code range"},
      {"a code the font lacks", {.first_code = 0xE000, .last_code = 0xE000}, "no glyph for code"},
      {"a page narrower than a glyph", {.pixel_height = 40, .page_width = 16}, "wider than the page"},
      {"glyphs past a record's 8 bits", {.pixel_height = 255, .first_code = 'W', .last_code = 'W'}, "does not fit"},
      {"glyphs past 1024 rows", {.pixel_height = 120, .page_width = 128}, "rows"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(RasteriseFont(c.desc, error)) << c.name;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
  }
  std::string error;
  const std::optional<FontFileDesc> font = RasteriseFont({.pixel_height = 16}, error);
  ASSERT_TRUE(font) << error;
  // The default range runs from space to tilde with both ends included: 126 - 32 + 1 = 95 glyphs.
  EXPECT_EQ(font->glyphs.size(), size_t('~' - ' ' + 1));
  EXPECT_EQ(font->pages.at(0).pixels.size(), size_t(font->pages[0].width) * font->pages[0].height);
}

}  // namespace
}  // namespace tarn::tools
