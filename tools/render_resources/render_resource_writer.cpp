/*
 * Serializes descriptions of shader sets, materials and cube textures, with plain values going to
 * the byte stream in reading order and ids to the separate word table. Counts and sizes come from
 * the data unless a description overrides them, which lets a stored number differ from what
 * follows it.
 */
#include "tools/render_resources/render_resource_writer.h"

namespace tarn::tools {

MaterialStream WriteShaderSet(const ShaderSetDesc& set) {
  MaterialStream s;
  s.U8(set.kind);
  s.U16(set.count.value_or(uint16_t(set.entries.size())));
  for (const ShaderSetEntryDesc& e : set.entries) {
    // An override changes the stored number, not how many code bytes follow, except that 0 leaves
    // out both code and key.
    const uint32_t size = e.size.value_or(uint32_t(e.code.size()));
    s.U32(size);
    if (size == 0) continue;
    // Each big-endian word of the code is stored as a little-endian word of the same value.
    for (size_t i = 0; i + 4 <= e.code.size(); i += 4) {
      s.U32(uint32_t(e.code[i]) << 24 | uint32_t(e.code[i + 1]) << 16 | uint32_t(e.code[i + 2]) << 8 | e.code[i + 3]);
    }
    // The loop above takes whole words only; with 6 code bytes, bytes 4 and 5 are stored here in
    // their given order.
    for (size_t i = e.code.size() & ~size_t(3); i < e.code.size(); ++i) s.U8(e.code[i]);
    s.U32(e.key);
  }
  return s;
}

MaterialStream WriteMaterialResource(const MaterialResourceDesc& m) {
  MaterialStream s;
  s.U8(m.byte2).U8(m.byte3).U16(m.value4).U16(m.value6).U16(m.value8).U8(m.byte10);
  for (uint32_t w : m.words12) s.U32(w);
  s.U8(m.byte64);
  for (uint32_t w : m.words68) s.U32(w);
  s.U8(m.kind);
  if (m.kind == 1) {
    // Kind 1 adds no bytes after the kind itself: its texture is an id and belongs in the word
    // table.
    s.words.push_back(m.texture_id);
    return s;
  }
  s.U8(0).U16(m.value158);
  for (uint32_t w : m.trailer) s.U32(w);
  return s;
}

std::vector<uint8_t> WriteCubeTextureData(const CubeTextureDataDesc& data) {
  MaterialStream s;
  s.U32(data.mode).U32(data.levels).U32(data.edge);
  for (size_t f = 0; f < data.faces.size(); ++f) {
    const CubeFaceDesc& face = data.faces[f];
    if (f != 0) s.U32(face.n);
    if (data.mode == 1) {
      for (const auto& h : face.halves) {
        for (uint16_t v : h) s.U16(v);
      }
    } else {
      for (uint32_t t : face.texels) s.U32(t);
    }
  }
  return s.bytes;
}

CubeFaceDesc UniformCubeFace(uint32_t n, uint32_t texel) {
  return {n, std::vector<uint32_t>(size_t(n) * n, texel), {}};
}

CubeFaceDesc UniformCubeFace(uint32_t n, std::array<uint16_t, 4> halves) {
  return {n, {}, std::vector<std::array<uint16_t, 4>>(size_t(n) * n, halves)};
}

MaterialStream WriteCubeTextureSet(const CubeTextureSetDesc& set) {
  MaterialStream s;
  s.words.push_back(set.first_id);
  // Sixteen slots are written however many the set holds, and any beyond that are ignored. sizes
  // may be shorter than slots; a missing size falls back to the data's length.
  for (size_t k = 0; k < 16; ++k) {
    const std::vector<uint8_t> empty;
    const std::vector<uint8_t>& data = k < set.slots.size() ? set.slots[k] : empty;
    const bool stored = k < set.sizes.size() && set.sizes[k].has_value();
    s.U32(0).U32(stored ? *set.sizes[k] : uint32_t(data.size()));
    for (uint8_t b : data) s.U8(b);
  }
  return s;
}

}  // namespace tarn::tools
