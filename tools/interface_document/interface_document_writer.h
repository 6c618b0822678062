// Writes binary interface documents as the element framework's reader reads them through the game's
// stream: 2- and 4-byte numbers least significant byte first, texts as a u32 byte count and the
// bytes, bools as one byte. A description of the document (pages, resources, shared resources,
// nodes of elements with their keys) becomes its bytes; the raw item writers let a test put down
// any byte sequence, damaged ones included.
//   DocumentDesc d;
//   d.pages.push_back({"main"});
//   NodeDesc screen;  // a container
//   screen.elements.push_back({.kind = 2, .id = 7});
//   d.nodes.push_back(screen);
//   std::vector<uint8_t> bytes = WriteDocument(d);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarn::tools {

// The header's values the reader accepts.
inline constexpr char kInterfaceDocumentSignature[] = "ELDOC";
inline constexpr uint32_t kInterfaceDocumentTag = 0xAB000000;
inline constexpr uint32_t kInterfaceDocumentVersion = 6;

class DocumentBytes {
 public:
  void U8(uint8_t v) { bytes_.push_back(v); }
  void Bool(bool v) { U8(v ? 1 : 0); }
  void S16(int16_t v);
  void U32(uint32_t v);
  void S32(int32_t v) { U32(uint32_t(v)); }
  void Raw(const std::string& s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }
  // A text: its byte count, then its bytes.
  void Text(const std::string& s);
  // A wide text: its count of 16-bit units, then the units.
  void WideText(const std::u16string& s);
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

struct HeaderDesc {
  std::string signature = kInterfaceDocumentSignature;  // five bytes are written
  uint32_t tag = kInterfaceDocumentTag;
  uint32_t version = kInterfaceDocumentVersion;
};

// A key value: its colour, then an origin (x, y) or, for kinds 5, 6, 8 and 11, a rectangle
// (left, top, right, bottom).
struct PartDesc {
  uint32_t colour = 0xFFFFFFFF;
  int16_t values[4] = {0, 0, 0, 0};
};
struct KeyDesc {
  int16_t frame = 0;  // signed 12-bit
  int8_t ease = 0;    // signed 4-bit
  PartDesc part;
  // The key's actions, each its kind and its record as written (their count goes into the key
  // word's low 16 bits).
  std::vector<std::vector<uint8_t>> actions{};
};
struct ElementDesc {
  uint32_t kind = 0;
  uint32_t id = 0;
  bool hidden = false;
  int32_t draw_mode = 0;
  bool single_key = false;
  PartDesc single{};  // the key of a single-key element
  std::vector<KeyDesc> keys{};
  std::optional<int32_t> key_count{};  // the count written, when not keys.size()
  std::vector<uint8_t> target_record{};  // the target's own record, as its class reads it
};
struct NodeDesc {
  uint32_t type = 0;  // 0 container, 1 plain, 2 and 3 step tables, 4 pair
  uint32_t name_id = 0;
  int32_t step_length = 100;
  std::vector<ElementDesc> elements;
  std::vector<int32_t> steps;   // types 2 (five) and 3 (ten)
  int16_t pair[2] = {0, 0};     // type 4
};
// A page: its record is its name text, the page's own.
struct PageDesc {
  std::string name;
};
struct ResourceDesc {
  int32_t type = 0;
  std::string file_name;
  std::string key_name;
  std::vector<uint8_t> record;  // the resource's own record, as its class reads it
};
struct SharedResourceDesc {
  int32_t type = 0;
  std::string name;
  std::string key;  // eight bytes are written
  std::vector<uint32_t> words;
  std::vector<uint8_t> record;
};
struct DocumentDesc {
  HeaderDesc header;
  std::string name_suffix;
  int16_t width = 640;
  int16_t height = 480;
  std::vector<PageDesc> pages;
  std::vector<ResourceDesc> resources;
  std::vector<SharedResourceDesc> shared;
  std::vector<NodeDesc> nodes;
  std::string start_page;
};

// A named binding's record: its registry index (0 to 2) and its name.
struct BindingDesc {
  uint32_t index = 0;
  std::string name;
};
// The text target's record (element kind 8): its font by name in a document (an empty font name
// writes no document name), alignment, the seven flags in file order, its text, the linked id.
struct TextTargetDesc {
  std::string font;
  std::string font_document;
  int32_t alignment = 0;
  bool flags[7] = {false, false, false, false, false, false, false};
  std::u16string text;
  std::optional<uint32_t> link;
};
// The text entry's record (element kind 9): its 16-bit value, the mask character, two bindings.
struct CharTargetDesc {
  int32_t value = 0;
  std::optional<char16_t> mask;
  std::optional<BindingDesc> text_node;
  std::optional<BindingDesc> caret_node;
};

// A page link: the CRC-32 of the page's name and the document holding it (empty: the document
// being read).
struct PageLinkDesc {
  uint32_t page_hash = 0;
  std::string document;
};
// The record of the kind-0 target, which kinds 1 to 4 read too: its text, a page link, a binding.
struct TextLinkDesc {
  std::u16string text;
  std::optional<PageLinkDesc> page;
  std::optional<BindingDesc> binding;
};
// The part holder's record: a page link, a code (its low byte kept), two modes (low four bits).
struct PageHolderDesc {
  std::optional<PageLinkDesc> page;
  int32_t code = 0;
  int32_t high = 0;
  int32_t low = 0;
};

// The source record (object kind 5): its id, the source's name (empty: none), its rectangle.
struct SourceRecordDesc {
  uint32_t id = 0;
  std::string source;
  int16_t left = 0, top = 0, right = 0, bottom = 0;
};
inline constexpr uint32_t kSourceRecordKind = 5;

void WriteHeader(DocumentBytes& out, const HeaderDesc& header);
// A key action of the source record: its kind, then its record.
std::vector<uint8_t> SourceRecordAction(const SourceRecordDesc& record);
void WriteBinding(DocumentBytes& out, const BindingDesc& binding);
std::vector<uint8_t> TextTargetRecord(const TextTargetDesc& text);
std::vector<uint8_t> CharTargetRecord(const CharTargetDesc& entry);
std::vector<uint8_t> TextLinkRecord(const TextLinkDesc& text);
std::vector<uint8_t> PageHolderRecord(const PageHolderDesc& holder);
// The CRC-32 of a page name, as its page link stores it.
uint32_t PageNameHash(const std::string& name);
void WriteElement(DocumentBytes& out, const ElementDesc& element);
void WriteNode(DocumentBytes& out, const NodeDesc& node);
std::vector<uint8_t> WriteDocument(const DocumentDesc& document);

// A document of one screen holding count elements of kinds 0 to 4 in turn, each with two keys and
// a text of its own.
DocumentDesc ManyElementsDocument(uint32_t count);

}  // namespace tarn::tools
