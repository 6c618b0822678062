// The markup parser: a zero-terminated text becomes the node tree of a markup document. Tags are
// found by scanning for '<' and read with the token scanner; exactly one top-level element is
// parsed; processing instructions, comments, declarations and CDATA sections are stepped over. It
// checks what the tree needs (nesting, matching end-tag names, a bounded depth), not the whole
// syntax; every error ends the parse with its message in the document's error text and an empty
// document.
#pragma once

#include <cstdint>

namespace tarn::ui {

// The messages of a failed parse; the last four name the element.
inline constexpr char kMarkupErrNoTag[] = "markup: no tag found.";
inline constexpr char kMarkupErrNoName[] = "markup: nameless tag.";
inline constexpr char kMarkupErrQuotedName[] = "markup: tag is quoted";
inline constexpr char kMarkupErrUnclosed[] = "markup: tag unclosed";
inline constexpr char kMarkupErrNoEndTag[] = "markup: <%s> has no end tag";
inline constexpr char kMarkupErrEndSlash[] = "markup: end tag of <%s> lacks '/'";
inline constexpr char kMarkupErrEndName[] = "markup: end tag does not close <%s>";
inline constexpr char kMarkupErrEndShort[] = "markup: end tag of <%s> cut short";
// A nesting past the host stack's share, and a node vector that cannot grow.
inline constexpr char kMarkupErrTooDeep[] = "markup: elements nested too deep";
inline constexpr char kMarkupErrNoRoom[] = "markup: no room for the nodes";

// Elements nest at most this deep (the top-level element at depth 0).
inline constexpr uint32_t kMarkupDepthLimit = 256;
// The longest text a parse takes (the string's own limit).
inline constexpr uint32_t kMarkupTextBound = 0x7FFFFFFE;
inline constexpr uint32_t kMarkupParseError = 0xFFFFFFFF;
inline constexpr uint32_t kMarkupErrorBytes = 300;  // a message is cut to 299 characters

// text: a guest zero-terminated text, or 0. 1 when a top-level element was parsed; 0 for empty
// text, an end tag in its place, or an error. The document keeps its own copy of the text.
uint32_t MarkupDocumentParse(uint32_t doc, uint32_t text);
// The next element inside parent from its scan position (its content_end): the new node's index,
// 0 at the parent's end tag, kMarkupParseError after writing the error text. depth counts the
// enclosing elements.
uint32_t MarkupParseElement(uint32_t doc, uint32_t parent, uint32_t depth = 0);
// nodeCount, then one more; 0 when the vector could not grow (no slot handed out).
uint32_t MarkupAllocNode(uint32_t doc);
// The message (format with name for %s when name is not null), one slot given back; the error result.
uint32_t MarkupSetError(uint32_t doc, const char* format, const char* name);

}  // namespace tarn::ui
