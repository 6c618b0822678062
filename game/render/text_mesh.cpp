/*
 * Lays a text out as one textured quad per character in the buffers of a mesh. TextMeshBuild
 * creates the set and mesh; TextMeshFill sets the scale, measures a size given as 0 and hands over
 * to TextMeshFillLaidOut, which takes a buffer slot, locks it and runs the layout. That layout
 * loops over TextScanWord, TextFitWord and TextEmitWord, which pass word bounds, line position and
 * quad count along in a TextLayoutCursor. The state's scale moves with each emitted character when
 * a ramp is set, so TextScaleSetUp has to run again before each layout.
 */
#include "game/render/text_mesh.h"

#include <algorithm>

#include "game/core/core_log.h"
#include "game/core/guest_ref.h"
#include "game/core/heap.h"
#include "game/render/gpu_buffer.h"
#include "game/render/mesh_set.h"
#include "game/render/material_set.h"
#include "game/render/resources/buffer_records.h"
#include "game/render/resources/texture.h"
#include "game/render/text_mesh_state.h"
#include "game/scene/mesh_parts.h"
#include "game/scene/meshgroups/mesh_resource.h"
#include "game/scene/meshgroups/mesh_resource_build.h"
#include "game/types/buffer_slots.h"
#include "orvix/console/graphics.h"
#include "orvix/memory/memory.h"

namespace tarn::render {

namespace {

using core::GuestRef;
using scene::MeshResource;
using scene::SubMesh;

constexpr uint32_t kPageBytes = 0x1000;
constexpr char kSpace = ' ';
constexpr char16_t kWideSpace = u' ';
constexpr uint8_t kTriangleList = 4;

TextMeshState& State(uint32_t state) { return GuestRef<TextMeshState>(state); }

// What the layout reads of the current font: its glyphs and the texture's size in texels.
struct FontMetrics {
  uint32_t font = 0;
  float texture_width = 0.0f;
  float texture_height = 0.0f;
};

FontMetrics Metrics(uint32_t state) {
  FontMetrics m;
  if (state == 0) return m;
  m.font = State(state).font;
  const uint32_t texture = FontTexture(m.font);
  // A font without a texture counts as no font, so callers test just m.font before they read
  // glyphs.
  if (texture == 0) return FontMetrics{};
  const TextureRecord& t = GuestRef<TextureRecord>(texture);
  m.texture_width = float(uint16_t(t.width));
  m.texture_height = float(uint16_t(t.height));
  return m;
}

// The glyph of a character's low byte.
uint32_t GlyphOf(const FontMetrics& m, char16_t c) {
  // The mask keeps the index within 0 to 255: U+0141 takes the entry of 0x41, the letter A.
  return m.font + uint32_t(offsetof(FontResource, glyphs)) + uint32_t(c & 0xFF) * uint32_t(sizeof(GlyphEntry));
}

const GlyphEntry& Glyph(uint32_t glyph) { return GuestRef<GlyphEntry>(glyph); }

float GlyphTexelHeight(const FontMetrics& m, const GlyphEntry& g) { return (g.v_bottom - g.v_top) * m.texture_height; }

float UnscaledLineHeight(const FontMetrics& m) {
  return GlyphTexelHeight(m, Glyph(GlyphOf(m, char16_t(kLineHeightGlyph)))) * kTextHeightFactor;
}

float LineHeight(const FontMetrics& m, float scale) {
  const GlyphEntry& a = Glyph(GlyphOf(m, char16_t(kLineHeightGlyph)));
  return kTextHeightFactor * (scale * (a.v_bottom - a.v_top) * m.texture_height);
}

float GlyphWidth(const FontMetrics& m, const GlyphEntry& g, float scale) {
  return kTextWidthFactor * (g.u_right - g.u_left) * scale * m.texture_width;
}

// Reads the state's scale at the time of the call, so during a ramp the same glyph advances by
// different amounts. With w at 10, a scale of 2 and a spacing of 1.5, the multiply modes give 30;
// if the glyph's height term is 8, the width-plus-spacing mode gives 2 * (10 + 12) = 44. An
// unknown mode gives 0, which stacks the glyphs on one spot.
float Advance(uint32_t state, const FontMetrics& m, uint32_t glyph) {
  const TextMeshState& s = State(state);
  const GlyphEntry& g = Glyph(glyph);
  const float w = kTextWidthFactor * (g.u_right - g.u_left) * m.texture_width;
  switch (uint32_t(s.advance_mode)) {
    case TextAdvanceMode::kMultiply:
    case TextAdvanceMode::kMultiplyCentred:
      return w * (s.scale * s.spacing);
    case TextAdvanceMode::kWidthPlusSpacing:
      return s.scale * (w + s.spacing * (kTextHeightFactor * GlyphTexelHeight(m, g)));
    default:
      return 0.0f;
  }
}

// TextEmitGlyphQuad with the font's metrics the caller read once for all the glyphs of a word.
void EmitGlyphQuad(uint32_t state, const FontMetrics& m, TextLayoutCursor& cursor, uint32_t glyph, float& x,
                   float v_offset, float half_width, float half_height);

bool IsBreak(std::u16string_view text, size_t p, uint8_t escape) {
  return text[p] == char16_t(escape) && p + 1 < text.size() && text[p + 1] == char16_t(kTextBreakLetter);
}

// An 8-bit text as the layout reads it: each byte one character.
std::u16string Widened(const std::string& narrow) {
  std::u16string wide(narrow.size(), u'\0');
  // The step through uint8_t stops sign extension: byte 0xE9 becomes 0x00E9, not 0xFFE9, and still
  // compares equal to an 8-bit escape.
  std::transform(narrow.begin(), narrow.end(), wide.begin(), [](char c) { return char16_t(uint8_t(c)); });
  return wide;
}

TextVertex& Vertex(const TextLayoutCursor& cursor, uint32_t index) {
  return GuestRef<TextVertex>(cursor.vertices + index * uint32_t(sizeof(TextVertex)));
}

// Lays the text out into the locked vertices; the quads are at most the text's length.
void LayOut(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text, float width, float height) {
  // The scan sets the word's bounds but leaves cursor.scan in front of its spaces; fitting may
  // drop those spaces or shorten the word, and emitting moves the scan on. For "ab cd" the second
  // round starts at 2 and emits the space, c and d on the same line, or c and d alone on a new
  // one.
  while (TextScanWord(state, cursor, text)) {
    // The word starts a new line when it does not fit this one (TextFitWord's test).
    const bool new_line = cursor.line_break == 0 && cursor.word_width + cursor.x > width + kTextFitTolerance;
    const uint16_t quads = cursor.quads;
    if (!TextFitWord(state, cursor, text, width, height)) break;
    TextEmitWord(state, cursor, text, width, height);
    // A new line that takes nothing (a glyph wider than the line) would be started again and
    // again: with a line height of 0 for ever.
    if (new_line && cursor.quads == quads) {
      ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "TextMeshFill: a glyph wider than the line ({}) stops the layout at {}",
                              width, uint16_t(cursor.scan));
      break;
    }
  }
}

void WriteIndices(uint32_t indices, uint32_t quads) {
  for (uint32_t q = 0; q < quads; ++q) {
    // Quad 1 gets 4, 5, 6 and 5, 7, 6: two triangles of the same winding over the corner order top
    // left, bottom left, top right, bottom right that EmitGlyphQuad writes.
    const uint16_t base = uint16_t(kTextVerticesPerGlyph * q);
    const uint16_t six[kTextIndicesPerGlyph] = {base, uint16_t(base + 1), uint16_t(base + 2),
                                                uint16_t(base + 1), uint16_t(base + 3), uint16_t(base + 2)};
    for (uint32_t k = 0; k < kTextIndicesPerGlyph; ++k) {
      GuestRef<be<uint16_t>>(indices + 2 * (kTextIndicesPerGlyph * q + k)) = six[k];
    }
  }
}

// Makes record the mesh's buffer at field (one reference), releasing the one it held.
void AssignBuffer(be<uint32_t>& field, uint32_t record, void (*release)(uint32_t)) {
  // Putting in the record already held must not release it first, as that could drop its last
  // reference.
  if (field == record) return;
  if (const uint32_t old = field; old != 0) release(old);
  field = record;
  if (record != 0) {
    be<uint16_t>& count = GuestRef<GpuBufferRecord>(record).ref_count;
    count = uint16_t(count + 1);
  }
}

void SetLevel(MeshResource& r, uint16_t vertices, uint16_t primitives) {
  SubMesh& level = r.sub_meshes[0];
  level.first_vertex = 0;
  level.first_index = 0;
  level.vertex_count = vertices;
  level.primitive_count = primitives;
  level.primitive_type = kTriangleList;
}

// The box is flat in y and centred on the origin, like the quads. A zero width or height takes the
// other's half extent, and with both 0 the box is a point.
void SetBox(MeshResource& r, float width, float height) {
  float x = width * kTextHalfFactor;
  float z = height * kTextHalfFactor;
  if (width == 0.0f) {
    x = z;
  } else if (height == 0.0f) {
    z = x;
  }
  r.low_x = -x;
  r.low_y = 0.0f;
  r.low_z = -z;
  r.high_x = x;
  r.high_y = 0.0f;
  r.high_z = z;
}

}  // namespace

void TextScaleSetUp(uint32_t state, uint32_t length) {
  TextMeshState& s = State(state);
  const float start = s.ramp_start;
  const float end = s.ramp_end;
  if (s.ramp_mode >= TextRampMode::kBottoms && s.ramp_mode <= TextRampMode::kTops) {
    s.scale = start;
    // The last character lands on ramp_end: from 1 to 2 over 5 characters the step is 0.25. A
    // length below 2 has no step, which also keeps the divisor from being 0.
    s.scale_step = length > 1 ? (end - start) / float(length - 1) : 0.0f;
  } else {
    s.scale = kDefaultTextScale;
    s.scale_step = 0.0f;
  }
  s.ramp_max = end - start >= 0.0f ? end : start;
}

std::string TextRead8(uint32_t text, uint32_t limit) {
  std::string out;
  for (uint32_t at = text; text != 0 && out.size() < limit; ++at) {
    // Readability is tested at the first byte and at each page start, not per byte: a text at
    // 0x1FFE is tested there and at 0x2000. On failure the characters read so far are returned.
    if ((at == text || at % kPageBytes == 0) && !core::GuestReadable(at, 1)) {
      ORVIX_LOG_WARN(core::CoreLog(), "TextRead8: text at {:08X} is not readable at {:08X}", text, at);
      break;
    }
    const char c = char(GuestRef<uint8_t>(at));
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

std::string TextMeshReadText(uint32_t text) {
  // One character more than the limit is read, so that a text of exactly the limit can be told
  // from a longer one and is not logged as cut.
  std::string out = TextRead8(text, kTextMaxCharacters + 1);
  if (out.size() > kTextMaxCharacters) {
    ORVIX_LOG_REPEATED_WARN(core::CoreLog(), "TextMeshFill: text at {:08X} is cut to {} characters", text,
                            kTextMaxCharacters);
    out.resize(kTextMaxCharacters);
  }
  if (out.empty() || out[0] == kSpace) return kDefaultText;
  return out;
}

std::u16string_view TextOrDefault(std::u16string_view text) {
  // Static, because the returned view may point at it after the call; otherwise the view points
  // into the caller's text, which has to outlive it.
  static constexpr char16_t kWideDefault[] = u"?";
  static_assert(kDefaultText[0] == kWideDefault[0] && kDefaultText[1] == 0);
  text = text.substr(0, std::min(text.size(), text.find(char16_t(0))));
  if (text.empty() || text[0] == kWideSpace) return kWideDefault;
  return text;
}

uint32_t TextMeshSetCreate(uint32_t* mesh_out) {
  *mesh_out = 0;
  const uint32_t set = MeshSetCreate(1, 1);
  if (set == 0) {
    ORVIX_LOG_ERROR(core::CoreLog(), "TextMeshBuild: no room for a mesh set");
    return 0;
  }
  const uint32_t mesh = scene::AllocZeroedBlock(1);
  if (mesh == 0) {
    core::HeapFreeLocked(set);  // empty and unheld
    return 0;
  }
  const uint32_t part = MeshPartAddress(set, 0);
  MeshPart& p = GuestRef<MeshPart>(part);
  p.resource = 0;
  p.cached_data = 0;
  p.cached_flags = 0;
  p.elements = 0;
  p.element_count = 0;
  p.part_flags = 0;
  MeshResource& r = GuestRef<MeshResource>(mesh);
  // This is the part's reference to the mesh; mesh_out hands out the address without a reference
  // of its own.
  r.ref_count = uint16_t(r.ref_count + 1);
  p.resource = mesh;
  p.cached_flags = uint32_t(r.flags);
  p.cached_data = uint32_t(r.extra_word);
  scene::RefObjectArraySetSize(part, 1);
  SetLevel(r, 0, 0);
  r.sub_meshes[0].object_slot = 0;
  r.sub_meshes[0].blob = 0;
  TextMeshPartClearElement(part);
  *mesh_out = mesh;
  return set;
}

void TextMeshPartClearElement(uint32_t part) {
  if (GuestRef<MeshPart>(part).element_count == 0) scene::RefObjectArraySetSize(part, 1);
  if (GuestRef<MeshPart>(part).element_count == 0) return;  // no room: nothing is held
  if (const uint32_t elements = GuestRef<MeshPart>(part).elements; elements != 0) {
    be<uint32_t>& element = GuestRef<be<uint32_t>>(elements);
    if (const uint32_t old = element; old != 0) RefObjectRelease(old);
    element = 0;
  }
}

uint32_t TextMeshBuild(uint32_t state, uint32_t text, float width, float height) {
  // The widened string is a temporary that lives until the full call returns, long enough for the
  // view passed on.
  return TextMeshBuild(state, Widened(TextMeshReadText(text)), width, height);
}

uint32_t TextMeshBuild(uint32_t state, std::u16string_view text, float width, float height) {
  uint32_t mesh = 0;
  const uint32_t set = TextMeshSetCreate(&mesh);
  if (set != 0) TextMeshFill(state, mesh, text, width, height);
  return set;
}

namespace {

struct PlainLayout {
  uint32_t state;
  std::u16string_view text;
};

void PlainLayOut(void* context, TextLayoutCursor& cursor, float width, float height) {
  const PlainLayout& p = *static_cast<const PlainLayout*>(context);
  LayOut(p.state, cursor, p.text, width, height);
}

}  // namespace

void TextMeshFill(uint32_t state, uint32_t mesh, uint32_t text_address, float width, float height) {
  TextMeshFill(state, mesh, Widened(TextMeshReadText(text_address)), width, height);
}

void TextMeshFill(uint32_t state, uint32_t mesh, std::u16string_view text, float width, float height) {
  text = TextOrDefault(text);
  const uint32_t length = uint32_t(text.size());
  // Comes before the measuring, which multiplies by the state's scale.
  if (state != 0) TextScaleSetUp(state, length);
  const FontMetrics m = Metrics(state);
  if (m.font != 0) {
    if (width == 0.0f) width = TextMeasureWidth(state, text);
    if (height == 0.0f) height = TextMeasureHeight(state, text);
  } else {
    // A caller error, and scripts drive it: the mesh stays empty.
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(),
                             "TextMeshFill: no current font with a texture for a text of {} characters{}", length,
                             state == 0 ? " (no text mesh state)" : "");
  }
  PlainLayout layout{state, text};
  TextMeshFillLaidOut(state, mesh, length, width, height, PlainLayOut, &layout);
}

void TextMeshFillEmpty(uint32_t mesh, float width, float height) {
  MeshResource& r = GuestRef<MeshResource>(mesh);
  r.flags = r.flags | kTextMeshFlag;
  SetLevel(r, 0, 0);
  SetBox(r, width, height);
}

// lay_out runs at most once, while the vertex buffer is locked, and writes through
// cursor.vertices. It must emit no more than length quads, the number the slot is taken for.
void TextMeshFillLaidOut(uint32_t state, uint32_t mesh, uint32_t length, float width, float height,
                         TextLayOutStep lay_out, void* context) {
  const FontMetrics m = Metrics(state);
  if (m.font == 0) {
    TextMeshFillEmpty(mesh, width, height);
    return;
  }
  // The mesh lets go of the buffers it showed, and the slots whose buffers no mesh holds any more
  // are free again: a text laid out anew can take its own slot back, and a released text's slot
  // serves the next one.
  MeshResource& r = GuestRef<MeshResource>(mesh);
  AssignBuffer(r.vertex_buffer, 0, VertexBufferRecordRelease);
  AssignBuffer(r.index_buffer, 0, IndexBufferRecordRelease);
  types::BufferSlotsReclaimUnheld(state);
  // The limit is tested before the length is narrowed to 16 bits, so a long text cannot wrap to a
  // small key, as 65541 would to 5.
  const uint32_t slot = length <= kTextMaxCharacters ? types::FindSlotById16(state, uint16_t(length)) : 0u;
  if (slot == 0) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "TextMeshFill: no buffers for {} characters", length);
    TextMeshFillEmpty(mesh, width, height);
    return;
  }
  r.flags = r.flags | kTextMeshFlag;
  types::BufferSlot& b = GuestRef<types::BufferSlot>(slot);
  const uint32_t vertex_record = b.vertices;
  const uint32_t index_record = b.indices;
  const uint16_t capacity = b.key;
  // These extra references keep both buffers held until the mesh has taken its own below; the two
  // releases near the end drop them again.
  for (const uint32_t record : {vertex_record, index_record}) {
    be<uint16_t>& count = GuestRef<GpuBufferRecord>(record).ref_count;
    count = uint16_t(count + 1);
  }

  TextLayoutCursor cursor{};
  cursor.length = uint16_t(length);
  // cursor.y is the depth down to the bottom of the current line, so it starts at one line height,
  // not 0.
  cursor.y = UnscaledLineHeight(m);
  const uint32_t vertex_buffer = GuestRef<GpuBufferRecord>(vertex_record).resource;
  cursor.vertices = vertex_buffer != 0 ? orvix::console::GpuVertexBufferLock(vertex_buffer, 0, 0, 0) : 0u;
  if (cursor.vertices != 0u) {
    if (UnscaledLineHeight(m) <= height) lay_out(context, cursor, width, height);
    // TextFitWord aligns a line when the next one starts, so the last line is still to do. The
    // block follows, as it needs the final cursor.y, and both write to vertices, so the unlock
    // comes after them.
    TextLineAlign(state, cursor, width);
    TextBlockAlign(state, cursor, height);
    orvix::console::GpuVertexBufferUnlock(vertex_buffer);
  } else {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "TextMeshFill: the vertex buffer of {} characters cannot be locked",
                             capacity);
  }
  uint32_t primitives = 0;
  const uint32_t index_buffer = GuestRef<GpuBufferRecord>(index_record).resource;
  const uint32_t indices = index_buffer != 0 ? orvix::console::GpuIndexBufferLock(index_buffer, 0, 0, 0) : 0u;
  if (indices != 0) {
    WriteIndices(indices, cursor.quads);
    primitives = uint32_t(cursor.quads) * kTextIndicesPerGlyph / 3;
    orvix::console::GpuIndexBufferUnlock(index_buffer);
  } else if (cursor.quads != 0u) {
    ORVIX_LOG_REPEATED_ERROR(core::CoreLog(), "TextMeshFill: the index buffer of {} characters cannot be locked",
                             capacity);
  }
  // If the index buffer could not be written, the vertex count is 0 as well, and the level is
  // wholly empty.
  SetLevel(r, primitives != 0 ? uint16_t(cursor.vertex_count) : uint16_t(0), uint16_t(primitives));

  AssignBuffer(r.vertex_buffer, vertex_record, VertexBufferRecordRelease);
  r.vertex_count = uint16_t(uint32_t(capacity) * kTextVerticesPerGlyph);
  AssignBuffer(r.index_buffer, index_record, IndexBufferRecordRelease);
  VertexBufferRecordRelease(vertex_record);
  IndexBufferRecordRelease(index_record);
  SetBox(r, width, height);
}

float GlyphAdvance(uint32_t state, uint32_t glyph) {
  const FontMetrics m = Metrics(state);
  if (m.font == 0) return 0.0f;
  return Advance(state, m, glyph);
}

void TextVerticesTranslate(TextLayoutCursor& cursor, uint32_t first, uint32_t count, const Vec3Offset& offset) {
  for (uint32_t i = first; i < first + count; ++i) {
    TextVertex& v = Vertex(cursor, i);
    v.x = v.x + offset.x;
    v.y = v.y + offset.y;
    v.z = v.z + offset.z;
  }
}

void TextLineAlign(uint32_t, TextLayoutCursor& cursor, float width) {
  const uint32_t first = cursor.line_first_vertex;
  const uint32_t end = cursor.vertex_count;
  // What is left of the line: at width 100 and cursor.x 70, end alignment moves the line's
  // vertices right by 30.
  const float room = width - cursor.x;
  if (cursor.align_x == TextAlign::kEnd) {
    TextVerticesTranslate(cursor, first, end - first, {room, 0.0f, 0.0f});
  } else if (cursor.align_x == TextAlign::kCentre) {
    TextVerticesTranslate(cursor, first, end - first, {room * kTextHalfFactor, 0.0f, 0.0f});
  }
  // Done whatever the alignment, or the next call would shift this line again.
  cursor.line_first_vertex = uint16_t(end);
}

void TextBlockAlign(uint32_t, TextLayoutCursor& cursor, float height) {
  // z grows upwards and the text starts at the top, so moving it down takes a negative z.
  const float room = height - cursor.y;
  if (cursor.align_y == TextAlign::kEnd) {
    TextVerticesTranslate(cursor, 0, cursor.vertex_count, {0.0f, 0.0f, -room});
  } else if (cursor.align_y == TextAlign::kCentre) {
    TextVerticesTranslate(cursor, 0, cursor.vertex_count, {0.0f, 0.0f, -room * kTextHalfFactor});
  }
}

// A text's widest line: each character by the glyph of its low byte.
float TextMeasureWidth(uint32_t state, std::u16string_view text) {
  const FontMetrics m = Metrics(state);
  if (m.font == 0) return 0.0f;
  float best = 0.0f;
  float line = 0.0f;
  for (size_t p = 0; p < text.size() && text[p] != 0; ++p) {
    if (IsBreak(text, p, kDefaultTextEscape)) {
      best = std::max(best, line);
      line = 0.0f;
      // With the loop's own step this passes both characters of the break.
      ++p;
      continue;
    }
    line += Advance(state, m, GlyphOf(m, text[p]));
  }
  return std::max(best, line);
}

float TextMeasureHeight(uint32_t state, std::u16string_view text) {
  const FontMetrics m = Metrics(state);
  if (m.font == 0) return 0.0f;
  uint32_t lines = 1;
  for (size_t p = 0; p + 1 < text.size(); ++p) {
    if (IsBreak(text, p, kDefaultTextEscape)) ++lines;
  }
  const GlyphEntry& a = Glyph(GlyphOf(m, char16_t(kLineHeightGlyph)));
  return float(lines) * State(state).scale * (a.v_bottom - a.v_top) * m.texture_height * kTextHeightFactor;
}

bool TextScanWord(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text) {
  const FontMetrics m = Metrics(state);
  if (m.font == 0) return false;
  const size_t length = std::min<size_t>(cursor.length, text.size());
  size_t p = cursor.scan;
  if (p >= length) return false;
  float spaces = 0.0f;
  const uint32_t space = GlyphOf(m, kWideSpace);
  for (; p < length && text[p] == kWideSpace; ++p) spaces += Advance(state, m, space);
  // Trailing spaces end the scan, except in a text that is a single space, which goes on as an
  // empty word with the width of that space.
  if (p == length && p != 1) return false;
  cursor.word_start = uint16_t(p);
  cursor.line_break = 0;
  const uint8_t escape = State(state).escape;
  if (p < length && IsBreak(text, p, escape)) {
    cursor.word_width = 0.0f;
    cursor.line_break = 1;
    // TextFitWord sets the scan back to word_start, so both must point behind the break or it
    // would be found again.
    cursor.word_start = uint16_t(p + 2);
    cursor.scan = uint16_t(p + 2);
    cursor.word_width_bare = 0.0f;
    return true;
  }
  float word = 0.0f;
  for (; p < length && text[p] != kWideSpace && !IsBreak(text, p, escape); ++p) {
    word += Advance(state, m, GlyphOf(m, text[p]));
  }
  cursor.word_end = uint16_t(p);
  // The width with spaces decides whether the word fits on the current line; the bare width counts
  // on a new line, where the spaces are dropped.
  cursor.word_width = word + spaces;
  cursor.word_width_bare = word;
  return true;
}

bool TextFitWord(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text, float width, float height) {
  if (cursor.word_width + cursor.x <= width + kTextFitTolerance && cursor.line_break == 0) return true;
  const FontMetrics m = Metrics(state);
  if (m.font == 0) return false;
  const float line_height = LineHeight(m, State(state).scale);
  // cursor.y already includes the current line: at height 50, y 40 and a line height of 20 the
  // next line would end at 60, and the layout stops.
  if (height + kTextFitTolerance < cursor.y + line_height) return false;
  // Uses the finished line's cursor.x, so it comes before the reset to 0.
  TextLineAlign(state, cursor, width);
  cursor.y = cursor.y + line_height;
  cursor.x = 0.0f;
  cursor.scan = cursor.word_start;
  cursor.line = uint8_t(cursor.line + 1);
  if (cursor.line_break == 0 && cursor.word_width_bare > width + kTextFitTolerance && width > 0.0f) {
    // Split before the character whose advance reaches the width; never past the word.
    const uint32_t end = cursor.word_end;
    // With advances of 10 and a width of 25 the sum stops at 30 after three characters, and
    // word_end falls behind the second. The next scan picks up the rest as a word of its own.
    uint32_t p = cursor.word_start;
    float sum = 0.0f;
    while (p < end && sum < width) sum += Advance(state, m, GlyphOf(m, text[p++]));
    if (sum >= width) cursor.word_end = uint16_t(p - 1);
  }
  return true;
}

void TextEmitWord(uint32_t state, TextLayoutCursor& cursor, std::u16string_view text, float width, float height) {
  const FontMetrics m = Metrics(state);
  if (cursor.line_break != 0 || m.font == 0) return;
  TextMeshState& s = State(state);
  float x = cursor.x;
  const GlyphEntry& a = Glyph(GlyphOf(m, char16_t(kLineHeightGlyph)));
  const float line_offset = kTextHeightFactor * s.scale * (float(cursor.line) * (a.v_bottom - a.v_top) * m.texture_height);
  const float start_height = LineHeight(m, s.ramp_start);
  const uint32_t end = std::min<uint32_t>(cursor.word_end, uint32_t(text.size()));
  // Starts at the scan, not at word_start, so spaces kept before the word get quads and advances
  // too.
  for (uint32_t p = cursor.scan; p < end; ++p) {
    float offset = line_offset;
    if (s.ramp_mode == TextRampMode::kBottoms) {
      // Raises a glyph by its growth over the height at ramp_start: at heights 30 and 20 its top
      // sits 10 higher, which keeps the bottoms within a word level. The centred mode raises it by
      // kTextHalfFactor of that, and other modes keep the tops level.
      offset = line_offset - (LineHeight(m, s.scale) - start_height);
    } else if (s.ramp_mode == TextRampMode::kCentred) {
      offset = line_offset - (LineHeight(m, s.scale) - start_height) * kTextHalfFactor;
    }
    EmitGlyphQuad(state, m, cursor, GlyphOf(m, text[p]), x, offset, width * kTextHalfFactor, height * kTextHalfFactor);
    // Steps after each emitted character, spaces among them; the change stays in the state and
    // carries over to the next word.
    s.scale = s.scale + s.scale_step;
  }
  cursor.scan = uint16_t(std::max<uint32_t>(cursor.scan, end));
}

void TextEmitGlyphQuad(uint32_t state, TextLayoutCursor& cursor, uint32_t glyph, float& x, float v_offset, float half_width,
                       float half_height) {
  const FontMetrics m = Metrics(state);
  if (m.font == 0) return;
  EmitGlyphQuad(state, m, cursor, glyph, x, v_offset, half_width, half_height);
}

namespace {

void EmitGlyphQuad(uint32_t state, const FontMetrics& m, TextLayoutCursor& cursor, uint32_t glyph, float& x,
                   float v_offset, float half_width, float half_height) {
  const TextMeshState& s = State(state);
  const GlyphEntry& g = Glyph(glyph);
  const float a = Advance(state, m, glyph);
  const float gw = GlyphWidth(m, g, s.scale);
  // In the centred mode part of the unused advance goes before the glyph: an advance of 30 and a
  // width of 20 leave 10, and kTextHalfFactor of that is the offset.
  const float cell = s.advance_mode == TextAdvanceMode::kMultiplyCentred ? (a - gw) * kTextHalfFactor : 0.0f;
  const float x0 = x + cell;
  // Shifts the range 0 to width so that the box's centre is the origin, matching SetBox.
  const float left = x0 - half_width;
  const float right = x0 + gw - half_width;
  const float top = half_height - v_offset;
  // The height is that of the line-height glyph, not the glyph's own, so quads of one scale are
  // equally tall.
  const float bottom = top - LineHeight(m, s.scale);
  const uint32_t n = cursor.vertex_count;
  const float corners[kTextVerticesPerGlyph][4] = {{left, top, g.u_left, g.v_top},
                                                   {left, bottom, g.u_left, g.v_bottom},
                                                   {right, top, g.u_right, g.v_top},
                                                   {right, bottom, g.u_right, g.v_bottom}};
  for (uint32_t k = 0; k < kTextVerticesPerGlyph; ++k) {
    TextVertex& v = Vertex(cursor, n + k);
    v.x = corners[k][0];
    v.y = 0.0f;
    v.z = corners[k][1];
    v.u = corners[k][2];
    v.v = corners[k][3];
    v.colour = kTextVertexColour;
  }
  cursor.quads = uint16_t(cursor.quads + 1);
  cursor.vertex_count = uint16_t(n + kTextVerticesPerGlyph);
  x += a;
  cursor.x = cursor.x + a;
}

}  // namespace

}  // namespace tarn::render
