/*
 * Manages a markup document held in guest memory: its text, its node vector, its name map and the
 * cursor over its element tree. MarkupNextToken cuts the text into tokens using one character
 * class table shared by every document; MarkupFindElement reads each candidate's name that way and
 * compares it with MarkupTokenEquals, and the cursor functions are built on that search. Objects
 * are passed as guest addresses and nodes as indices, where 0 is both the root and the answer for
 * "no node". Resizing the node vector can move its storage, so a MarkupNode pointer must not be
 * kept across it.
 */
#include "game/ui/markup/markup_document.h"

#include <array>
#include <cstring>

#include "game/app/static_globals.h"
#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/ui/element_child.h"
#include "game/ui/element_document.h"
#include "game/ui/element_owner.h"
#include "game/ui/markup/markup_parser.h"
#include "orvix/console/heaps.h"
#include "orvix/log.h"
#include "orvix/registration/guest_function.h"

namespace tarn::ui {

using core::GuestRef;

bridge::PlacedGuestGlobal<ElementClassTable> g_markup_document_table{"ui.markup_document_table"};

namespace {

constexpr uint32_t kFreeFlag = 0x1;

MarkupDocument& Doc(uint32_t doc) { return GuestRef<MarkupDocument>(doc); }
// The string functions take guest addresses, so these three give the address of a member inside
// the document rather than a reference to it.
uint32_t TextString(uint32_t doc) { return doc + uint32_t(offsetof(MarkupDocument, text)); }
uint32_t ErrorString(uint32_t doc) { return doc + uint32_t(offsetof(MarkupDocument, error_text)); }
uint32_t NameMap(uint32_t doc) { return doc + uint32_t(offsetof(MarkupDocument, name_map)); }

// The scanner's character classes, one table lookup per character, taken from the two character-set
// strings when they are built.
enum : uint8_t { kClassWhiteSpace = 1, kClassDelimiter = 2 };
// Host memory, filled by MarkupCharSetsBuild; all zero until then, when no character would count
// as white space or end a token.
std::array<uint8_t, 256> g_char_classes{};
bool IsWhiteSpace(char c) { return (g_char_classes[uint8_t(c)] & kClassWhiteSpace) != 0; }
// Either class ends a token, so any nonzero entry will do.
bool EndsToken(char c) { return g_char_classes[uint8_t(c)] != 0; }

uint32_t CharSetString(uint32_t set) {
  return app::g_markup_strings.address() + set * uint32_t(sizeof(ElementNarrowString));
}

// The character at pos, or the terminator past the text.
char CharAt(std::string_view text, uint32_t pos) { return pos < text.size() ? text[pos] : '\0'; }

}  // namespace

bridge::PlacedGuestGlobal<be<uint32_t>> g_markup_char_sets_built{"ui.markup_char_sets_built"};

// One index ties everything together: set 0 is white space (string 0, bit 1), set 1 the delimiters
// (string 1, bit 2), and both bits make kMarkupCharSetsAll. The order of texts and classes must
// therefore agree.
void MarkupCharSetsBuild() {
  static_assert(app::kMarkupStringCount == 2);
  const std::string_view texts[] = {kMarkupWhiteSpace, kMarkupDelimiters};
  const uint32_t built = *g_markup_char_sets_built;
  for (uint32_t set = 0; set < 2; ++set) {
    // A string whose bit is already set keeps its content, and the class table below is taken from
    // that content rather than from the constants.
    if ((built & (1u << set)) != 0) continue;
    // The sets fit the strings' own area: no heap text, nothing that can fail.
    static_assert(kMarkupWhiteSpace.size() <= kNarrowStringInPlaceCapacity &&
                  kMarkupDelimiters.size() <= kNarrowStringInPlaceCapacity);
    ElementNarrowStringAssign(CharSetString(set), texts[set]);
    *g_markup_char_sets_built = *g_markup_char_sets_built | (1u << set);
  }
  // The table is rebuilt whole on each call, also for sets that were filled earlier.
  g_char_classes.fill(0);
  const uint8_t classes[] = {kClassWhiteSpace, kClassDelimiter};
  for (uint32_t set = 0; set < 2; ++set) {
    for (const char c : ElementNarrowStringText(CharSetString(set))) g_char_classes[uint8_t(c)] |= classes[set];
  }
}

void MarkupStringInit(uint32_t string) {
  ElementNarrowString& s = GuestRef<ElementNarrowString>(string);
  s.allocator = 0;
  std::memset(s.text, 0, sizeof(s.text));
  s.length = 0;
  // This capacity marks the text as stored in place, so the zeroed text area is not taken for a
  // heap address.
  s.capacity = kNarrowStringInPlaceCapacity;
}

std::string_view MarkupDocumentText(uint32_t doc) {
  const ElementNarrowString& s = Doc(doc).text;
  const uint32_t length = s.length;
  if (s.capacity <= kNarrowStringInPlaceCapacity) {
    // Clamped so the view cannot reach past the in-place area, whatever the length word holds.
    return {reinterpret_cast<const char*>(s.text), std::min<uint32_t>(length, kNarrowStringInPlaceCapacity)};
  }
  // With a larger capacity the first word of the text area is the guest address of the heap text.
  const uint32_t heap = GuestRef<be<uint32_t>>(TextString(doc) + uint32_t(offsetof(ElementNarrowString, text)));
  return {&GuestRef<const char>(heap), length};
}

uint32_t MarkupNodeVectorSize(uint32_t doc) {
  const MarkupNodeVector& v = Doc(doc).nodes;
  return v.first == 0u ? 0 : (v.last - v.first) / uint32_t(sizeof(MarkupNode));
}

MarkupNode* MarkupNodeAt(uint32_t doc, uint32_t index) {
  if (index >= MarkupNodeVectorSize(doc)) {
    ORVIX_LOG_ERROR(core::CoreLog(), "markup document {:#010x}: node {} past the vector's {}", doc, index,
                    MarkupNodeVectorSize(doc));
    return nullptr;
  }
  return &GuestRef<MarkupNode>(Doc(doc).nodes.first + index * uint32_t(sizeof(MarkupNode)));
}

// Nothing in the vector is changed until the new storage is in hand, so a failure leaves the old
// nodes usable.
bool MarkupNodeVectorResize(uint32_t doc, uint32_t count) {
  const uint32_t size = MarkupNodeVectorSize(doc);
  if (count <= size) return true;
  MarkupNodeVector& v = Doc(doc).nodes;
  const uint32_t capacity = v.first == 0u ? 0 : (v.end - v.first) / uint32_t(sizeof(MarkupNode));
  if (count > capacity) {
    if (count > kMarkupNodeLimit) {
      ElementRaiseError();
      return false;
    }
    // Compared by subtraction so the sum cannot overflow. A capacity of 10 grows to 15 for a count
    // of 11, and to 20 for a count of 20. At the limit, 0x7FFFFFF nodes of 32 bytes are 0xFFFFFFE0
    // bytes, which still fits 32 bits.
    uint32_t grown = capacity > kMarkupNodeLimit - capacity / 2 ? kMarkupNodeLimit : capacity + capacity / 2;
    if (grown < count) grown = count;
    const uint32_t storage = MallocThunk(grown * uint32_t(sizeof(MarkupNode)));
    if (storage == 0) {
      ORVIX_LOG_ERROR(core::CoreLog(), "markup document {:#010x}: no room for {} nodes", doc, grown);
      return false;
    }
    if (size != 0) {
      std::memcpy(&GuestRef<uint8_t>(storage), &GuestRef<uint8_t>(v.first), size * sizeof(MarkupNode));
    }
    if (v.first != 0u) orvix::console::GuestOperatorDelete(v.first);
    v.first = storage;
    v.last = storage + size * uint32_t(sizeof(MarkupNode));
    v.end = storage + grown * uint32_t(sizeof(MarkupNode));
  }
  // Slots are zeroed as they come into use, not when storage is allocated, so spare capacity may
  // hold anything. A zeroed node has no parent, child or sibling.
  std::memset(&GuestRef<uint8_t>(v.last), 0, (count - size) * sizeof(MarkupNode));
  v.last = v.first + count * uint32_t(sizeof(MarkupNode));
  return true;
}

uint32_t StdStringFindText(std::string_view text, const char* chars, uint32_t pos, uint32_t count) {
  if (pos > text.size()) return kMarkupNotFound;
  const size_t at = text.find(std::string_view(chars, count), pos);
  return at == std::string_view::npos ? kMarkupNotFound : uint32_t(at);
}

// In <b id="x"> (10 characters) successive calls give '<' at 0, b at 1, id at 3-4, '=' at 5, then
// x at 7 with quoted set and pos 9. The last call gives '>' at 9 and answers 0, since pos is then
// 10. If only white space is left, start and end keep their previous values.
uint8_t MarkupNextToken(uint32_t doc, MarkupToken& token) {
  if (*g_markup_char_sets_built != kMarkupCharSetsAll) MarkupCharSetsBuild();
  const std::string_view text = MarkupDocumentText(doc);
  const uint32_t n = uint32_t(text.size());
  uint32_t p = token.pos;
  while (p < n && IsWhiteSpace(text[p])) ++p;
  token.quoted = 0;
  if (p < n) {
    // Only a quote standing first opens a quoted token; inside an unquoted one it is an ordinary
    // character.
    if (text[p] == '"') {
      token.start = p + 1;
      uint32_t q = p + 1;
      MarkupFindChar(doc, &q, '"');
      // Without a closing quote q is the text length, so the token runs to the last character. For
      // "" the end is start - 1.
      token.end = q - 1;
      if (q < n) ++q;  // the closing quote
      p = q;
      token.quoted = 1;
    } else {
      token.start = p;
      do {
        if (EndsToken(text[p])) break;
        ++p;
      } while (p < n);
      // Without this step a leading delimiter would leave pos where it was and the caller would
      // scan it forever.
      if (p == token.start) ++p;  // a delimiter standing first is a token of its own
      token.end = p - 1;
    }
  }
  token.pos = p;
  return p < n;
}

// The 0 answer relies on *pos being exactly the length, so callers must start at or before it.
// MarkupNextToken does: it passes p + 1 with p inside the text.
uint8_t MarkupFindChar(uint32_t doc, uint32_t* pos, char c) {
  const std::string_view text = MarkupDocumentText(doc);
  const uint32_t n = uint32_t(text.size());
  if (*pos < n) {
    const size_t at = text.find(c, *pos);
    *pos = at == std::string_view::npos ? n : uint32_t(at);
  }
  return *pos != n;
}

// Token text matches name "text" and also "text.size", because name[4] is then a name-end
// character. Token textbox matches "text" only with prefix_match, which cuts the comparison to 4
// characters; otherwise 'b' meets the name's terminator and fails. The name is never read past its
// terminator.
uint8_t MarkupTokenEquals(const MarkupToken& token, std::string_view text, const char* name, uint32_t prefix_match) {
  const uint32_t len = token.end - token.start + 1;
  const size_t name_length = std::strlen(name);
  uint32_t k = len;
  if (prefix_match != 0 && name_length < len) k = uint32_t(name_length);
  // Compared as strncmp does: up to k characters, ending at a terminator of either text.
  for (uint32_t i = 0; i < k; ++i) {
    const char a = CharAt(text, token.start + i), b = name[i];
    if (a != b) return 0;
    if (a == '\0') return 1;  // both ended together
  }
  const char c = name[k];
  return c == '\0' || std::strchr(kMarkupNameEnd, c) != nullptr;
}

uint32_t MarkupFindElement(uint32_t doc, uint32_t parent, uint32_t after, const char* name, uint32_t prefix_match) {
  const MarkupNode* from = MarkupNodeAt(doc, after != 0 ? after : parent);
  if (from == nullptr) return 0;
  // after takes precedence: parent is looked at only when after is 0.
  uint32_t c = after != 0 ? uint32_t(from->next_sibling) : uint32_t(from->first_child);
  if (name == nullptr || name[0] == '\0') return c;
  MarkupToken token;
  while (c != 0) {
    const MarkupNode* node = MarkupNodeAt(doc, c);
    if (node == nullptr) return 0;
    // Starts past the '<', which would otherwise come back as the token itself.
    token.pos = node->tag_start + 1;
    MarkupNextToken(doc, token);  // a name running to the text's end is still compared
    if (MarkupTokenEquals(token, MarkupDocumentText(doc), name, prefix_match)) return c;
    c = node->next_sibling;
  }
  return 0;
}

uint32_t MarkupFindNextSibling(uint32_t doc, const char* name, uint32_t prefix_match) {
  // Keeps an empty vector from being logged as an error by MarkupNodeAt.
  if (MarkupNodeVectorSize(doc) == 0) return 0;
  const uint32_t current = Doc(doc).current;
  const MarkupNode* node = MarkupNodeAt(doc, current);
  if (node == nullptr) return 0;
  // When current is the root, after is 0 and the search begins at a first child instead of a
  // sibling; this is how MarkupFindChildElement reaches the top-level element.
  const uint32_t c = MarkupFindElement(doc, node->parent, current, name, prefix_match);
  if (c == 0) return 0;
  Doc(doc).current = c;
  Doc(doc).current_child = 0;
  return 1;
}

// The search resumes after current_child, so repeated calls with one name walk through the
// matching children in order.
uint32_t MarkupFindChildElement(uint32_t doc, const char* name, uint32_t prefix_match) {
  if (Doc(doc).current == 0u) MarkupFindNextSibling(doc, nullptr, 0);
  const uint32_t c = MarkupFindElement(doc, Doc(doc).current, Doc(doc).current_child, name, prefix_match);
  if (c == 0) return 0;
  Doc(doc).current_child = c;
  Doc(doc).current = MarkupNodeAt(doc, c)->parent.get();
  return 1;
}

// Enters the child chosen by MarkupFindChildElement, or the first one if none is chosen.
uint32_t MarkupEnterChild(uint32_t doc) {
  if (Doc(doc).current_child == 0u) MarkupFindChildElement(doc, nullptr, 0);
  MarkupDocument& d = Doc(doc);
  if (d.current_child == 0u) return 0;
  d.current = d.current_child.get();
  d.current_child = 0;
  d.depth = d.depth + 1;
  return 1;
}

uint32_t MarkupLeaveElement(uint32_t doc) {
  MarkupDocument& d = Doc(doc);
  if (d.current == 0u) return 0;
  const MarkupNode* node = MarkupNodeAt(doc, d.current);
  if (node == nullptr || node->parent == 0u) return 0;  // the top-level element cannot be left
  // The element just left becomes the chosen child, so the next search goes on with its siblings.
  // In A with children B and C, entering and leaving B makes the next MarkupFindChildElement find
  // C.
  d.current_child = d.current.get();
  d.current = node->parent.get();
  d.depth = d.depth - 1;
  return 1;
}

// --- The name map ---

namespace {

MarkupNameMapNode& MapNode(uint32_t node) { return GuestRef<MarkupNameMapNode>(node); }

// Erases the subtree under node: the right subtrees recursively, the left spine in a loop, so the
// depth of the recursion is the tree's height.
void MapEraseSubtree(uint32_t node) {
  // Links that lead to the head node, the one with is_end set, end the walk, so the head is never
  // freed here.
  while (node != 0 && MapNode(node).is_end == 0) {
    MapEraseSubtree(MapNode(node).right);
    // Read before the node is freed. No rebalancing is done, so this suits only erasing a whole
    // subtree.
    const uint32_t left = MapNode(node).left;
    ElementNarrowStringRelease(node + uint32_t(offsetof(MarkupNameMapNode, key)));
    orvix::console::GuestOperatorDelete(node);
    node = left;
  }
}

}  // namespace

void MarkupNameMapCtor(uint32_t map) {
  MarkupNameMap& m = GuestRef<MarkupNameMap>(map);
  m.allocator = 0;
  m.size = 0;
  m.head = MallocThunk(sizeof(MarkupNameMapNode));
  // The map is then left without a head, which MarkupNameMapClear and MarkupNameMapDestroy both
  // accept.
  if (m.head == 0u) return;
  const uint32_t head = m.head;
  MarkupNameMapNode& h = MapNode(head);
  std::memset(&h, 0, sizeof(h));
  h.colour = 1;
  h.is_end = 1;
  // An empty map is a head whose three links point to itself.
  h.left = head;
  h.parent = head;
  h.right = head;
}

void MarkupNameMapClear(uint32_t map) {
  MarkupNameMap& m = GuestRef<MarkupNameMap>(map);
  if (m.head == 0u) return;
  const uint32_t head = m.head;
  // A head that is its own parent has no root, so 0 is passed and nothing is erased.
  MapEraseSubtree(MapNode(head).parent == head ? 0 : uint32_t(MapNode(head).parent));
  // The links still name freed nodes until they are reset here.
  MapNode(head).parent = head;
  MapNode(head).left = head;
  MapNode(head).right = head;
  m.size = 0;
}

void MarkupNameMapDestroy(uint32_t map) {
  MarkupNameMapClear(map);
  MarkupNameMap& m = GuestRef<MarkupNameMap>(map);
  if (m.head != 0u) orvix::console::GuestOperatorDelete(m.head);
  // With the head cleared, destroying the map again does nothing.
  m.head = 0;
}

// --- Construction and destruction ---

uint32_t MarkupDocumentCtor(uint32_t doc) {
  MarkupDocument& d = Doc(doc);
  d.class_table = g_markup_document_table.address();
  MarkupStringInit(TextString(doc));
  d.depth = 0;
  MarkupStringInit(ErrorString(doc));
  d.nodes = MarkupNodeVector{};
  d.current = 0;
  d.current_child = 0;
  // The root pseudo-node counts as a slot in use even before there are elements.
  d.node_count = 1;
  MarkupNameMapCtor(NameMap(doc));
  // Comes last because a parse empties the name map and works on the other members, which must
  // already be in their empty state.
  MarkupDocumentParse(doc, 0);
  return doc;
}

void MarkupDocumentDtorBody(uint32_t doc) {
  MarkupDocument& d = Doc(doc);
  d.class_table = g_markup_document_table.address();
  MarkupNameMapDestroy(NameMap(doc));
  if (d.nodes.first != 0u) orvix::console::GuestOperatorDelete(d.nodes.first);
  // Zeroed so the vector reads as empty and its freed storage cannot be reached or freed again.
  d.nodes.first = 0;
  d.nodes.last = 0;
  d.nodes.end = 0;
  ElementNarrowStringRelease(ErrorString(doc));
  ElementNarrowStringRelease(TextString(doc));
}

uint32_t MarkupDocumentDeletingDtor(uint32_t doc, uint32_t flags) {
  MarkupDocumentDtorBody(doc);
  // Without the flag only the contents are released and the object's own memory stays with the
  // caller. With it, the returned address is no longer usable.
  if (flags & kFreeFlag) orvix::console::GuestOperatorDelete(doc);
  return doc;
}
TARN_GUEST_FUNCTION(MarkupDocumentDeletingDtor);

}  // namespace tarn::ui
