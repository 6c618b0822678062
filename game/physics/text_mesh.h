// The text meshes that objects made from a description show: a one-part mesh set whose resource
// holds a line of text laid out in a box. The glyph layout itself (the font, the vertex and index
// buffers) comes with the text renderer; until then the resource keeps what it was built from and
// the box that the layout fills, so that the mesh has its extent and its makers can be checked.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/math/shapes.h"
#include "orvix/memory/byte_order.h"

namespace tarn::physics {

// Which of the two builders laid the text out: the plain one, or the one that wraps at words.
enum class TextBuilder : uint8_t { kPlain = 1, kWrapped = 2 };

// The longest text a mesh keeps, its terminator included; a longer one is cut (logged).
inline constexpr uint32_t kTextMeshTextBytes = 64;
// The share of the box size on each side of the origin.
inline constexpr float kTextBoxMidpoint = 0.5f;

// The mesh resource of a text mesh; its flag word and box lie where every mesh resource has them.
struct TextMeshResource {
  orvix::be<uint16_t> ref_count;
  uint8_t padding2[2];
  orvix::be<uint32_t> flags;  // kTextBuilt
  math::Aabb box;             // local box, flat in y and centred on the origin
  TextBuilder builder;
  uint8_t style;              // the description's flags byte
  uint8_t padding34[2];
  orvix::be<int32_t> font;
  orvix::be<float> scale;
  orvix::be<float> width;
  orvix::be<float> height;
  char text[kTextMeshTextBytes];
};
static_assert(offsetof(TextMeshResource, flags) == 4 && offsetof(TextMeshResource, box) == 8);
static_assert(offsetof(TextMeshResource, builder) == 32 && offsetof(TextMeshResource, font) == 36);
static_assert(offsetof(TextMeshResource, height) == 48 && offsetof(TextMeshResource, text) == 52);
static_assert(sizeof(TextMeshResource) == 116);

inline constexpr uint32_t kTextBuilt = 0x00002000;  // TextMeshResource::flags

// What a text mesh is built from.
struct TextMeshSource {
  uint32_t text;  // zero-terminated 8-bit string, or 0
  int32_t font;
  uint8_t style;
  float scale;
  float width;
  float height;
  TextBuilder builder;
};

// A new mesh set with one part holding a new text mesh resource (one reference each); 0 when the
// heap has no room, with nothing left allocated.
uint32_t TextMeshCreate(const TextMeshSource& source);
// Lays source out again: the set's first part takes a new text mesh resource and lets go of its
// reference to the one it held. False when the set has no part, has other holders or the heap
// has no room, the set left as it was.
bool TextMeshRebuild(uint32_t set, const TextMeshSource& source);

}  // namespace tarn::physics
