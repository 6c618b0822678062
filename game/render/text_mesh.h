// Text meshes: a string laid out in a rectangle as one textured quad per character, in the x-z
// plane of its object (y is 0), with the current style and font of the text mesh state. Words wrap
// at spaces, the state's escape byte followed by 'n' breaks the line, a word wider than the line is
// split, and the scale may ramp across the characters. The vertices and indices go into a cached
// buffer pair of the state sized for the string's length, which the mesh resource then holds.
//
// Text comes from scripts: it is read only over readable guest memory and cut at
// kTextMaxCharacters (vertex counts and the indices of its last quad are 16-bit). Without a state
// or a current font, or with a font whose material has no texture, a build makes an empty mesh
// (logged).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvix/memory/byte_order.h"

namespace tarn::render {

using orvix::be;

// The values of the layout: texels to mesh units across and down, the share of a size on each side
// of the centre, the slack a fit allows, and the text a build without one lays out.
inline constexpr float kTextWidthFactor = 1.0f;
inline constexpr float kTextHeightFactor = 1.0f;
inline constexpr float kTextHalfFactor = 0.5f;
inline constexpr float kTextFitTolerance = 0.001f;
inline constexpr char kDefaultText[] = "?";
// The longest text laid out: 4 vertices a character, and 4q + 3 of the last quad, fit 16 bits.
inline constexpr uint32_t kTextMaxCharacters = 16383;
inline constexpr uint32_t kTextVerticesPerGlyph = 4;
inline constexpr uint32_t kTextIndicesPerGlyph = 6;
inline constexpr uint32_t kTextVertexColour = 0xFFFFFFFF;
inline constexpr uint32_t kTextMeshFlag = 0x2000;  // MeshResource::flags of a text mesh
inline constexpr char kTextBreakLetter = 'n';

struct TextVertex {
  be<float> x;
  be<float> y;
  be<float> z;
  be<float> u;
  be<float> v;
  uint8_t unused20[16];
  be<uint32_t> colour;
  uint8_t unused40[24];
};
static_assert(offsetof(TextVertex, u) == 12 && offsetof(TextVertex, colour) == 36 && sizeof(TextVertex) == 64);

struct TextAlign {
  static constexpr uint32_t kStart = 0;
  static constexpr uint32_t kEnd = 1;
  static constexpr uint32_t kCentre = 2;
};

// The layout steps' shared cursor (on the caller's stack).
struct TextLayoutCursor {
  be<uint32_t> vertices;  // guest address of the locked vertex data
  uint8_t padding4[4];
  be<float> word_width;         // the scanned word with its leading spaces
  be<float> word_width_bare;    // without them
  be<float> x;                  // the current line's width so far
  be<float> y;                  // the height of the lines so far
  be<uint16_t> length;
  be<uint16_t> quads;
  be<uint16_t> scan;        // start of the next emission, leading spaces included
  be<uint16_t> word_end;
  be<uint16_t> word_start;  // after the spaces
  be<uint16_t> vertex_count;
  uint8_t line;        // finished lines
  uint8_t line_break;  // the scanned token was a line break
  uint8_t padding38[2];
  be<uint16_t> line_first_vertex;
  uint8_t padding42[2];
  be<uint32_t> align_x;  // TextAlign
  be<uint32_t> align_y;
};
static_assert(offsetof(TextLayoutCursor, word_width) == 8 && offsetof(TextLayoutCursor, y) == 20);
static_assert(offsetof(TextLayoutCursor, length) == 24 && offsetof(TextLayoutCursor, vertex_count) == 34);
static_assert(offsetof(TextLayoutCursor, line) == 36 && offsetof(TextLayoutCursor, line_first_vertex) == 40);
static_assert(offsetof(TextLayoutCursor, align_x) == 44 && sizeof(TextLayoutCursor) == 52);

struct Vec3Offset {
  float x, y, z;
};

// A new one-part mesh set whose resource holds the laid-out text (the set's count 0, the part's
// reference on the resource), or 0 when the heap has no room. A width or height of 0 is measured.
// The 8-bit text at a guest address is read as TextMeshReadText reads it, each byte one character.
uint32_t TextMeshBuild(uint32_t state, uint32_t text, float width, float height);
uint32_t TextMeshBuild(uint32_t state, std::u16string_view text, float width, float height);
// Lays text out again into an existing mesh resource. A character is drawn with the glyph of its
// low byte; an empty text, or one that begins with a space, lays out the default text.
void TextMeshFill(uint32_t state, uint32_t mesh, uint32_t text, float width, float height);
void TextMeshFill(uint32_t state, uint32_t mesh, std::u16string_view text, float width, float height);
// A mesh that shows nothing: marked a text mesh, an empty draw level, the box of the size given;
// buffers it holds stay.
void TextMeshFillEmpty(uint32_t mesh, float width, float height);

// The one-part mesh set every text builder starts from, its resource through mesh_out (one
// reference held by the part); 0 (and 0 through mesh_out) when the heap has no room.
uint32_t TextMeshSetCreate(uint32_t* mesh_out);
// Gives a text set's part one element (when it has none) and lets go of what its first element
// holds: a text part draws with its font, not with a material of its own.
void TextMeshPartClearElement(uint32_t part);
// Lays the text out in the locked vertices of the cursor it is given (nothing when one line does
// not fit the height).
using TextLayOutStep = void (*)(void* context, TextLayoutCursor& cursor, float width, float height);
// The steps every text builder shares around its layout, for a text of length characters whose
// box is already measured and whose scale is set up: the mesh marked a text mesh, the buffer pair
// of a slot for the length locked and filled (indices for the quads laid out), the draw range,
// the mesh's buffers swapped to the pair, and the box. The mesh gives its old buffers back first,
// and slots whose buffers no mesh holds are free again, so a text laid out anew or released
// leaves no slot behind. Without a current font with a texture the mesh is left empty with its
// box and keeps its buffers; without a slot for the length (logged) it is left empty without.
void TextMeshFillLaidOut(uint32_t state, uint32_t mesh, uint32_t length, float width, float height,
                         TextLayOutStep lay_out, void* context);

// The text at a guest address as the layout reads it: up to the terminator, over readable memory
// only, cut at kTextMaxCharacters (logged); the default text for none, an empty one or one that
// begins with a space.
std::string TextMeshReadText(uint32_t text);
// The 8-bit text at a guest address up to its terminator, over readable memory only (logged) and
// never more than limit characters; none for address 0.
std::string TextRead8(uint32_t text, uint32_t limit);
// The text up to its first 0, or the default text for an empty one or one that begins with a space.
std::u16string_view TextOrDefault(std::u16string_view text);

float GlyphAdvance(uint32_t state, uint32_t glyph);
void TextVerticesTranslate(TextLayoutCursor& cursor, uint32_t first, uint32_t count, const Vec3Offset& offset);
void TextLineAlign(uint32_t state, TextLayoutCursor& cursor, float width);
void TextBlockAlign(uint32_t state, TextLayoutCursor& cursor, float height);
// Sizes of a text with the current font; both use the backslash as the break, whatever the
// state's escape byte.
float TextMeasureWidth(uint32_t state, std::u16string_view text);
float TextMeasureHeight(uint32_t state, std::u16string_view text);
// The scale of the first glyph and the step between glyphs of a text of length characters, by the
// ramp mode.
void TextScaleSetUp(uint32_t state, uint32_t length);
bool TextScanWord(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text);
bool TextFitWord(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text, float width, float height);
void TextEmitWord(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text, float width, float height);
void TextEmitGlyphQuad(uint32_t state, TextLayoutCursor& cursor, uint32_t glyph, float& x, float v_offset, float half_width,
                       float half_height);

}  // namespace tarn::render
