/*
 * Flattens font and parts descriptions into streams, with the material and each part's ids list
 * going into the word table and the rest into the bytes; WritePartsObject builds on WritePart, so
 * parts follow one another in list order.
 */
#include "tools/font_stream/font_stream_writer.h"

namespace tarn::tools {

MaterialStream WriteFont(const FontDesc& font, uint32_t glyphs_written) {
  MaterialStream s;
  s.words.push_back(font.material);
  for (const uint32_t word : font.header) s.U32(word);
  for (uint32_t c = 0; c < glyphs_written && c < font.glyphs.size(); ++c) {
    const GlyphDesc& g = font.glyphs[c];
    s.F32(g.v_top).F32(g.v_bottom).F32(g.u_left).F32(g.u_right);
  }
  return s;
}

FontDesc GridFont(uint32_t material, uint32_t columns, uint32_t rows) {
  FontDesc font;
  font.material = material;
  for (uint32_t c = 0; c < font.glyphs.size(); ++c) {
    // With 16 columns and 16 rows, character 65 gets column 1 and row 4; a smaller grid starts
    // over once its cells run out.
    const float column = float(c % columns), row = float((c / columns) % rows);
    font.glyphs[c] = {row / float(rows), (row + 1) / float(rows), column / float(columns), (column + 1) / float(columns)};
  }
  return font;
}

MaterialStream WritePart(const RenderPartDesc& part) {
  MaterialStream s;
  s.U32(part.kind).U32(part.id);
  for (const float f : part.vectors) s.F32(f);
  for (const uint32_t id : part.ids) s.words.push_back(id);
  for (const uint8_t b : part.bytes) s.U8(b);
  return s;
}

MaterialStream WritePartsObject(const PartsObjectDesc& object) {
  MaterialStream s;
  s.U16(object.flags);
  // The stored count is one byte, so 256 parts would be written as 0.
  s.U8(uint8_t(object.count >= 0 ? object.count : int(object.parts.size())));
  for (const RenderPartDesc& p : object.parts) s.Append(WritePart(p));
  return s;
}

}  // namespace tarn::tools
