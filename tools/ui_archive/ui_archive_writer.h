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

// A node without children (the element records are not the archive reader's).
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
