// The physics interface's text objects: game objects whose mesh shows a text laid out in a box,
// made new or given another text. The A routines lay the text out with the plain builder, the B
// routines with the wrapped one.
#pragma once

#include <cstdint>

namespace tarn::physics {

// A new object in the word at result: created (0x0004) and not dormant or hidden, with a full
// placed transform reset to identity, a bounds box and a render object showing the 16-bit text at
// text (zero-terminated; see TextRead16) in a box of width by height (0: measured). The build
// context takes the font registered under font_id (an id with no font shows nothing), flags (its
// glyph metrics), scale (its character scale) and, for a non-zero style with style values (two
// floats: the reference scale and the ramp's end), the style; otherwise style 0. The object is
// updated, then entered into the world, or, without a world, held by one reference. A heap
// without room leaves the word 0 and makes nothing.
void TextObjectCreateA(uint32_t result, uint32_t text, int32_t font_id, uint32_t flags, float scale, float width,
                       float height, uint8_t style, uint32_t style_values);
void TextObjectCreateB(uint32_t result, uint32_t text, int32_t font_id, uint32_t flags, float scale, float width,
                       float height, uint8_t style, uint32_t style_values);

// Lays another text out, as creation does, into the mesh an object with a render object shows (a
// set that others hold too, or a mesh that is not a text mesh, is left to them: the object gets a
// new set of its own), and updates the object; any other object is left as it is.
void TextObjectSetTextA(uint32_t object, uint32_t text, int32_t font_id, uint32_t flags, float scale, float width,
                        float height, uint8_t style, uint32_t style_values);
void TextObjectSetTextB(uint32_t object, uint32_t text, int32_t font_id, uint32_t flags, float scale, float width,
                        float height, uint8_t style, uint32_t style_values);

}  // namespace tarn::physics
