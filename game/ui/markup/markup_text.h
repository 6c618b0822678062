// What the reading code asks a parsed markup document about an element: its name and its text
// (character content with the five entities decoded, or a CDATA section's raw characters). Each
// result is constructed as a guest narrow string in the caller's storage out, which is returned;
// a result that cannot be stored is empty.
#pragma once

#include <cstdint>
#include <string>

#include "game/ui/markup/markup_document.h"

namespace tarn::ui {

// The CDATA section's opener after the '<' and its closer.
inline constexpr char kMarkupCdataOpener[] = "![CDATA[";
inline constexpr char kMarkupCdataCloser[] = "]]>";

// The token's characters, cut at the text's end; empty for an empty token.
std::string MarkupTokenString(uint32_t doc, const MarkupToken& token);
uint32_t MarkupTokenText(uint32_t out, uint32_t doc, const MarkupToken& token);
// The first token after the element's '<'; empty for the root.
uint32_t MarkupGetNodeName(uint32_t out, uint32_t doc, uint32_t node);
// Empty for an element with children or without content; a leading CDATA section's raw text;
// else the whole content, white space included, decoded.
uint32_t MarkupGetNodeText(uint32_t out, uint32_t doc, uint32_t node);
// Text positions first through last (inclusive) with entities replaced; empty when last < first.
uint32_t MarkupDecodeText(uint32_t out, uint32_t doc, uint32_t first, uint32_t last);

}  // namespace tarn::ui
