// A markup document: the whole text of an interface page, the tree of its elements as a vector of
// nodes linked by index, and a cursor that the reading code moves through that tree (to a child,
// optionally chosen by name; into it; back out; on to the next sibling). Positions are indices into
// the text; node 0 is the root pseudo-node, whose first child is the top-level element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/guest_global.h"
#include "game/ui/element_bases.h"
#include "orvix/memory/byte_order.h"

namespace tarn::ui {

struct MarkupNode {
  orvix::be<uint32_t> tag_start;    // the start tag's '<'
  orvix::be<uint32_t> tag_end;      // the start tag's '>'
  orvix::be<uint32_t> content_end;  // the end tag's '<'; tag_end - 1 for an empty-element tag
  orvix::be<uint32_t> element_end;  // the end tag's '>'; tag_end for an empty-element tag
  orvix::be<uint32_t> tail_end;     // the first '<' after element_end, else the text length
  orvix::be<uint32_t> parent;
  orvix::be<uint32_t> first_child;
  orvix::be<uint32_t> next_sibling;
};
static_assert(offsetof(MarkupNode, tail_end) == 16 && offsetof(MarkupNode, next_sibling) == 28);
static_assert(sizeof(MarkupNode) == 32);

// The guest's standard vector of nodes: an allocator word, then first, last and end of storage.
struct MarkupNodeVector {
  orvix::be<uint32_t> allocator;
  orvix::be<uint32_t> first;
  orvix::be<uint32_t> last;
  orvix::be<uint32_t> end;
};
static_assert(offsetof(MarkupNodeVector, first) == 4 && sizeof(MarkupNodeVector) == 16);

// The guest's standard ordered map from a narrow string to three words (a red-black tree under a
// head node whose parent link is the root).
struct MarkupNameMapNode {
  orvix::be<uint32_t> left;
  orvix::be<uint32_t> parent;
  orvix::be<uint32_t> right;
  ElementNarrowString key;
  orvix::be<uint32_t> value[3];
  uint8_t colour;  // 1 black
  uint8_t is_end;  // 1 for the head
  uint8_t padding[2];
};
static_assert(offsetof(MarkupNameMapNode, key) == 12 && offsetof(MarkupNameMapNode, value) == 40);
static_assert(offsetof(MarkupNameMapNode, colour) == 52 && sizeof(MarkupNameMapNode) == 56);

struct MarkupNameMap {
  orvix::be<uint32_t> allocator;
  orvix::be<uint32_t> head;  // MarkupNameMapNode; 0 when it could not be had
  orvix::be<uint32_t> size;
};
static_assert(offsetof(MarkupNameMap, head) == 4 && sizeof(MarkupNameMap) == 12);

struct MarkupDocument {
  orvix::be<uint32_t> class_table;
  ElementNarrowString text;
  orvix::be<uint32_t> depth;  // cursor depth below the top-level element
  ElementNarrowString error_text;
  MarkupNodeVector nodes;
  orvix::be<uint32_t> current;        // 0: before the top-level element
  orvix::be<uint32_t> current_child;  // 0: none chosen yet
  orvix::be<uint32_t> node_count;     // slots in use, the root included
  MarkupNameMap name_map;             // never filled here; emptied by every parse
};
static_assert(offsetof(MarkupDocument, text) == 4 && offsetof(MarkupDocument, depth) == 32);
static_assert(offsetof(MarkupDocument, error_text) == 36 && offsetof(MarkupDocument, nodes) == 64);
static_assert(offsetof(MarkupDocument, current) == 80 && offsetof(MarkupDocument, node_count) == 88);
static_assert(offsetof(MarkupDocument, name_map) == 92 && sizeof(MarkupDocument) == 104);

// A scanner result (a local of its caller): first and last character (end = start - 1 for an empty
// quoted string), the scan position, and whether the token was a double-quoted string.
struct MarkupToken {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t pos = 0;
  uint8_t quoted = 0;
};

inline constexpr uint32_t kMarkupNotFound = 0xFFFFFFFF;
// Skipped before a token and ending one; each delimiter ends a token and, standing first, is a
// token by itself (an end tag reads as '/', name, '>'; '?', '!' and '[' let a construct's closer be
// searched right after its opener); a searched name may end early at a name-end character.
inline constexpr std::string_view kMarkupWhiteSpace = " \t\r\n\v\f";
inline constexpr std::string_view kMarkupDelimiters = "<>/=?![";
inline constexpr char kMarkupNameEnd[] = ".:";

extern bridge::PlacedGuestGlobal<ElementClassTable> g_markup_document_table;

// The white-space and delimiter sets are the process-wide strings the start-up makes empty
// (app::g_markup_strings, 0 and 1): the scanner's first use fills each from its text, one bit per
// string in the flag word, and takes its character classes from what they hold.
extern bridge::PlacedGuestGlobal<orvix::be<uint32_t>> g_markup_char_sets_built;
inline constexpr uint32_t kMarkupCharSetsAll = 0x3;
void MarkupCharSetsBuild();

// The document's text as it stands in guest memory; valid until the text is next assigned.
std::string_view MarkupDocumentText(uint32_t doc);
// The node at index, or null (logged) for an index at or past the vector's size.
MarkupNode* MarkupNodeAt(uint32_t doc, uint32_t index);
uint32_t MarkupNodeVectorSize(uint32_t doc);

// The position of the first occurrence of the count characters at chars from pos, else
// kMarkupNotFound; with count 0, pos when pos is at most the length.
uint32_t StdStringFindText(std::string_view text, const char* chars, uint32_t pos, uint32_t count);
// Scans the token after token.pos; 1 while the position after it is still inside the text (a token
// that ends at the text's end is scanned but answered with 0).
uint8_t MarkupNextToken(uint32_t doc, MarkupToken& token);
// Moves *pos to the next c; 1 unless it reached the text's end.
uint8_t MarkupFindChar(uint32_t doc, uint32_t* pos, char c);
// Whether the token spells name (prefix_match: or begins with a shorter name), or name continues
// past the token with a name-end character.
uint8_t MarkupTokenEquals(const MarkupToken& token, std::string_view text, const char* name, uint32_t prefix_match);

// The first child of parent (after 0) or sibling after `after` whose name matches; any element for
// a null or empty name; 0 when none.
uint32_t MarkupFindElement(uint32_t doc, uint32_t parent, uint32_t after, const char* name, uint32_t prefix_match);
// The cursor: 1 on success, 0 (nothing changed) when nothing was found. With no current element,
// FindChildElement and EnterChild first select the top-level element.
uint32_t MarkupFindChildElement(uint32_t doc, const char* name, uint32_t prefix_match);
uint32_t MarkupEnterChild(uint32_t doc);
uint32_t MarkupLeaveElement(uint32_t doc);
uint32_t MarkupFindNextSibling(uint32_t doc, const char* name, uint32_t prefix_match);

// An empty document (its map's head allocated), parsed from no text: empty, the cursor reset.
uint32_t MarkupDocumentCtor(uint32_t doc);
// Frees the map, the node storage and both strings' heap text.
void MarkupDocumentDtorBody(uint32_t doc);
uint32_t MarkupDocumentDeletingDtor(uint32_t doc, uint32_t flags);

// The map's instances that the document needs: its head made, every entry erased, and all freed.
void MarkupNameMapCtor(uint32_t map);
void MarkupNameMapClear(uint32_t map);
void MarkupNameMapDestroy(uint32_t map);

// The node vector's size becomes count when it is smaller (new slots zero; the storage grows by
// half, or to count when that is more); false when it cannot (past kMarkupNodeLimit slots, or no
// storage), nothing changed. It never shrinks.
inline constexpr uint32_t kMarkupNodeLimit = 0x7FFFFFF;
bool MarkupNodeVectorResize(uint32_t doc, uint32_t count);

// The empty guest narrow string at string (capacity 15, length 0).
void MarkupStringInit(uint32_t string);

}  // namespace tarn::ui
