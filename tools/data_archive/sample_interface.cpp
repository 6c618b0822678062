#include "tools/data_archive/sample_interface.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "tools/interface_font/font_raster.h"

namespace tarn::tools {

namespace {

// A version whose entries carry their kind, values and name, and whose controls name their
// neighbours by id.
constexpr char kPageVersion[] = "2.5";
constexpr int16_t kFontVersion = 120;  // the pixels in the file, no option bytes
constexpr size_t kTexelBytes = 8;      // 16_16_16_16

std::string Format(const char* format, auto... values) {
  char text[256];
  std::snprintf(text, sizeof(text), format, values...);
  return text;
}

// One key's record: its key (in the node's steps: a second each by default), the ease from the key
// before (none: ""), its rectangle and colour (a markup colour lists its word's bytes from the
// lowest: blue, green, red, alpha), and the font size of a text.
std::string KeyRecord(uint32_t key, const char* ease, int16_t left, int16_t top, int16_t right, int16_t bottom,
                      const uint8_t (&rgb)[3], uint8_t font_size, uint8_t alpha = 255) {
  const std::string eased = *ease != '\0' ? Format("<Ease>%s</Ease>", ease) : std::string();
  return Format("<Record><Key>%u</Key>", key) + eased +
         Format("<Colour>%u %u %u %u</Colour><Left>%d</Left><Right>%d</Right><Top>%d</Top><Bottom>%d</Bottom>"
                "<FontSize>%u</FontSize></Record>",
                unsigned(rgb[2]), unsigned(rgb[1]), unsigned(rgb[0]), unsigned(alpha), left, right, top, bottom,
                unsigned(font_size));
}

std::string Record(int16_t left, int16_t top, int16_t right, int16_t bottom, const uint8_t (&rgb)[3], uint8_t font_size) {
  return "<Records>" + KeyRecord(0, "", left, top, right, bottom, rgb, font_size) + "</Records>";
}

std::string Caption(uint32_t id, int16_t left, int16_t top, int16_t right, int16_t bottom, const uint8_t (&rgb)[3],
                    const char* text) {
  return Format("<caption><Id>%u</Id>", id) + Record(left, top, right, bottom, rgb, kSampleGlyphHeight) +
         Format("<Font>Body</Font><Text>%s</Text></caption>", text);
}

// A menu label: it slides in from the left as the page is shown, eased.
std::string Label(const SampleMenuRow& row) {
  const int16_t bottom = int16_t(row.top + kSampleMenuRowHeight);
  return Format("<caption><Id>%u</Id><Records>", row.label_id) +
         KeyRecord(0, "", int16_t(kSampleMenuLeft - kSampleLabelSlide), row.top,
                   int16_t(kSampleMenuRight - kSampleLabelSlide), bottom, kSampleMenuLabelColour, kSampleGlyphHeight) +
         KeyRecord(kSampleLabelSlideKey, kSampleLabelEase, kSampleMenuLeft, row.top, kSampleMenuRight, bottom,
                   kSampleMenuLabelColour, kSampleGlyphHeight) +
         Format("</Records><Font>Body</Font><Text>%s</Text></caption>", row.label);
}

// A stepped node's caption of two looks: normal from key 0 to the key before the marked one, then
// marked (colours with their alphas), at the rectangle, with its text.
std::string TwoLookCaption(uint32_t id, int16_t left, int16_t top, int16_t right, int16_t bottom,
                           const uint8_t (&normal)[3], uint8_t normal_alpha, const uint8_t (&marked)[3],
                           const char* text) {
  constexpr uint32_t kMarked = kSampleMarkedLookKey;
  return Format("<caption><Id>%u</Id><Records>", id) +
         KeyRecord(0, "", left, top, right, bottom, normal, kSampleGlyphHeight, normal_alpha) +
         KeyRecord(kMarked - 1, "", left, top, right, bottom, normal, kSampleGlyphHeight, normal_alpha) +
         KeyRecord(kMarked, "", left, top, right, bottom, marked, kSampleGlyphHeight) +
         Format("</Records><Font>Body</Font><Text>%s</Text></caption>", text);
}

// A stepped node of one child; its marked steps (the step entries' markup, each entry's value a %u)
// go to the marked look's key, the others to key 0. The node's own fields come first, its steps
// after them.
std::string TwoLookNode(const char* type, uint32_t id, const std::string& child, const char* marked_steps) {
  // Each marked step's entry is the marked key (a format of as many %u as entries, two at most).
  return Format("<%s><Id>%u</Id><Nodes><Count>1</Count>", type, id) + child + "</Nodes><Steps>" +
         Format(marked_steps, kSampleMarkedLookKey, kSampleMarkedLookKey) + Format("</Steps></%s>", type);
}

// The list box's rows template: its selected row's step (the fourth, "focused") is marked; the
// caption is grey, and warm when marked; its text is each row's as the row draws.
std::string RowsTemplate() {
  const std::string caption =
      TwoLookCaption(kSampleListRowCaptionId, kSampleListRowsLeft, kSampleListRowsTop, kSampleListRowsRight,
                     int16_t(kSampleListRowsTop + kSampleListRowHeight), kSampleListRowColour, 255,
                     kSampleListSelectedRowColour, "-");
  return TwoLookNode("steps", kSampleListRowsTemplateId, caption, "<focused>%u</focused>");
}

// The focus mark of a marked control (its look node; a check box's has the checked looks too): its
// marker left of the control's label, clear, and warm at the focused looks.
std::string FocusMark(const SampleMenuRow& row) {
  const bool checked_looks = std::string_view(row.kind) == "toggle";
  const auto left = int16_t(kSampleMenuLeft + kSampleFocusMarkLeft), right = int16_t(kSampleMenuLeft + kSampleFocusMarkRight);
  const uint32_t id = SampleFocusMarkNodeId(row);
  const std::string marker = TwoLookCaption(id, left, row.top, right, int16_t(row.top + kSampleMenuRowHeight),
                                            kSampleFocusMarkColour, 0, kSampleFocusMarkColour, kSampleFocusMarkText);
  return checked_looks ? TwoLookNode("checkedSteps", id, marker, "<focused>%u</focused><checkedFocused>%u</checkedFocused>")
                       : TwoLookNode("steps", id, marker, "<focused>%u</focused>");
}
bool FocusMarked(const SampleMenuRow& row) {
  const std::string_view kind = row.kind;
  return kind == "button" || kind == "toggle";
}

// A control of the menu's column: its row's rectangle, what its own kind reads (`own`, read with the
// element, before the neighbours), its neighbours above and below (0: none) and the control's
// flags (`extra`).
std::string Control(const char* kind, const SampleMenuRow& row, uint32_t up, uint32_t down, const std::string& own,
                    const char* extra) {
  static constexpr uint8_t kWhite[3] = {255, 255, 255};
  // A list box's key values would be its placement's, a part without the key operations: it has none.
  const bool keyed = std::string_view(kind) != "list";
  return Format("<%s><Id>%u</Id>", kind, row.id) +
         (keyed ? Record(kSampleMenuLeft, row.top, kSampleMenuRight, int16_t(row.top + kSampleMenuRowHeight), kWhite, kSampleGlyphHeight) : std::string()) +
         own + Format("<Neighbours><Up>%u</Up><Down>%u</Down></Neighbours>%s</%s>", up, down, extra, kind);
}

}  // namespace

std::string SampleInterfacePage(uint32_t page_texture) {
  std::string page = "<Page><Name>title</Name><Version>";
  page += kPageVersion;
  page += "</Version><Size>640 480</Size><Entries>";
  page += Format("<font><Int>%u</Int><Int>%u</Int><Name>Body</Name></font>", kSampleInterfaceFontId, page_texture);
  // The page's nodes: the screen, the list box's rows template and the focus marks.
  const std::vector<SampleMenuRow> rows = SampleMenuRows();
  const auto marked = std::count_if(rows.begin(), rows.end(), FocusMarked);
  page += Format("</Entries><Nodes><Count>%u</Count>", unsigned(2 + marked));
  page += Format("<container><Id>%u</Id><Nodes><Count>%u</Count>", kSampleInterfaceScreenId, unsigned(1 + 2 * rows.size()));
  page += Caption(kSampleInterfaceCaptionId, kSampleCaptionLeft, kSampleCaptionTop, kSampleCaptionRight,
                  kSampleCaptionBottom, kSampleCaptionColour, kSampleInterfaceCaption);
  // The controls in a column, each the neighbour of the ones above and below it; the first is the
  // preferred one, the screen's current control once the script updates it.
  for (size_t i = 0; i < rows.size(); ++i) {
    const uint32_t up = i > 0 ? rows[i - 1].id : 0, down = i + 1 < rows.size() ? rows[i + 1].id : 0;
    // The list box's layout (its spacing, its rows shown and its rows template); a marked control's
    // look node.
    std::string own;
    if (std::string_view(rows[i].kind) == "list") {
      own = Format("<RowSpacing>%d</RowSpacing><VisibleRows>%u</VisibleRows><Rows><Number>%u</Number></Rows>",
                   kSampleListRowSpacing, unsigned(std::size(kSampleListRows)), kSampleListRowsTemplateId);
    } else if (FocusMarked(rows[i])) {
      own = Format("<Content><Number>%u</Number></Content>", SampleFocusMarkNodeId(rows[i]));
    }
    page += Control(rows[i].kind, rows[i], up, down, own, i == 0 ? "<Preferred>1</Preferred>" : "");
  }
  for (const SampleMenuRow& row : rows) page += Label(row);
  page += "</Nodes></container>" + RowsTemplate();
  for (const SampleMenuRow& row : rows) {
    if (FocusMarked(row)) page += FocusMark(row);
  }
  page += "</Nodes></Page>";
  return page;
}

uint32_t SampleFocusMarkNodeId(const SampleMenuRow& row) {
  const std::vector<SampleMenuRow> rows = SampleMenuRows();
  uint32_t id = kSampleFocusMarkFirstNodeId;
  for (const SampleMenuRow& r : rows) {
    if (r.id == row.id) return FocusMarked(r) ? id : 0;
    id += FocusMarked(r) ? 1 : 0;
  }
  return 0;
}

std::vector<SampleMenuRow> SampleMenuRows() {
  constexpr int16_t kFirstTop = 110, kPitch = 40;
  return {{"button", kSampleInterfaceFirstButtonId, 30, kFirstTop, "PLAY"},
          {"button", kSampleInterfaceSecondButtonId, 31, kFirstTop + kPitch, "OPTIONS"},
          {"list", kSampleInterfaceListId, 32, kFirstTop + 2 * kPitch, "LEVEL"},
          {"toggle", kSampleInterfaceCheckBoxId, 33, kFirstTop + 3 * kPitch, "SOUND"},
          {"entry", kSampleInterfaceEntryId, 34, kFirstTop + 4 * kPitch, "NAME"}};
}

const FontFileDesc& SampleInterfaceFontDesc() {
  static const FontFileDesc font = [] {
    std::string error;
    std::optional<FontFileDesc> f = RasteriseFont({.name = "Body",
                                                   .version = kFontVersion,
                                                   .pixel_height = kSampleGlyphHeight,
                                                   .first_code = kSampleFirstGlyphCode,
                                                   .last_code = kSampleLastGlyphCode},
                                                  error);
    if (!f) throw std::runtime_error("the sample title's font: " + error);
    return *std::move(f);
  }();
  return font;
}

std::vector<uint8_t> SampleInterfaceFont() { return WriteFontFile(SampleInterfaceFontDesc()); }

std::vector<uint8_t> SampleInterfaceFontPageTexels() {
  const std::vector<uint8_t>& coverage = SampleInterfaceFontDesc().pages.at(0).pixels;
  std::vector<uint8_t> texels;
  texels.reserve(coverage.size() * kTexelBytes);
  for (const uint8_t c : coverage) texels.insert(texels.end(), kTexelBytes, c);
  return texels;
}

}  // namespace tarn::tools
