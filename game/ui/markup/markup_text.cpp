/*
 * Cuts names and text out of a parsed markup document by position. A name is the first token of an
 * element's tag; text is either a leading CDATA section taken raw or the content with its entities
 * decoded. Each function that takes out ends in Result, so the caller's storage holds a
 * constructed string on the empty exits too.
 */
#include "game/ui/markup/markup_text.h"

#include <cstring>
#include <iterator>

#include "game/ui/element_document.h"

namespace tarn::ui {

namespace {

// The entities' names after the '&', each with its ';', and the characters they stand for.
struct MarkupEntity {
  const char* name;
  uint32_t length;
};
// The index of a name here picks its character from kMarkupEntityChars, so the two must keep the
// same order.
constexpr MarkupEntity kMarkupEntities[] = {{"lt;", 3}, {"gt;", 3}, {"amp;", 4}, {"apos;", 5}, {"quot;", 5}};
constexpr char kMarkupEntityChars[] = "<>&'\"";

uint32_t Result(uint32_t out, std::string_view text) {
  MarkupStringInit(out);
  ElementNarrowStringAssign(out, text);  // no room: the result stays empty
  return out;
}

// One pass, so decoded characters are not decoded again: "a&amp;lt;" gives "a&lt;". An '&' that
// starts none of the five names is kept as it stands.
std::string DecodeRange(std::string_view text, uint32_t first, uint32_t last) {
  std::string out;
  if (last < first || first >= text.size()) return out;
  if (last >= text.size()) last = uint32_t(text.size()) - 1;
  out.reserve(last - first + 1);
  for (uint32_t p = first; p <= last; ++p) {
    char c = text[p];
    if (c == '&') {
      for (uint32_t k = 0; k < std::size(kMarkupEntities); ++k) {
        const MarkupEntity& e = kMarkupEntities[k];
        // The ';' must lie within last. For "a&lt;b" with last 5, p is 1 and 1 + 3 <= 5; p moves
        // to the ';' at 4 and the loop steps on to 'b'.
        if (uint64_t(p) + e.length <= last && text.compare(p + 1, e.length, e.name) == 0) {
          c = kMarkupEntityChars[k];
          p += e.length;
          break;
        }
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

std::string MarkupTokenString(uint32_t doc, const MarkupToken& token) {
  if (token.end < token.start) return {};
  const std::string_view text = MarkupDocumentText(doc);
  if (token.start >= text.size()) return {};
  // The token's end is inclusive, so start 1 and end 3 give three characters; an end at the text's
  // size has no character to add.
  const uint32_t count = token.end - token.start + (token.end < text.size() ? 1 : 0);
  return std::string(text.substr(token.start, count));
}

uint32_t MarkupTokenText(uint32_t out, uint32_t doc, const MarkupToken& token) {
  return Result(out, MarkupTokenString(doc, token));
}

uint32_t MarkupGetNodeName(uint32_t out, uint32_t doc, uint32_t node) {
  const MarkupNode* n = MarkupNodeAt(doc, node);
  MarkupToken token;
  if (n == nullptr || node == 0) return Result(out, {});
  token.pos = n->tag_start + 1;
  if (!MarkupNextToken(doc, token)) return Result(out, {});
  return MarkupTokenText(out, doc, token);
}

uint32_t MarkupGetNodeText(uint32_t out, uint32_t doc, uint32_t node) {
  const MarkupNode* n = MarkupNodeAt(doc, node);
  if (n == nullptr || n->first_child != 0u) return Result(out, {});
  const uint32_t tag_end = n->tag_end, content_end = n->content_end;
  // No content, and the root of an empty document, whose range would run from 1 to 0xFFFFFFFF.
  if (content_end <= tag_end + 1) return Result(out, {});
  const std::string_view text = MarkupDocumentText(doc);
  MarkupToken token;
  token.pos = tag_end + 1;
  // The shortest section, opener and closer with nothing between, takes 12 characters, so its last
  // one at start + 11 must lie before content_end.
  if (MarkupNextToken(doc, token) && token.start < text.size() && text[token.start] == '<' &&
      uint64_t(token.start) + 11 < content_end && text.compare(token.start + 1, 8, kMarkupCdataOpener) == 0) {
    const uint32_t c = StdStringFindText(text, kMarkupCdataCloser, token.pos, 3);
    if (c != kMarkupNotFound && c < content_end) return Result(out, text.substr(token.start + 9, c - (token.start + 9)));
  }
  return MarkupDecodeText(out, doc, tag_end + 1, content_end - 1);
}

uint32_t MarkupDecodeText(uint32_t out, uint32_t doc, uint32_t first, uint32_t last) {
  return Result(out, DecodeRange(MarkupDocumentText(doc), first, last));
}

}  // namespace tarn::ui
