// Writes element archives as the framework's archive reader reads them: every value most
// significant byte first, bools as one byte, names as a word count and the bytes. The header and
// the records of the types the reader reads are described by small structs; the raw value writers
// let a test put down any byte sequence, damaged ones included.
//   ArchiveBytes a;
//   WriteHeader(a, {});
//   WriteNode(a, {.id = 7, .rate = 50, .steps = 4});
//   std::vector<uint8_t> bytes = a.bytes();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tarn::tools {

inline constexpr char kUiArchiveMagic[] = "ELARC";
inline constexpr uint32_t kUiArchiveMark = 0xAB000000;
inline constexpr uint32_t kUiArchiveVersion = 6;

class ArchiveBytes {
 public:
  void Byte(uint8_t v) { bytes_.push_back(v); }
  void Bool(bool v) { Byte(v ? 1 : 0); }
  void Half(uint16_t v);
  void Word(uint32_t v);
  void Float(float v);
  void Raw(const std::string& s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
  void Append(const ArchiveBytes& b) { bytes_.insert(bytes_.end(), b.bytes_.begin(), b.bytes_.end()); }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

struct ArchiveHeaderDesc {
  std::string magic = kUiArchiveMagic;  // exactly five bytes are written (zero-padded)
  uint32_t mark = kUiArchiveMark;
  uint32_t version = kUiArchiveVersion;
  bool flag = false;
};
void WriteHeader(ArchiveBytes& a, const ArchiveHeaderDesc& h);

// A node; its children (each a kind code and an element's record) follow it.
struct ArchiveNodeDesc {
  uint32_t id = 0;
  int32_t rate = 100;
  uint32_t steps = 0;
  uint32_t children = 0;  // a count written as it stands: past 0 the children must follow
};
void WriteNode(ArchiveBytes& a, const ArchiveNodeDesc& n);

// The rectangle part: its colour, then left, right, top, bottom.
struct ArchivePartRectDesc {
  uint32_t colour = 0xFFFFFFFF;
  int16_t left = 0, right = 0, top = 0, bottom = 0;
};
void WritePartRect(ArchiveBytes& a, const ArchivePartRectDesc& p);

struct ArchiveTextStyleDesc {
  ArchivePartRectDesc rect;
  uint32_t shadow_colour = 0;
  uint16_t font_size = 10;
  uint8_t shadow_dx = 0, shadow_dy = 0;
  float vertical_align = 0.0f;
  int16_t line_spacing = 0, letter_spacing = 0;
};
void WriteTextStyle(ArchiveBytes& a, const ArchiveTextStyleDesc& s);

struct ArchivePartKind5Desc {
  ArchivePartRectDesc rect;
  float values[5] = {0, 0, 0, 0, 0};
  uint32_t colours[4] = {0, 0, 0, 0};
};
void WritePartKind5(ArchiveBytes& a, const ArchivePartKind5Desc& p);

// A keyframe record whose part is a rectangle part, its entries each a kind code and a rectangle
// part's record (the kind the test factories make one of).
struct ArchiveRecord16Desc {
  uint32_t key = 0;
  uint32_t sub_key = 0;
  ArchivePartRectDesc part;
  std::vector<std::pair<uint32_t, ArchivePartRectDesc>> entries;
};
void WriteRecord16(ArchiveBytes& a, const ArchiveRecord16Desc& r);

// The twelve lists of a handler, each entry a kind code and a rectangle part's record.
struct ArchiveObjectListsDesc {
  std::vector<std::pair<uint32_t, ArchivePartRectDesc>> lists[12];
};
void WriteObjectLists(ArchiveBytes& a, const ArchiveObjectListsDesc& l);

// A named object: its kind (0 to 2), its name (empty: the context's) and its value when it has one.
struct ArchiveNamedDesc {
  uint32_t kind = 0;
  std::string name;
  bool has_value = false;
  uint32_t value = 0;
};
void WriteNamed(ArchiveBytes& a, const ArchiveNamedDesc& n);

// The box part: its rectangle part, then its angle, outline width and fill colour.
struct ArchivePartKind6Desc {
  ArchivePartRectDesc rect;
  float angle = 0.0f;
  uint8_t outline_width = 1;
  uint32_t fill_colour = 0;
};
void WritePartKind6(ArchiveBytes& a, const ArchivePartKind6Desc& p);

// An element: its id, hidden flag and draw mode, its keyed records (of a target whose kind has
// rectangle parts) or, when given, its single rectangle part instead, then its target's record as
// given (empty for targets without one).
struct ArchiveElementDesc {
  uint32_t id = 0;
  bool hidden = false;
  uint32_t draw_mode = 0;
  ArchiveBytes target;
  std::vector<ArchiveRecord16Desc> records;
  std::optional<ArchivePartRectDesc> single_part;
};
void WriteElement(ArchiveBytes& a, const ArchiveElementDesc& e);

// The text link's record (the target record of elements of kinds 0 to 4): its text, the id of its
// target when it has one, its named reference when stored.
struct ArchiveTextLinkDesc {
  std::u16string text;
  std::optional<uint32_t> target_id;
  std::optional<ArchiveNamedDesc> named;
};
void WriteTextLink(ArchiveBytes& a, const ArchiveTextLinkDesc& t);

// The list box's record (its element's target record): spacing, wrap, visible rows, stacking, the
// scroll bar's id when it has one, and its rows, header and footer references when stored.
struct ArchiveLayoutElementDesc {
  int8_t spacing = 0;
  uint8_t wrap = 0;  // written as it stands: only 1 sets the flag
  uint8_t rows = 0;
  uint32_t stacking = 0;
  std::optional<uint32_t> scroll_id;
  std::optional<ArchiveNamedDesc> parts[3];
};
void WriteLayoutElement(ArchiveBytes& a, const ArchiveLayoutElementDesc& l);

// A control: its element, the neighbour ids it stores, its preferred flag and its handlers, each
// of the handler kind (1) unless another kind is given.
struct ArchiveControlDesc {
  ArchiveElementDesc element;
  std::optional<uint32_t> neighbours[4];
  uint8_t preferred = 0;
  std::vector<ArchiveObjectListsDesc> handlers;
  uint32_t handler_kind = 1;
};
void WriteControl(ArchiveBytes& a, const ArchiveControlDesc& c);

// An action record with its kind code in front: hide (0) and show (1) the named node alone, the
// named value (2) then its value, the named flags (3) then the flag and the level, the byte
// record (4) its byte alone.
struct ArchiveActionDesc {
  uint32_t kind = 0;
  ArchiveNamedDesc named;
  int32_t value = 0;
  bool flag = false;
  uint8_t level = 0;
  uint8_t byte = 0;
};
void WriteAction(ArchiveBytes& a, const ArchiveActionDesc& d);

}  // namespace tarn::tools
