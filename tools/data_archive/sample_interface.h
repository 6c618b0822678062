// The sample title's interface: one markup page (a screen of a caption and a menu) and the
// font its caption draws with, both interface entries of the sample archive, and the texture of the
// font's one page. The font is the system's sans-serif font rasterised at kSampleGlyphHeight.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tools/interface_font/interface_font_writer.h"

namespace tarn::tools {

// Both are entries of the interface's page type, which its streams read whole.
inline constexpr uint16_t kSampleInterfaceEntryType = 0x34ED;
inline constexpr uint32_t kSampleInterfacePageNumber = 3073;  // the page of the name "page3073"
inline constexpr uint32_t kSampleInterfaceFontId = 3074;
inline constexpr char kSampleInterfaceCaption[] = "TARN";
inline constexpr uint32_t kSampleInterfaceScreenId = 1;
inline constexpr uint32_t kSampleInterfaceCaptionId = 10;
inline constexpr uint32_t kSampleInterfaceFirstButtonId = 11;
inline constexpr uint32_t kSampleInterfaceSecondButtonId = 12;
inline constexpr uint32_t kSampleInterfaceListId = 13;
inline constexpr uint32_t kSampleInterfaceCheckBoxId = 14;
inline constexpr uint32_t kSampleInterfaceEntryId = 15;
// The list box's rows, which the title's script writes.
inline constexpr const char* kSampleListRows[] = {"HARBOUR", "FOREST", "CAVES"};
// The looks of the menu's stepped nodes (the list box's rows template, the focus marks): a look's
// clock runs on from the step its state last gave it, so each node's normal look is key 0, held to
// the key before kSampleMarkedLookKey, a day of steps later, and its marked look (the selected row,
// the focused control) is kSampleMarkedLookKey, the last key, held for good.
inline constexpr uint32_t kSampleMarkedLookKey = 86400;
// The rows template: a node of the page's own (not on the screen) whose steps move its row caption
// from its normal look to the selected row's; each row is drawn through it, with the row's text.
// The list box stands at the page's origin, so the rows lie where the template's caption does, the
// first at the top right of the caption, each the template's height (from the origin to the
// caption's bottom) and the spacing below the one before.
inline constexpr uint32_t kSampleListRowsTemplateId = 20;
inline constexpr uint32_t kSampleListRowCaptionId = 21;
inline constexpr int16_t kSampleListRowsLeft = 260, kSampleListRowsTop = 10, kSampleListRowsRight = 460;
inline constexpr int16_t kSampleListRowHeight = 30, kSampleListRowSpacing = 4;
inline constexpr uint8_t kSampleListRowColour[3] = {200, 200, 200};  // the labels' grey
inline constexpr uint8_t kSampleListSelectedRowColour[3] = {255, 224, 96};
// The buttons' and the check box's focus mark: a node of the page's own for each (the control's
// look node, which its behaviour draws), whose steps show its marker, a warm ">" left of the
// control's label, at the focused looks (marked) and a clear one at the others (normal). The current
// control is the one that shows it. The node's children stand where the page places them, so each
// control has a node of its own.
inline constexpr uint32_t kSampleFocusMarkFirstNodeId = 22;  // then one id a marked control
inline constexpr char kSampleFocusMarkText[] = ">";
inline constexpr int16_t kSampleFocusMarkLeft = -24, kSampleFocusMarkRight = -4;  // from the menu's left
inline constexpr uint8_t kSampleFocusMarkColour[3] = {255, 224, 96};
// The natives the title's start calls for the menu: the list box found, its rows written and its
// first selected, the current control set.
inline constexpr uint32_t kSampleMenuNatives = 3 + uint32_t(std::size(kSampleListRows));
// The caption's rectangle at its first key.
inline constexpr int16_t kSampleCaptionLeft = 40, kSampleCaptionTop = 40;
inline constexpr int16_t kSampleCaptionRight = 240, kSampleCaptionBottom = 80;
// Its colour: red, green, blue.
inline constexpr uint8_t kSampleCaptionColour[3] = {224, 192, 128};
// The menu: a column of controls (buttons, a list box, a check box, a text entry) from top to
// bottom, each with a caption of its own over its rectangle.
struct SampleMenuRow {
  const char* kind;  // the markup's element name
  uint32_t id, label_id;
  int16_t top;
  const char* label;
};
inline constexpr int16_t kSampleMenuLeft = 40, kSampleMenuRight = 240, kSampleMenuRowHeight = 30;
inline constexpr uint8_t kSampleMenuLabelColour[3] = {200, 200, 200};
// The labels slide in from this far left of their place, eased, reaching it at their second key
// (a node step of the screen's: a second).
inline constexpr int16_t kSampleLabelSlide = 160;
inline constexpr uint32_t kSampleLabelSlideKey = 1;
inline constexpr char kSampleLabelEase[] = "easeOut";
std::vector<SampleMenuRow> SampleMenuRows();
// The look node of the row's control, which shows its focus mark; 0 for a control without one.
uint32_t SampleFocusMarkNodeId(const SampleMenuRow& row);

// The font's pixel height (its design size, the caption's font size: a texel a pixel) and codes.
inline constexpr uint8_t kSampleGlyphHeight = 22;
inline constexpr uint16_t kSampleFirstGlyphCode = ' ', kSampleLastGlyphCode = '~';
// The texture entry of the font's page.
inline constexpr uint32_t kSampleInterfaceFontPageId = 0x00006381;

// The page's markup; page_texture is the font's page (the texture entry's id).
std::string SampleInterfacePage(uint32_t page_texture);
// The font rasterised once (the printable ASCII codes, one page of coverage bytes); throws
// std::runtime_error when the system's font cannot be read.
const FontFileDesc& SampleInterfaceFontDesc();
// Its font file.
std::vector<uint8_t> SampleInterfaceFont();
// Its page as the texture's texels: 16_16_16_16, every byte of a texel the coverage, so that the
// text draw's texture times colour gives the colour where the glyph covers and clear around it.
std::vector<uint8_t> SampleInterfaceFontPageTexels();

}  // namespace tarn::tools
