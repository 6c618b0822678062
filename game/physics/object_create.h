// The physics interface's services that make game objects: objects made from a description (a
// text, a font and flags, a scale and a box size) that show the text, or an existing object's text
// rebuilt.
#pragma once

#include <cstdint>

namespace tarn::physics {

// A new object in the word at result: created (0x0004) and not dormant or hidden, with a full
// placed transform, a bounds box and a render object showing the text at name (8-bit,
// zero-terminated) laid out by the text mesh builder with the font its style gives key a, in a box
// of f2 by f3 (0: measured); updated, then entered into the world, or, without a world, held by
// one reference. A heap without room leaves the word 0. The flags b and the scale f1 are
// not read by the text builder (it takes its scale from the text style).
void TextObjectCreateA(uint32_t result, uint32_t name, int32_t a, uint8_t b, float f1, float f2, float f3);
void TextObjectCreateB(uint32_t result, uint32_t name, int32_t a, uint8_t b, float f1, float f2, float f3);

// Lays the text of an object with a render object out again from the description into the mesh
// it shows (a set that others hold too is left to them: the object gets one of its own), and
// updates the object; any other object is left as it is.
void TextObjectSetTextA(uint32_t object, uint32_t name, int32_t a, uint8_t b, float f1, float f2, float f3);
void TextObjectSetTextB(uint32_t object, uint32_t name, int32_t a, uint8_t b, float f1, float f2, float f3);

}  // namespace tarn::physics
