/*
 * Turns a text into a tree of nodes that hold positions in the document's own copy of it and link
 * to each other by index. MarkupDocumentParse prepares the copy, the node vector and node 0, then
 * calls MarkupParseElement once, which calls itself for children. A parent's content_end is the
 * shared scan position: it moves past each finished child, and the start-tag step sets it to the
 * next '<', where the end-tag step begins. Index 0 is the root, so 0 can also mean no node. A
 * failure passes up unchanged and empties the document.
 */
#include "game/ui/markup/markup_parser.h"

#include <cstdio>
#include <string>

#include "game/core/guest_ref.h"
#include "game/ui/element_document.h"
#include "game/ui/markup/markup_document.h"
#include "game/ui/markup/markup_text.h"
#include "orvix/console/formatted_text.h"

namespace tarn::ui {

using core::GuestRef;

namespace {

// Closers of the constructs a tag may open.
constexpr char kCloserInstruction[] = "?>";
constexpr char kCloserComment[] = "-->";
constexpr char kCloserTag[] = ">";

MarkupDocument& Doc(uint32_t doc) { return GuestRef<MarkupDocument>(doc); }
uint32_t ErrorString(uint32_t doc) { return doc + uint32_t(offsetof(MarkupDocument, error_text)); }
char CharAt(std::string_view text, uint32_t pos) { return pos < text.size() ? text[pos] : '\0'; }

void ErrorTextSet(uint32_t doc, std::string_view message) { ElementNarrowStringAssign(ErrorString(doc), message); }

// A fixed message without a slot to give back (none was handed out).
uint32_t FailWithoutSlot(uint32_t doc, const char* message) {
  // node_count must stay as it is here: MarkupSetError would take one off for a slot that
  // MarkupAllocNode did not give.
  ErrorTextSet(doc, message);
  return kMarkupParseError;
}

// Steps 2 to 6: the node's start tag, past any constructs before it. The closer's position, or 0
// with *result set (an end tag or an error).
uint32_t ParseStartTag(uint32_t doc, uint32_t parent, uint32_t k, std::string& name, uint32_t* result) {
  uint32_t p = MarkupNodeAt(doc, k)->tag_start;
  MarkupToken token;
  for (;;) {
    uint32_t tag_start = p;
    const bool found = MarkupFindChar(doc, &tag_start, '<');
    MarkupNodeAt(doc, k)->tag_start = tag_start;
    if (!found) {
      *result = MarkupSetError(doc, kMarkupErrNoTag, nullptr);
      return 0;
    }
    // Written for each construct passed, so when an end tag turns up the parent's content_end is
    // already at its '<', ready for ParseEndTag.
    MarkupNodeAt(doc, parent)->content_end = tag_start;
    token.pos = tag_start + 1;
    if (!MarkupNextToken(doc, token)) {
      *result = MarkupSetError(doc, kMarkupErrNoName, nullptr);
      return 0;
    }
    if (token.quoted) {
      *result = MarkupSetError(doc, kMarkupErrQuotedName, nullptr);
      return 0;
    }
    const std::string_view text = MarkupDocumentText(doc);
    const char* closer = kCloserTag;
    switch (CharAt(text, token.start)) {
      case '/':
        // Not an error: the end tag belongs to the parent, so the slot taken for this node goes
        // back and no message is set.
        Doc(doc).node_count = Doc(doc).node_count - 1;
        *result = 0;
        return 0;
      case '?':
        closer = kCloserInstruction;
        break;
      case '!': {
        const char next = CharAt(text, token.start + 1);
        // The character after '!' picks the closer: '[' the CDATA one, '-' the comment one, and a
        // declaration such as DOCTYPE ends at a plain '>'. Searching for the closer keeps a '<'
        // inside a comment from being taken for a tag.
        closer = next == '[' ? kMarkupCdataCloser : next == '-' ? kCloserComment : kCloserTag;
        break;
      }
      default:
        name += MarkupTokenString(doc, token);
    }
    const uint32_t c = StdStringFindText(text, closer, token.pos, uint32_t(std::char_traits<char>::length(closer)));
    if (c == kMarkupNotFound) {
      *result = MarkupSetError(doc, kMarkupErrUnclosed, nullptr);
      return 0;
    }
    // Only an element's start tag fills name. The closer follows a '<', so c is above 0 here,
    // which leaves 0 free as the stop signal.
    if (!name.empty()) return c;
    p = c;  // a construct stepped over: the next '<' from its closer
  }
}

// Step 5: the end tag from the node's content_end; its '>' (or the name's start at the text's end).
uint32_t ParseEndTag(uint32_t doc, uint32_t k, const std::string& name) {
  uint32_t at = MarkupNodeAt(doc, k)->content_end;
  const bool found = MarkupFindChar(doc, &at, '<');
  MarkupNodeAt(doc, k)->content_end = at;
  if (!found) return MarkupSetError(doc, kMarkupErrNoEndTag, name.c_str());
  const std::string_view text = MarkupDocumentText(doc);
  MarkupToken token;
  token.pos = at + 1;
  // Counts the tokens after the '<': slash, name and '>' make 3. A text that stops after the name
  // gives 2 and is still accepted; one that stops after the slash gives 1 and is reported as cut
  // short.
  uint32_t count = 0;
  for (;;) {
    const MarkupToken before = token;
    token.start = kMarkupNotFound;
    const uint8_t more = MarkupNextToken(doc, token);
    if (token.start == kMarkupNotFound) {  // only white space was left: nothing new scanned
      token.start = before.start;
      token.end = before.end;
      break;
    }
    if (!token.quoted) {
      const char first = CharAt(text, token.start);
      if (count == 0 && first != '/') return MarkupSetError(doc, kMarkupErrEndSlash, name.c_str());
      if (count == 1 && !MarkupTokenEquals(token, text, name.c_str(), 0)) {
        return MarkupSetError(doc, kMarkupErrEndName, name.c_str());
      }
      if (first == '>') {
        ++count;
        break;
      }
    }
    ++count;
    if (!more) break;
  }
  const uint32_t m = token.start;
  if (count < 2 || token.end < m) {  // an empty quoted last token ends before its start
    return MarkupSetError(doc, kMarkupErrEndShort, name.c_str());
  }
  MarkupNodeAt(doc, k)->element_end = m;
  return 0;
}

}  // namespace

uint32_t MarkupAllocNode(uint32_t doc) {
  const uint32_t k = Doc(doc).node_count;
  // Grows by half, so 8 nodes become 12; MarkupDocumentParse starts with at least 8, which keeps k
  // / 2 above 0. The vector may move, so node pointers taken before this call must not be used
  // after it.
  if (k == MarkupNodeVectorSize(doc) && !MarkupNodeVectorResize(doc, k + k / 2)) return 0;
  Doc(doc).node_count = k + 1;
  return k;
}

uint32_t MarkupSetError(uint32_t doc, const char* format, const char* name) {
  if (name == nullptr) {
    ErrorTextSet(doc, format);
  } else {
    char message[kMarkupErrorBytes];
    std::snprintf(message, sizeof(message), format, name);
    ErrorTextSet(doc, message);
  }
  Doc(doc).node_count = Doc(doc).node_count - 1;
  return kMarkupParseError;
}

uint32_t MarkupParseElement(uint32_t doc, uint32_t parent, uint32_t depth) {
  const uint32_t k = MarkupAllocNode(doc);
  if (k == 0) return FailWithoutSlot(doc, kMarkupErrNoRoom);
  {
    const MarkupNode& up = *MarkupNodeAt(doc, parent);
    const uint32_t tag_start = up.content_end, tail_end = up.tag_end + 1;
    MarkupNode& n = *MarkupNodeAt(doc, k);
    n.tag_start = tag_start;
    n.tail_end = tail_end;
    n.parent = parent;
    n.first_child = 0;
    n.next_sibling = 0;
  }
  std::string name;
  uint32_t result = 0;
  const uint32_t c = ParseStartTag(doc, parent, k, name, &result);
  if (c == 0) return result;
  // An element's children are parsed one call deeper; its end tag is found at that depth too.
  if (depth >= kMarkupDepthLimit) return MarkupSetError(doc, kMarkupErrTooDeep, nullptr);

  MarkupNodeAt(doc, k)->tag_end = c;
  // A '/' right before the '>' closes the element at once. With the slash at 2 and the '>' at 3,
  // content_end is 2, element_end is 3, and no end tag is looked for.
  if (CharAt(MarkupDocumentText(doc), c - 1) == '/') {
    MarkupNode& n = *MarkupNodeAt(doc, k);
    n.content_end = c - 1;
    n.element_end = c;
  } else {
    MarkupNodeAt(doc, k)->content_end = c + 1;
    uint32_t prev = 0;
    for (;;) {
      // The vector may move while a child is parsed: nodes are reached by index after each call.
      const uint32_t r = MarkupParseElement(doc, k, depth + 1);
      if (r == 0) break;
      if (r == kMarkupParseError) return kMarkupParseError;
      if (prev != 0) {
        MarkupNodeAt(doc, prev)->next_sibling = r;
      } else {
        MarkupNodeAt(doc, k)->first_child = r;
      }
      prev = r;
      MarkupNodeAt(doc, k)->content_end = MarkupNodeAt(doc, r)->element_end + 1;
    }
    if (ParseEndTag(doc, k, name) == kMarkupParseError) return kMarkupParseError;
  }
  uint32_t tail = MarkupNodeAt(doc, k)->element_end;
  MarkupFindChar(doc, &tail, '<');
  MarkupNodeAt(doc, k)->tail_end = tail;
  return k;
}

uint32_t MarkupDocumentParse(uint32_t doc, uint32_t text) {
  MarkupDocument& d = Doc(doc);
  d.current = 0;
  d.node_count = 1;
  d.current_child = 0;
  d.depth = 0;
  MarkupNameMapClear(doc + uint32_t(offsetof(MarkupDocument, name_map)));
  const uint32_t text_string = doc + uint32_t(offsetof(MarkupDocument, text));
  // A text that guest memory ends in before its terminator is no text.
  const std::string copy = text != 0 ? orvix::console::ReadGuestText(text, kMarkupTextBound).value_or(std::string()) : std::string();
  const bool no_room = !ElementNarrowStringAssign(text_string, copy);
  if (no_room) ElementNarrowStringRelease(text_string);

  uint32_t result = 0;
  const uint32_t length = uint32_t(MarkupDocumentText(doc).size());
  // The first guess is one node per 64 characters plus 8, so 6400 characters get 108. It has to
  // succeed before node 0 is written.
  if (no_room || !MarkupNodeVectorResize(doc, length / 64 + 8)) {
    ErrorTextSet(doc, kMarkupErrNoRoom);
  } else if (length != 0) {
    *MarkupNodeAt(doc, 0) = MarkupNode{};
    const uint32_t e = MarkupParseElement(doc, 0);
    // An e of 0 means an end tag stood where the top-level element should start, which gives
    // result 0 without a message.
    if (e != 0 && e != kMarkupParseError) {
      MarkupNodeAt(doc, 0)->first_child = e;
      result = 1;
    }
  }
  if (result == 0) {
    // The pointer is tested because a failed resize may leave no node 0. Clearing the root's links
    // and setting the count to 1 drops the nodes of a failed parse.
    if (MarkupNode* root = MarkupNodeAt(doc, 0)) *root = MarkupNode{};
    Doc(doc).node_count = 1;
  }
  Doc(doc).current = 0;
  Doc(doc).current_child = 0;
  Doc(doc).depth = 0;
  return result;
}

}  // namespace tarn::ui
