// Wrapped text meshes: a 16-bit text laid out word by word in a box with the text mesh state's
// font and style. Unlike the plain builder, a character with a non-zero high byte is drawn (and
// measured when a word is cut) with the font's fallback glyph, and the break is a backslash and
// 'n' at a word's start or the state's escape byte and 'n' inside one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "game/render/text_mesh.h"

namespace tarn::physics {

// The text at a guest address (zero-terminated, 16-bit big-endian), read over readable memory only
// and never past one character more than the largest buffer slot holds (render::kTextMaxCharacters),
// so that a longer text finds no slot. Both builders of text objects read their text so.
std::u16string TextRead16(uint32_t text);

// A new one-part mesh set laid out by WrappedTextMeshRebuild, or 0 when the heap has no room.
uint32_t WrappedTextMeshBuild(uint32_t state, std::u16string_view text, float width, float height);
// Lays the text out again into a mesh resource. An empty text, or one that begins with a space,
// lays out the default text; a width or height of 0 is measured. A text longer than every buffer
// slot gives an empty mesh (logged).
void WrappedTextMeshRebuild(uint32_t state, uint32_t mesh, std::u16string_view text, float width, float height);

// The layout steps. NextWord: false at the end of the text. PlaceWord: false when the box is full
// (or lines have no height). EmitWord: the quads of the placed word.
bool Text3dNextWord(uint32_t state, render::TextLayoutCursor& cursor, std::u16string_view text);
bool Text3dPlaceWord(uint32_t state, render::TextLayoutCursor& cursor, std::u16string_view text, float width,
                     float height);
void Text3dEmitWord(uint32_t state, render::TextLayoutCursor& cursor, std::u16string_view text, float width,
                    float height);

}  // namespace tarn::physics
